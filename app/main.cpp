// The app's entry: the GTK backend runs the app as the one instance of the user's session; in that instance
// the app delegate builds the app's models, the window layer its windows, and the delegate takes the
// desktop's events from then on.

#include "base/AppIdentity.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "base/Tr.h"
#include "chrome/AppCommands.h"
#include "platform/gtk/GtkApp.h"
#include "platform/gtk/GtkAppAlerts.h"
#include "platform/gtk/GtkAppNotifications.h"
#include "platform/gtk/GtkCommands.h"
#include "shell/VuAppDelegate.h"

#include <clocale>
#include <csignal>
#include <memory>

namespace {

// What lives while the app runs, in the order it is made; it goes in the reverse order once the run ends.
struct Running {
    vu::GtkAppAlerts alerts;
    vu::GtkAppNotifications notifications;
    std::shared_ptr<vu::VuAppDelegate> delegate;
    std::unique_ptr<vu::GtkAppMenu> menu;
    std::unique_ptr<vu::GtkCommandGroup> commands;
    vu::GtkAboutPanel about;
    std::shared_ptr<vu::AppCommands> appCommands;
    // Goes first: the commands point at the menu, the group and the panel above.
    ~Running() { appCommands.reset(); }
};

// The app's commands and its menu, on the application.
void addCommands(Running& running, GtkApplication* application, const vu::AppIdentity& identity,
                 std::shared_ptr<vu::Defaults> defaults)
{
    running.menu = std::make_unique<vu::GtkAppMenu>(application);
    running.commands = std::make_unique<vu::GtkCommandGroup>(G_ACTION_MAP(application));
    const std::weak_ptr<vu::Background> background = running.delegate->background();
    vu::AppCommands::Setup setup {
        .background = {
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
        },
        .defaults = std::move(defaults),
        .about = { .name = identity.displayName, .version = identity.version, .licenseTitle = vu::tr("License"),
                   .licenseAddress = vu::AppCommands::licenseAddress },
        .openVu = { .windows = std::make_shared<vu::OpenWindows>() },
    };
    running.appCommands = vu::AppCommands::make(std::move(setup), *running.commands, *running.menu, running.about);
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
        running = std::make_unique<Running>();
        vu::VuAppDelegate::Desktop desktop;
        desktop.defaults = std::make_shared<vu::FileDefaults>(vu::FileDefaults::standardFile());
        desktop.bundle = identity;
        desktop.alerts = &running->alerts;
        desktop.terminate = [&app] { app.quit(); };
        auto defaults = desktop.defaults;
        running->delegate = vu::VuAppDelegate::forApp(std::move(desktop));
        addCommands(*running, app.application(), identity, std::move(defaults));
        return *running->delegate;
    });
    const bool ran = running != nullptr;
    running.reset();
    if (ran)
        vu::log::info(vu::LogCategory::app, "app: quit");
    return status;
}
