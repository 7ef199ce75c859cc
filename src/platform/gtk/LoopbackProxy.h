#pragma once
// Loopback addresses (localhost and its subdomains, 127.0.0.0/8, ::1) never go through a proxy: a local
// server's pages, its owner links and the view cookies relayed through it would otherwise travel to whatever
// the environment names as proxy, in clear. Every network path of the app follows this one rule.

#include "base/Url.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace vu {

// localhost and its subdomains (RFC 6761), 127.0.0.0/8 and ::1.
bool isLoopback(const Url& url);

// The same hosts in the form GLib's proxy resolvers read as hosts to reach directly ("localhost" covers its
// subdomains there).
const std::vector<std::string>& loopbackHosts();

// The proxies the environment names (http_proxy, https_proxy and their upper-case forms, no_proxy), as a
// web session is to use them.
struct WebProxies {
    // No proxy in the environment: the desktop's own settings stay in charge.
    bool fromEnvironment = false;
    // no_proxy is "*": nothing goes through a proxy.
    bool none = false;
    std::optional<std::string> everyScheme; // http_proxy, used for any scheme without one of its own
    std::optional<std::string> https;       // https_proxy
    // Loopback first, then the environment's no_proxy entries.
    std::vector<std::string> direct;

    friend bool operator==(const WebProxies&, const WebProxies&) = default;
};

using ReadEnvironment = std::function<std::optional<std::string>(const char* name)>;
WebProxies webProxies(const ReadEnvironment& read);

// Gives the session the environment's proxies with loopback reached directly; leaves a session alone when the
// environment names no proxy.
void keepLoopbackDirect(WebKitNetworkSession* session);

} // namespace vu
