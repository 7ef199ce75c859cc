/*
 * Splits a link's raw text, checks it part by part and builds a DeepLink, or answers with the
 * refusal of the first check that fails. splitLink cuts the text into views without decoding
 * anything; parse judges scheme, host and what follows the host, takes the id from the first path
 * segment and passes the remaining path to checkRoute. Segments are decoded there for checking
 * only, and the route is put together from the text as written. The views in LinkParts point into
 * the caller's text and must not outlive it.
 */
#include "window/DeepLink.h"

#include "base/Strings.h"
#include "base/Url.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace vu {

namespace {

constexpr std::string_view linkHost = "open";
// Compared with the first segment after the id once it is decoded, so the escaped spelling "%5Fp4"
// counts as "_p4".
constexpr std::string_view reservedSegments[] = { "_vu-drem", "_p4" };

std::unexpected<LinkFailure> refuse(const char* reason) { return std::unexpected(LinkFailure::refused(reason)); }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
// Escapes are only recognised here; whether they decode is for the checks that read the parts.
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == '%' || c == ':' || c == '@'; }

template<class Allowed>
bool allOf(std::string_view text, Allowed allowed)
{
    for (char c : text)
        if (!allowed(c))
            return false;
    return true;
}

// The generic components of an RFC 3986 URI reference, each as written (escapes kept), with no resolution
// against a base. A character outside the grammar leaves the text unsplit.
struct LinkParts {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> userinfo;
    std::optional<std::string_view> host;
    std::size_t hostEnd = 0; // offset in the text just after the host
    std::optional<std::string_view> port;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

// Reads the authority in [start, end) of the text. On false the parts may be half filled, so the
// caller has to drop them, as splitLink does.
bool splitAuthority(std::string_view text, std::size_t start, std::size_t end, LinkParts& parts)
{
    std::string_view authority = text.substr(start, end - start);
    std::size_t hostStart = start;
    // The first "@" ends the userinfo. A second one lands in the host or port, whose character
    // sets exclude it, so "a@b@c" fails.
    if (auto at = authority.find('@'); at != std::string_view::npos) {
        parts.userinfo = authority.substr(0, at);
        if (!allOf(*parts.userinfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == '%' || c == ':'; }))
            return false;
        hostStart = start + at + 1;
    }
    std::string_view hostPort = text.substr(hostStart, end - hostStart);
    std::size_t hostLength;
    // Colons inside brackets belong to the host, so here the "]" ends it and not the first ":".
    // "[::1]:80" gives hostLength 5 and port "80"; after the bracket only a ":" or the end is
    // accepted.
    if (hostPort.starts_with('[')) {
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos)
            return false;
        hostLength = close + 1;
        if (!allOf(hostPort.substr(1, close - 1), [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }))
            return false;
        if (hostLength < hostPort.size() && hostPort[hostLength] != ':')
            return false;
    } else {
        // Without a colon find() returns npos, which min() cuts to the whole length. The host may
        // come out empty, but it is then present and not nullopt.
        hostLength = std::min(hostPort.find(':'), hostPort.size());
        if (!allOf(hostPort.substr(0, hostLength), [](char c) { return isUnreserved(c) || isSubDelim(c) || c == '%'; }))
            return false;
    }
    parts.host = hostPort.substr(0, hostLength);
    parts.hostEnd = hostStart + hostLength;
    // A bare ":" gives a port that is present but empty, since allOf accepts empty text.
    if (hostLength < hostPort.size()) {
        parts.port = hostPort.substr(hostLength + 1);
        if (!allOf(*parts.port, isDigit))
            return false;
    }
    return true;
}

std::optional<LinkParts> splitLink(std::string_view text)
{
    LinkParts parts;
    std::size_t at = 0;
    // The first delimiter decides: in "a/b:c" the "/" comes before the ":", so there is no scheme
    // and the colon is part of the path.
    if (auto colon = text.find_first_of(":/?#"); colon != std::string_view::npos && text[colon] == ':') {
        // A ":" in the first segment makes it a scheme, or the text is no URI reference at all.
        auto scheme = text.substr(0, colon);
        if (scheme.empty() || !isAlpha(scheme.front())
            || !allOf(scheme, [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }))
            return std::nullopt;
        parts.scheme = scheme;
        at = colon + 1;
    }
    // Without "//" the host stays nullopt and everything up to "?" or "#" is path, so
    // "vu:open/abc" has no host and parse refuses it.
    if (text.substr(at).starts_with("//")) {
        const std::size_t start = at + 2;
        const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
        if (!splitAuthority(text, start, end, parts))
            return std::nullopt;
        at = end;
    }
    const std::size_t pathEnd = std::min(text.find_first_of("?#", at), text.size());
    parts.path = text.substr(at, pathEnd - at);
    if (!allOf(parts.path, [](char c) { return isPathChar(c) || c == '/'; }))
        return std::nullopt;
    at = pathEnd;
    // The path stops at whichever of "?" and "#" comes first. In "p#f?x" that is the "#", so there
    // is no query and the fragment is "f?x".
    const auto isQueryChar = [](char c) { return isPathChar(c) || c == '/' || c == '?'; };
    if (at < text.size() && text[at] == '?') {
        const std::size_t end = std::min(text.find('#', at), text.size());
        parts.query = text.substr(at + 1, end - at - 1);
        if (!allOf(*parts.query, isQueryChar))
            return std::nullopt;
        at = end;
    }
    // Only a "#" can stand here. A second one is outside the query characters and fails the check.
    if (at < text.size()) {
        parts.fragment = text.substr(at + 1);
        if (!allOf(*parts.fragment, isQueryChar))
            return std::nullopt;
    }
    return parts;
}

// Bytes count as UTF-8 when the repair finds nothing to change.
bool isUtf8(std::string_view bytes) { return utf8Repaired(bytes) == bytes; }

} // namespace

std::expected<DeepLink, LinkFailure> DeepLink::parse(std::string_view url, std::string_view scheme)
{
    // Tested first, which bounds the work of all later steps; exactly maximumLength bytes still
    // pass.
    if (url.size() > maximumLength)
        return refuse("longer than 8192 characters");
    const auto parts = splitLink(url);
    if (!parts)
        return refuse("no URL");
    if (!parts->scheme || lowercased(*parts->scheme) != lowercased(scheme))
        return refuse("another scheme");
    // The host is compared without decoding, so "%6Fpen" is refused.
    if (!parts->host || lowercased(*parts->host) != linkHost)
        return refuse("not open");
    if (parts->userinfo || parts->hostEnd >= url.size() || url[parts->hostEnd] != '/')
        return refuse("not just open and its path");

    const std::string_view path = parts->path.substr(1);
    const std::string_view id = path.substr(0, std::min(path.find('/'), path.size()));
    if (id.empty())
        return refuse("no Vu id");
    if (!isVuID(id))
        return refuse("not a Vu id");

    // Empty or beginning with "/", because the id ended at a "/" or at the end of the path:
    // "/abc/d/e" gives id "abc" and rest "/d/e".
    const std::string_view rest = path.substr(id.size());
    if (auto checked = checkRoute(rest); !checked)
        return std::unexpected(checked.error());

    std::string route = rest.empty() ? std::string("/") : std::string(rest);
    if (parts->query)
        route += "?" + std::string(*parts->query);
    if (parts->fragment)
        route += "#" + std::string(*parts->fragment);
    return DeepLink(std::string(id), std::move(route));
}

std::expected<void, LinkFailure> DeepLink::checkRoute(std::string_view rest)
{
    // A reference beginning with "//" names a host, not a path, so such a rest could not be used
    // as a route on the server.
    if (rest.starts_with("//"))
        return refuse("not a route");
    if (rest.empty())
        return {};
    auto pieces = split(rest, '/');
    // Drops the empty piece before the leading "/", so that decoded.front() below is the first
    // real segment.
    pieces.erase(pieces.begin());
    // Every piece is decoded and checked before any is compared: a dot piece before an undecodable one is
    // refused as undecodable.
    std::vector<std::string> decoded;
    for (auto piece : pieces) {
        auto text = percentDecoded(piece);
        if (!text || !isUtf8(*text))
            return refuse("a segment that does not decode");
        // An escaped "/" only shows up after decoding, as in "a%2Fb". The length 3 is needed
        // because a view made from the literal alone would end before its NUL.
        if (text->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
            return refuse("a segment with a /, \\ or NUL");
        decoded.push_back(std::move(*text));
    }
    for (const auto& piece : decoded)
        if (piece == "." || piece == "..")
            return refuse("a dot segment");
    for (auto reserved : reservedSegments)
        if (!decoded.empty() && decoded.front() == reserved)
            return refuse("Vu Drem's own route");
    return {};
}

bool DeepLink::isVuID(std::string_view text)
{
    // "." and ".." are made of id characters but name no server; as path segments they would name a folder.
    if (text == "." || text == "..")
        return false;
    // With no "%" in the set, an accepted id holds no escapes and can be used as written, without
    // decoding.
    return !text.empty() && text.size() <= maximumIdLength
        && allOf(text, [](char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_'; });
}

} // namespace vu
