/*
 * Declares an incremental SHA-256 hasher that can be moved but not copied, with one-call forms for
 * a text and a file.
 */
#pragma once
// SHA-256 through OpenSSL's libcrypto (hardware-accelerated where the processor offers it).

#include "base/FileError.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vu {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    // Ends the calculation: call it once, after the last update(). A new digest needs a new
    // object.
    Sha256Digest finish();

    static Sha256Digest of(std::string_view bytes);
    static std::expected<Sha256Digest, FileError> ofFile(const std::filesystem::path& path);

private:
    struct Context;
    // Null after a move, so a moved-from object may only be destroyed or assigned to.
    std::unique_ptr<Context> context_;
};

// Lower-case hex, 64 characters.
std::string hex(const Sha256Digest& digest);

} // namespace vu
