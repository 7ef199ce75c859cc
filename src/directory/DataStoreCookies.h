#pragma once
// The app's view-cookie jar: the cookie store of the website data store that the window's page uses,
// named by its UUID. The jar holds the store from its first cookie on, so that a session cookie stays in it
// until the window's pages load, even while no page holds the store yet; copies of the jar share that hold.

#include "base/Uuid.h"
#include "platform/WebDataStore.h"
#include "platform/WebEngine.h"
#include "directory/ViewCookieJar.h"

#include <memory>

namespace vu {

class DataStoreCookies final : public ViewCookieJar {
public:
    // `engine` must outlive the jar.
    DataStoreCookies(WebEngine& engine, Uuid id);

    const Uuid& id() const { return id_; }

    // On the main thread, where the data stores live.
    Task<void> set(HttpCookie cookie) override;

    friend bool operator==(const DataStoreCookies& a, const DataStoreCookies& b)
    {
        return a.engine_ == b.engine_ && a.id_ == b.id_;
    }

private:
    WebEngine* engine_;
    Uuid id_;
    std::shared_ptr<std::shared_ptr<WebDataStore>> held_;
};

} // namespace vu
