/*
 * Decides which hosts bypass a proxy and turns the environment's proxy variables into settings for
 * a WebKit session. One function judges a single URL, while a fixed list states the same rule for
 * GLib's matching, so the two must change together. Reading the variables goes through a passed-in
 * function and yields a plain value that can be compared; only the last step reads the real
 * environment and touches the session.
 */
#include "platform/gtk/LoopbackProxy.h"

#include "base/Strings.h"

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdlib>

namespace vu {

namespace {

// The lower-case name first, as the environment's proxy resolver reads them.
std::optional<std::string> either(const ReadEnvironment& read, const char* lower, const char* upper)
{
    // A blank value counts as unset: with http_proxy="  " and HTTP_PROXY="proxy:3128" the second
    // one wins.
    for (const char* name : { lower, upper })
        if (auto value = read(name); value && !trimmed(*value).empty())
            return std::string(trimmed(*value));
    return std::nullopt;
}

// "proxy:3128" means an HTTP proxy, as the resolvers read it; GLib wants the scheme written out.
std::string proxyUri(std::string value)
{
    return value.find("://") == std::string::npos ? "http://" + value : value;
}

} // namespace

bool isLoopback(const Url& url)
{
    auto host = lowercased(url.host().value_or(""));
    // GLib parses bare addresses only, so "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // The leading dot keeps a name such as "notlocalhost" out.
    if (host == "localhost" || endsWith(host, ".localhost"))
        return true;
    GInetAddress* address = g_inet_address_new_from_string(host.c_str());
    if (!address)
        return false;
    const bool loopback = g_inet_address_get_is_loopback(address);
    g_object_unref(address);
    return loopback;
}

const std::vector<std::string>& loopbackHosts()
{
    static const std::vector<std::string> hosts = { "localhost", "127.0.0.0/8", "::1" };
    return hosts;
}

WebProxies webProxies(const ReadEnvironment& read)
{
    WebProxies proxies;
    proxies.direct = loopbackHosts();
    const auto http = either(read, "http_proxy", "HTTP_PROXY");
    const auto https = either(read, "https_proxy", "HTTPS_PROXY");
    // no_proxy alone does not count as naming a proxy.
    if (!http && !https)
        return proxies;
    proxies.fromEnvironment = true;
    if (http)
        proxies.everyScheme = proxyUri(*http);
    if (https)
        proxies.https = proxyUri(*https);
    if (auto unproxied = either(read, "no_proxy", "NO_PROXY")) {
        auto& direct = proxies.direct;
        for (auto entry : split(*unproxied, ',')) {
            const auto host = std::string(trimmed(entry));
            // With "a.org, *,,a.org" the flag is set and a.org is added once; empty entries are
            // dropped.
            if (host == "*")
                proxies.none = true;
            else if (!host.empty() && std::find(direct.begin(), direct.end(), host) == direct.end())
                direct.push_back(host);
        }
    }
    // fromEnvironment stays true, so the session is switched to no proxy instead of keeping the
    // desktop's settings.
    if (proxies.none) {
        proxies.everyScheme.reset();
        proxies.https.reset();
    }
    return proxies;
}

void keepLoopbackDirect(WebKitNetworkSession* session)
{
    const auto proxies = webProxies([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    if (!proxies.fromEnvironment)
        return;
    if (proxies.none) {
        webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
        return;
    }
    std::vector<const char*> direct;
    for (const auto& host : proxies.direct)
        direct.push_back(host.c_str());
    // The array ends with a null, and its pointers borrow from `proxies`, which must stay
    // unchanged until the settings are made.
    direct.push_back(nullptr);
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(
        proxies.everyScheme ? proxies.everyScheme->c_str() : nullptr, direct.data());
    if (proxies.https)
        webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", proxies.https->c_str());
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

} // namespace vu
