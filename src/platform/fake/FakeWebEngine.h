#pragma once
// The headless web engine: makes FakeWebPages and FakeWebDataStores and keeps a record of them for tests.

#include "platform/WebEngine.h"
#include "platform/fake/FakeWebDataStore.h"
#include "platform/fake/FakeWebPage.h"

#include <map>
#include <memory>
#include <vector>

namespace vu {

class FakeWebEngine final : public WebEngine {
public:
    std::shared_ptr<WebDataStore> dataStore(const Uuid& id) override { return fakeDataStore(id); }
    std::shared_ptr<WebPage> makePage(WebPageConfiguration configuration) override;

    std::shared_ptr<FakeWebDataStore> fakeDataStore(const Uuid& id);
    // Every page made, oldest first, while it is alive.
    std::vector<std::shared_ptr<FakeWebPage>> pages() const;
    std::shared_ptr<FakeWebPage> lastPage() const;

private:
    std::map<Uuid, std::weak_ptr<FakeWebDataStore>> stores_;
    std::vector<std::weak_ptr<FakeWebPage>> pages_;
};

} // namespace vu
