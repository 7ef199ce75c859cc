#pragma once
// A deep link: "<scheme>://open/<server id>/<route>", asking the app to show one page of one server. Parsing
// is strict: anything beyond the scheme, the host "open", the id and a route is refused, and the route is
// read segment by segment so that it can neither escape the page (dot segments, encoded slashes) nor address
// the app's own service paths on the server. Nothing is remembered from one link to the next.

#include "window/LinkFailure.h"

#include <expected>
#include <string>
#include <string_view>

namespace vu {

class DeepLink {
public:
    // The link is taken as the text it arrived as: the checks need the host as written and where it ends,
    // which a parsed address no longer keeps. `scheme` is the app's link scheme; both are compared lower-cased.
    // Failures are always LinkFailure::refused with the reason of the first check that failed.
    static std::expected<DeepLink, LinkFailure> parse(std::string_view url, std::string_view scheme);

    static constexpr std::size_t maximumLength = 8192; // bytes of the whole link
    static constexpr std::size_t maximumIdLength = 128;

    // The server id exactly as written in the first path segment.
    const std::string& id() const { return id_; }
    // Begins with "/", keeps the link's escapes, then "?query" and "#fragment" when the link has them (an
    // empty one included).
    const std::string& route() const { return route_; }

    friend bool operator==(const DeepLink&, const DeepLink&) = default;

private:
    DeepLink(std::string id, std::string route) : id_(std::move(id)), route_(std::move(route)) { }

    // The path after the id ("" or beginning with "/").
    static std::expected<void, LinkFailure> checkRoute(std::string_view rest);
    static bool isVuID(std::string_view text);

    std::string id_;
    std::string route_;
};

} // namespace vu
