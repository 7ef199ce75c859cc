#pragma once
// One HTTP cookie as RFC 6265 describes it, the value the cookie stores of the platform layer take and give.

#include <chrono>
#include <optional>
#include <string>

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

} // namespace vu
