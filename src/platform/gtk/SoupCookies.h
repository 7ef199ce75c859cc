#pragma once
// Conversions between the platform's HttpCookie and libsoup's SoupCookie, shared by the web data stores and
// the HTTP session.

#include "platform/HttpCookie.h"

#include <libsoup/soup.h>

namespace vu {

// A new SoupCookie the caller frees with soup_cookie_free.
SoupCookie* soupCookie(const HttpCookie& cookie);
HttpCookie httpCookie(SoupCookie* cookie);

} // namespace vu
