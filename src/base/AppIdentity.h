#pragma once
// The app's identity: a compiled-in record that a "bundle.json" beside the runtime payload may override.

#include <filesystem>
#include <optional>
#include <string>

namespace vu {

inline constexpr const char* kAppIdentifier = "com.mollwick.vu-drem";

struct AppIdentity {
    std::string identifier = kAppIdentifier;
    std::string displayName = "Vu";
    std::string version;
    std::optional<std::string> updateFeed;
    // The Ed25519 public key (base64 of its 32 bytes) that update archives are signed with.
    std::optional<std::string> updatePublicKey;
    // Seconds between reminders of a downloaded update that waits.
    std::optional<double> updateReminderSeconds;
    // A development checkout of the vu-drem program to run instead of the payload's copy.
    std::optional<std::filesystem::path> vuCheckout;
    // The "app bundle": <prefix>/share/vu-app (runtime/, locale/, images/, bundle.json).
    std::filesystem::path resources;

    friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

// The identity of the running app: resources found from VU_SHARE_DIR, else from the executable's prefix
// (<prefix>/bin/vu-app -> <prefix>/share/vu-app); bundle.json there overrides the compiled-in fields.
const AppIdentity& appIdentity();

// Reads an identity with the given resources folder (exposed for tests).
AppIdentity loadAppIdentity(const std::filesystem::path& resources);

} // namespace vu
