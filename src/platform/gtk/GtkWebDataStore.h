#pragma once
// A website data store on WebKitGTK: one WebKitNetworkSession with its own data and cache folders, its
// cookie manager as the cookie store, and the hand-over of its downloads to the page they came from.

#include "platform/WebDataStore.h"
#include "platform/gtk/GObjectRef.h"

#include <filesystem>

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitDownload WebKitDownload;

namespace vu {

class GtkCookieStore final : public CookieStore {
public:
    explicit GtkCookieStore(WebKitNetworkSession* session) : session_(session) { }
    Task<void> set(HttpCookie cookie) override;
    Task<std::vector<HttpCookie>> cookies(Url url) override;

private:
    WebKitNetworkSession* session_; // owned by the data store
};

class GtkWebDataStore final : public WebDataStore {
public:
    GtkWebDataStore(Uuid id, const std::filesystem::path& dataFolder, const std::filesystem::path& cacheFolder);
    ~GtkWebDataStore() override;

    const Uuid& id() const override { return id_; }
    CookieStore& cookies() override { return cookies_; }
    WebKitNetworkSession* session() const { return session_.get(); }

private:
    static void downloadStarted(WebKitNetworkSession* session, WebKitDownload* download, gpointer self);

    Uuid id_;
    GObjectRef<WebKitNetworkSession> session_;
    GtkCookieStore cookies_;
};

} // namespace vu
