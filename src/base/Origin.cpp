/*
 * Reduces a scheme, host and port to one text, so that comparing origins is comparing strings.
 * canonicalHost() sorts a host into one of three kinds: with a colon it must read as IPv6, with a
 * numeric last label it must read as IPv4, and otherwise it stays a lower-cased name. The address
 * kinds are parsed to binary and written afresh, which makes different spellings of one address
 * meet in one text. Origin::of() then puts the scheme in front and adds the port only where it
 * tells something.
 */
#include "base/Origin.h"

#include "base/Strings.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <vector>

namespace vu {

namespace {

bool isNameCharacter(unsigned char c)
{
    if (c < '!' || c > '~')
        return false;
    constexpr std::string_view excluded = "#%/:<>?@[\\]^|";
    return excluded.find(static_cast<char>(c)) == std::string_view::npos;
}

bool isDecimal(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) { return isDecimal(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Broader than inetPart() on purpose of the caller: "08" counts as a number here although it is no
// valid octal part, so a host ending in it is refused, not kept as a name. "0x" alone counts too.
// Only the lower-case prefix is tested, because canonicalHost() lower-cases first.
bool isNumber(std::string_view label)
{
    if (label.starts_with("0x")) {
        for (char c : label.substr(2))
            if (!isHex(c))
                return false;
        return true;
    }
    if (label.empty())
        return false;
    for (char c : label)
        if (!isDecimal(c))
            return false;
    return true;
}

// One part of a classic IPv4 text: hexadecimal after "0x" (digits may be none), octal after a leading "0",
// decimal otherwise. None for a malformed part or one beyond 32 bits.
std::optional<std::uint64_t> inetPart(std::string_view part)
{
    unsigned base = 10;
    if (part.starts_with("0x") || part.starts_with("0X")) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() > 1 && part.front() == '0') {
        base = 8;
        part.remove_prefix(1);
    } else if (part.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        unsigned digit = 0;
        if (base == 16 && isHex(c))
            digit = static_cast<unsigned>(hexValue(c));
        else if (isDecimal(c) && static_cast<unsigned>(c - '0') < base)
            digit = static_cast<unsigned>(c - '0');
        else
            return std::nullopt;
        value = value * base + digit;
        // Checking after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit arithmetic can't wrap however long the part is.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return value;
}

// inet_aton: one to four parts; every part but the last fills one byte, the last fills the bytes left.
std::optional<std::uint32_t> inetAton(std::string_view text)
{
    auto parts = split(text, '.');
    if (parts.empty() || parts.size() > 4)
        return std::nullopt;
    std::uint32_t address = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto part = inetPart(parts[i]);
        if (!part || *part > 0xFF)
            return std::nullopt;
        address |= static_cast<std::uint32_t>(*part) << (24 - 8 * i);
    }
    auto last = inetPart(parts.back());
    // With n parts the last one covers 5 - n bytes: two parts leave 24 bits, four leave 8. "127.1"
    // therefore gives 127 << 24 | 1, which is 127.0.0.1. A single part may use all 32 bits.
    const std::uint64_t room = parts.size() == 1 ? 0xFFFFFFFFu : (std::uint64_t { 1 } << (8 * (5 - parts.size()))) - 1;
    if (!last || *last > room)
        return std::nullopt;
    return address | static_cast<std::uint32_t>(*last);
}

std::string address4(std::uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "."
        + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// RFC 5952: the first longest run of two or more zero groups becomes "::"; lower-case hex, no leading zeros.
std::string address6(const std::array<std::uint8_t, 16>& bytes)
{
    std::array<unsigned, 8> groups {};
    for (std::size_t i = 0; i < 8; ++i)
        groups[i] = (unsigned { bytes[2 * i] } << 8) | bytes[2 * i + 1];

    std::size_t runStart = 0, runLength = 0;
    for (std::size_t i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        // The strict ">" keeps the first of equally long runs: 2001:db8:0:0:1:0:0:1 becomes
        // 2001:db8::1:0:0:1. A lone zero group is written as "0".
        if (j - i >= 2 && j - i > runLength) {
            runStart = i;
            runLength = j - i;
        }
        i = j;
    }

    static constexpr char digits[] = "0123456789abcdef";
    auto group = [](unsigned g) {
        std::string text;
        // Zero digits are skipped until one has been written, but the last digit is written
        // regardless, so group 0 gives "0" and not an empty text.
        for (int shift = 12; shift >= 0; shift -= 4)
            if (unsigned d = (g >> shift) & 0xF; d != 0 || !text.empty() || shift == 0)
                text += digits[d];
        return text;
    };
    auto join = [&](std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t i = from; i < to; ++i) {
            if (i > from)
                text += ':';
            text += group(groups[i]);
        }
        return text;
    };
    if (runLength == 0)
        return join(0, 8);
    // Either side may be empty: for ::1 the run starts at 0 with length 7, so the left side adds
    // nothing and the right side adds "1".
    return join(0, runStart) + "::" + join(runStart + runLength, 8);
}

std::optional<int> defaultPort(std::string_view scheme)
{
    if (scheme == "http")
        return 80;
    if (scheme == "https")
        return 443;
    return std::nullopt;
}

} // namespace

std::optional<std::string> Origin::canonicalHost(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);

    if (host.find(':') != std::string_view::npos) {
        if (host.find('%') != std::string_view::npos)
            return std::nullopt;
        std::string text(host);
        std::array<std::uint8_t, 16> bytes {};
        if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1)
            return std::nullopt;
        return "[" + address6(bytes) + "]";
    }

    auto name = lowercased(host);
    if (name.empty())
        return std::nullopt;
    for (unsigned char c : name)
        if (!isNameCharacter(c))
            return std::nullopt;

    std::string_view labels = name;
    if (auto pieces = split(labels, '.'); pieces.size() >= 2 && pieces.back().empty())
        labels.remove_suffix(1);
    auto lastDot = labels.rfind('.');
    auto last = lastDot == std::string_view::npos ? labels : labels.substr(lastDot + 1);
    if (isNumber(last)) {
        if (auto address = inetAton(labels))
            return address4(*address);
        return std::nullopt;
    }
    return name;
}

std::optional<Origin> Origin::of(std::optional<std::string_view> scheme, std::optional<std::string_view> host,
                                 std::optional<int> port)
{
    if (!scheme || !host)
        return std::nullopt;
    auto canonical = canonicalHost(*host);
    if (!canonical)
        return std::nullopt;
    auto lowerScheme = lowercased(*scheme);
    auto text = lowerScheme + "://" + *canonical;
    if (port && *port != 0 && port != defaultPort(lowerScheme))
        text += ":" + std::to_string(*port);
    return Origin(std::move(text));
}

std::optional<Origin> Origin::of(const Url& url)
{
    std::optional<std::string_view> host;
    if (url.host())
        host = *url.host();
    return of(std::string_view(url.scheme()), host, url.port());
}

} // namespace vu
