/*
 * Byte-level text helpers that don't depend on the locale. Those returning string_view point into
 * the caller's text, which must outlive the result; the others build a new string.
 */
#include "base/Strings.h"

namespace vu {

std::string utf8Repaired(std::string_view bytes)
{
    // Each maximal invalid subpart becomes one U+FFFD (the Unicode-recommended practice); NUL bytes stay.
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t need = 0;
        // The narrowed second-byte ranges refuse overlong forms (after E0 and F0), surrogates
        // (after ED) and values above U+10FFFF (after F4). Lead bytes 80 to C1 and F5 to FF leave
        // need at 0 and are invalid by themselves.
        unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        }
        std::size_t taken = 1;
        bool ok = need > 0;
        for (std::size_t k = 0; ok && k < need; ++k) {
            if (i + taken >= n) {
                ok = false;
                break;
            }
            const unsigned char c = p[i + taken];
            const bool fits = k == 0 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
            if (!fits) {
                ok = false;
                break;
            }
            ++taken;
        }
        if (ok)
            out.append(reinterpret_cast<const char*>(p + i), taken);
        else
            out += "\xEF\xBF\xBD";
        // The byte that didn't fit is not counted in taken and is read again as a possible start:
        // E2 82 41 gives one U+FFFD and then "A", while ED A0 80 gives three U+FFFD.
        i += taken;
    }
    return out;
}

std::string shownOnOneLine(std::string_view name)
{
    // Repairing first guarantees whole sequences, so C2 and E2 below are certain to be lead bytes
    // and skipping their continuation bytes can't swallow part of another character.
    const std::string text = utf8Repaired(name);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const auto next = [&](std::size_t k) {
            // Past the end this gives 0, which matches none of the ranges tested below.
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
        };
        if (b < 0x20 || b == 0x7F) {
            out += ' ';
        } else if (b == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) { // U+0080 to U+009F
            out += ' ';
            i += 1;
        } else if (b == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) { // U+2028, U+2029
            out += ' ';
            i += 2;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view space = " \t\r\n\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool endsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            // The rest is added even when empty, so the result has at least one piece: "" gives
            // one empty piece and "a." gives "a" and "".
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string lowercased(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string hexString(std::span<const unsigned char> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // High half first, so each byte gives exactly two digits: 0x0A becomes "0a".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace vu
