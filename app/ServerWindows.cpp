#include "ServerWindows.h"

#include "base/Paths.h"
#include "shell/AppName.h"
#include "vu/RouteConnection.h"
#include "window/WindowRestoration.h"

namespace vu {

ServerWindows::ServerWindows(GtkApplication* application, VuAppDelegate& delegate, AppAlerts& alerts)
    : delegate_(delegate)
    , platform_(application)
    , signIn_(BrowserSignIn::app(urls_, alerts))
    , services_ {
        platform_,
        VuWindowModel::Services {
            engine_,
            [this](const Vu::Route& route) { return connection(route, engine_, session_); },
            [this] { return platform_.appIsActive(); },
            [this](const Url& url) { urls_.open(url); },
            Clock::continuous(),
            {},
            &session_,
        },
    }
{
    services_.localVus = delegate.localVus();
    services_.directory = delegate.directory();
    services_.windows = delegate.openWindows();
    services_.downloads = delegate.downloads();
    services_.home = homeFolder();
    services_.appName = AppName::display();
    services_.isMoving = [] { return false; };
    services_.signIn = [this](const KestroSignIn& signIn) { signIn_(signIn); };
    services_.openFile = [this](const std::filesystem::path& file) { urls_.open(Url::file(file)); };

    scenes_ = WindowScenes::make(services_, WindowRestoration(WindowRestoration::standardFile()));
    scenesFollower_ = scenes_->follow([this] { scenesChanged(); });
    windows_ = std::make_shared<SceneWindows>(scenes_);
    delegate.attach(windows_);
    // From here on what waits for a window (links that arrived first) opens.
    delegate.windowOpener()->set(scenes_->openWindow());
}

ServerWindows::~ServerWindows()
{
    // The windows go before the engine and the session their pages use.
    delegate_.detach();
    scenes_->unfollow(scenesFollower_);
    chromes_.clear();
    windows_.reset();
    scenes_.reset();
}

void ServerWindows::scenesChanged()
{
    std::map<Uuid, std::shared_ptr<Chrome>> kept;
    for (const auto& scene : scenes_->scenes()) {
        const Uuid window = scene->value().window;
        auto it = chromes_.find(window);
        if (it != chromes_.end()) {
            kept.emplace(window, std::move(it->second));
            chromes_.erase(it);
        } else if (auto chrome = chromeFor(scene)) {
            kept.emplace(window, std::move(chrome));
        }
    }
    // What is left belongs to windows that have closed.
    chromes_.swap(kept);
}

std::shared_ptr<ServerWindows::Chrome> ServerWindows::chromeFor(const std::shared_ptr<WindowScene>& scene)
{
    auto* window = GtkPageWindow::of(*scene->window());
    if (!window)
        return nullptr;
    auto chrome = std::make_shared<Chrome>();
    chrome->scene = scene;
    chrome->commands = std::make_unique<GtkCommandGroup>(window->actions());
    const std::weak_ptr<WindowScene> weak = scene;
    WindowChrome::Setup setup {
        .value = {
            .get = [weak] {
                auto alive = weak.lock();
                return alive ? alive->value() : VuWindow::Value(Vu::ID::defaultVu());
            },
            .set = [weak](const VuWindow::Value& value) {
                if (auto alive = weak.lock())
                    alive->setVu(value.vu);
            },
        },
        .directory = services_.directory,
        .downloads = services_.downloads,
        .openVu = OpenVuAction { .openWindow = scenes_->openWindow(), .windows = services_.windows },
        .signIn = [this](KestroSignIn signIn) { signIn_(signIn); },
        .page = [weak]() -> std::shared_ptr<PageModel> {
            auto alive = weak.lock();
            auto model = alive ? alive->windowPage()->model() : nullptr;
            return model ? model->pageModel() : nullptr;
        },
    };
    chrome->chrome = std::make_unique<WindowChrome>(
        std::move(setup), WindowChrome::Views { chrome->switcher, chrome->downloads, *chrome->commands, chrome->files });
    gtk_box_append(window->toolbarStart(), chrome->switcher.widget());
    gtk_box_append(window->toolbarEnd(), chrome->downloads.widget());
    window->stripChanged();

    // The scene tells of its value for as long as it lives; the chrome may go first, at teardown.
    const std::weak_ptr<Chrome> parts = chrome;
    scene->followValue([parts] {
        if (auto alive = parts.lock())
            alive->chrome->valueChanged();
    });
    chrome->modelFollower = scene->windowPage()->followModel([parts] {
        if (auto alive = parts.lock())
            alive->chrome->pageChanged();
    });
    chrome->keyFollower = window->becameKey.follow([this, parts] {
        if (auto alive = parts.lock(); alive && focused)
            focused(alive->chrome->commands());
    });
    if (window->isKey() && focused)
        focused(chrome->chrome->commands());
    return chrome;
}

ServerWindows::Chrome::~Chrome()
{
    if (auto alive = scene.lock()) {
        alive->windowPage()->unfollowModel(modelFollower);
        alive->window()->becameKey.unfollow(keyFollower);
    }
}

} // namespace vu
