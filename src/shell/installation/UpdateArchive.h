#pragma once
// Unpacking an update archive into a fresh folder, refusing the whole archive at the first entry that could
// reach outside it or make anything but files, folders and links inside it: absolute names, ".." parts,
// links (symbolic or hard) whose target leaves the tree, hard links to symbolic links, devices, pipes and
// sockets; and at the first entry that has a control character in its name, that is sparse, or that takes
// the tree past its bound in bytes. Modes keep at most 0755 (no set-id bits, nothing writable by group or
// others) and nothing takes an owner from the archive. Runs on a worker thread: it only touches the file
// system.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vu {

struct UpdateArchive {
    UpdateArchive() = delete;

    // The most that the files of one update may hold together: 2 GiB, many times the app's own tree.
    static constexpr std::uint64_t mostUnpackedBytes = std::uint64_t(2) << 30;

    // Unpacks a tar archive (plain, gzip, xz, bzip2 or zstd) held in memory into `destination`, which must not
    // exist yet and whose folder must, writing at most `mostBytes` of file data. On refusal or failure the
    // reason says which entry and why, and `destination` is removed again.
    static std::expected<void, std::string> unpack(std::string_view archive, const std::filesystem::path& destination,
                                                   std::uint64_t mostBytes = mostUnpackedBytes);

    // Whether a tree is a bundle of the app with this identifier and version: bin/vu-app is an executable
    // file and share/vu-app/bundle.json names both.
    static std::expected<void, std::string> checkBundle(const std::filesystem::path& tree, const std::string& identifier,
                                                        const std::string& version);
};

} // namespace vu
