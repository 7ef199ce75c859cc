/*
 * Computes SHA-256 digests piece by piece through an OpenSSL context that each object owns alone.
 * The static helpers run the whole sequence of construction, update() and finish(), ofFile() with
 * a fixed buffer so that memory use doesn't grow with the file.
 */
#include "base/Sha256.h"

#include "base/Strings.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace vu {

struct Sha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>())
{
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

// Defined here, where Context is complete, because unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) { EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()); }

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()); }

Sha256Digest Sha256::finish()
{
    Sha256Digest digest {};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx, digest.data(), &length);
    return digest;
}

Sha256Digest Sha256::of(std::string_view bytes)
{
    Sha256 h;
    h.update(bytes);
    return h.finish();
}

std::expected<Sha256Digest, FileError> Sha256::ofFile(const std::filesystem::path& path)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; links in
    // parent folders are still followed.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::unexpected(FileError::fromErrno(errno, path));
    Sha256 h;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved before close(), which may overwrite errno.
            int err = errno;
            ::close(fd);
            return std::unexpected(FileError::fromErrno(err, path));
        }
        if (n == 0)
            break;
        h.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return h.finish();
}

std::string hex(const Sha256Digest& digest) { return hexString(digest); }

} // namespace vu
