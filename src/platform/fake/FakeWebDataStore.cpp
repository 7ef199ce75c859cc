/*
 * Keeps cookies in a list and picks those that apply to an address by domain, path, scheme and
 * expiry. Storing never filters; all the checks run when cookies are asked for.
 */
#include "platform/fake/FakeWebDataStore.h"

#include "base/Strings.h"

#include <algorithm>

namespace vu {

namespace {

// A domain with a leading "." also covers its subdomains; one without names exactly one host.
bool domainMatches(const std::string& host, const std::string& domain)
{
    const auto h = lowercased(host);
    if (!startsWith(domain, "."))
        return h == lowercased(domain);
    const auto d = lowercased(domain.substr(1));
    // The dot is put back for the suffix test: ".example.com" matches "example.com" and
    // "a.example.com", but not "badexample.com".
    return h == d || endsWith(h, "." + d);
}

bool pathMatches(const std::string& path, const std::string& cookiePath)
{
    if (path == cookiePath)
        return true;
    // Equal paths have returned already, so a path with this prefix is longer and the index is in
    // range. "/docs" covers "/docs/a" but not "/docsets".
    return startsWith(path, cookiePath) && (endsWith(cookiePath, "/") || path[cookiePath.size()] == '/');
}

} // namespace

Task<void> FakeCookieStore::set(HttpCookie cookie)
{
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const HttpCookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (same != cookies_.end())
        *same = std::move(cookie);
    else
        cookies_.push_back(std::move(cookie));
    co_return;
}

Task<std::vector<HttpCookie>> FakeCookieStore::cookies(Url url)
{
    std::vector<HttpCookie> found;
    const auto host = url.host().value_or("");
    const auto path = url.path().empty() ? std::string("/") : url.path();
    const auto now = std::chrono::system_clock::now();
    for (const auto& c : cookies_) {
        if (!domainMatches(host, c.domain) || !pathMatches(path, c.path))
            continue;
        if (c.secure && url.scheme() != "https")
            continue;
        // A cookie without an expiry passes; an expired one is skipped here but stays stored.
        if (c.expires && *c.expires <= now)
            continue;
        found.push_back(c);
    }
    co_return found;
}

} // namespace vu
