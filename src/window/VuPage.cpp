/*
 * Puts one server's page and cover into a window and takes them out again. appear() follows the
 * cover's buttons and the directory, makes the model if there is none yet, attaches it and starts
 * its run; disappear() undoes this but keeps the model for the next time. Changes of the model,
 * the local server and the directory all end in refresh(), which rebuilds the cover and hands it
 * to the window when it differs. Cover presses come back through pressed(), and task_ doubles as
 * the on-screen flag.
 */
#include "window/VuPage.h"

namespace vu {

std::shared_ptr<VuPage> VuPage::make(Vu::ID vu, Route route, std::optional<std::string> linkedRoute,
                                     std::optional<Uuid> link, std::shared_ptr<WindowPage> windowPage,
                                     WindowServices& services)
{
    // The object must be owned by a shared_ptr: weak_from_this() would otherwise give the
    // callbacks an empty pointer and they would do nothing.
    return std::make_shared<VuPage>(std::move(vu), std::move(route), std::move(linkedRoute), std::move(link),
                                    std::move(windowPage), services);
}

VuPage::VuPage(Vu::ID vu, Route route, std::optional<std::string> linkedRoute, std::optional<Uuid> link,
               std::shared_ptr<WindowPage> windowPage, WindowServices& services)
    : vu_(std::move(vu))
    , route_(std::move(route))
    , linkedRoute_(std::move(linkedRoute))
    , link_(std::move(link))
    , windowPage_(std::move(windowPage))
    , services_(services)
{
}

VuPage::~VuPage()
{
    // Leaves the screen while the members still exist. The model and local server are shared and
    // may outlive the page, so their followers, which disappear() leaves in place, are removed
    // here.
    disappear();
    if (model_ && modelFollower_)
        model_->unfollow(*modelFollower_);
    if (model_ && model_->localVu() && localFollower_)
        model_->localVu()->unfollow(*localFollower_);
}

WindowState VuPage::state() const { return model_ ? model_->state() : WindowState::connecting(); }

std::optional<CoverContent> VuPage::cover() const
{
    auto current = state();
    if (current.is<WindowState::Shown>())
        return std::nullopt;
    Cover cover { current };
    cover.moving = services_.isMoving && services_.isMoving();
    cover.appName = services_.appName;
    cover.appFolder = services_.appFolder;
    if (model_ && model_->localVu()) {
        cover.local = model_->localVu()->state();
        cover.canStart = model_->localVu()->canStart();
    }
    cover.startable = services_.localVus != nullptr;
    if (services_.directory && vu_ != Vu::ID::defaultVu())
        cover.named = NamedVuLine::of(vu_, *services_.directory);
    return cover.content();
}

void VuPage::appear(const std::shared_ptr<Window>& window)
{
    if (task_)
        return;
    window_ = window;
    std::weak_ptr<VuPage> weak = weak_from_this();
    pressFollower_ = window->coverPressed.follow([weak](const std::string& action) {
        if (auto self = weak.lock())
            self->pressed(action);
    });
    if (services_.directory) {
        directoryFollower_ = services_.directory->follow([weak] {
            if (auto self = weak.lock()) {
                self->followListing();
                self->refresh();
            }
        });
    }
    // Covers the window before the model is made; state() answers connecting until then.
    refresh();

    if (!model_)
        makeModel();
    if (!model_) {
        // No route to the server at all (a local name that cannot be a server's): the cover stays.
        task_ = TaskHandle();
        return;
    }
    windowPage_->show(model_, vu_);
    window->setPage(model_->page());
    model_->attach(window);
    // The page model learns whether the server is listed before its run starts below.
    followListing();
    refresh();
    task_ = spawn(model_->pageModel()->run());
}

void VuPage::disappear()
{
    if (!task_)
        return;
    task_->cancel();
    // Emptied early, so a call that leads back into disappear() returns at once instead of tearing
    // down twice.
    task_.reset();
    auto window = window_.lock();
    if (window && pressFollower_)
        window->coverPressed.unfollow(*pressFollower_);
    pressFollower_.reset();
    if (services_.directory && directoryFollower_)
        services_.directory->unfollow(*directoryFollower_);
    directoryFollower_.reset();

    if (model_) {
        // Read before the model is detached. With no shown route nothing is written, and the route
        // stored earlier stays.
        if (auto shown = model_->pageModel()->shownRoute(); shown && route_.write)
            route_.write(*shown);
        model_->detach();
    }
    windowPage_->went(model_.get());
    if (window) {
        window->setPage(nullptr);
        window->setCover(std::nullopt);
    }
    window_.reset();
    // The next appear() must set its window's cover even when it equals the last one, since this
    // window's was just cleared.
    coverSet_ = false;
}

std::optional<Vu::Route> VuPage::connectionRoute() const
{
    if (services_.directory) {
        // A listed server with no routes is treated like an unlisted one and falls through to the
        // presumed route, which may also be none.
        if (auto listed = services_.directory->vu(vu_); listed && !listed->routes.empty())
            return listed->routes.front();
    }
    return vu_.presumedRoute(services_.home);
}

void VuPage::makeModel()
{
    auto route = connectionRoute();
    if (!route)
        return;
    // Comes after the route check, so no local server is started for a page that gets no model.
    std::shared_ptr<LocalVu> local = services_.localVus ? services_.localVus->start(vu_) : nullptr;
    // A linked route wins over the stored one, which is then not even read. Both matter just here:
    // a model kept across a disappear() is not given them again.
    auto shown = linkedRoute_;
    if (!shown && route_.read)
        shown = route_.read();
    RefreshVusAction refresh { services_.directory };
    model_ = VuWindowModel::make(*route, std::move(shown), std::move(local), refresh, services_.downloads,
                                 services_.model);
    followModel();
}

void VuPage::followModel()
{
    std::weak_ptr<VuPage> weak = weak_from_this();
    modelFollower_ = model_->follow([weak] {
        if (auto self = weak.lock())
            self->refresh();
    });
    if (model_->localVu()) {
        localFollower_ = model_->localVu()->follow([weak](const LocalVuState&) {
            if (auto self = weak.lock())
                self->refresh();
        });
    }
}

void VuPage::followListing()
{
    if (!model_ || !services_.directory)
        return;
    // Unlisted only where a source that would list the server has loaded its listing without it (the cover
    // says so too); before that, nothing is known and the connection's own waits hold.
    auto line = NamedVuLine::of(vu_, *services_.directory);
    const bool unlisted = line && (line->kind == NamedVuLine::Kind::gone || line->kind == NamedVuLine::Kind::notInAccount);
    model_->pageModel()->followListing(!unlisted);
}

void VuPage::refresh()
{
    auto window = window_.lock();
    if (!window)
        return;
    auto cover = this->cover();
    // No cover is itself a value to set. Since shownCover_ starts empty, comparing alone would
    // skip a first call with no cover; coverSet_ tells the two apart.
    if (coverSet_ && cover == shownCover_)
        return;
    coverSet_ = true;
    shownCover_ = cover;
    window->setCover(std::move(cover));
}

void VuPage::pressed(const std::string& action)
{
    auto model = model_; // a press may end this page
    // Handled ahead of the model check, because switching a local server on needs no model.
    if (action == Cover::startAction) {
        if (services_.localVus)
            services_.localVus->switchOn(vu_);
    } else if (!model) {
        return;
    } else if (action == Cover::signInAction) {
        model->pageModel()->signIn();
    } else if (action == Cover::showAnywayAction) {
        model->pageModel()->showAnyway();
    } else if (action == Cover::askAgainAction) {
        model->pageModel()->askAgain();
    } else if (action == Cover::showLogAction) {
        if (!model->localVu() || !services_.openFile)
            return;
        if (auto failed = model->localVu()->state().as<LocalVuState::Failed>()) {
            if (auto drem = failed->failure.as<LocalVuFailure::Drem>(); drem && drem->log)
                services_.openFile(*drem->log);
        }
    } else if (action == Cover::signInToAction) {
        if (!services_.directory || !services_.signIn)
            return;
        if (auto line = NamedVuLine::of(vu_, *services_.directory); line && line->signIn)
            services_.signIn(*line->signIn);
    }
}

} // namespace vu
