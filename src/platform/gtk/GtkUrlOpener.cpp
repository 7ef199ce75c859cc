#include "platform/gtk/GtkUrlOpener.h"

#include "base/Log.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace vu {

namespace {

void launched(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::string> scheme(static_cast<std::string*>(data));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        // Neither the address nor GIO's message (which may quote it): the address may carry a token.
        log::error(LogCategory::app, "could not open a {} address (error {})", *scheme, error->code);
        g_error_free(error);
    }
}

} // namespace

void GtkUrlOpener::open(const Url& url)
{
    GAppLaunchContext* context = nullptr;
    if (GdkDisplay* display = gdk_display_get_default())
        context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
    g_app_info_launch_default_for_uri_async(url.string().c_str(), context, nullptr, launched,
                                            new std::string(url.scheme()));
    if (context)
        g_object_unref(context);
}

} // namespace vu
