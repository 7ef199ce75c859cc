// The app's entry: the GTK backend runs the app as the one instance of the user's session; in that instance
// the app delegate builds the app's models, the window layer its windows, and the delegate takes the
// desktop's events from then on.

#include "ServerWindows.h"

#include "base/AppIdentity.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "base/ObservedDefaults.h"
#include "base/Tr.h"
#include "chrome/AppCommands.h"
#include "chrome/BrowserSignIn.h"
#include "chrome/MenuBarItem.h"
#include "chrome/ScenesChrome.h"
#include "platform/gtk/GtkApp.h"
#include "platform/gtk/GtkAppAlerts.h"
#include "platform/gtk/GtkAppNotifications.h"
#include "platform/gtk/DbusStatusItem.h"
#include "platform/gtk/GtkCommands.h"
#include "platform/gtk/GtkToolbarViews.h"
#include "platform/gtk/GtkUrlOpener.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/SoupHttpSession.h"
#include "shell/AppName.h"
#include "shell/VuAppDelegate.h"
#include "shell/installation/AppInstallation.h"

#include <clocale>
#include <csignal>
#include <memory>

namespace {

// What lives while the app runs, in the order it is made; it goes in the reverse order once the run ends.
struct Running {
    explicit Running(GtkApplication* application) : alerts(vu::AppName::display(), application) { }

    // Titled with the app's name, above the window in front.
    vu::GtkAppAlerts alerts;
    vu::GtkAppNotifications notifications;
    vu::SoupHttpSession http;
    std::unique_ptr<vu::AppInstallation> installation;
    std::shared_ptr<vu::VuAppDelegate> delegate;
    // The one register of open windows, through which the commands and the menu bar item open servers: the
    // delegate's, opening through its window opener.
    vu::OpenVuAction openVu;
    std::unique_ptr<vu::ServerWindows> windows;
    std::unique_ptr<vu::GtkAppMenu> menu;
    std::unique_ptr<vu::GtkCommandGroup> commands;
    vu::GtkAboutPanel about;
    std::shared_ptr<vu::AppCommands> appCommands;
    vu::GtkUrlOpener urlOpener;
    std::unique_ptr<vu::DbusStatusItem> statusItem;
    std::shared_ptr<vu::MenuBarItem> menuBarItem;
    std::unique_ptr<vu::GtkToolbarPlatform> toolbars;
    std::shared_ptr<vu::ScenesChrome> chrome;
    std::unique_ptr<vu::UpdateCommands> updateCommands;
    // Go first: the windows' chrome, the commands and the menu bar item point at the objects above.
    ~Running()
    {
        chrome.reset();
        menuBarItem.reset();
        updateCommands.reset();
        appCommands.reset();
    }
};

// What the app's commands and the menu bar item need of background mode.
vu::AppCommands::Background backgroundOf(const std::shared_ptr<vu::Background>& model)
{
    const std::weak_ptr<vu::Background> background = model;
    return {
        .loginItemNeedsApproval = [background] {
            auto alive = background.lock();
            return alive && alive->loginItemNeedsApproval();
        },
        .followApproval = [background](std::function<void(const bool&)> handler) {
            auto alive = background.lock();
            return alive ? alive->followLoginItemNeedsApproval(std::move(handler)) : vu::Uuid::random();
        },
        .unfollowApproval = [background](const vu::Uuid& token) {
            if (auto alive = background.lock())
                alive->unfollowLoginItemNeedsApproval(token);
        },
        .openLoginItemsSettings = [background] {
            if (auto alive = background.lock())
                alive->openLoginItemsSettings();
        },
        .quitChosen = [background] {
            if (auto alive = background.lock())
                alive->quitChosen();
        },
    };
}

// Opens servers' windows through the delegate's window opener, once the window layer has set its action.
vu::OpenVuAction openVuOf(const vu::VuAppDelegate& delegate)
{
    const std::weak_ptr<vu::WindowOpener> opener = delegate.windowOpener();
    return {
        .openWindow = [opener](const vu::VuWindow::Value& value) {
            if (auto alive = opener.lock(); alive && alive->isSet())
                alive->openWindow()(value);
        },
        .windows = delegate.openWindows(),
    };
}

// The app's commands and its menu, on the application.
void addCommands(Running& running, GtkApplication* application, const vu::AppIdentity& identity,
                 std::shared_ptr<vu::Defaults> defaults)
{
    running.menu = std::make_unique<vu::GtkAppMenu>(application);
    running.commands = std::make_unique<vu::GtkCommandGroup>(G_ACTION_MAP(application));
    vu::AppCommands::Setup setup {
        .background = backgroundOf(running.delegate->background()),
        .defaults = std::move(defaults),
        .about = { .name = identity.displayName, .version = identity.version, .licenseTitle = vu::tr("License"),
                   .licenseAddress = vu::AppCommands::licenseAddress },
        .openVu = running.openVu,
        .updates = running.installation->menuUpdates(),
    };
    running.updateCommands = vu::UpdateCommands::make(running.installation->updater(), *running.commands);
    running.appCommands = vu::AppCommands::make(std::move(setup), *running.commands, *running.menu, running.about);
}

// The app's item in the desktop's panel, over the same models and defaults as the commands.
void addMenuBarItem(Running& running, const vu::AppIdentity& identity,
                    std::shared_ptr<vu::ObservedDefaults> defaults)
{
    auto& delegate = *running.delegate;
    running.statusItem = std::make_unique<vu::DbusStatusItem>(identity.identifier,
                                                              (identity.resources / "icons").string());
    const std::weak_ptr<vu::Background> background = delegate.background();
    // Choosing a server in the panel opens a window: background mode hears of it first.
    vu::OpenVuAction open = running.openVu;
    open.windowOpening = [background] {
        if (auto alive = background.lock())
            alive->windowOpening();
    };
    vu::MenuBarItem::Models models {
        .directory = delegate.directory(),
        .localVus = delegate.localVus(),
        .background = backgroundOf(delegate.background()),
        .kestro = delegate.kestroAccount(),
        .account = delegate.accountSource() ? delegate.accountSource()->identity() : nullptr,
        .updates = running.installation->menuBarUpdates(),
        .defaults = std::move(defaults),
    };
    running.menuBarItem = vu::MenuBarItem::make(
        std::move(models),
        [open](const vu::Vu::ID& id, vu::OpenWindows::Placement placement) { open(id, placement); },
        vu::BrowserSignIn::app(running.urlOpener, running.alerts), *running.statusItem, identity.displayName);
}

// Every server window's toolbar and commands, with the app's menu following the window in front.
void addWindowChrome(Running& running)
{
    auto& delegate = *running.delegate;
    running.toolbars = std::make_unique<vu::GtkToolbarPlatform>(running.menu.get(), &running.notifications);
    running.chrome = vu::ScenesChrome::make(
        {
            .scenes = running.windows->scenes(),
            .directory = delegate.directory(),
            .localVus = delegate.localVus(),
            .downloads = delegate.downloads(),
            .windows = delegate.openWindows(),
            .signIn = vu::BrowserSignIn::app(running.urlOpener, running.alerts),
            .commands = running.appCommands,
        },
        *running.toolbars);
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    std::signal(SIGPIPE, SIG_IGN);

    const auto& identity = vu::appIdentity();
    vu::GtkApp app(identity.identifier);
    std::unique_ptr<Running> running;
    const int status = app.run(argc, argv, [&]() -> vu::AppEvents& {
        vu::log::info(vu::LogCategory::app, "app: started {} {}", identity.displayName, identity.version);
        // Before the first window: its renderer is chosen when it is realised.
        vu::GtkWebEngine::chooseRenderer();
        running = std::make_unique<Running>(app.application());
        vu::VuAppDelegate::Desktop desktop;
        // Observed, so that the menu bar item follows the Show in Panel command at once.
        auto observed = std::make_shared<vu::ObservedDefaults>(
            std::make_shared<vu::FileDefaults>(vu::FileDefaults::standardFile()));
        desktop.defaults = observed;
        desktop.bundle = identity;
        desktop.alerts = &running->alerts;
        desktop.terminate = [&app] { app.quit(); };
        auto defaults = desktop.defaults;
        auto* current = running.get();
        running->installation = vu::AppInstallation::forApp(
            identity, { current->alerts, current->http, [&app] { app.quit(); },
                        [current] { return current->notifications.isActive(); } });
        running->delegate = vu::VuAppDelegate::forApp(std::move(desktop), running->installation->forDelegate());
        running->windows = std::make_unique<vu::ServerWindows>(app.application(), *running->delegate, running->alerts);
        running->openVu = openVuOf(*running->delegate);
        addCommands(*running, app.application(), identity, std::move(defaults));
        addMenuBarItem(*running, identity, std::move(observed));
        addWindowChrome(*running);
        return *running->delegate;
    });
    const bool ran = running != nullptr;
    // A downloaded update that waits goes in place as the app quits.
    if (ran)
        running->installation->appWillTerminate();
    running.reset();
    if (ran)
        vu::log::info(vu::LogCategory::app, "app: quit");
    return status;
}
