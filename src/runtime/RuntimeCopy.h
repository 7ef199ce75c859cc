#pragma once
// One committed, verified copy of the runtime payload, and the build record ("build.json") it carries.

#include "base/Json.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vu {

// Where the program file sits inside a payload or a copy.
inline constexpr std::string_view vuDremPath = "vu-drem/node_modules/@mollwick-works/vu-drem/dist/vu-drem.js";
// Where the Node executable sits inside a payload or a copy.
inline constexpr std::string_view nodePath = "node/bin/node";

struct RuntimeBuild {
    std::string commit;
    std::chrono::sys_seconds committedAt;
    std::string node;

    // Decodes "build.json": an object whose "commit", "committedAt" and "node" are strings, "committedAt"
    // an internet date-time to the second with a zone. Other members are ignored.
    static std::optional<RuntimeBuild> decode(std::string_view text);
    // Named apart from decode(text): a Json converts from a string, and the two would tie for a std::string.
    static std::optional<RuntimeBuild> fromJson(const Json& object);

    friend bool operator==(const RuntimeBuild&, const RuntimeBuild&) = default;
};

// "2024-05-01T12:00:00Z" or with a "+02:00" style offset; no fractional seconds, no missing zone.
std::optional<std::chrono::sys_seconds> parseInternetDateTime(std::string_view text);

struct RuntimeCopy {
    std::string key;                  // 64 lower-case hex digits: the manifest's SHA-256
    std::filesystem::path directory;  // the copies' root followed by key
    RuntimeBuild build;

    std::filesystem::path node() const { return directory / nodePath; }
    std::filesystem::path drem() const { return directory / vuDremPath; }

    friend bool operator==(const RuntimeCopy&, const RuntimeCopy&) = default;
};

} // namespace vu
