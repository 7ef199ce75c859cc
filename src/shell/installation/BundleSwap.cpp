#include "shell/installation/BundleSwap.h"

#include "base/Uuid.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>

#include <cerrno>
#include <vector>

namespace vu {

namespace {

int renameWith(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags)
{
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

bool isThere(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

} // namespace

std::expected<bool, FileError> BundleSwap::exchange(const std::filesystem::path& incoming,
                                                    const std::filesystem::path& destination)
{
    if (!isThere(destination)) {
        if (const int err = renameWith(incoming, destination, RENAME_NOREPLACE))
            return std::unexpected(FileError::fromErrno(err, destination));
        return false;
    }
    const int err = renameWith(incoming, destination, RENAME_EXCHANGE);
    if (err == 0)
        return true;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        return std::unexpected(FileError::fromErrno(err, destination));

    // No exchange here: old aside, new in, old to the incoming name; every failure puts the old one back.
    const auto aside = stagingName(destination);
    if (const int e = renameWith(destination, aside, RENAME_NOREPLACE))
        return std::unexpected(FileError::fromErrno(e, destination));
    if (const int e = renameWith(incoming, destination, RENAME_NOREPLACE)) {
        renameWith(aside, destination, RENAME_NOREPLACE);
        return std::unexpected(FileError::fromErrno(e, destination));
    }
    if (const int e = renameWith(aside, incoming, RENAME_NOREPLACE)) {
        // The new tree is in place; the old one keeps its hidden name, which the next move clears away.
        return std::unexpected(FileError::fromErrno(e, incoming));
    }
    return true;
}

std::filesystem::path BundleSwap::stagingName(const std::filesystem::path& bundle)
{
    return bundle.parent_path() / ("." + bundle.filename().string() + "-" + Uuid::random().text());
}

bool BundleSwap::isStagingName(const std::filesystem::path& item, const std::filesystem::path& bundle)
{
    const auto name = item.filename().string();
    const auto prefix = "." + bundle.filename().string() + "-";
    return name.size() == prefix.size() + 36 && name.starts_with(prefix)
        && Uuid::parse(std::string_view(name).substr(prefix.size())).has_value();
}

void BundleSwap::removeLeftovers(const std::filesystem::path& bundle)
{
    std::error_code ec;
    std::vector<std::filesystem::path> stale;
    for (std::filesystem::directory_iterator it(bundle.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (isStagingName(it->path(), bundle))
            stale.push_back(it->path());
    for (const auto& path : stale)
        std::filesystem::remove_all(path, ec);
}

} // namespace vu
