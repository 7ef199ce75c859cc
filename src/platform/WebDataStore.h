#pragma once
// A persistent website data store (cookies, local storage, caches), named by a UUID. The same UUID always
// names the same store, across pages and across launches; different UUIDs never share anything.

#include "base/Uuid.h"
#include "platform/CookieStore.h"

namespace vu {

class WebDataStore {
public:
    virtual ~WebDataStore() = default;
    virtual const Uuid& id() const = 0;
    virtual CookieStore& cookies() = 0;
};

} // namespace vu
