/*
 * Decides which addresses are page routes and builds addresses from routes. The decision rests on
 * loadedPath(), which works out the path as it will finally be loaded; is() compares only that
 * form with the service prefixes, and route() asks is() before it hands out a route. The routes
 * themselves keep their original spelling. Origin comparisons go through Origin.
 */
#include "base/PageRoute.h"

#include "base/Origin.h"

#include <glib.h>

#include <algorithm>

namespace vu {

namespace {

bool isUnreserved(char c)
{
    return g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// RFC 3986 §5.2.4 on a path whose escapes of unreserved characters are decoded already.
std::string withoutDotSegments(std::string input)
{
    std::string output;
    std::string_view in = input;
    // rfind() answers npos when there is no "/"; the min() turns that into an erase at the end,
    // which removes nothing, where erase(npos) would throw.
    const auto dropLastSegment = [&output] { output.erase(std::min(output.size(), output.rfind('/'))); };
    while (!in.empty()) {
        if (in.starts_with("../"))
            in.remove_prefix(3);
        else if (in.starts_with("./"))
            in.remove_prefix(2);
        else if (in.starts_with("/./"))
            in.remove_prefix(2);
        else if (in == "/.")
            in = "/";
        else if (in.starts_with("/../")) {
            in.remove_prefix(3);
            dropLastSegment();
        } else if (in == "/..") {
            in = "/";
            dropLastSegment();
        } else if (in == "." || in == "..")
            in = {};
        else {
            // The search starts at 1 to pass over the segment's own leading "/", so each round
            // moves one "/segment" to the output.
            const auto end = std::min(in.find('/', 1), in.size());
            output += in.substr(0, end);
            in.remove_prefix(end);
        }
    }
    return output;
}

} // namespace

std::string PageRoute::loadedPath(std::string_view route)
{
    const auto path = route.substr(0, std::min(route.find_first_of("?#"), route.size()));
    std::string decoded;
    decoded.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && g_ascii_isxdigit(path[i + 1]) && g_ascii_isxdigit(path[i + 2])) {
            const char c = static_cast<char>(g_ascii_xdigit_value(path[i + 1]) * 16 + g_ascii_xdigit_value(path[i + 2]));
            // Only unreserved characters are decoded, and only once: "%5F" becomes "_", while
            // "%2F" and "%255F" stay as they are. Decoding comes before the dot segments are
            // removed, so that "%2e%2e" counts as "..".
            if (isUnreserved(c)) {
                decoded += c;
                i += 2;
                continue;
            }
        }
        decoded += path[i];
    }
    // GLib writes the address with dot segments removed at "/" only; the engine then reads a backslash as
    // "/" too and removes dot segments again.
    auto written = withoutDotSegments(std::move(decoded));
    // The second pass is needed because the replacement can form new dot segments: "/a/..\_p4/x"
    // passes the first one unchanged, becomes "/a/../_p4/x" here and ends as "/_p4/x".
    std::replace(written.begin(), written.end(), '\\', '/');
    return withoutDotSegments(std::move(written));
}

bool PageRoute::is(std::string_view route)
{
    const auto path = loadedPath(route);
    return !path.starts_with(servicePrefix) && !path.starts_with(secondServicePrefix);
}

std::optional<std::string> PageRoute::route(const Url& url)
{
    std::string route = url.path().empty() ? "/" : url.path();
    if (url.query())
        route += "?" + *url.query();
    if (url.fragment())
        route += "#" + *url.fragment();
    if (!is(route))
        return std::nullopt;
    return route;
}

Url PageRoute::address(std::string_view route, const Url& base)
{
    auto origin = Origin::of(base);
    if (!origin)
        return base;
    if (route.starts_with('/'))
        if (auto url = Url::parse(origin->serialized() + std::string(route)))
            return *url;
    if (auto url = Url::parse(origin->serialized() + "/"))
        return *url;
    return base;
}

bool PageRoute::sameOrigin(const Url& url, const std::optional<Url>& other)
{
    if (!other)
        return false;
    auto a = Origin::of(url);
    auto b = Origin::of(*other);
    return a && b && *a == *b;
}

bool PageRoute::isSignInDocument(const Url& url, const Url& origin)
{
    return sameOrigin(url, origin) && url.path() == signInDocumentPath;
}

} // namespace vu
