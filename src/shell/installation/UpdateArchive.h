#pragma once
// Unpacking an update archive into a fresh folder, refusing the whole archive at the first entry that could
// reach outside it or make anything but files, folders and links inside it: absolute names, ".." parts,
// links (symbolic or hard) whose target leaves the tree, devices, pipes and sockets. Set-id bits are dropped
// and nothing takes an owner from the archive. Runs on a worker thread: it only touches the file system.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vu {

struct UpdateArchive {
    UpdateArchive() = delete;

    // Unpacks a tar archive (plain, gzip, xz, bzip2 or zstd) held in memory into `destination`, which must not
    // exist yet and whose folder must. On refusal or failure the reason says which entry and why, and
    // `destination` is removed again.
    static std::expected<void, std::string> unpack(std::string_view archive, const std::filesystem::path& destination);

    // Whether a tree is a bundle of the app with this identifier and version: bin/vu-app is an executable
    // file and share/vu-app/bundle.json names both.
    static std::expected<void, std::string> checkBundle(const std::filesystem::path& tree, const std::string& identifier,
                                                        const std::string& version);
};

} // namespace vu
