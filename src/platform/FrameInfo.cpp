/*
 * Converts between a serialized origin's text and its parts, and puts a frame's kind and origin
 * into words.
 */
#include "platform/FrameInfo.h"

#include "base/Url.h"

namespace vu {

std::optional<SecurityOrigin> SecurityOrigin::parse(std::string_view serialized)
{
    if (serialized.empty() || serialized == "null")
        return std::nullopt;
    auto url = Url::parse(serialized);
    // User info, a query or a fragment belongs to a full address, so such text is refused rather
    // than trimmed.
    if (!url || !url->host() || url->host()->empty() || url->userinfo() || url->query() || url->fragment())
        return std::nullopt;
    if (!url->path().empty() && url->path() != "/")
        return std::nullopt;
    return SecurityOrigin { url->scheme(), *url->host(), url->port().value_or(0) };
}

std::string SecurityOrigin::describe() const
{
    const bool ipv6 = host.find(':') != std::string::npos;
    std::string text = scheme + "://" + (ipv6 ? "[" + host + "]" : host);
    if (port != 0)
        text += ":" + std::to_string(port);
    return text;
}

std::string FrameInfo::describe() const
{
    return std::string(isMainFrame ? "main(" : "embedded(") + (origin ? origin->describe() : "none") + ")";
}

} // namespace vu
