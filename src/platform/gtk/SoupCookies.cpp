/*
 * Translates cookies field by field between HttpCookie and libsoup's SoupCookie, in both
 * directions. Expiry travels as whole Unix seconds, so a round trip loses fractions of a second,
 * and a cookie without one stays a session cookie.
 */
#include "platform/gtk/SoupCookies.h"

#include <chrono>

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
    // Reached only by a value outside the enumerators; with no default above, compilers can warn
    // when a new one is not handled.
    return SOUP_SAME_SITE_POLICY_LAX;
}

CookieSameSite sameSite(SoupSameSitePolicy policy)
{
    switch (policy) {
    case SOUP_SAME_SITE_POLICY_NONE:
        return CookieSameSite::none;
    case SOUP_SAME_SITE_POLICY_STRICT:
        return CookieSameSite::strict;
    // Lax itself and any value not known here.
    default:
        return CookieSameSite::lax;
    }
}

} // namespace

SoupCookie* soupCookie(const HttpCookie& cookie)
{
    // A max age of -1 makes a session cookie, which it remains unless an expiry is set below.
    SoupCookie* made = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                       cookie.path.c_str(), -1);
    if (cookie.expires) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(cookie.expires->time_since_epoch());
        GDateTime* when = g_date_time_new_from_unix_utc(seconds.count());
        soup_cookie_set_expires(made, when);
        // The cookie holds its own reference to the date, so this one is released.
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
    // The cookie is only read and still belongs to the caller.
    made.name = soup_cookie_get_name(cookie);
    made.value = soup_cookie_get_value(cookie);
    made.domain = soup_cookie_get_domain(cookie);
    made.path = soup_cookie_get_path(cookie);
    // The date is borrowed from the cookie and must not be released; null leaves `expires` empty.
    if (GDateTime* when = soup_cookie_get_expires(cookie))
        made.expires = std::chrono::system_clock::time_point(std::chrono::seconds(g_date_time_to_unix(when)));
    made.secure = soup_cookie_get_secure(cookie);
    made.httpOnly = soup_cookie_get_http_only(cookie);
    made.sameSite = sameSite(soup_cookie_get_same_site_policy(cookie));
    return made;
}

} // namespace vu
