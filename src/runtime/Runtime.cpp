/*
 * Installs the app's payload as a checked folder named after the SHA-256 of its MANIFEST, and
 * replaces such a folder when it no longer passes its check. copyRuntime and renewRuntime both
 * lock the target root before they look at it, and taking that lock also clears leftover staging
 * folders. A fresh copy is filled and checked under a staging name and gets its final name by a
 * single rename, so an interrupted copy never shows up under a key. Failures travel up as expected
 * values, and a staging folder that failed is removed on the way.
 */
#include "runtime/Runtime.h"

#include "base/Strings.h"
#include "base/Url.h"
#include "base/Uuid.h"
#include "runtime/Quarantine.h"
#include "runtime/RuntimeInternal.h"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vu {

namespace fs = std::filesystem;

namespace runtimecopy {

// Builds the relative paths that serve as keys of the digests and as names in errors: "" and "bin"
// give "bin", "bin" and "tool" give "bin/tool". There is never a leading slash, which would make
// `root / path` drop the root.
std::string join(const std::string& prefix, std::string_view name)
{
    return prefix.empty() ? std::string(name) : prefix + "/" + std::string(name);
}

// Lists a folder through a duplicate descriptor, because closedir closes the one it was given and
// the caller still needs its own. The duplicate shares its read position with the original, so
// without the rewind a second listing of the same folder could come back empty.
std::expected<std::vector<std::string>, int> namesIn(int dirFd)
{
    int copy = ::dup(dirFd);
    if (copy < 0)
        return std::unexpected(errno);
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        int err = errno;
        ::close(copy);
        return std::unexpected(err);
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared before each call and saved before closedir can change it.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            int err = errno;
            ::closedir(dir);
            if (err != 0)
                return std::unexpected(err);
            break;
        }
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    // readdir promises no order. Sorting makes runs over the same payload go through it alike, so
    // with several bad items the same one is reported first.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace runtimecopy

using namespace runtimecopy;

namespace {

// Marks folders that may be deleted by whoever holds the lock. Both new copies and damaged ones
// moved aside carry it; a committed folder's name is plain hex and cannot match.
constexpr std::string_view kStagingPrefix = ".staging-";

// Every rename that commits a copy or moves one aside goes through this pointer, so
// replaceRuntimeRename can substitute the call. It is atomic because the swap may happen while
// another thread copies.
std::atomic<RuntimeRenameFunction> currentRename { &::rename };

// Holds the root's ".lock" with an exclusive flock; closing the descriptor drops the lock.
class RuntimeLock {
public:
    static std::expected<RuntimeLock, FileError> take(const fs::path& file)
    {
        // The lock belongs to the open file, not to the file's existence, so ".lock" can stay
        // behind: the kernel drops the lock when the process ends, even after a crash. O_CLOEXEC
        // keeps a started program from inheriting the descriptor and holding the lock on.
        Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd)
            return std::unexpected(FileError::fromErrno(errno, file));
        // Waits without a limit while another holder works; a signal that interrupts the wait just
        // starts it again.
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                return std::unexpected(FileError::fromErrno(errno, file));
        }
        return RuntimeLock(std::move(fd));
    }
    void release() { fd_.reset(); }

private:
    explicit RuntimeLock(Fd fd) : fd_(std::move(fd)) { }
    Fd fd_;
};

// Gives the owner full access to a folder below `parent`, never through a symbolic link, and opens it.
Fd makeWritable(int parent, const char* name)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // fchmodat works on a folder that cannot be opened yet (mode 0000); without /proc glibc cannot do it
    // without following, so the descriptor's fchmod below covers that case.
    ::fchmodat(parent, name, 0700, AT_SYMLINK_NOFOLLOW);
    Fd fd(::openat(parent, name, flags));
    if (fd)
        ::fchmod(fd.get(), 0700);
    return fd;
}

// Goes down from an open folder, opening each child relative to its parent. A folder must be made
// writable before its own entries are listed, since one without read permission could not be
// opened. Files are skipped: removing a file needs write access to its folder, not to the file. A
// folder that cannot be opened or listed is passed over.
void makeTreeWritable(int dirFd)
{
    auto names = namesIn(dirFd);
    if (!names)
        return;
    for (const auto& name : *names) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (Fd child = makeWritable(dirFd, name.c_str()))
            makeTreeWritable(child.get());
    }
}

// Best effort: a copy keeps the payload's permissions, and entries of a read-only folder cannot be removed
// until the folder is writable again.
void removeStagingFolder(const fs::path& folder)
{
    std::error_code ec;
    // The plain removal is enough for most trees; the permission walk runs only after it failed. A
    // folder that does not exist counts as removed.
    fs::remove_all(folder, ec);
    if (!ec)
        return;
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::fchmod(fd.get(), 0700) != 0)
        return;
    // The top folder was made writable just above, as the walk changes only the folders below the
    // one it is given.
    makeTreeWritable(fd.get());
    fd.reset();
    fs::remove_all(folder, ec);
}

// Only ever called under the lock, so what it finds was left by an interrupted earlier run.
void removeStaging(const fs::path& root)
{
    Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return;
    auto names = namesIn(fd.get());
    if (!names)
        return;
    for (const auto& name : *names)
        if (startsWith(name, kStagingPrefix))
            removeStagingFolder(root / name);
}

std::expected<void, FileError> makeRoot(const fs::path& root)
{
    // No per-item backup exclusion exists on Linux; the copies are reproducible from the app's payload.
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec)
        return std::unexpected(FileError { ec, root });
    return {};
}

void copyAttributes(int from, int to)
{
    // Best effort, as the target may not take every namespace; the quarantine mark travels with the file
    // so the verified copy removes it from executables.
    std::array<char, 4096> names;
    // The list is a run of NUL-ended names: "user.a\0user.b\0" has length 14, and `at` goes 0, 7,
    // 14. A list that does not fit the buffer gives -1, and then no attribute is copied.
    ssize_t length = ::flistxattr(from, names.data(), names.size());
    if (length <= 0)
        return;
    std::vector<char> value;
    for (ssize_t at = 0; at < length;) {
        const char* name = names.data() + at;
        at += static_cast<ssize_t>(std::char_traits<char>::length(name)) + 1;
        // The first call asks for the size alone, the second fetches the value. An attribute that
        // vanishes or grows in between fails the second call and is skipped.
        ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0)
            continue;
        value.resize(static_cast<std::size_t>(size));
        size = ::fgetxattr(from, name, value.data(), value.size());
        if (size >= 0)
            ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0);
    }
}

// The recursive copy of a payload into a staging folder. Each regular file is cloned (FICLONE) while the
// file system offers it, else copied through a buffer that also feeds its SHA-256, so a plain copy is read
// once. Folders and files keep their permission bits; symbolic links are copied as links so the check sees
// them; any other kind of item cannot be part of a payload.
class TreeCopy {
public:
    TreeCopy(fs::path from, fs::path to) : from_(std::move(from)), to_(std::move(to)), buffer_(kReadSize) { }

    std::expected<void, RuntimeCopyFailure> run()
    {
        // The payload folder itself may be reached through a symbolic link, unlike everything
        // below it, which is opened with O_NOFOLLOW.
        Fd source(::open(from_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!source)
            return std::unexpected(FileError::fromErrno(errno, from_));
        struct stat st {};
        if (::fstat(source.get(), &st) != 0)
            return std::unexpected(FileError::fromErrno(errno, from_));
        // Fails when the staging folder already exists, so a copy never mixes with older content.
        if (::mkdir(to_.c_str(), 0700) != 0)
            return std::unexpected(FileError::fromErrno(errno, to_));
        Fd target(::open(to_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!target)
            return std::unexpected(FileError::fromErrno(errno, to_));
        // The top folder follows the same order as each subfolder: entries first, then attributes
        // and mode. With a read-only mode set earlier, no entry could be created in it.
        if (auto copied = copyFolder(source.get(), target.get(), ""); !copied)
            return copied;
        return finishFolder(source.get(), target.get(), st, "");
    }

    // SHA-256 of every file that was copied plainly (not cloned), by relative path.
    const std::unordered_map<std::string, Sha256Digest>& digests() const { return digests_; }

private:
    std::expected<void, RuntimeCopyFailure> copyFolder(int from, int to, const std::string& rel)
    {
        auto names = namesIn(from);
        if (!names)
            return std::unexpected(FileError::fromErrno(names.error(), from_ / rel));
        for (const auto& name : *names) {
            const auto path = join(rel, name);
            struct stat st {};
            // Looks at the item itself, not at a link's target, so a link to a folder is copied as
            // a link and the walk cannot leave the payload or run in a circle.
            if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return std::unexpected(FileError::fromErrno(errno, from_ / path));
            std::expected<void, RuntimeCopyFailure> copied;
            if (S_ISDIR(st.st_mode))
                copied = copySubfolder(from, to, name, st, path);
            else if (S_ISREG(st.st_mode))
                copied = copyFile(from, to, name, st, path);
            else if (S_ISLNK(st.st_mode))
                copied = copyLink(from, to, name, st, path);
            else
                copied = std::unexpected(RuntimeCopyError::unlisted(path));
            if (!copied)
                return copied;
        }
        return {};
    }

    std::expected<void, RuntimeCopyFailure> copySubfolder(int from, int to, const std::string& name,
                                                          const struct stat& st, const std::string& rel)
    {
        Fd source(::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!source)
            return std::unexpected(FileError::fromErrno(errno, from_ / rel));
        // Made owner-writable while it is filled; its own mode is set once its entries are in.
        if (::mkdirat(to, name.c_str(), 0700) != 0)
            return std::unexpected(FileError::fromErrno(errno, to_ / rel));
        Fd target(::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!target)
            return std::unexpected(FileError::fromErrno(errno, to_ / rel));
        if (auto copied = copyFolder(source.get(), target.get(), rel); !copied)
            return copied;
        return finishFolder(source.get(), target.get(), st, rel);
    }

    std::expected<void, RuntimeCopyFailure> finishFolder(int from, int to, const struct stat& st, const std::string& rel)
    {
        // Attributes go before the mode: setting a user attribute needs write permission, which
        // the final mode may take away.
        copyAttributes(from, to);
        if (::fchmod(to, st.st_mode & 07777) != 0)
            return std::unexpected(FileError::fromErrno(errno, to_ / rel));
        return {};
    }

    std::expected<void, RuntimeCopyFailure> copyFile(int from, int to, const std::string& name, const struct stat& st,
                                                     const std::string& rel)
    {
        Fd source(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!source)
            return std::unexpected(FileError::fromErrno(errno, from_ / rel));
        // O_EXCL refuses a name that already exists. The 0600 mode holds while the file is filled;
        // the payload's mode follows at the end, set by fchmod so that the umask does not cut it.
        Fd target(::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target)
            return std::unexpected(FileError::fromErrno(errno, to_ / rel));
        bool cloned = false;
        // These errors mean that cloning does not work between the two places, for example EXDEV
        // when they lie on different file systems. The first one switches cloning off for the rest
        // of this copy, and the current file, still empty, is copied plainly. Another error, such
        // as ENOSPC, ends the copy.
        if (cloneOffered_) {
            if (::ioctl(target.get(), FICLONE, source.get()) == 0)
                cloned = true;
            else if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV || errno == EINVAL || errno == ENOSYS)
                cloneOffered_ = false;
            else
                return std::unexpected(FileError::fromErrno(errno, from_ / rel));
        }
        if (!cloned) {
            auto digest = copyContent(source.get(), target.get(), rel);
            if (!digest)
                return std::unexpected(digest.error());
            digests_.emplace(rel, *digest);
        }
        copyAttributes(source.get(), target.get());
        if (::fchmod(target.get(), st.st_mode & 07777) != 0)
            return std::unexpected(FileError::fromErrno(errno, to_ / rel));
        // Closed by hand because some file systems report a failed write only at close; the
        // destructor could not pass that error on.
        if (int err = target.close())
            return std::unexpected(FileError::fromErrno(err, to_ / rel));
        return {};
    }

    // The digest covers the bytes handed to write, in order. An empty file goes straight to finish
    // and gives the digest of no bytes.
    std::expected<Sha256Digest, FileError> copyContent(int from, int to, const std::string& rel)
    {
        Sha256 hash;
        for (;;) {
            ssize_t n = ::read(from, buffer_.data(), buffer_.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return std::unexpected(FileError::fromErrno(errno, from_ / rel));
            }
            if (n == 0)
                return hash.finish();
            const auto count = static_cast<std::size_t>(n);
            hash.update(std::span<const std::uint8_t>(buffer_.data(), count));
            // write may take less than asked: with 1000 bytes read and 600 written, the next call
            // starts at byte 600 and asks for 400.
            for (std::size_t written = 0; written < count;) {
                ssize_t w = ::write(to, buffer_.data() + written, count - written);
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return std::unexpected(FileError::fromErrno(errno, to_ / rel));
                }
                written += static_cast<std::size_t>(w);
            }
        }
    }

    std::expected<void, RuntimeCopyFailure> copyLink(int from, int to, const std::string& name, const struct stat& st,
                                                     const std::string& rel)
    {
        // Some file systems report size 0 for a link, so PATH_MAX stands in then. readlinkat adds
        // no NUL and returns the true length, to which the string is cut.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        ssize_t n = ::readlinkat(from, name.c_str(), target.data(), target.size());
        if (n < 0)
            return std::unexpected(FileError::fromErrno(errno, from_ / rel));
        target.resize(static_cast<std::size_t>(n));
        if (::symlinkat(target.c_str(), to, name.c_str()) != 0)
            return std::unexpected(FileError::fromErrno(errno, to_ / rel));
        return {};
    }

    fs::path from_;
    fs::path to_;
    std::vector<std::uint8_t> buffer_;
    // Starts true for each TreeCopy, so every new copy tries cloning once again.
    bool cloneOffered_ = true;
    std::unordered_map<std::string, Sha256Digest> digests_;
};

// The copies' folder, made and locked, with what an earlier crash left staging there cleared away.
std::expected<RuntimeLock, RuntimeCopyFailure> lockRoot(const fs::path& into)
{
    if (auto made = makeRoot(into); !made)
        return std::unexpected(made.error());
    auto lock = RuntimeLock::take(into / ".lock");
    if (!lock)
        return std::unexpected(lock.error());
    // Must come after the lock is taken: before that, a staging folder may belong to another
    // process that is still filling it.
    removeStaging(into);
    return std::move(*lock);
}

// Copies and verifies the payload into `staging`, ready to be renamed into place.
std::expected<void, RuntimeCopyFailure> stage(const std::string& key, const fs::path& from, const fs::path& staging)
{
    TreeCopy copy(from, staging);
    if (auto copied = copy.run(); !copied)
        return copied;

    // Works on the staged copy, not on the payload, so what was checked is what gets renamed into
    // place. The digests gathered while copying are passed on to spare a second read of those
    // files.
    auto tree = checkTree(key, staging);
    if (!tree)
        return std::unexpected(tree.error());
    if (auto hashed = checkHashes(tree->entries, copy.digests()); !hashed)
        return std::unexpected(hashed.error());

    // Comes after the hash check, so an executable loses its mark only once its content matched.
    // The first one that keeps it fails the whole stage.
    for (const auto& path : tree->executables)
        if (!Quarantine::remove((staging / path).string()))
            return std::unexpected(RuntimeCopyError::quarantined(path));

    if (auto build = runtimeBuild(staging); !build)
        return std::unexpected(build.error());
    return {};
}

// Stages a fresh copy of the payload and commits it as `folder`. Under the lock, with nothing at `folder`.
std::expected<void, RuntimeCopyFailure> commitFresh(const std::string& key, const fs::path& from, const fs::path& into,
                                                    const fs::path& folder)
{
    // Staging lies in the same folder as the final name, so the rename stays within one file
    // system and happens as one step.
    const auto staging = into / (std::string(kStagingPrefix) + Uuid::random().text());
    auto staged = stage(key, from, staging);
    if (staged && currentRename.load()(staging.c_str(), folder.c_str()) != 0)
        staged = std::unexpected(FileError::fromErrno(errno, staging));
    if (!staged)
        removeStagingFolder(staging);
    return staged;
}

} // namespace

// Returns the function used until now, so the caller can put it back.
RuntimeRenameFunction replaceRuntimeRename(RuntimeRenameFunction rename) { return currentRename.exchange(rename); }

// Gives a reason as its name with its detail, for example missing("bin/tool"). Paths go in as they
// are, without escaping.
std::string RuntimeCopyError::describe() const
{
    struct Describe {
        std::string operator()(const NoManifest& c) const { return "noManifest(" + Url::file(c.file).string() + ")"; }
        std::string operator()(const BadManifest& c) const { return fmt::format("badManifest(line: {})", c.line); }
        std::string operator()(const IncompleteManifest& c) const { return fmt::format("incompleteManifest(\"{}\")", c.path); }
        std::string operator()(const Missing& c) const { return fmt::format("missing(\"{}\")", c.path); }
        std::string operator()(const Differs& c) const { return fmt::format("differs(\"{}\")", c.path); }
        std::string operator()(const Unlisted& c) const { return fmt::format("unlisted(\"{}\")", c.path); }
        std::string operator()(const Quarantined& c) const { return fmt::format("quarantined(\"{}\")", c.path); }
        std::string operator()(const NotExecutable& c) const { return fmt::format("notExecutable(\"{}\")", c.path); }
        std::string operator()(const NoBuild&) const { return "noBuild"; }
        std::string operator()(const Changed&) const { return "changed"; }
    };
    return visit(Describe {});
}

std::string RuntimeCopyFailure::describe() const
{
    return visit([](const auto& reason) { return reason.describe(); });
}

std::expected<RuntimeCopy, RuntimeCopyFailure> copyRuntime(const fs::path& from, const fs::path& into)
{
    const auto manifest = from / "MANIFEST";
    // Hashing the manifest alone is enough to name the copy; this happens before the lock, so a
    // missing manifest leaves the target root untouched.
    auto digest = Sha256::ofFile(manifest);
    if (!digest)
        return std::unexpected(RuntimeCopyError::noManifest(manifest));
    return copyRuntime(*digest, from, into);
}

std::expected<RuntimeCopy, RuntimeCopyFailure> copyRuntime(const Sha256Digest& digest, const fs::path& from,
                                                           const fs::path& into)
{
    auto lock = lockRoot(into);
    if (!lock)
        return std::unexpected(lock.error());
    const auto key = hex(digest);
    const auto folder = into / key;
    struct stat st {};
    // A folder already under the key is used as it stands, without copying or hashing;
    // renewRuntime is the call that checks one again.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (auto committed = commitFresh(key, from, into, folder); !committed)
            return std::unexpected(committed.error());
    }

    // Read while the lock is still held, as a renewal in another process could otherwise move the
    // folder away in the middle.
    auto build = runtimeBuild(folder);
    lock->release();
    if (!build)
        return std::unexpected(build.error());
    return RuntimeCopy { key, folder, *build };
}

// Gives nullopt when there is no copy to renew and also when the copy passes its check; a value
// means that a damaged copy was replaced, together with what the check found wrong.
std::expected<std::optional<RenewedRuntimeCopy>, RuntimeCopyFailure> renewRuntime(const fs::path& from,
                                                                                   const fs::path& into)
{
    const auto manifest = from / "MANIFEST";
    auto digest = Sha256::ofFile(manifest);
    if (!digest)
        return std::unexpected(RuntimeCopyError::noManifest(manifest));
    auto lock = lockRoot(into);
    if (!lock)
        return std::unexpected(lock.error());
    const auto key = hex(*digest);
    const auto folder = into / key;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return std::nullopt;
    auto checked = checkCommitted(key, folder);
    if (checked)
        return std::nullopt;

    // Out of the way under a staging name first, so that a crash while it is removed leaves only what the
    // next copy clears away, never a damaged folder under the key.
    const auto aside = into / (std::string(kStagingPrefix) + Uuid::random().text());
    if (currentRename.load()(folder.c_str(), aside.c_str()) != 0)
        return std::unexpected(FileError::fromErrno(errno, folder));
    removeStagingFolder(aside);
    // If this fails, no folder is left under the key, and the next copyRuntime makes one from
    // scratch.
    if (auto committed = commitFresh(key, from, into, folder); !committed)
        return std::unexpected(committed.error());
    auto build = runtimeBuild(folder);
    lock->release();
    if (!build)
        return std::unexpected(build.error());
    return RenewedRuntimeCopy { RuntimeCopy { key, folder, *build }, checked.error() };
}

} // namespace vu
