#pragma once
// Where a Kestro connection puts the view cookie: somewhere the window's later page loads send it from.
// The app's jar is DataStoreCookies; tests supply their own.

#include "base/Task.h"
#include "platform/HttpCookie.h"

namespace vu {

class ViewCookieJar {
public:
    virtual ~ViewCookieJar() = default;
    // Returns once the cookie is stored. Never fails.
    virtual Task<void> set(HttpCookie cookie) = 0;
};

} // namespace vu
