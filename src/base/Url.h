#pragma once
// A web address, parsed with GLib's URI parser. Path, query and fragment stay percent-encoded in GLib's
// normal form: escapes of unreserved characters are decoded ("%5F" reads "_"), every other escape is kept as
// written, and dot segments are removed from the path. A "%" that begins no escape is a literal "%", as the
// URL standard reads it, and is written "%25". The host is kept decoded; the scheme lower-cased. Only
// absolute addresses parse.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vu {

class Url {
public:
    static std::optional<Url> parse(std::string_view text);
    // A "file://" address for an absolute path.
    static Url file(const std::filesystem::path& path);

    const std::string& scheme() const { return scheme_; }
    const std::optional<std::string>& userinfo() const { return userinfo_; }
    const std::optional<std::string>& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // The path with percent-escapes decoded (none when it decodes to invalid text or holds a NUL).
    std::optional<std::string> decodedPath() const;

    bool isFile() const { return scheme_ == "file"; }
    std::filesystem::path filePath() const;

    // A relative reference resolved against this address (RFC 3986).
    std::optional<Url> resolve(std::string_view reference) const;

    // With a host, a path that is neither empty nor begins with "/" is given a leading "/".
    Url withPath(std::string encodedPath) const;
    Url withQuery(std::optional<std::string> encodedQuery) const;
    Url withFragment(std::optional<std::string> encodedFragment) const;

    const std::string& string() const { return text_; }

    friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

private:
    static std::optional<Url> fromParsed(void* guri);
    // False when GLib cannot write the parts as one address.
    bool rebuild();

    std::string scheme_;
    std::optional<std::string> userinfo_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::string text_;
};

// Percent-encodes everything but RFC 3986 unreserved characters and those in `allowed`.
std::string percentEncoded(std::string_view text, std::string_view allowed = "");
// Decodes percent-escapes; none for a malformed escape.
std::optional<std::string> percentDecoded(std::string_view text);

} // namespace vu

template<>
struct std::hash<vu::Url> {
    std::size_t operator()(const vu::Url& u) const noexcept { return std::hash<std::string>()(u.string()); }
};
