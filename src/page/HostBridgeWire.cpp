/*
 * Checks JSON values from page messages and converts them to C++ types, answering none instead of
 * clamping a bad value. The readers build on one another: number() feeds sequence() and length(),
 * length() feeds rect(), and scalars() measures strings for text().
 */
#include "page/HostBridgeWire.h"

#include "runtime/JsonNumber.h"

#include <cmath>

namespace vu {

std::optional<double> HostBridgeWire::number(const Json* value) { return jsonNumber(value); }

std::optional<std::int64_t> HostBridgeWire::sequence(const Json* value)
{
    // Any integer beyond the limit rounds to 2^53 or more as a double, so the check on the double is exact.
    auto n = number(value);
    // NaN passes both range tests but fails the last one, since it differs from itself; 1.5 fails
    // there too, as it truncates to 1.
    if (!n || *n < 1 || *n > static_cast<double>(maxSequence) || std::trunc(*n) != *n)
        return std::nullopt;
    return static_cast<std::int64_t>(*n);
}

std::optional<double> HostBridgeWire::length(const Json* value)
{
    auto n = number(value);
    // NaN would slip past both comparisons, hence the separate finiteness test. Zero and maxLength
    // themselves are accepted.
    if (!n || !std::isfinite(*n) || *n < 0 || *n > maxLength)
        return std::nullopt;
    return n;
}

std::optional<Rect> HostBridgeWire::rect(const Json* value)
{
    // Four members in total, with all four names found below, leaves no room for an extra one.
    if (!value || !value->is_object() || value->size() != 4)
        return std::nullopt;
    auto member = [value](const char* name) -> const Json* {
        auto it = value->find(name);
        return it == value->end() ? nullptr : &*it;
    };
    auto x = length(member("x"));
    auto y = length(member("y"));
    auto width = length(member("width"));
    auto height = length(member("height"));
    if (!x || !y || !width || !height)
        return std::nullopt;
    return Rect { *x, *y, *width, *height };
}

std::optional<Appearance> HostBridgeWire::appearance(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return appearanceNamed(value->get_ref<const std::string&>());
}

std::optional<std::string> HostBridgeWire::text(const Json* value, std::size_t least, std::size_t most)
{
    if (!value || !value->is_string())
        return std::nullopt;
    const auto& string = value->get_ref<const std::string&>();
    // The limits count scalars, not bytes: U+00E9 takes two bytes but counts once. Both bounds are
    // inclusive.
    auto count = scalars(string);
    if (!count || *count < least || *count > most)
        return std::nullopt;
    return string;
}

// Decodes each sequence in full, since counting lead bytes alone would miss malformed text. The
// bytes E2 82 AC build up 0x2, 0x82, then 0x20AC: one scalar, three bytes consumed. Empty text
// counts 0, which is not the same as none.
std::optional<std::size_t> HostBridgeWire::scalars(std::string_view utf8)
{
    std::size_t count = 0;
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t extra = 0;
        char32_t scalar = 0;
        // C0 and C1 could only start overlong two-byte forms; leaving them out here means the
        // check after the loop needs no two-byte case.
        if (lead < 0x80) {
            scalar = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            scalar = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            scalar = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            scalar = lead & 0x07;
        } else {
            return std::nullopt;
        }
        // `n - i` counts the lead byte as well, so with two bytes left a sequence needing two more
        // is already too long.
        if (extra >= n - i)
            return std::nullopt; // cut short
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            scalar = (scalar << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no scalars.
        if ((extra == 2 && scalar < 0x800) || (extra == 3 && (scalar < 0x10000 || scalar > 0x10FFFF))
            || (scalar >= 0xD800 && scalar <= 0xDFFF))
            return std::nullopt;
        i += extra + 1;
        ++count;
    }
    return count;
}

} // namespace vu
