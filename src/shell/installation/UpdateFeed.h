#pragma once
// The update feed and the checks an update must pass before it counts as found. The feed is a JSON object
// served over HTTPS:
//
//   { "version": "1.4.0", "url": "https://…/vu-app-1.4.0.tar.gz", "size": 1234567,
//     "sha256": "<64 hex digits>", "signature": "<base64 Ed25519 signature of the archive>" }
//
// The archive is a tar file (compressed or not) of the app bundle's contents: bin/vu-app, share/vu-app/…

#include "base/Url.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vu {

struct UpdateFeed {
    std::string version;
    Url url;
    std::uint64_t size = 0;
    std::string sha256; // lower-case hex
    std::vector<std::uint8_t> signature;

    // Reads a feed; the reason says what is wrong (for the log). The archive's address must be https.
    static std::expected<UpdateFeed, std::string> parse(std::string_view json);

    friend bool operator==(const UpdateFeed&, const UpdateFeed&) = default;
};

// Whether version `a` comes after `b`: dot-separated parts compared in order, numbers as numbers, other
// parts as text; a missing part counts as 0 ("1.2" equals "1.2.0").
bool isNewerVersion(std::string_view a, std::string_view b);

// Standard base64 with padding; none for anything else.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

// Checks an archive against its feed: the size, the SHA-256 and the Ed25519 signature under `publicKey`
// (32 raw bytes). The reason names the first check that failed.
std::expected<void, std::string> verifyArchive(std::string_view archive, const UpdateFeed& feed,
                                               const std::vector<std::uint8_t>& publicKey);

} // namespace vu
