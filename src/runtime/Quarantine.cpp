#include "runtime/Quarantine.h"

#include "base/FileError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vu {

namespace {

const std::string kAttribute(Quarantine::attributeName);

// 0 when the attribute is gone (removed now, never there, or a file system without attributes), else errno.
int removalFailure(const std::string& path)
{
    if (::lremovexattr(path.c_str(), kAttribute.c_str()) == 0)
        return 0;
    int err = errno;
    return err == ENODATA || err == ENOTSUP ? 0 : err;
}

// Sets the mode of the item itself. glibc refuses a symbolic link with EOPNOTSUPP; it gives the same answer
// when it cannot change a mode without following (no /proc), so then the item is opened without following
// and changed through its descriptor, which still never touches a link's target.
int changeMode(const std::string& path, mode_t mode)
{
    if (::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    if (errno != EOPNOTSUPP)
        return errno;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? EOPNOTSUPP : errno;
    int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

} // namespace

std::string Quarantine::Kept::reason() const { return std::strerror(code); }

std::string Quarantine::Kept::describe() const { return "kept(" + errnoName(code) + ")"; }

std::expected<void, Quarantine::Kept> Quarantine::remove(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::unexpected(Kept { errno });
    if (S_ISLNK(st.st_mode))
        return {};
    int err = removalFailure(path);
    if (err == 0)
        return {};
    if (err != EACCES && err != EPERM)
        return std::unexpected(Kept { err });

    // User attributes follow the file's write permission: lend the owner write access for the removal.
    const mode_t mode = st.st_mode & 07777;
    if (int raised = changeMode(path, mode | S_IWUSR))
        return std::unexpected(Kept { raised });
    int retry = removalFailure(path);
    if (int restored = changeMode(path, mode))
        return std::unexpected(Kept { restored });
    if (retry != 0)
        return std::unexpected(Kept { retry });
    return {};
}

} // namespace vu
