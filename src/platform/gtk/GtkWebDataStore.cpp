/*
 * Backs a website data store with a WebKit network session whose files, cookie database included,
 * sit in the folders given to the constructor. The cookie calls are coroutines: they wrap a start
 * and a finish function of the cookie manager for awaitAsync and resume with what finish returned.
 * The cookie store borrows the session from the data store, so a call takes its own reference
 * before it suspends. Downloads that the session starts are routed to a page by the view they came
 * from.
 */
#include "platform/gtk/GtkWebDataStore.h"

#include "platform/gtk/GtkAsync.h"
#include "platform/gtk/GtkWebPage.h"
#include "platform/gtk/LoopbackProxy.h"
#include "platform/gtk/SoupCookies.h"

#include <libsoup/soup.h>
#include <webkit/webkit.h>

namespace vu {


// A failed add is not reported: the error is cleared and the awaited result dropped, so completion
// means only that the wait is over.
Task<void> GtkCookieStore::set(HttpCookie cookie)
{
    // The engine's completion may come after the store's last user let go: the call keeps its session.
    auto session = GObjectRef<WebKitNetworkSession>::retain(session_);
    WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(session.get());
    SoupCookie* made = soupCookie(cookie);
    auto start = [manager, made](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_cookie_manager_add_cookie(manager, made, cancellable, callback, data);
        // start may run only once: it frees the cookie it captured as a bare pointer.
        soup_cookie_free(made);
    };
    auto finish = [](GObject* source, GAsyncResult* result) {
        GError* error = nullptr;
        const bool done = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        g_clear_error(&error);
        return done;
    };
    auto adding = awaitAsync<bool>(std::move(start), std::move(finish));
    co_await std::move(adding);
}

Task<std::vector<HttpCookie>> GtkCookieStore::cookies(Url url)
{
    auto session = GObjectRef<WebKitNetworkSession>::retain(session_);
    WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(session.get());
    const std::string uri = url.string();
    auto start = [manager, uri](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_cookie_manager_get_cookies(manager, uri.c_str(), cancellable, callback, data);
    };
    auto finish = [](GObject* source, GAsyncResult* result) {
        GError* error = nullptr;
        GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        g_clear_error(&error);
        std::vector<HttpCookie> cookies;
        // After an error the list is null: the loop is skipped, g_list_free_full accepts null, and
        // the result is an empty vector.
        for (GList* item = list; item; item = item->next)
            cookies.push_back(httpCookie(static_cast<SoupCookie*>(item->data)));
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        return cookies;
    };
    auto reading = awaitAsync<std::vector<HttpCookie>>(std::move(start), std::move(finish));
    auto found = co_await std::move(reading);
    // No value from the wait also becomes an empty vector, so callers cannot tell a failure from
    // an address without cookies.
    co_return found.value_or(std::vector<HttpCookie> {});
}

GtkWebDataStore::GtkWebDataStore(Uuid id, const std::filesystem::path& dataFolder,
                                 const std::filesystem::path& cacheFolder)
    : id_(id)
    , session_(GObjectRef<WebKitNetworkSession>::adopt(
          webkit_network_session_new(dataFolder.c_str(), cacheFolder.c_str())))
    , cookies_(session_.get())
{
    // Cookies go to the store's own folder, like the rest of its website data.
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session_.get()),
                                                 (dataFolder / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    keepLoopbackDirect(session_.get());
    g_signal_connect(session_.get(), "download-started", G_CALLBACK(downloadStarted), this);
}

GtkWebDataStore::~GtkWebDataStore()
{
    // A running cookie call can keep the session alive past this object, so the handler registered
    // with it has to go here.
    g_signal_handlers_disconnect_by_data(session_.get(), this);
}

// of() gives null both for a download without a view and for a view whose page object is gone;
// either way the download is cancelled.
void GtkWebDataStore::downloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer)
{
    // A download belongs to the page whose navigation it came from; one without a live page is not wanted.
    if (auto* page = GtkWebPage::of(webkit_download_get_web_view(download)))
        page->takeDownload(download);
    else
        webkit_download_cancel(download);
}

} // namespace vu
