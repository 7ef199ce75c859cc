#include "page/PageHost.h"

#include "base/MainLoop.h"

namespace vu {

PageHost::PageHost(WebEngine& engine, const Uuid& storeID, std::shared_ptr<Downloads> downloads,
                   PageNavigation::Open open, Clock& clock)
    : dialogs_(std::make_shared<PageDialogs>(clock))
    , alive_(std::make_shared<PageHost*>(this))
{
    WebPageConfiguration configuration;
    configuration.dataStore = storeID;
    configuration.inspectable = true;
    // Held for the host's life: the store stays the same object while its pages come and go.
    store_ = engine.dataStore(storeID);
    downloads_ = std::move(downloads);
    bridge_ = std::make_unique<HostBridge>(configuration);
    navigation_ = std::make_shared<PageNavigation>(std::move(open));

    page_ = engine.makePage(std::move(configuration));
    page_->setNavigationDecider(navigation_);
    page_->setDialogPresenter(dialogs_);
    messages_ = bridge_->listen(*page_);

    scripts_ = std::make_shared<PageScripts>(page_);
    bridge_->outbox().setPage(scripts_);

    navigation_->setTakesDownloads([alive = std::weak_ptr<PageHost*>(alive_)] {
        auto host = alive.lock();
        return host && (*host)->takesDownloads();
    });
}

PageHost::~PageHost()
{
    alive_.reset();
    unfollow();
    if (messages_)
        page_->scriptMessages.unfollow(*messages_);
}

void PageHost::unfollow()
{
    if (navigations_)
        page_->navigations.unfollow(*navigations_);
    if (address_)
        page_->addressChanged.unfollow(*address_);
    navigations_.reset();
    address_.reset();
}

void PageHost::tell(std::shared_ptr<Model> model)
{
    unfollow();
    model_ = std::move(model);
    if (model_) {
        bridge_->onMessage = [model = model_](const PageMessage& message) { model->take(message); };
        navigation_->setLosesTheVu([model = model_](const Url& url) { return model->losesTheVu(url); });
    } else {
        bridge_->onMessage = nullptr;
        navigation_->setLosesTheVu([](const Url&) { return false; });
    }
    // The page holds this follower, so it holds the host weakly and not the page at all.
    navigations_ = page_->navigations.follow([alive = std::weak_ptr<PageHost*>(alive_)](const NavigationEvent& event) {
        if (auto host = alive.lock())
            (*host)->navigated(event);
    });
    followAddress();
}

void PageHost::navigated(const NavigationEvent& event)
{
    // A copy: the model may let the host go while it is told.
    auto model = model_;
    if (event.is<NavigationEvent::Started>()) {
        if (model)
            model->navigationStarted();
    } else if (event.is<NavigationEvent::Committed>()) {
        // Whatever a sheet asked belongs to the document that is leaving, and so does its count of dialogs.
        dialogs_->cancelOpen();
        dialogs_->navigated();
        if (model)
            model->committed();
    } else if (event.is<NavigationEvent::Finished>()) {
        if (model)
            model->finished();
    } else if (event.is<NavigationEvent::Failed>()) {
        if (model)
            model->failed(failure(event.failure()));
    } else if (event.is<NavigationEvent::Crashed>()) {
        // The page stays the same page: the engine makes a new content process for its next load.
        if (model)
            model->failed(PageFailure::crashed());
    }
    // A server redirect changes nothing. Nor does a close: the engine asks for one when the page's own
    // script calls window.close(), and the page runs on in its window, so the host goes on following it
    // until the window lets the host go. A close is no failure either.
}

PageFailure PageHost::failure(const NavigationEvent::Failed& failed)
{
    return failed.provisional ? PageFailure::provisional(failed.error) : PageFailure::other(failed.error);
}

void PageHost::followAddress()
{
    // Changes within one turn of the main loop are told once, on a later turn, when the page has settled.
    address_ = page_->addressChanged.follow([alive = std::weak_ptr<PageHost*>(alive_)] {
        auto host = alive.lock();
        if (!host || (*host)->addressPending_)
            return;
        (*host)->addressPending_ = true;
        postToMain([alive] {
            auto later = alive.lock();
            if (!later)
                return;
            (*later)->addressPending_ = false;
            if (auto model = (*later)->model_)
                model->addressChanged();
        });
    });
}

void PageHost::trust(const std::optional<Url>& trustedOrigin, const Navigations& allowed)
{
    if (dialogs_->origin() != trustedOrigin)
        dialogs_->setOrigin(trustedOrigin);
    navigation_->setAllowed(allowed);
}

bool PageHost::takesDownloads()
{
    if (!downloads_ || !webView_)
        return false;
    auto view = webView_();
    if (!view)
        return false;
    taker_ = Downloads::Taker::put(view, downloads_, taker_);
    return taker_ != nullptr;
}

} // namespace vu
