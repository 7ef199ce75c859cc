/*
 * Keeps at most one decoration per open window, in a map keyed by window id. A change in the
 * scenes runs follow(), which adds and drops entries and then settles whose commands the app's
 * menu gets. Page, value and key events come back through a weak pointer and the window id, so an
 * event that arrives after its entry went finds nothing and does nothing.
 */
#include "chrome/ScenesChrome.h"

#include <set>

namespace vu {

std::shared_ptr<ScenesChrome> ScenesChrome::make(Setup setup, ToolbarPlatform& platform)
{
    auto chrome = std::make_shared<ScenesChrome>(std::move(setup), platform);
    const std::weak_ptr<ScenesChrome> weak = chrome;
    chrome->scenesFollower_ = chrome->setup_.scenes->follow([weak] {
        if (auto self = weak.lock())
            self->follow();
    });
    // The first pass runs here and not in the constructor, because decorate() needs
    // weak_from_this(), which is empty until a shared_ptr owns the object.
    chrome->follow();
    return chrome;
}

ScenesChrome::ScenesChrome(Setup setup, ToolbarPlatform& platform)
    : setup_(std::move(setup))
    , platform_(platform)
{
}

ScenesChrome::~ScenesChrome()
{
    setup_.scenes->unfollow(scenesFollower_);
    // The app's menu lets go of the front window's commands before the chromes they came from are
    // destroyed below.
    if (focused_ && setup_.commands)
        setup_.commands->focused(nullptr);
    decorated_.clear();
}

ScenesChrome::Decorated::~Decorated()
{
    // The followers go first, so no event reaches a chrome that is being torn down. The scene is
    // held weakly and may be gone already, while the window is held strongly and can still be
    // unfollowed.
    if (auto shown = scene.lock())
        shown->windowPage()->unfollowModel(pageFollower);
    window->becameKey.unfollow(keyFollower);
    chrome.reset();
    toolbar.reset();
}

const WindowChrome* ScenesChrome::chrome(const Uuid& window) const
{
    auto found = decorated_.find(window);
    return found == decorated_.end() ? nullptr : found->second->chrome.get();
}

void ScenesChrome::follow()
{
    std::set<Uuid> open;
    for (const auto& scene : setup_.scenes->scenes()) {
        open.insert(scene->value().window);
        if (!decorated_.contains(scene->value().window))
            decorate(scene);
    }
    // With A and B decorated and A and C open, the loop above decorates C and this one erases B.
    // erase() returns the next entry, so the iterator is advanced by hand only for entries that
    // stay.
    for (auto it = decorated_.begin(); it != decorated_.end();) {
        if (open.contains(it->first)) {
            ++it;
            continue;
        }
        it = decorated_.erase(it);
    }
    // Comes last, so that the choice of the front window sees just the entries that are left.
    refocus();
}

void ScenesChrome::decorate(const std::shared_ptr<WindowScene>& scene)
{
    const auto& window = scene->window();
    auto toolbar = platform_.toolbar(window);
    // A window without a toolbar gets no entry, so the next change in the scenes tries it again.
    if (!toolbar)
        return;
    const std::weak_ptr<WindowScene> weakScene = scene;
    const Uuid id = scene->value().window;
    std::optional<OpenVuAction> openVu;
    if (setup_.windows)
        openVu = OpenVuAction { .openWindow = setup_.scenes->openWindow(), .windows = setup_.windows };
    WindowChrome::Setup chromeSetup {
        .value = { .get = [weakScene, id] {
                       // Once the scene is gone, the value keeps the same window id but falls back
                       // to the default server.
                       auto alive = weakScene.lock();
                       return alive ? alive->value() : VuWindow::Value(id, Vu::ID::defaultVu());
                   },
                   .set = [weakScene](const VuWindow::Value& value) {
                       // The switcher changes only the server; the window stays the same window.
                       if (auto alive = weakScene.lock())
                           alive->setVu(value.vu);
                   } },
        .directory = setup_.directory,
        .localVus = setup_.localVus,
        .downloads = setup_.downloads,
        .openVu = std::move(openVu),
        .signIn = setup_.signIn,
        .page = [weakScene]() -> std::shared_ptr<PageModel> {
            // Looked up on every call, since the scene or its model may have gone or changed since
            // the last one; a missing link in the chain gives null.
            auto alive = weakScene.lock();
            auto model = alive ? alive->windowPage()->model() : nullptr;
            return model ? model->pageModel() : nullptr;
        },
    };
    auto entry = std::make_unique<Decorated>();
    entry->scene = scene;
    entry->window = window;
    entry->chrome = std::make_unique<WindowChrome>(
        std::move(chromeSetup),
        WindowChrome::Views { toolbar->switcher(), toolbar->downloads(), toolbar->commands(), platform_.files() });
    entry->toolbar = std::move(toolbar);
    const std::weak_ptr<ScenesChrome> weak = weak_from_this();
    entry->pageFollower = scene->windowPage()->followModel([weak, id] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto found = self->decorated_.find(id); found != self->decorated_.end())
            found->second->chrome->pageChanged();
    });
    // The scene keeps its value followers as long as it lives; this one does nothing once the entry went.
    scene->followValue([weak, id] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto found = self->decorated_.find(id); found != self->decorated_.end())
            found->second->chrome->valueChanged();
    });
    entry->keyFollower = window->becameKey.follow([weak, id] {
        if (auto self = weak.lock())
            self->focus(id);
    });
    // The entry must be in the map before the test for the key window: focus() looks it up by id
    // and returns when it is absent. The test itself covers a window that became key before its
    // follower was added.
    decorated_[id] = std::move(entry);
    if (window->isKey())
        focus(id);
}

void ScenesChrome::focus(const Uuid& window)
{
    auto found = decorated_.find(window);
    if (found == decorated_.end())
        return;
    focused_ = window;
    if (setup_.commands)
        setup_.commands->focused(found->second->chrome->commands());
}

void ScenesChrome::refocus()
{
    // With A and B decorated and A in front, closing B ends here. Closing A moves on to the scene
    // that the scenes report as focused, if it is decorated, and otherwise leaves the app's menu
    // without window commands.
    if (focused_ && decorated_.contains(*focused_))
        return;
    focused_.reset();
    if (auto scene = setup_.scenes->focused(); scene && decorated_.contains(scene->value().window)) {
        focus(scene->value().window);
        return;
    }
    if (setup_.commands)
        setup_.commands->focused(nullptr);
}

} // namespace vu
