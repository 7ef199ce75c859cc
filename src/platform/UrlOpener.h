#pragma once
// Opens an address outside the app, in the desktop's default handler for its scheme (the browser for web
// addresses, the mail program for "mailto"). Fire and forget: whether a handler took it is the desktop's
// business, and the app has nothing to do either way.

#include "base/Url.h"

namespace vu {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const Url& url) = 0;
};

} // namespace vu
