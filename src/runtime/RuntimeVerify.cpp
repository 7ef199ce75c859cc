// The check of a staged or committed copy against its manifest: the tree walk, the hashes and "build.json".
#include "runtime/RuntimeInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vu::runtimecopy {

namespace fs = std::filesystem;

namespace {

// Answers the whole content, or the errno of the failed open or read. O_NOFOLLOW refuses a link
// only as the last component of the path; folders above it may still be links.
std::expected<std::string, int> readWhole(const fs::path& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::unexpected(errno);
    std::string data;
    std::array<char, kReadSize> buffer;
    for (;;) {
        // A read may return less than the buffer holds, so only 0 ends the loop; a call
        // interrupted by a signal is repeated.
        ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        if (n == 0)
            return data;
        data.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// Walks the staged tree without following links and answers its executable files in walk order.
class TreeCheck {
public:
    // Keeps references to both arguments, so they must outlive the check. Every listed path starts
    // out as remaining and is struck off when the walk finds it.
    TreeCheck(const fs::path& staging, const ManifestEntries& entries) : staging_(staging), entries_(entries)
    {
        for (const auto& [path, entry] : entries)
            remaining_.insert(path);
    }

    // Good for one call: the walk uses up remaining_ and the result is moved out. Missing files
    // are reported only after the whole walk, so an unlisted item or a wrong size is named first.
    std::expected<std::vector<std::string>, RuntimeCopyFailure> run()
    {
        Fd root(::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!root)
            return std::unexpected(RuntimeCopyError::missing("."));
        auto names = namesIn(root.get());
        if (!names)
            return std::unexpected(RuntimeCopyError::missing("."));
        if (auto walked = walk(root.get(), "", *names); !walked)
            return std::unexpected(walked.error());
        if (!remaining_.empty())
            return std::unexpected(RuntimeCopyError::missing(*remaining_.begin()));
        return std::move(executables_);
    }

private:
    // Goes depth first and stops at the first failure. Names are resolved against the open
    // folder's descriptor rather than the full path, and each level keeps its descriptor open
    // until its subtree is done.
    std::expected<void, RuntimeCopyFailure> walk(int dirFd, const std::string& rel, const std::vector<std::string>& names)
    {
        for (const auto& name : names) {
            const auto path = join(rel, name);
            struct stat st {};
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return std::unexpected(FileError::fromErrno(errno, staging_ / path));
            // Folders are not compared with the manifest, so an empty extra folder passes. An
            // empty folder standing where "build.json" should be is reported as missing, because
            // nothing strikes that path off.
            if (S_ISDIR(st.st_mode)) {
                Fd child(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!child)
                    return std::unexpected(FileError::fromErrno(errno, staging_ / path));
                auto inner = namesIn(child.get());
                if (!inner)
                    return std::unexpected(FileError::fromErrno(inner.error(), staging_ / path));
                if (auto walked = walk(child.get(), path, *inner); !walked)
                    return walked;
                continue;
            }
            // Only the manifest at the top is skipped, as path is relative to the root:
            // "node/MANIFEST" must be listed like other files.
            if (path == "MANIFEST")
                continue;
            auto entry = entries_.find(path);
            // The link itself was examined above, not its target, so a symbolic link fails here
            // even when its path is listed.
            if (!S_ISREG(st.st_mode) || entry == entries_.end())
                return std::unexpected(RuntimeCopyError::unlisted(path));
            // Compares sizes only; a changed file of equal length passes the walk and is left to
            // the hash checks.
            if (st.st_size != entry->second.size)
                return std::unexpected(RuntimeCopyError::differs(path));
            if (::faccessat(dirFd, name.c_str(), X_OK, 0) == 0)
                executables_.push_back(path);
            remaining_.erase(path);
        }
        return {};
    }

    const fs::path& staging_;
    const ManifestEntries& entries_;
    std::set<std::string> remaining_; // ordered: the smallest missing path is named
    std::vector<std::string> executables_;
};

} // namespace

std::expected<void, RuntimeCopyError> checkHashes(const ManifestEntries& entries,
                                                  const std::unordered_map<std::string, Sha256Digest>& digests)
{
    // Entries run in path order, so of several mismatches the smallest path is named.
    for (const auto& [path, entry] : entries) {
        auto digest = digests.find(path);
        // A file the check found but the copy cloned was verified by the clone itself.
        if (digest != digests.end() && hex(digest->second) != entry.sha256)
            return std::unexpected(RuntimeCopyError::differs(path));
    }
    return {};
}

std::expected<RuntimeBuild, RuntimeCopyError> runtimeBuild(const fs::path& folder)
{
    auto text = readWhole(folder / "build.json");
    if (!text)
        return std::unexpected(RuntimeCopyError::noBuild());
    auto build = RuntimeBuild::decode(*text);
    if (!build)
        return std::unexpected(RuntimeCopyError::noBuild());
    return *build;
}

// The manifest's hash is compared with the key before its lines are parsed, so the entries used
// for the walk come from the very manifest the key names. File contents other than the manifest's
// are not hashed here.
std::expected<CheckedTree, RuntimeCopyFailure> checkTree(const std::string& key, const fs::path& folder)
{
    auto manifest = readWhole(folder / "MANIFEST");
    if (!manifest || hex(Sha256::of(*manifest)) != key)
        return std::unexpected(RuntimeCopyError::changed());
    auto entries = manifestEntries(*manifest);
    if (!entries)
        return std::unexpected(entries.error());
    auto executables = TreeCheck(folder, *entries).run();
    if (!executables)
        return std::unexpected(executables.error());
    // The manifest must list this path and the walk has found it, so failing here means the file
    // is present but lacks execute permission for the user.
    if (std::find(executables->begin(), executables->end(), nodePath) == executables->end())
        return std::unexpected(RuntimeCopyError::notExecutable(std::string(nodePath)));
    return CheckedTree { std::move(*entries), std::move(*executables) };
}

// Runs the cheaper tree check first, so a missing file or wrong size is found before any listed
// file is hashed.
std::expected<void, RuntimeCopyFailure> checkCommitted(const std::string& key, const fs::path& folder)
{
    auto tree = checkTree(key, folder);
    if (!tree)
        return std::unexpected(tree.error());
    for (const auto& [path, entry] : tree->entries) {
        auto digest = Sha256::ofFile(folder / path);
        // A file that cannot be read counts as differing. Unlike in checkHashes, every entry needs
        // a digest here.
        if (!digest || hex(*digest) != entry.sha256)
            return std::unexpected(RuntimeCopyError::differs(path));
    }
    // A copy can match every hash and still fail here, when the listed "build.json" itself does
    // not decode.
    if (auto build = runtimeBuild(folder); !build)
        return std::unexpected(build.error());
    return {};
}

} // namespace vu::runtimecopy
