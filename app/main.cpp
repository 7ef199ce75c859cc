// The app's entry: the GTK backend runs the app as the one instance of the user's session; in that instance
// the app delegate builds the app's models, the window layer its windows, and the delegate takes the
// desktop's events from then on.

#include "base/AppIdentity.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "platform/gtk/GtkApp.h"
#include "platform/gtk/GtkAppAlerts.h"
#include "platform/gtk/GtkAppNotifications.h"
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
};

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
        running->delegate = vu::VuAppDelegate::forApp(std::move(desktop));
        return *running->delegate;
    });
    const bool ran = running != nullptr;
    running.reset();
    if (ran)
        vu::log::info(vu::LogCategory::app, "app: quit");
    return status;
}
