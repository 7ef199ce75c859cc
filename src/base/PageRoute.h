#pragma once
// Routes on a server's page: the path, query and fragment of an address on the page's origin. Says which
// routes belong to the page's own history (the app's service paths do not), builds a route's address on an
// origin, compares the origins of two addresses and recognises the sign-in document.

#include "base/Url.h"

#include <optional>
#include <string>
#include <string_view>

namespace vu {

struct PageRoute {
    // Routes under these prefixes are the app's service paths, not page routes.
    static constexpr std::string_view servicePrefix = "/_vu-drem/";
    static constexpr std::string_view secondServicePrefix = "/_p4/";
    // The server's sign-in document, where the sign-in scripts run.
    static constexpr std::string_view signInDocumentPath = "/_vu-drem/signed-in";

    // False for a route under either service prefix once in the form the page loads it in: escapes of
    // unreserved characters decoded, a backslash read as "/" (as the engine reads web addresses), dot segments
    // removed (RFC 3986 §5.2.4). Every test of whether a route may be loaded as a page route goes through here.
    static bool is(std::string_view route);
    // The path of `route` (up to its query or fragment) in that form.
    static std::string loadedPath(std::string_view route);

    // The address's path ("/" when empty), "?query" and "#fragment", escapes kept; none when that is no page
    // route.
    static std::optional<std::string> route(const Url& url);

    // The route on the origin of `base`: the origin followed by the route when the route begins with "/" and
    // that reads as an address, else the origin followed by "/"; `base` itself when it has no origin. Never
    // lands on another origin than that of `base`.
    static Url address(std::string_view route, const Url& base);

    // True exactly when `other` is present, both have an origin and the origins are equal.
    static bool sameOrigin(const Url& url, const std::optional<Url>& other);

    // On the origin of `origin`, at exactly the sign-in document's path (escapes kept).
    static bool isSignInDocument(const Url& url, const Url& origin);
};

} // namespace vu
