#pragma once
// The cookie jar of one website data store: what its pages send and receive.

#include "base/Task.h"
#include "base/Url.h"
#include "platform/HttpCookie.h"

#include <vector>

namespace vu {

class CookieStore {
public:
    virtual ~CookieStore() = default;
    // Returns once the cookie is stored where the store's next page loads will send it. Never fails: a cookie
    // the store refuses is dropped.
    virtual Task<void> set(HttpCookie cookie) = 0;
    // The cookies a request to `url` would carry.
    virtual Task<std::vector<HttpCookie>> cookies(Url url) = 0;
};

} // namespace vu
