/*
 * Decides whether a cookie's domain covers a host, and describes a cookie by its scope.
 */
#include "platform/HttpCookie.h"

#include "base/Strings.h"

#include <arpa/inet.h>

namespace vu {

namespace {

bool isIpAddress(const std::string& host)
{
    unsigned char address[16];
    std::string bare = host;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    return ::inet_pton(AF_INET, bare.c_str(), address) == 1 || ::inet_pton(AF_INET6, bare.c_str(), address) == 1;
}

} // namespace

bool cookieDomainMatches(std::string_view host, std::string_view domain)
{
    if (domain.starts_with('.'))
        domain.remove_prefix(1);
    const auto name = lowercased(host);
    const auto suffix = lowercased(domain);
    // Catches "" and a lone ".", which would otherwise equal an empty host or match one ending in
    // a dot.
    if (suffix.empty())
        return false;
    if (name == suffix)
        return true;
    // The added dot keeps "notexample.com" out of "example.com" while "a.example.com" matches; an
    // IP address can only match whole, above.
    return !isIpAddress(name) && name.size() > suffix.size() && endsWith(name, "." + suffix);
}

std::string HttpCookie::describe() const
{
    return "cookie(" + name + " for " + domain + path + (secure ? ", secure" : "") + (httpOnly ? ", httpOnly" : "")
        + ")";
}

} // namespace vu
