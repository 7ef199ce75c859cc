#pragma once
// One HTTP cookie as RFC 6265 describes it, the value the cookie stores of the platform layer take and give.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vu {

enum class CookieSameSite { none, lax, strict };

struct HttpCookie {
    std::string name;
    std::string value;
    // The host it is sent to; with a leading "." its subdomains too.
    std::string domain;
    std::string path = "/";
    // None for a session cookie.
    std::optional<std::chrono::system_clock::time_point> expires;
    bool secure = false;
    bool httpOnly = false;
    CookieSameSite sameSite = CookieSameSite::lax;

    // Names the cookie and its scope, never its value.
    std::string describe() const;
    friend bool operator==(const HttpCookie&, const HttpCookie&) = default;
};

// RFC 6265 5.1.3: whether `host` domain-matches the cookie domain `domain` (one leading "." ignored), without
// regard to ASCII case: the same name, or a name that ends in "." and the domain, when the host is a name and
// not an IP address (so "0.0.1" never covers 127.0.0.1).
bool cookieDomainMatches(std::string_view host, std::string_view domain);

} // namespace vu
