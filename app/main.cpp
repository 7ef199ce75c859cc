// The app's entry: sets up logging and the main loop, and quits cleanly on SIGINT or SIGTERM.

#include "base/AppIdentity.h"
#include "base/Log.h"
#include "base/MainLoop.h"

#include <glib-unix.h>

#include <clocale>
#include <csignal>

int main(int, char**)
{
    std::setlocale(LC_ALL, "");
    std::signal(SIGPIPE, SIG_IGN);

    auto quit = [](gpointer) -> gboolean {
        vu::quitMainLoop();
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGINT, quit, nullptr);
    g_unix_signal_add(SIGTERM, quit, nullptr);

    vu::log::info(vu::LogCategory::app, "app: started {} {}", vu::appIdentity().displayName, vu::appIdentity().version);
    vu::runMainLoop();
    vu::log::info(vu::LogCategory::app, "app: quit");
    return 0;
}
