#pragma once
// The web page of one server window and everything the web engine calls back into. The host makes the page
// in the persistent data store of the window's store identifier (pages of one identifier share cookies and
// storage), wires the host bridge, the navigation policy and the dialogs into it, hands the page's navigation
// events, failures, bridge messages and address changes to its model, and keeps the dialogs and the policy in
// step with what the window trusts.
//
// The model is the window's page model, reached through the small `Model` interface below so that this layer
// needs nothing from the window above it. Main thread only. What the host installs on the page and in the
// policy holds the host weakly, so none of it keeps the host alive; the host's release stops following the
// page.

#include "base/Url.h"
#include "base/Uuid.h"
#include "page/Downloads.h"
#include "page/HostBridgeReceiver.h"
#include "page/Navigations.h"
#include "page/PageDialogs.h"
#include "page/PageFailure.h"
#include "page/PageMessage.h"
#include "page/PageNavigationPolicy.h"
#include "page/PageScripts.h"
#include "platform/NavigationEvent.h"
#include "platform/WebDataStore.h"
#include "platform/WebEngine.h"
#include "platform/WebPage.h"

#include <functional>
#include <memory>
#include <optional>

namespace vu {

class PageHost {
public:
    // What the host reports to, on the main thread: each call but addressChanged() from inside the page's
    // own notification.
    class Model {
    public:
        virtual ~Model() = default;
        // Every valid bridge message of the page.
        virtual void take(const PageMessage& message) = 0;
        // A main-frame navigation started, committed, finished; a navigation failed or the page crashed.
        virtual void navigationStarted() = 0;
        virtual void committed() = 0;
        virtual void finished() = 0;
        virtual void failed(const PageFailure& failure) = 0;
        // Asked by the navigation policy: would a main-frame navigation to `url` lose the server's page?
        virtual bool losesTheVu(const Url& url) = 0;
        // The page's address or its current history item changed (one call per turn of the main loop).
        virtual void addressChanged() = 0;
    };

    // The page as the window that shows it holds it; none while no window shows the page.
    using WebView = std::function<std::shared_ptr<WebPage>()>;

    // `downloads` none: the page takes no downloads. `open` opens a link outside the app; the navigation
    // policy gets it unchanged. The dialogs keep their time on `clock`.
    PageHost(WebEngine& engine, const Uuid& storeID, std::shared_ptr<Downloads> downloads, PageNavigation::Open open,
             Clock& clock = Clock::continuous());
    ~PageHost();
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    const std::shared_ptr<WebPage>& page() const { return page_; }
    // Opened once for the store identifier and never replaced.
    const std::shared_ptr<WebDataStore>& store() const { return store_; }
    HostBridge& bridge() { return *bridge_; }
    PageNavigation& navigation() { return *navigation_; }
    PageDialogs& dialogs() { return *dialogs_; }
    // The bridge outbox's page and the sign-in scripts' evaluator.
    const std::shared_ptr<PageScripts>& scripts() const { return scripts_; }
    const std::shared_ptr<Downloads>& downloads() const { return downloads_; }
    // The download taker last put on the web view, reused while it is still the one installed there.
    const std::shared_ptr<Downloads::Taker>& taker() const { return taker_; }
    const std::shared_ptr<Model>& model() const { return model_; }

    // Until set, the host finds no web view and the page takes no downloads.
    void setWebView(WebView webView) { webView_ = std::move(webView); }

    // Connects the model (held strongly, as are the functions installed for it in the bridge and the policy)
    // and starts following the page's navigations and address. Called once, right after construction.
    void tell(std::shared_ptr<Model> model);

    // Brings the dialogs' trusted origin and the allowed navigations up to date with what the window shows:
    // its trusted page address (none while it trusts none) and the navigations its state allows.
    void trust(const std::optional<Url>& trustedOrigin, const Navigations& allowed);

    // Whether a download about to start is taken: with a list and a web view, the list's taker is put on the
    // web view (the same one while still installed there) and the answer is whether it is in place.
    bool takesDownloads();

    // The failure a failed navigation event is reported as.
    static PageFailure failure(const NavigationEvent::Failed& failed);

private:
    void navigated(const NavigationEvent& event);
    void followAddress();
    void unfollow();

    std::shared_ptr<PageDialogs> dialogs_;
    WebView webView_;
    std::shared_ptr<Downloads::Taker> taker_;
    std::shared_ptr<Model> model_;
    std::shared_ptr<WebDataStore> store_;
    std::shared_ptr<Downloads> downloads_;
    std::unique_ptr<HostBridge> bridge_;
    std::shared_ptr<PageNavigation> navigation_;
    std::shared_ptr<WebPage> page_;
    std::shared_ptr<PageScripts> scripts_;

    std::optional<Uuid> messages_;
    std::optional<Uuid> navigations_;
    std::optional<Uuid> address_;
    bool addressPending_ = false;
    // What the page, the policy and posted jobs hold: the host's weak handle.
    std::shared_ptr<PageHost*> alive_;
};

} // namespace vu
