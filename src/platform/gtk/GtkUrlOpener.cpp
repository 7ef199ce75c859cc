/*
 * Hands an address to GIO asynchronously and tells the caller's callback whether a handler was
 * launched. A heap-allocated record carries the scheme and the callback to the completion, which
 * runs from the main loop after open() has returned.
 */
#include "platform/gtk/GtkUrlOpener.h"

#include "base/Log.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace vu {

namespace {

struct Launch {
    std::string scheme;
    UrlOpener::Opened opened;
};

void launched(GObject*, GAsyncResult* result, gpointer data)
{
    // Takes back the record that open() released into the user data, so it is freed on success and
    // failure alike, once the callback has run.
    std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
    GError* error = nullptr;
    const bool taken = g_app_info_launch_default_for_uri_finish(result, &error);
    if (!taken) {
        // Neither the address nor GIO's message (which may quote it): the address may carry a token.
        log::error(LogCategory::app, "could not open a {} address (error {})", launch->scheme, error->code);
        g_error_free(error);
    }
    if (launch->opened)
        launch->opened(taken);
}

} // namespace

void GtkUrlOpener::open(const Url& url, Opened opened)
{
    GAppLaunchContext* context = nullptr;
    if (GdkDisplay* display = gdk_display_get_default())
        context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
    g_app_info_launch_default_for_uri_async(url.string().c_str(), context, nullptr, launched,
                                            new Launch { url.scheme(), std::move(opened) });
    if (context)
        g_object_unref(context);
}

} // namespace vu
