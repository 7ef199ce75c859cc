#include "platform/gtk/GtkApp.h"

#include "platform/LoginItem.h"

#include <glib-unix.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace vu {

GtkApp::GtkApp(std::string identifier) : identifier_(std::move(identifier)) { }

GtkApp::~GtkApp()
{
    if (sigint_)
        g_source_remove(sigint_);
    if (sigterm_)
        g_source_remove(sigterm_);
    if (application_)
        g_object_unref(application_);
}

const char* GtkApp::noDisplayLine()
{
    return "vu-app: no display to show windows on; start it in a desktop session (DISPLAY or WAYLAND_DISPLAY)";
}

int GtkApp::run(int argc, char** argv, Launching launching)
{
    if (!gtk_init_check()) {
        std::fprintf(stderr, "%s\n", noDisplayLine());
        return 1;
    }
    launching_ = std::move(launching);
    // An identifier the bus cannot carry still leaves an app, one that runs alone.
    const char* id = g_application_id_is_valid(identifier_.c_str()) ? identifier_.c_str() : nullptr;
    if (application_)
        g_object_unref(application_);
    application_ = gtk_application_new(id, G_APPLICATION_HANDLES_OPEN);
    auto* app = G_APPLICATION(application_);
    const std::string login(loginFlag.substr(2));
    g_application_add_main_option(app, login.c_str(), 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Started by the login item", nullptr);
    g_signal_connect(app, "handle-local-options", G_CALLBACK(localOptions), this);
    g_signal_connect(app, "startup", G_CALLBACK(startup), this);
    g_signal_connect(app, "activate", G_CALLBACK(activate), this);
    g_signal_connect(app, "open", G_CALLBACK(open), this);
    const int status = g_application_run(app, argc, argv);
    if (held_)
        g_application_release(app);
    held_ = false;
    events_ = nullptr;
    // The application stays until this object goes: what the run made (menus, commands, windows) is torn
    // down after run() returns and still speaks to it.
    return status;
}

void GtkApp::quit()
{
    if (!application_)
        return;
    if (std::exchange(held_, false))
        g_application_release(G_APPLICATION(application_));
    g_application_quit(G_APPLICATION(application_));
}

gint GtkApp::localOptions(GApplication* application, GVariantDict* options, gpointer data)
{
    auto* self = static_cast<GtkApp*>(data);
    const std::string login(loginFlag.substr(2));
    self->login_ = g_variant_dict_contains(options, login.c_str());
    if (!self->login_)
        return -1;
    // A login start while the app already runs asks nothing of it: the running app stays as it is.
    if (g_application_register(application, nullptr, nullptr) && g_application_get_is_remote(application))
        return 0;
    return -1;
}

void GtkApp::startup(GApplication* application, gpointer data)
{
    auto* self = static_cast<GtkApp*>(data);
    g_application_hold(application);
    self->held_ = true;
    self->events_ = &self->launching_();
    self->sigint_ = g_unix_signal_add(SIGINT, signalled, self);
    self->sigterm_ = g_unix_signal_add(SIGTERM, signalled, self);
    self->events_->launched(self->login_);
}

void GtkApp::activate(GApplication*, gpointer data)
{
    auto* self = static_cast<GtkApp*>(data);
    if (self->events_)
        self->events_->activated();
}

void GtkApp::open(GApplication*, GFile** files, gint count, const gchar*, gpointer data)
{
    auto* self = static_cast<GtkApp*>(data);
    if (!self->events_)
        return;
    // A link of a scheme GIO does not know is kept as written, so its text reaches the app unchanged.
    std::vector<std::string> links;
    for (gint i = 0; i < count; ++i) {
        gchar* uri = g_file_get_uri(files[i]);
        links.emplace_back(uri ? uri : "");
        g_free(uri);
    }
    self->events_->opened(std::move(links));
}

gboolean GtkApp::signalled(gpointer data)
{
    auto* self = static_cast<GtkApp*>(data);
    if (self->events_)
        self->events_->quitAsked();
    return G_SOURCE_CONTINUE;
}

} // namespace vu
