/*
 * Binds one platform window to the page of its current server and keeps the two in step. Changes
 * come in from the directory, from link requests and from setVu(); they alter the value, the
 * remembered routes or the link, and then go through rebuild(), which replaces the page when
 * identity() differs from the one it was built for. The model the page puts on screen is reached
 * through the window page and drives the history actions. closed() undoes the wiring, and once it
 * has run the other entry points do nothing.
 */
#include "window/WindowScene.h"

#include "base/Strings.h"

namespace vu {

std::shared_ptr<WindowScene> WindowScene::make(VuWindow::Value value, WindowServices& services)
{
    auto window = services.platform.makeWindow(services.width, services.height);
    // start() is a separate step because weak_from_this() yields nothing until a shared_ptr owns
    // the scene.
    auto scene = std::make_shared<WindowScene>(std::move(value), std::move(window), services);
    scene->start();
    return scene;
}

WindowScene::WindowScene(VuWindow::Value value, std::shared_ptr<Window> window, WindowServices& services)
    : value_(std::move(value))
    , window_(std::move(window))
    , services_(services)
{
}

WindowScene::~WindowScene()
{
    if (open_)
        closed();
}

void WindowScene::start()
{
    // The scene owns the window and the window keeps these handlers, so a strong pointer in them
    // would keep both alive for good.
    std::weak_ptr<WindowScene> weak = weak_from_this();
    // The model is looked up when the action fires, not now, since pages and their models change
    // while the window stays.
    auto history = [weak](auto act) {
        return [weak, act] {
            auto self = weak.lock();
            if (!self)
                return;
            if (auto model = self->windowPage_->model())
                act(*model);
        };
    };
    window_->addAction(backAction, history([](VuWindowModel& model) { model.go(PageHistory::Direction::back); }));
    window_->addAction(forwardAction,
                       history([](VuWindowModel& model) { model.go(PageHistory::Direction::forward); }));
    window_->addAction(homeAction, history([](VuWindowModel& model) { model.goHome(); }));
    window_->closing.follow([weak] {
        if (auto self = weak.lock())
            self->closed();
    });
    modelFollower_ = windowPage_->followModel([weak] {
        if (auto self = weak.lock())
            self->followHistory();
    });
    // Sets the first state of the actions: with no model yet, all three are disabled.
    followHistory();

    if (services_.directory) {
        directoryFollower_ = services_.directory->follow([weak] {
            if (auto self = weak.lock())
                self->followDirectory();
        });
    }
    if (services_.windows) {
        link_ = services_.windows->link(value_.window);
        linkFollower_ = link_->follow([weak] {
            if (auto self = weak.lock())
                self->takeRequest();
        });
    }
    // As the window comes on screen: follow the directory, collect a request that waits, register.
    followDirectory();
    // Comes after the directory step, because the request is taken for value_.vu, which that step
    // may just have changed.
    takeRequest();
    if (services_.windows)
        services_.windows->show(value_);
    window_->setTitle(title());
    // Builds the first page unless a step above already did; in that case the identity matches and
    // nothing happens.
    rebuild();
    presentOnceLoading();
}

// Presenting a window costs the toolkit its renderer and the window its first frame (a few hundred
// milliseconds for the first window on a software renderer), while the page's first load needs only the
// server's address. So the window comes on screen once the first load has started, and the engine brings
// up its web process and fetches the sign-in document while the toolkit draws; an address that takes
// longer than `presentWait` does not hold the window back.
void WindowScene::presentOnceLoading()
{
    auto model = windowPage_->model();
    auto pageModel = model ? model->pageModel() : nullptr;
    if (!pageModel || !pageModel->state().is(WindowState::Kind::connecting)) {
        presentFirst();
        return;
    }
    std::weak_ptr<WindowScene> weak = weak_from_this();
    presentModel_ = pageModel;
    presentFollower_ = pageModel->followMachine([weak](const WindowMachine& machine) {
        auto self = weak.lock();
        if (self && !machine.state().is(WindowState::Kind::connecting))
            self->presentFirst();
    });
    // The lambda takes its values as parameters, not captures: the lambda object is gone after
    // this statement, while parameters live in the coroutine's frame.
    presentTimer_ = spawn([](std::weak_ptr<WindowScene> weak, Clock& clock) -> Task<void> {
        if (!co_await clock.sleepFor(presentWait))
            co_return;
        if (auto self = weak.lock())
            self->presentFirst();
    }(weak, services_.model.clock));
}

// Ends both waits before looking at the flags, so closed() can call it as plain clean-up: with
// open_ false it drops the follower and the timer and presents nothing. Whichever of the machine,
// the timer or present() comes first shows the window.
void WindowScene::presentFirst()
{
    if (auto model = presentModel_.lock(); model && presentFollower_)
        model->unfollowMachine(*presentFollower_);
    presentFollower_.reset();
    presentModel_.reset();
    if (presentTimer_) {
        presentTimer_->cancel();
        presentTimer_.reset();
    }
    if (presented_ || !open_)
        return;
    presented_ = true;
    window_->present();
}

void WindowScene::present()
{
    if (presented_)
        window_->present();
    else
        presentFirst();
}

PageIdentity WindowScene::identity() const
{
    std::optional<Uuid> link;
    // A link counts for the server it was made for and is ignored under another one.
    if (linked_ && linked_->vu == value_.vu)
        link = linked_->id;
    return PageIdentity { value_.vu, link };
}

std::optional<std::string> WindowScene::route(const Vu::ID& vu) const
{
    auto found = routes_.find(vu);
    return found == routes_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

void WindowScene::rebuild()
{
    if (!open_)
        return;
    auto wanted = identity();
    if (page_ && PageIdentity { page_->vu(), page_->link() } == wanted)
        return;
    // The old page leaves before the new one is made, so it clears its own model from the window
    // page first.
    if (page_)
        page_->disappear();
    std::weak_ptr<WindowScene> weak = weak_from_this();
    const auto vu = value_.vu;
    // Both closures keep their own copy of the server id. A page that reports a route after the
    // window moved on still files it under its own server, not under the current one.
    VuPage::Route route {
        [weak, vu]() -> std::optional<std::string> {
            auto self = weak.lock();
            return self ? self->route(vu) : std::nullopt;
        },
        [weak, vu](std::string shown) {
            if (auto self = weak.lock())
                self->routes_[vu] = std::move(shown);
        },
    };
    std::optional<std::string> linkedRoute;
    // identity() gives a link only when linked_ holds a value, so linked_ can be read here without
    // another check.
    if (wanted.link)
        linkedRoute = linked_->route;
    page_ = VuPage::make(vu, std::move(route), std::move(linkedRoute), wanted.link, windowPage_, services_);
    page_->appear(window_);
}

void WindowScene::setVu(const Vu::ID& vu)
{
    if (!open_ || vu == value_.vu)
        return;
    value_.vu = vu;
    valueChanged();
}

void WindowScene::valueChanged()
{
    if (services_.windows)
        services_.windows->show(value_);
    // Without this, going from server A with a link to B and back to A would bring the old link's
    // identity back.
    if (linked_ && linked_->vu != value_.vu)
        linked_.reset();
    window_->setTitle(title());
    rebuild();
    // Told last, so followers find the new title and page in place.
    valueFollowers_.notify();
}

void WindowScene::followDirectory()
{
    if (!open_)
        return;
    // Done even when the id stays the same, since the directory may have given the server another
    // name.
    window_->setTitle(title());
    if (!services_.directory)
        return;
    auto listed = services_.directory->vu(value_.vu);
    // An entry with a different id than the one asked for means the server has moved to that id.
    if (!listed || listed->id == value_.vu)
        return;
    const auto next = listed->id;
    std::optional<std::string> carried;
    // The route to carry over is the one on screen if the model belongs to the old id, else the
    // one remembered for the old id, else one already stored for the new id.
    if (windowPage_->vu() == value_.vu) {
        if (auto model = windowPage_->model())
            carried = model->pageModel()->shownRoute();
    }
    if (!carried)
        carried = route(value_.vu);
    if (!carried)
        carried = route(next);
    // Must be stored before setVu(), whose rebuild makes a page that reads its route from routes_.
    if (carried)
        routes_[next] = *carried;
    setVu(next);
}

void WindowScene::takeRequest()
{
    if (!open_ || !link_)
        return;
    auto page = link_->take(value_.vu, services_.directory.get());
    if (!page)
        return;
    // With a model on screen, a new link changes the identity and so forces a new page. With none,
    // the stored route below is enough, and rebuild() leaves an existing page alone.
    if (windowPage_->model())
        linked_ = Linked(value_.vu, page->route);
    routes_[value_.vu] = page->route;
    rebuild();
}

void WindowScene::followHistory()
{
    auto model = windowPage_->model();
    // Runs both when another model is shown and when the followed one changes, so following is
    // renewed only for a different object. If the old model is already gone, its token is simply
    // dropped.
    if (model.get() != followedModel_.lock().get()) {
        if (auto old = followedModel_.lock(); old && pageModelFollower_)
            old->unfollow(*pageModelFollower_);
        pageModelFollower_.reset();
        followedModel_ = model;
        if (model) {
            std::weak_ptr<WindowScene> weak = weak_from_this();
            pageModelFollower_ = model->follow([weak] {
                if (auto self = weak.lock())
                    self->followHistory();
            });
        }
    }
    window_->setActionEnabled(backAction, model && model->step(PageHistory::Direction::back));
    window_->setActionEnabled(forwardAction, model && model->step(PageHistory::Direction::forward));
    window_->setActionEnabled(homeAction, model && model->canGoHome());
}

void WindowScene::closed()
{
    if (!open_)
        return;
    // Cleared before the steps below, so a call they cause back into rebuild(), setVu() or
    // closed() itself returns at once.
    open_ = false;
    if (page_)
        page_->disappear();
    if (auto old = followedModel_.lock(); old && pageModelFollower_)
        old->unfollow(*pageModelFollower_);
    if (modelFollower_)
        windowPage_->unfollowModel(*modelFollower_);
    if (services_.directory && directoryFollower_)
        services_.directory->unfollow(*directoryFollower_);
    if (link_ && linkFollower_)
        link_->unfollow(*linkFollower_);
    if (services_.windows)
        services_.windows->close(value_);
    presentFirst();
    page_.reset();
    // Last, because a follower may drop its reference to the scene here; the closing handler's own
    // pointer keeps it alive until this returns.
    closedFollowers_.notify();
}

std::string WindowScene::title() const
{
    if (services_.directory) {
        if (auto listed = services_.directory->vu(value_.vu))
            return shownOnOneLine(listed->name);
    }
    return shownOnOneLine(value_.vu.name());
}

} // namespace vu
