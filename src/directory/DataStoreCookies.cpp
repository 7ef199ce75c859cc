/*
 * Writes cookies into one data store, fetched from the engine on first use and then kept.
 */
#include "directory/DataStoreCookies.h"

#include "base/MainLoop.h"

namespace vu {

namespace {

Task<void> store(std::shared_ptr<WebDataStore> dataStore, HttpCookie cookie)
{
    auto setting = dataStore->cookies().set(std::move(cookie));
    co_await std::move(setting);
}

} // namespace

DataStoreCookies::DataStoreCookies(WebEngine& engine, Uuid id)
    : engine_(&engine)
    , id_(id)
    , held_(std::make_shared<std::shared_ptr<WebDataStore>>())
{
}

Task<void> DataStoreCookies::set(HttpCookie cookie)
{
    assertMainThread("DataStoreCookies::set");
    if (!*held_)
        *held_ = engine_->dataStore(id_);
    // The coroutine gets its own reference to the store, which therefore lives until the cookie is
    // set, even if the jar goes first.
    return store(*held_, std::move(cookie));
}

} // namespace vu
