/*
 * Gathers the web engine, HTTP session, GTK platform and the delegate's models into one set of
 * services, builds the window scenes from it and attaches them to the delegate. The services are
 * filled in before the scenes are made from them. The delegate is attached before the opener gets
 * its action, because setting that can open waiting windows at once.
 */
#include "ServerWindows.h"

#include "base/Paths.h"
#include "platform/gtk/GtkStripWindow.h"
#include "shell/AppName.h"
#include "shell/installation/AppMove.h"
#include "directory/RouteConnection.h"
#include "window/TitleStripDecisions.h"
#include "window/WindowRestoration.h"

namespace vu {

// Members are built in declaration order, so urls_ exists before signIn_ takes it. The lambdas
// hold this, which the deleted copy operations keep at one address.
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
            WindowTitleStrip::maker(&GtkStripWindow::of),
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
    services_.appFolder = AppMove::appFolderWords();
    services_.isMoving = [&delegate] { return delegate.isMoving(); };
    services_.signIn = [this](const KestroSignIn& signIn) { signIn_(signIn); };
    services_.openFile = [this](const std::filesystem::path& file) { urls_.open(Url::file(file)); };

    scenes_ = WindowScenes::make(services_, WindowRestoration(WindowRestoration::standardFile()));
    windows_ = std::make_shared<SceneWindows>(scenes_);
    delegate.attach(windows_);
    // From here on what waits for a window (links that arrived first) opens.
    delegate.windowOpener()->set(scenes_->openWindow());
}

ServerWindows::~ServerWindows()
{
    // The windows go before the engine and the session their pages use.
    delegate_.detach();
    // This drops only this object's references; scenes() hands out shared ones.
    windows_.reset();
    scenes_.reset();
}

} // namespace vu
