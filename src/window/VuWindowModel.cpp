/*
 * Joins one server page, its host and its page model to the window on screen, and carries changes
 * between them. Construction takes two steps, make() and then start(), because the callbacks need
 * weak pointers to a finished shared object. attach() binds the page to a window and detach()
 * undoes it; both use followWatched() to tell the page model whether the page is being watched.
 * New states arrive through show() and measurements through measured(), and both lead to
 * followCover(), which settles the strip's title bar area and the window for sheets.
 * followHistory() keeps steps_ up to date and tells followers when they change.
 */
#include "window/VuWindowModel.h"

#include "base/AppNotifications.h"
#include "base/PageRoute.h"

namespace vu {

// The page host's model: the page model, held weakly so that the host (which the window model owns, and
// which holds this strongly) never keeps it alive.
class VuWindowModel::HostModel final : public PageHost::Model {
public:
    explicit HostModel(std::weak_ptr<PageModel> model) : model_(std::move(model)) { }

    void take(const PageMessage& message) override
    {
        if (auto model = model_.lock())
            model->take(message);
    }
    void navigationStarted() override
    {
        if (auto model = model_.lock())
            model->navigationStarted();
    }
    void committed() override
    {
        if (auto model = model_.lock())
            model->committed();
    }
    void finished() override
    {
        if (auto model = model_.lock())
            model->finished();
    }
    void failed(const PageFailure& failure) override
    {
        if (auto model = model_.lock())
            model->failed(failure);
    }
    // With the page model gone the answer is false, so no address counts as losing the server.
    bool losesTheVu(const Url& url) override
    {
        auto model = model_.lock();
        return model && model->losesTheVu(url);
    }
    void addressChanged() override
    {
        if (auto model = model_.lock())
            model->addressChanged();
    }

private:
    std::weak_ptr<PageModel> model_;
};

std::shared_ptr<VuWindowModel> VuWindowModel::make(const Vu::Route& route, std::optional<std::string> shown,
                                                   std::shared_ptr<LocalVu> local, RefreshVusAction refreshVus,
                                                   std::shared_ptr<Downloads> downloads, const Services& services)
{
    auto model = std::make_shared<VuWindowModel>(services.connect(route), std::move(shown), std::move(local),
                                                 std::move(refreshVus), std::move(downloads), services);
    // Must come after make_shared: weak_from_this() yields an empty pointer inside the
    // constructor, and each callback that start() hands out would then do nothing.
    model->start();
    return model;
}

// The initializers depend on the declaration order in the class: host_ comes before pageModel_ and
// pointer_, which both take the outbox of its bridge. Page host and page model get the same data
// store id.
VuWindowModel::VuWindowModel(RouteConnection connection, std::optional<std::string> shown,
                             std::shared_ptr<LocalVu> local, RefreshVusAction refreshVus,
                             std::shared_ptr<Downloads> downloads, const Services& services)
    : services_(services)
    , host_(std::make_unique<PageHost>(services.engine, connection.dataStoreID, std::move(downloads), services.open,
                                       services.clock))
    , pageModel_(PageModel::make(WindowMachine(std::move(shown)), connection.connection, connection.dataStoreID,
                                 host_->bridge().sharedOutbox(), services.clock))
    , pointer_([outbox = std::weak_ptr<BridgeOutbox>(host_->bridge().sharedOutbox())](std::optional<Point> at,
                                                                                       std::int64_t ask) {
        if (auto box = outbox.lock())
            box->sendPointer(at, ask);
    })
    , localVu_(std::move(local))
    , refreshVus_(std::move(refreshVus))
{
    if (services.files) {
        std::weak_ptr<BridgeOutbox> outbox = host_->bridge().sharedOutbox();
        fileDrag_ = FileDrag::make(
            outbox,
            [outbox]() -> std::optional<Origin> {
                auto box = outbox.lock();
                return box ? box->origin() : std::nullopt;
            },
            [page = std::weak_ptr<WebPage>(host_->page())](const WebPage& candidate) {
                // An expired page locks to null, which never equals the address of a candidate, so
                // the answer is then no.
                return page.lock().get() == &candidate;
            },
            *services.files, services.clock);
    }
}

void VuWindowModel::start()
{
    std::weak_ptr<VuWindowModel> weak = weak_from_this();
    tracker_.onChange = [weak](const SafeAreas& areas) {
        if (auto self = weak.lock())
            self->measured(areas);
    };
    // The host gets the page only while a window is held; between detach() and the next attach()
    // the answer is null.
    host_->setWebView([weak]() -> std::shared_ptr<WebPage> {
        auto self = weak.lock();
        if (!self || !self->window_.lock())
            return nullptr;
        return self->page();
    });
    pageModel_->attach(weak);
    host_->tell(std::make_shared<HostModel>(pageModel_));
    // Passes each machine change on to this object's own followers, since canGoHome() and the
    // steps depend on the state.
    machineFollower_ = pageModel_->followMachine([weak](const WindowMachine&) {
        if (auto self = weak.lock())
            self->followers_.notify();
    });
    if (localVu_) {
        localFollower_ = localVu_->follow([weak](const LocalVuState& state) {
            if (auto self = weak.lock())
                self->localVuChanged(state);
        });
    }
}

// The weak pointers to this object have already expired here, so callbacks set off by the teardown
// do nothing. Members are destroyed in reverse order of declaration, which would release
// pageModel_ before host_; the explicit reset at the end turns that round.
VuWindowModel::~VuWindowModel()
{
    detach();
    if (localVu_ && localFollower_)
        localVu_->unfollow(*localFollower_);
    if (machineFollower_)
        pageModel_->unfollowMachine(*machineFollower_);
    // The page host goes before the page model it reports to.
    host_.reset();
}

// Answers from the steps kept by followHistory(), not from the live history, so it agrees with
// what followers were last told.
std::optional<Url> VuWindowModel::step(PageHistory::Direction direction) const
{
    return direction == PageHistory::Direction::back ? steps_.back : steps_.forward;
}

bool VuWindowModel::canGoHome() const { return state().is<WindowState::Shown>(); }

void VuWindowModel::go(PageHistory::Direction direction)
{
    // Looks the entry up afresh instead of using steps_, so a step that has gone since the last
    // notification moves nothing.
    if (auto found = item(direction))
        page()->go(*found);
}

void VuWindowModel::goHome() { pageModel_->goHome(); }

void VuWindowModel::attach(const std::shared_ptr<Window>& window)
{
    // closing_ is the mark of being attached. The window pointer alone would not do, as it can
    // expire while the observers are still in place.
    if (window_.lock() == window && closing_)
        return;
    if (closing_)
        detach();
    window_ = window;
    // Applies the appearance remembered from follow(), which may have come while no window was
    // held.
    window->setLook(look(appearance_));

    std::weak_ptr<VuWindowModel> weak = weak_from_this();
    if (services_.strip) {
        strip_ = services_.strip(window, pointer_, [weak](PageHistory::Direction direction) {
            if (auto self = weak.lock())
                self->go(direction);
        });
    }
    // followCover() sends the strip only a changed area. Starting from the empty one makes it send
    // the first real area to the new strip, even if the previous strip had the same one.
    titlebarArea_ = Rect {};
    host_->dialogs().setWindow(std::weak_ptr<SheetWindow>());
    tracker_.attach(window);
    followCover();
    if (fileDrag_)
        fileDrag_->setShown(page());

    auto& closing = closing_.emplace(weak);
    // The tokens stand in the order of the WindowTokens fields; detach() uses each one to unfollow
    // its own signal.
    windowTokens_ = WindowTokens {
        window->closing.follow([weak] {
            if (auto self = weak.lock())
                self->detach();
        }),
        window->becameKey.follow([weak] {
            if (auto self = weak.lock())
                self->pageModel_->attended();
        }),
        window->minimizedChanged.follow([weak] {
            if (auto self = weak.lock())
                self->followWatched();
        }),
    };
    closing.observe(AppNotification::didBecomeActive, [](VuWindowModel& self) {
        self.followWatched();
        self.pageModel_->attended();
    });
    closing.observe(AppNotification::didResignActive, [](VuWindowModel& self) { self.followWatched(); });
    // The signals above report later changes only, so the present state has to be passed on once
    // here.
    followWatched();
}

// Each step checks what it releases, so a second call, or one without a window, is harmless.
void VuWindowModel::detach()
{
    if (strip_) {
        strip_->stop();
        strip_.reset();
    }
    host_->dialogs().setWindow(std::weak_ptr<SheetWindow>());
    tracker_.detach();
    if (fileDrag_) {
        fileDrag_->setShown({});
        fileDrag_->reset();
    }
    if (closing_) {
        closing_->removeAll();
        closing_.reset();
    }
    // Unfollowing needs the window itself, so this comes before window_ is cleared. If the window
    // has already gone, the tokens are just dropped.
    if (auto window = window_.lock(); window && windowTokens_) {
        window->closing.unfollow(windowTokens_->closing);
        window->becameKey.unfollow(windowTokens_->key);
        window->minimizedChanged.unfollow(windowTokens_->minimized);
    }
    windowTokens_.reset();
    // Noted before the reset, and used after it: followWatched() must find no window in order to
    // report the page as unwatched.
    const bool held = !window_.expired();
    window_.reset();
    if (held)
        followWatched();
}

// Reads the current history entry, whereas hasAddress() asks the page for its URL, so the two need
// not agree.
std::optional<Url> VuWindowModel::address() const
{
    if (auto current = page()->backForwardItem(0))
        return current->url;
    return std::nullopt;
}

bool VuWindowModel::hasAddress() const { return page()->url().has_value(); }

bool VuWindowModel::isLoading() const { return page()->isLoading(); }

// The trusted origin and navigation count are passed on at each call, even when `changed` is
// false; only the history is skipped then.
void VuWindowModel::show(const WindowState& state, bool changed)
{
    host_->trust(state.trustedOrigin(), state.navigations());
    followCover();
    if (changed)
        followHistory();
}

void VuWindowModel::load(const LoadRequest& request) { page()->load(request); }

void VuWindowModel::reload() { page()->reload(); }

void VuWindowModel::giveAgain()
{
    if (strip_)
        strip_->giveAgain();
}

void VuWindowModel::take(const PointerAnswer& answer)
{
    if (strip_)
        strip_->take(answer);
}

void VuWindowModel::follow(Appearance appearance)
{
    appearance_ = appearance;
    if (auto window = window_.lock())
        window->setLook(look(appearance));
}

void VuWindowModel::follow(const FileDragChange& change)
{
    if (!fileDrag_)
        return;
    if (const auto* offered = change.as<FileDragChange::Offered>())
        fileDrag_->offered(offered->files);
    else if (const auto* answered = change.as<FileDragChange::Answered>())
        fileDrag_->answered(answered->ask, answered->url);
    else
        fileDrag_->reset();
}

Task<std::expected<Json, ScriptError>> VuWindowModel::evaluate(std::string script, Json arguments)
{
    return host_->scripts()->evaluate(std::move(script), std::move(arguments));
}

WindowLook VuWindowModel::look(Appearance appearance)
{
    switch (appearance) {
    case Appearance::light:
        return WindowLook::light;
    case Appearance::dark:
        return WindowLook::dark;
    case Appearance::system:
        break;
    }
    return WindowLook::system;
}

// The strip gets the title bar area only while the page is shown and measured, otherwise an empty
// one. Going from shown to loading sends the empty area once; a second call while loading finds it
// equal and sends nothing. Sheets are allowed a little earlier: also while loading, once the page
// has a document.
void VuWindowModel::followCover()
{
    const auto& current = state();
    const bool shown = current.is<WindowState::Shown>();
    if (strip_) {
        Rect area;
        if (shown && tracker_.current())
            area = tracker_.current()->titlebarArea;
        if (area != titlebarArea_) {
            titlebarArea_ = area;
            strip_->setTitlebarArea(area);
        }
    }
    auto window = window_.lock();
    const bool document = current.is(WindowState::Kind::loading) && current.page() && current.page()->document;
    if (window && (shown || document))
        host_->dialogs().setWindow(std::weak_ptr<SheetWindow>(window));
    else
        host_->dialogs().setWindow(std::weak_ptr<SheetWindow>());
}

// Watched means that the app is active and a window is held and not minimized. Without an
// appIsActive function the app counts as active.
void VuWindowModel::followWatched()
{
    auto window = window_.lock();
    const bool active = services_.appIsActive ? services_.appIsActive() : true;
    pageModel_->follow(active && window && !window->isMinimized());
}

std::optional<BackForwardItem> VuWindowModel::item(PageHistory::Direction direction) const
{
    const auto& current = state();
    if (!current.is<WindowState::Shown>())
        return std::nullopt;
    auto found = page()->backForwardItem(direction == PageHistory::Direction::back ? -1 : 1);
    // A neighbour on another origin, or one whose address is no page route, counts as no step, so
    // go() never leaves the server's page through it.
    if (!found || !PageRoute::sameOrigin(found->url, current.origin()) || !PageRoute::route(found->url))
        return std::nullopt;
    return found;
}

void VuWindowModel::followHistory()
{
    auto back = item(PageHistory::Direction::back);
    auto forward = item(PageHistory::Direction::forward);
    Steps steps { back ? std::optional<Url>(back->url) : std::nullopt,
                  forward ? std::optional<Url>(forward->url) : std::nullopt };
    // Followers hear of real changes only. Once the page is no longer shown, item() finds nothing,
    // both steps become empty, and that is told once.
    if (steps == steps_)
        return;
    steps_ = std::move(steps);
    followers_.notify();
}

void VuWindowModel::measured(const SafeAreas& areas)
{
    // Unlike the area set in followCover(), this one goes to the strip in any state.
    if (strip_)
        strip_->setForwarderArea(areas.titlebarArea);
    pageModel_->measured(areas);
    // Comes last so that it judges by the state the page model is left in after the measurement.
    followCover();
}

void VuWindowModel::localVuChanged(const LocalVuState& state)
{
    if (state.is(LocalVuState::Kind::started))
        pageModel_->askAgain();
}

} // namespace vu
