/*
 * Takes a scripted failure before touching the disk, and records a path only once its rename has
 * succeeded.
 */
#include "platform/fake/FakeFileTrash.h"

#include <string>
#include <utility>

namespace vu {

std::expected<void, FileError> FakeFileTrash::trash(const std::filesystem::path& path)
{
    if (auto failure = std::exchange(nextFailure, std::nullopt))
        return std::unexpected(FileError::fromErrno(*failure, path));
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    // The count so far keeps equal names apart: two files named a.txt become 0-a.txt and 1-a.txt.
    const auto target = folder_ / (std::to_string(trashed_.size()) + "-" + path.filename().string());
    std::filesystem::rename(path, target, ec);
    if (ec)
        return std::unexpected(FileError { ec, path });
    trashed_.push_back(path);
    return {};
}

} // namespace vu
