/*
 * Makes pages and data stores and remembers them through weak pointers, so the callers alone
 * decide how long each one lives.
 */
#include "platform/fake/FakeWebEngine.h"

namespace vu {

std::shared_ptr<WebPage> FakeWebEngine::makePage(WebPageConfiguration configuration)
{
    auto page = std::make_shared<FakeWebPage>(std::move(configuration));
    pages_.push_back(page);
    return page;
}

std::shared_ptr<FakeWebDataStore> FakeWebEngine::fakeDataStore(const Uuid& id)
{
    // An unknown id gets an empty entry here, whose lock fails just as for a store that has gone;
    // both lead to a new store.
    if (auto store = stores_[id].lock())
        return store;
    auto store = std::make_shared<FakeWebDataStore>(id);
    stores_[id] = store;
    return store;
}

std::vector<std::shared_ptr<FakeWebPage>> FakeWebEngine::pages() const
{
    std::vector<std::shared_ptr<FakeWebPage>> alive;
    // Pages that have gone are skipped, not removed.
    for (const auto& weak : pages_)
        if (auto page = weak.lock())
            alive.push_back(page);
    return alive;
}

std::shared_ptr<FakeWebPage> FakeWebEngine::lastPage() const
{
    auto alive = pages();
    return alive.empty() ? nullptr : alive.back();
}

} // namespace vu
