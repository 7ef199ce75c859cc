#pragma once
// What the runtime's copying and its verifying share: a descriptor, a folder's names and the check of a tree.

#include "base/FileError.h"
#include "base/Sha256.h"
#include "runtime/Runtime.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vu::runtimecopy {

inline constexpr std::size_t kReadSize = 65536;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) { }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) { }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }
    // Closes now and answers the close's errno (0 when it went well).
    int close()
    {
        int err = ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
        return err == EINTR ? 0 : err;
    }

private:
    int fd_ = -1;
};

std::string join(const std::string& prefix, std::string_view name);

// The names in a folder other than "." and "..", sorted so walks and errors do not depend on the file system.
std::expected<std::vector<std::string>, int> namesIn(int dirFd);

std::expected<RuntimeBuild, RuntimeCopyError> runtimeBuild(const std::filesystem::path& folder);

// A tree whose manifest is the one its key names, with every entry in place and node among its executables.
struct CheckedTree {
    ManifestEntries entries;
    std::vector<std::string> executables;
};

std::expected<CheckedTree, RuntimeCopyFailure> checkTree(const std::string& key, const std::filesystem::path& folder);

// After a plain copy: every listed file's SHA-256, as hashed while it was copied.
std::expected<void, RuntimeCopyError> checkHashes(const ManifestEntries& entries,
                                                  const std::unordered_map<std::string, Sha256Digest>& digests);

// Whether a committed copy is still what its manifest says, file by file and byte by byte: only read after
// a start from it failed, so the full read is no cost to a start that works.
std::expected<void, RuntimeCopyFailure> checkCommitted(const std::string& key, const std::filesystem::path& folder);

} // namespace vu::runtimecopy
