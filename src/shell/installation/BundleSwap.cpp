#include "shell/installation/BundleSwap.h"

#include "base/AppIdentity.h"
#include "base/Log.h"
#include "base/Uuid.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vu {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t uuidLength = 36;
constexpr std::string_view asideSuffix = "-old";

int renameWith(const fs::path& from, const fs::path& to, unsigned flags)
{
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

bool isThere(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// A file descriptor closed with its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) { }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) { }
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

Fd openTree(const fs::path& tree)
{
    return Fd(::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The uuid of a hidden name ".<bundle>-<uuid><suffix>", if `item` is one.
std::optional<std::string> hiddenUuid(const std::string& name, const fs::path& bundle, std::string_view suffix)
{
    const auto prefix = "." + bundle.filename().string() + "-";
    if (name.size() != prefix.size() + uuidLength + suffix.size() || !name.starts_with(prefix)
        || !name.ends_with(suffix))
        return std::nullopt;
    auto uuid = name.substr(prefix.size(), uuidLength);
    if (!Uuid::parse(uuid))
        return std::nullopt;
    return uuid;
}

// A hidden name is held by binding an abstract socket address made from its uuid: the kernel frees it when
// the holder ends, however it ends, and it leaves nothing on disk. Addresses are system-wide, so another
// user's session sees the hold too.
enum class NameHold { taken, busy, unknown };

NameHold holdName(const std::string& uuid, Fd& holder)
{
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return NameHold::unknown;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto name = std::string(kAppIdentifier) + "/tree/" + uuid;
    std::copy(name.begin(), name.end(), address.sun_path + 1); // sun_path[0] == 0: abstract
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return errno == EADDRINUSE ? NameHold::busy : NameHold::unknown;
    holder = std::move(fd);
    return NameHold::taken;
}

// What this process holds: the names it gave out and its running tree.
struct Holds {
    std::mutex mutex;
    std::map<std::string, Fd> names; // by uuid
    Fd running;
};

Holds& holds()
{
    static Holds instance;
    return instance;
}

bool sameTree(int fd, const fs::path& tree)
{
    struct stat a {};
    struct stat b {};
    return fd >= 0 && ::fstat(fd, &a) == 0 && ::stat(tree.c_str(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

void releaseName(const fs::path& item, const fs::path& bundle)
{
    const auto name = item.filename().string();
    if (auto uuid = hiddenUuid(name, bundle, "")) {
        std::lock_guard lock(holds().mutex);
        holds().names.erase(*uuid);
    }
}

// Whether a running copy other than this process uses the tree. This process lets go of its own hold first:
// it installs only as it quits or restarts.
bool usedElsewhere(const fs::path& tree)
{
    {
        std::lock_guard lock(holds().mutex);
        if (sameTree(holds().running.get(), tree))
            holds().running = Fd();
    }
    auto fd = openTree(tree);
    return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
}

// Removes a hidden tree unless something holds it, keeping both locks while it goes.
void removeIfFree(const fs::path& tree, const std::optional<std::string>& uuid)
{
    Fd name;
    if (uuid && holdName(*uuid, name) != NameHold::taken)
        return;
    // A file or a link under the name holds nothing; a folder that cannot be opened may be held.
    auto fd = openTree(tree);
    if (!fd && errno != ENOTDIR && errno != ELOOP)
        return;
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    std::error_code ec;
    fs::remove_all(tree, ec);
}

} // namespace

std::expected<fs::path, FileError> BundleSwap::moveAside(const fs::path& bundle)
{
    const auto aside = bundle.parent_path() / ("." + bundle.filename().string() + "-" + Uuid::random().text()
                                               + std::string(asideSuffix));
    if (const int err = renameWith(bundle, aside, RENAME_NOREPLACE))
        return std::unexpected(FileError::fromErrno(err, bundle));
    return aside;
}

std::expected<bool, FileError> BundleSwap::exchange(const fs::path& incoming, const fs::path& destination,
                                                    OldInUse inUse)
{
    if (!isThere(destination)) {
        if (const int err = renameWith(incoming, destination, RENAME_NOREPLACE))
            return std::unexpected(FileError::fromErrno(err, destination));
        releaseName(incoming, destination);
        return false;
    }
    int err = renameWith(incoming, destination, RENAME_EXCHANGE);
    if (err != 0 && err != EINVAL && err != ENOSYS && err != ENOTSUP)
        return std::unexpected(FileError::fromErrno(err, destination));
    if (err != 0) {
        // No exchange here: old aside, new in, old to the incoming name; every failure puts the old one back.
        // Under its own kind of name the old tree is never taken for a leftover copy: a crash after the first
        // rename leaves it for the next sweep to put back.
        auto aside = moveAside(destination);
        if (!aside)
            return std::unexpected(aside.error());
        if (const int e = renameWith(incoming, destination, RENAME_NOREPLACE)) {
            renameWith(*aside, destination, RENAME_NOREPLACE);
            return std::unexpected(FileError::fromErrno(e, destination));
        }
        if (const int e = renameWith(*aside, incoming, RENAME_NOREPLACE)) {
            // The new tree is in place; the old one keeps its hidden name, which a later sweep clears away.
            return std::unexpected(FileError::fromErrno(e, incoming));
        }
    }
    releaseName(incoming, destination);
    if (inUse == OldInUse::keptAside && usedElsewhere(incoming)) {
        // Another session still runs the old tree: out of the caller's reach until it ends. That session's
        // hold on the tree keeps it from the sweeps, so its new name needs none.
        const auto kept = destination.parent_path()
            / ("." + destination.filename().string() + "-" + Uuid::random().text());
        if (renameWith(incoming, kept, RENAME_NOREPLACE) == 0)
            log::info(LogCategory::app, "update: the old copy stays as {} while another session runs it",
                      kept.filename().string());
    }
    return true;
}

fs::path BundleSwap::stagingName(const fs::path& bundle)
{
    while (true) {
        const auto uuid = Uuid::random().text();
        Fd holder;
        // A name some process holds already is not given out again; one that cannot be held is given unheld.
        if (holdName(uuid, holder) == NameHold::busy)
            continue;
        if (holder) {
            std::lock_guard lock(holds().mutex);
            holds().names.insert_or_assign(uuid, std::move(holder));
        }
        return bundle.parent_path() / ("." + bundle.filename().string() + "-" + uuid);
    }
}

bool BundleSwap::isStagingName(const fs::path& item, const fs::path& bundle)
{
    return hiddenUuid(item.filename().string(), bundle, "").has_value();
}

bool BundleSwap::isAsideName(const fs::path& item, const fs::path& bundle)
{
    return hiddenUuid(item.filename().string(), bundle, asideSuffix).has_value();
}

void BundleSwap::holdRunning(const fs::path& bundle)
{
    auto fd = openTree(bundle);
    if (!fd || ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
        return;
    std::lock_guard lock(holds().mutex);
    holds().running = std::move(fd);
}

void BundleSwap::removeLeftovers(const fs::path& bundle)
{
    std::error_code ec;
    std::vector<fs::path> staging;
    std::vector<fs::path> aside;
    for (fs::directory_iterator it(bundle.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (isStagingName(it->path(), bundle))
            staging.push_back(it->path());
        else if (isAsideName(it->path(), bundle))
            aside.push_back(it->path());
    }
    // An install that ended between moving the old tree aside and putting the new one in its place left
    // nothing at the bundle's path: the old tree goes back.
    for (const auto& tree : aside) {
        if (isThere(bundle))
            break;
        if (renameWith(tree, bundle, RENAME_NOREPLACE) == 0)
            log::info(LogCategory::app, "update: {} was put back after an install that did not finish",
                      bundle.string());
    }
    for (const auto& tree : staging)
        removeIfFree(tree, hiddenUuid(tree.filename().string(), bundle, ""));
    for (const auto& tree : aside)
        if (isThere(tree))
            removeIfFree(tree, std::nullopt);
}

} // namespace vu
