#pragma once
// Opens an address outside the app, in the desktop's default handler for its scheme (the browser for web
// addresses, the mail program for "mailto"). Whether a handler took it is reported afterwards, for callers
// that must tell the user when nothing did.

#include "base/Url.h"

#include <functional>

namespace vu {

class UrlOpener {
public:
    // True when a handler took the address; called once, on the main thread, after open() returned.
    using Opened = std::function<void(bool opened)>;

    virtual ~UrlOpener() = default;
    virtual void open(const Url& url, Opened opened) = 0;
    // For callers with nothing to do either way.
    void open(const Url& url) { open(url, {}); }
};

} // namespace vu
