/*
 * Fills 16 bytes from OpenSSL's generator, or from std::random_device when that fails, and
 * converts them to and from text in the same byte order, so written text parses back to an equal
 * value.
 */
#include "base/Uuid.h"

#include <openssl/rand.h>

#include <cstdio>
#include <random>

namespace vu {

Uuid Uuid::random()
{
    Uuid u;
    if (RAND_bytes(u.bytes_.data(), static_cast<int>(u.bytes_.size())) != 1) {
        std::random_device device;
        for (auto& b : u.bytes_)
            b = static_cast<std::uint8_t>(device());
    }
    // Sets the version and variant bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
    // 0xBF.
    u.bytes_[6] = static_cast<std::uint8_t>((u.bytes_[6] & 0x0F) | 0x40);
    u.bytes_[8] = static_cast<std::uint8_t>((u.bytes_[8] & 0x3F) | 0x80);
    return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    Uuid u;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        // Each group has an even number of digits and the length is exactly 36, so i + 1 stays in
        // range and a pair never straddles a hyphen position.
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        u.bytes_[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return u;
}

std::string Uuid::text() const
{
    // 32 digits, 4 hyphens and the closing NUL.
    char out[37];
    const auto& b = bytes_;
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

} // namespace vu
