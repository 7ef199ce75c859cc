/*
 * Replaces a file through a fixed order of steps: write the temporary, sync it, close it, rename
 * it, sync the folder. The first error is kept in err and skips the later steps, but the
 * descriptor is still closed and the temporary unlinked.
 */
#include "base/AtomicFile.h"

#include "base/Uuid.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vu {

std::expected<void, FileError> writeAtomically(const std::filesystem::path& path, std::string_view text, mode_t mode)
{
    const auto folder = path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return std::unexpected(FileError { ec, folder });
    // Staying in the target's folder keeps the rename within one directory, where it replaces the
    // name in one step.
    const auto temporary = folder / ("." + path.filename().string() + "." + Uuid::random().text());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return std::unexpected(FileError::fromErrno(errno, temporary));
    std::size_t written = 0;
    int err = 0;
    while (written < text.size()) {
        // A write may take fewer bytes than offered: if 4 of 10 are taken, the next starts at
        // offset 4 with 6 left.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Synced before the rename, or a crash could leave the final name on data that never reached
    // the disk.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    auto failed = temporary;
    if (err == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
        err = errno;
        failed = path;
    }
    if (err != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(FileError::fromErrno(err, failed));
    }
    // The rename is only lasting once the folder itself is on disk.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace vu
