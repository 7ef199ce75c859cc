#include "platform/gtk/GtkWebDataStore.h"

#include "platform/gtk/GtkAsync.h"
#include "platform/gtk/GtkWebPage.h"

#include <libsoup/soup.h>
#include <webkit/webkit.h>

namespace vu {

namespace {

SoupSameSitePolicy soupSameSite(CookieSameSite policy)
{
    switch (policy) {
    case CookieSameSite::none:
        return SOUP_SAME_SITE_POLICY_NONE;
    case CookieSameSite::lax:
        return SOUP_SAME_SITE_POLICY_LAX;
    case CookieSameSite::strict:
        return SOUP_SAME_SITE_POLICY_STRICT;
    }
    return SOUP_SAME_SITE_POLICY_LAX;
}

CookieSameSite sameSite(SoupSameSitePolicy policy)
{
    switch (policy) {
    case SOUP_SAME_SITE_POLICY_NONE:
        return CookieSameSite::none;
    case SOUP_SAME_SITE_POLICY_STRICT:
        return CookieSameSite::strict;
    default:
        return CookieSameSite::lax;
    }
}

SoupCookie* soupCookie(const HttpCookie& cookie)
{
    SoupCookie* made = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                       cookie.path.c_str(), -1);
    if (cookie.expires) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(cookie.expires->time_since_epoch());
        GDateTime* when = g_date_time_new_from_unix_utc(seconds.count());
        soup_cookie_set_expires(made, when);
        g_date_time_unref(when);
    }
    soup_cookie_set_secure(made, cookie.secure);
    soup_cookie_set_http_only(made, cookie.httpOnly);
    soup_cookie_set_same_site_policy(made, soupSameSite(cookie.sameSite));
    return made;
}

HttpCookie httpCookie(SoupCookie* cookie)
{
    HttpCookie made;
    made.name = soup_cookie_get_name(cookie);
    made.value = soup_cookie_get_value(cookie);
    made.domain = soup_cookie_get_domain(cookie);
    made.path = soup_cookie_get_path(cookie);
    if (GDateTime* when = soup_cookie_get_expires(cookie))
        made.expires = std::chrono::system_clock::time_point(std::chrono::seconds(g_date_time_to_unix(when)));
    made.secure = soup_cookie_get_secure(cookie);
    made.httpOnly = soup_cookie_get_http_only(cookie);
    made.sameSite = sameSite(soup_cookie_get_same_site_policy(cookie));
    return made;
}

} // namespace

Task<void> GtkCookieStore::set(HttpCookie cookie)
{
    WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(session_);
    SoupCookie* made = soupCookie(cookie);
    auto start = [manager, made](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_cookie_manager_add_cookie(manager, made, cancellable, callback, data);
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
    WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(session_);
    const std::string uri = url.string();
    auto start = [manager, uri](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        webkit_cookie_manager_get_cookies(manager, uri.c_str(), cancellable, callback, data);
    };
    auto finish = [](GObject* source, GAsyncResult* result) {
        GError* error = nullptr;
        GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        g_clear_error(&error);
        std::vector<HttpCookie> cookies;
        for (GList* item = list; item; item = item->next)
            cookies.push_back(httpCookie(static_cast<SoupCookie*>(item->data)));
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        return cookies;
    };
    auto reading = awaitAsync<std::vector<HttpCookie>>(std::move(start), std::move(finish));
    auto found = co_await std::move(reading);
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
    g_signal_connect(session_.get(), "download-started", G_CALLBACK(downloadStarted), this);
}

GtkWebDataStore::~GtkWebDataStore()
{
    g_signal_handlers_disconnect_by_data(session_.get(), this);
}

void GtkWebDataStore::downloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer)
{
    // A download belongs to the page whose navigation it came from; one without a live page is not wanted.
    if (auto* page = GtkWebPage::of(webkit_download_get_web_view(download)))
        page->takeDownload(download);
    else
        webkit_download_cancel(download);
}

} // namespace vu
