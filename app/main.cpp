// The app's entry. Until the app shell exists it runs the local servers alone: it starts the default server
// from the bundle's runtime payload (every state change is logged) and stops it on SIGINT or SIGTERM.

#include "base/AppIdentity.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "base/MainLoop.h"
#include "base/Task.h"
#include "vu/LocalVus.h"
#include "vu/RuntimeCopies.h"

#include <glib-unix.h>

#include <clocale>
#include <csignal>

namespace {

struct App {
    std::shared_ptr<vu::LocalVus> vus;
    bool quitting = false;
};

vu::Task<void> stopAndQuit(std::shared_ptr<vu::LocalVus> vus)
{
    std::vector<vu::Vu> local { vu::Vu { vu::Vu::ID::defaultVu(), "default", vu::Vu::State::running, {} } };
    co_await vus->stop(std::move(local));
    vu::quitMainLoop();
}

gboolean quit(gpointer data)
{
    auto* app = static_cast<App*>(data);
    if (app->quitting) {
        vu::quitMainLoop(); // a second signal does not wait for the servers
        return G_SOURCE_CONTINUE;
    }
    app->quitting = true;
    vu::log::info(vu::LogCategory::app, "app: stopping");
    vu::spawn(stopAndQuit(app->vus));
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int, char**)
{
    std::setlocale(LC_ALL, "");
    std::signal(SIGPIPE, SIG_IGN);

    const auto& identity = vu::appIdentity();
    vu::log::info(vu::LogCategory::app, "app: started {} {}", identity.displayName, identity.version);

    auto payload = vu::RuntimeCopies::payload(identity);
    if (!payload)
        vu::log::error(vu::LogCategory::app, "app: no runtime payload in {}", identity.resources.string());
    auto defaults = std::make_shared<vu::FileDefaults>(vu::FileDefaults::standardFile());
    App app { vu::LocalVus::forApp(defaults, payload, vu::RuntimeCopies::forApp()) };

    g_unix_signal_add(SIGINT, quit, &app);
    g_unix_signal_add(SIGTERM, quit, &app);
    app.vus->launched(false);
    vu::runMainLoop();
    vu::log::info(vu::LogCategory::app, "app: quit");
    return 0;
}
