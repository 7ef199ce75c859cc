/*
 * Parses text into a short-lived GUri, copies its parts into strings and joins them again into the
 * address text. Parsing and reference resolution share that path, while the functions that replace
 * one part work on a copy and join it again. Equality and hashing read only the joined text, so a
 * changed part counts only once the text is rebuilt.
 */
#include "base/Url.h"

#include <glib.h>

namespace vu {

namespace {

// Parsing and joining must use the same flags: they keep "%2F" distinct from "/" when read, and
// stop the join from encoding the "%" of an existing escape again.
constexpr auto kFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY
                                               | G_URI_FLAGS_ENCODED_FRAGMENT);

std::optional<std::string> owned(const char* s)
{
    if (!s)
        return std::nullopt;
    return std::string(s);
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

bool isHexDigit(char c) { return g_ascii_isxdigit(c); }

// The text with every "%" that begins no escape written "%25", so that GLib reads it as the literal "%" the
// URL standard (and so the web engine) takes it for.
std::string withLoneEscapesEncoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // Both digits must lie inside the text: "%41" passes unchanged, while "100%" becomes
        // "100%25" and "%4" becomes "%254".
        if (text[i] == '%' && !(i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])))
            out += "25";
    }
    return out;
}

} // namespace

// Only borrows the GUri; the caller still has to unref it.
std::optional<Url> Url::fromParsed(void* guri)
{
    auto* uri = static_cast<GUri*>(guri);
    Url url;
    url.scheme_ = owned(g_uri_get_scheme(uri)).value_or("");
    for (auto& c : url.scheme_)
        c = static_cast<char>(g_ascii_tolower(c));
    url.userinfo_ = owned(g_uri_get_userinfo(uri));
    url.host_ = owned(g_uri_get_host(uri));
    // Only an IP literal can hold a ":"; anything else in brackets would be written back as another name.
    if (url.host_ && url.host_->find(':') != std::string::npos && !g_hostname_is_ip_address(url.host_->c_str()))
        return std::nullopt;
    // GLib reports -1 for a missing port, and rebuild() turns the empty optional back into -1.
    if (int port = g_uri_get_port(uri); port >= 0)
        url.port_ = port;
    url.path_ = owned(g_uri_get_path(uri)).value_or("");
    url.query_ = owned(g_uri_get_query(uri));
    url.fragment_ = owned(g_uri_get_fragment(uri));
    if (!url.rebuild())
        return std::nullopt;
    return url;
}

std::optional<Url> Url::parse(std::string_view text)
{
    // GLib reads a C string, so an embedded NUL would silently cut the address short.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string copy = withLoneEscapesEncoded(text);
    GUri* uri = g_uri_parse(copy.c_str(), kFlags, nullptr);
    if (!uri)
        return std::nullopt;
    auto url = fromParsed(uri);
    g_uri_unref(uri);
    return url;
}

Url Url::file(const std::filesystem::path& path)
{
    Url url;
    url.scheme_ = "file";
    url.host_ = "";
    // "?", "#" and "%" are not in the allowed set, so a file named "a#b" becomes "a%23b" instead
    // of starting a fragment.
    url.path_ = percentEncoded(path.string(), "/!$&'()*+,;=:@");
    url.rebuild();
    return url;
}

// The leading "/" is inserted into path_ itself, but the "/." prefix goes only into the joined
// text, so path() still answers "//a". On failure text_ keeps its earlier value.
bool Url::rebuild()
{
    // A path that would read as an authority, or a rootless path after one, cannot be written as it stands.
    if (host_ && !path_.empty() && !path_.starts_with('/'))
        path_.insert(0, "/");
    // Without a host, "//a" is written "/.//a" (as the URL standard writes it), which parses back to "//a".
    const std::string path = !host_ && path_.starts_with("//") ? "/." + path_ : path_;
    gchar* joined = g_uri_join(kFlags, scheme_.c_str(), userinfo_ ? userinfo_->c_str() : nullptr,
                               host_ ? host_->c_str() : nullptr, port_.value_or(-1), path.c_str(),
                               query_ ? query_->c_str() : nullptr, fragment_ ? fragment_->c_str() : nullptr);
    if (!joined)
        return false;
    text_ = joined;
    g_free(joined);
    return true;
}

// An escaped separator becomes a real one here: "/a%2Fb" decodes to "/a/b".
std::optional<std::string> Url::decodedPath() const
{
    auto decoded = percentDecoded(path_);
    if (!decoded || decoded->find('\0') != std::string::npos || !g_utf8_validate(decoded->data(),
                                                                                  static_cast<gssize>(decoded->size()),
                                                                                  nullptr))
        return std::nullopt;
    return decoded;
}

// A path that cannot be decoded is used in its encoded form, so "/%FF" names a file literally
// called "%FF".
std::filesystem::path Url::filePath() const { return decodedPath().value_or(path_); }

std::optional<Url> Url::resolve(std::string_view reference) const
{
    const std::string ref = withLoneEscapesEncoded(reference);
    GUri* base = g_uri_parse(text_.c_str(), kFlags, nullptr);
    if (!base)
        return std::nullopt;
    GUri* resolved = g_uri_parse_relative(base, ref.c_str(), kFlags, nullptr);
    g_uri_unref(base);
    if (!resolved)
        return std::nullopt;
    auto url = fromParsed(resolved);
    g_uri_unref(resolved);
    return url;
}

// The caller encodes the path beforehand; a raw "?" in it would be written as is and read back as
// the start of a query.
Url Url::withPath(std::string encodedPath) const
{
    Url copy = *this;
    copy.path_ = std::move(encodedPath);
    copy.rebuild();
    return copy;
}

// No value removes the query together with its "?", whereas an empty string leaves a bare "?".
Url Url::withQuery(std::optional<std::string> encodedQuery) const
{
    Url copy = *this;
    copy.query_ = std::move(encodedQuery);
    copy.rebuild();
    return copy;
}

Url Url::withFragment(std::optional<std::string> encodedFragment) const
{
    Url copy = *this;
    copy.fragment_ = std::move(encodedFragment);
    copy.rebuild();
    return copy;
}

std::string percentEncoded(std::string_view text, std::string_view allowed)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Bytes are taken as unsigned so that c >> 4 stays within 0 to 15 above 0x7F: the bytes C3 A9
    // become "%C3%A9".
    for (unsigned char c : text) {
        if (isUnreserved(c) || allowed.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = g_ascii_xdigit_value(text[i + 1]);
        int lo = g_ascii_xdigit_value(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        // Skipping both digits means decoded output is never decoded again: "%2541" gives "%41",
        // not "A".
        i += 2;
    }
    return out;
}

} // namespace vu
