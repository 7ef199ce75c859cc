#pragma once
// The web engine of the platform: website data stores by UUID and the pages made in them. The app makes one
// engine at start-up from the backend it runs on; nothing else knows which backend that is.

#include "base/Uuid.h"
#include "platform/WebDataStore.h"
#include "platform/WebPage.h"

#include <memory>

namespace vu {

class WebEngine {
public:
    virtual ~WebEngine() = default;
    // The store named `id`: while any page or caller holds it, the same object.
    virtual std::shared_ptr<WebDataStore> dataStore(const Uuid& id) = 0;
    virtual std::shared_ptr<WebPage> makePage(WebPageConfiguration configuration) = 0;
};

} // namespace vu
