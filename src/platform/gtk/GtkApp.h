#pragma once
// The app on GTK: a GtkApplication with the app's identifier that handles links (HANDLES_OPEN), so that it
// runs once per user session: a second start hands its links, or a bare activation, to the first through
// the session bus and ends (with no session bus the app runs alone). The first start's startup is the
// launch, each activation after it a reopen, each open a list of links; SIGINT and SIGTERM become requests
// to quit. The application is held from the launch until quit(), so that the app, not its last window,
// decides when it ends. Windows made with the application (GtkApplicationWindow) belong to it.

#include "platform/AppEvents.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace vu {

class GtkApp {
public:
    // Made once the display is open, in the instance that runs; the events must outlive run().
    using Launching = std::function<AppEvents&()>;

    explicit GtkApp(std::string identifier);
    ~GtkApp();
    GtkApp(const GtkApp&) = delete;
    GtkApp& operator=(const GtkApp&) = delete;

    // Runs the app until quit() and answers the exit status. With no display: one line on stderr, 1.
    int run(int argc, char** argv, Launching launching);
    // Ends the run; the main loop returns once the current event is handled.
    void quit();

    // None before run(); kept after it until this object goes.
    GtkApplication* application() const { return application_; }

    // The line said when there is no display.
    static const char* noDisplayLine();

private:
    static gint localOptions(GApplication* application, GVariantDict* options, gpointer self);
    static void startup(GApplication* application, gpointer self);
    static void activate(GApplication* application, gpointer self);
    static void open(GApplication* application, GFile** files, gint count, const gchar* hint, gpointer self);
    static gboolean signalled(gpointer self);

    std::string identifier_;
    Launching launching_;
    GtkApplication* application_ = nullptr;
    AppEvents* events_ = nullptr;
    bool login_ = false;
    bool held_ = false;
    guint sigint_ = 0;
    guint sigterm_ = 0;
};

} // namespace vu
