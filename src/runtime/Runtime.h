#pragma once
// The private copies of the runtime payload. A payload is a folder with a "MANIFEST" that lists every other
// regular file with its size and SHA-256. copyRuntime stages a copy of the payload inside a copy root,
// verifies it against the manifest and commits it with one rename to a folder named by the manifest's
// SHA-256, so a later call for the same payload finds it at once. A ".lock" file in the root serializes
// the procedure across threads and processes; it blocks, so it runs on a worker thread.
//
// Copy root layout: ".lock" (mode 0600, never removed), ".staging-<UUID>" (a copy being made, only while
// the lock is held), and one folder per manifest digest (never modified afterwards; removed and made again
// only by renewRuntime, when a start from it failed and it no longer matches its manifest).

#include "base/Cases.h"
#include "base/FileError.h"
#include "base/Sha256.h"
#include "runtime/RuntimeCopy.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vu {

// One manifest line: "<64 lower-case hex digits> <size> <path>".
struct ManifestEntry {
    std::int64_t size = 0;
    std::string sha256;
    friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

// Keyed by the path relative to the payload, "/"-separated; ordered, so the first key is the smallest.
using ManifestEntries = std::map<std::string, ManifestEntry>;

// Why a payload or its staged copy did not pass. Paths are relative to the payload, "/"-separated.
class RuntimeCopyError : public Cases<RuntimeCopyError> {
public:
    struct NoManifest { std::filesystem::path file; friend bool operator==(const NoManifest&, const NoManifest&) = default; };
    struct BadManifest { int line = 0; friend bool operator==(const BadManifest&, const BadManifest&) = default; };
    struct IncompleteManifest { std::string path; friend bool operator==(const IncompleteManifest&, const IncompleteManifest&) = default; };
    struct Missing { std::string path; friend bool operator==(const Missing&, const Missing&) = default; };
    struct Differs { std::string path; friend bool operator==(const Differs&, const Differs&) = default; };
    struct Unlisted { std::string path; friend bool operator==(const Unlisted&, const Unlisted&) = default; };
    struct Quarantined { std::string path; friend bool operator==(const Quarantined&, const Quarantined&) = default; };
    struct NotExecutable { std::string path; friend bool operator==(const NotExecutable&, const NotExecutable&) = default; };
    struct NoBuild { friend bool operator==(const NoBuild&, const NoBuild&) = default; };
    struct Changed { friend bool operator==(const Changed&, const Changed&) = default; };
    using Case = std::variant<NoManifest, BadManifest, IncompleteManifest, Missing, Differs, Unlisted, Quarantined,
                              NotExecutable, NoBuild, Changed>;

    // The payload's "MANIFEST" could not be opened or read.
    static RuntimeCopyError noManifest(std::filesystem::path file) { return RuntimeCopyError(NoManifest { std::move(file) }); }
    // A manifest line (1-based) breaks a rule or repeats a path.
    static RuntimeCopyError badManifest(int line) { return RuntimeCopyError(BadManifest { line }); }
    // "build.json", "node/bin/node" or the program file is not listed.
    static RuntimeCopyError incompleteManifest(std::string path) { return RuntimeCopyError(IncompleteManifest { std::move(path) }); }
    // A listed file is absent from the staged copy; "." when the staged folder cannot be walked at all.
    static RuntimeCopyError missing(std::string path) { return RuntimeCopyError(Missing { std::move(path) }); }
    // A file's size differs from its entry, or, after a plain copy, its SHA-256 does.
    static RuntimeCopyError differs(std::string path) { return RuntimeCopyError(Differs { std::move(path) }); }
    // An item that is neither a folder nor a regular file, or a regular file the manifest does not list.
    static RuntimeCopyError unlisted(std::string path) { return RuntimeCopyError(Unlisted { std::move(path) }); }
    // The quarantine attribute could not be removed from an executable.
    static RuntimeCopyError quarantined(std::string path) { return RuntimeCopyError(Quarantined { std::move(path) }); }
    // "node/bin/node" is not executable by the user in the staged copy.
    static RuntimeCopyError notExecutable(std::string path) { return RuntimeCopyError(NotExecutable { std::move(path) }); }
    // "build.json" cannot be read or decoded.
    static RuntimeCopyError noBuild() { return RuntimeCopyError(NoBuild {}); }
    // The staged "MANIFEST" cannot be read or its SHA-256 is not the key taken from the payload.
    static RuntimeCopyError changed() { return RuntimeCopyError(Changed {}); }

    const Case& value() const { return case_; }

    // Case name and value: missing("node/bin/node"), badManifest(line: 3), noManifest(file:///…/MANIFEST).
    std::string describe() const;
    friend bool operator==(const RuntimeCopyError&, const RuntimeCopyError&) = default;

private:
    explicit RuntimeCopyError(Case c) : case_(std::move(c)) { }
    Case case_;
};

// Why copyRuntime failed: a verification failure, or a file-system error passed on as it came (creating the
// root, the lock, the recursive copy, reading a staged file's properties or content, the final rename).
class RuntimeCopyFailure : public Cases<RuntimeCopyFailure> {
public:
    RuntimeCopyFailure(RuntimeCopyError error) : reason_(std::move(error)) { }
    RuntimeCopyFailure(FileError error) : reason_(std::move(error)) { }

    const std::variant<RuntimeCopyError, FileError>& value() const { return reason_; }

    std::string describe() const;
    friend bool operator==(const RuntimeCopyFailure&, const RuntimeCopyFailure&) = default;

private:
    std::variant<RuntimeCopyError, FileError> reason_;
};

// Parses a manifest. LF ends a line (CR is part of it); a final LF is allowed, any other empty line is not.
// Fields are split at the first two spaces, so the path may hold spaces.
std::expected<ManifestEntries, RuntimeCopyError> manifestEntries(std::string_view data);

// Answers the copy of the payload `from` inside the root `into`, making and verifying it first when the root
// has no folder for the payload's manifest yet. Blocks (lock wait included): never on the main thread.
std::expected<RuntimeCopy, RuntimeCopyFailure> copyRuntime(const std::filesystem::path& from,
                                                           const std::filesystem::path& into);

// The same, with the SHA-256 of the payload's "MANIFEST" already computed.
std::expected<RuntimeCopy, RuntimeCopyFailure> copyRuntime(const Sha256Digest& key, const std::filesystem::path& from,
                                                           const std::filesystem::path& into);

// A committed copy that no longer matched its manifest, and the copy that now stands in its place.
struct RenewedRuntimeCopy {
    RuntimeCopy copy;
    RuntimeCopyFailure damage; // how the old one differed, e.g. missing("build.json")
    friend bool operator==(const RenewedRuntimeCopy&, const RenewedRuntimeCopy&) = default;
};

// After a start from the committed copy of `from` failed: checks that copy against its own MANIFEST (every
// listed file's size and SHA-256, nothing unlisted, Node executable, "build.json" readable) and, when it no
// longer matches, removes it and copies the payload again. None when there is no committed copy or it still
// matches. Blocks (the whole copy is read), under the root's lock: never on the main thread.
std::expected<std::optional<RenewedRuntimeCopy>, RuntimeCopyFailure> renewRuntime(const std::filesystem::path& from,
                                                                                   const std::filesystem::path& into);

// The rename that commits a copy (and moves a damaged one aside), ::rename unless a test puts in another to
// make it fail; answers the one it replaces.
using RuntimeRenameFunction = int (*)(const char* from, const char* to);
RuntimeRenameFunction replaceRuntimeRename(RuntimeRenameFunction rename);

} // namespace vu
