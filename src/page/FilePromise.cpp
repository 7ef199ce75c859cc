#include "page/FilePromise.h"

#include "base/Log.h"
#include "base/Strings.h"
#include "base/Uuid.h"
#include "base/Worker.h"
#include "page/PageMessage.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vu {

namespace {

// A descriptor closed when it goes, whichever way the write ends.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) { }
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) { }
    OwnedFd& operator=(OwnedFd&&) = delete;
    ~OwnedFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A dragged file may be large: its body streams to a hidden file beside the placeholder, never into memory,
// and no further than this.
constexpr std::uint64_t kMostFileBytes = std::uint64_t(16) << 30;

// The downloaded body, flushed and with the placeholder's mode, takes the placeholder's place: the receiver
// may open the file at once.
std::expected<void, FileError> putInPlace(int placeholderFd, const std::filesystem::path& body,
                                          const std::filesystem::path& path)
{
    const OwnedFd placeholder(placeholderFd);
    OwnedFd owned(::open(body.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat made {};
    if (owned.get() < 0 || ::fstat(placeholder.get(), &made) != 0 || ::fchmod(owned.get(), made.st_mode & 07777) != 0)
        return std::unexpected(FileError::fromErrno(errno, path));
    if (::fsync(owned.get()) != 0)
        return std::unexpected(FileError::fromErrno(errno, path));
    if (::rename(body.c_str(), path.c_str()) != 0)
        return std::unexpected(FileError::fromErrno(errno, path));
    return {};
}

FilePromise::Result failed(FilePromise::Error error, const std::filesystem::path& placeholder)
{
    log::error(LogCategory::window, "drag: a file's download failed: {}", error.describe());
    std::error_code ignored;
    std::filesystem::remove(placeholder, ignored);
    return std::unexpected(std::move(error));
}

Task<FilePromise::Result> writePromise(DraggedFile file, FilePromise::AddressSource address, HttpSession& session,
                                       std::filesystem::path folder)
{
    // The page names the file: it may only ever be one name inside the receiver's folder.
    if (!PageMessage::isFileName(file.name))
        co_return std::unexpected(FilePromise::Error::fileWriteUnknown());

    auto asking = address();
    const std::optional<Url> url = co_await std::move(asking);
    if (!url) {
        log::error(LogCategory::window, "drag: no address for a file the page dragged");
        co_return std::unexpected(FilePromise::Error::fileReadUnknown());
    }

    // The file exists from now on, so the receiver sees it while it downloads. Never one already there, and
    // never through a link put in its place.
    const auto destination = folder / file.name;
    OwnedFd placeholder(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (placeholder.get() < 0)
        co_return std::unexpected(FilePromise::Error::fileWriteUnknown());

    // Removed unless it took the placeholder's place.
    struct Body {
        std::filesystem::path path;
        ~Body()
        {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } body { folder / ("." + Uuid::random().text() + ".part") };

    HttpRequest request;
    request.url = *url;
    request.wantsBody = true;
    request.mostBodyBytes = kMostFileBytes;
    request.bodyFile = body.path;
    auto fetching = session.get(std::move(request));
    auto answer = co_await std::move(fetching);
    if (!answer)
        co_return failed(FilePromise::Error::http(std::move(answer.error())), destination);
    std::error_code ec;
    if (answer->status != 200 || !std::filesystem::is_regular_file(body.path, ec))
        co_return failed(FilePromise::Error::fileReadUnknown(), destination);

    auto job = [fd = placeholder.release(), from = body.path, destination] {
        return putInPlace(fd, from, destination);
    };
    auto written = co_await onWorker(std::move(job));
    if (!written)
        co_return failed(FilePromise::Error::file(std::move(written.error())), destination);
    co_return destination;
}

struct KnownType {
    std::string_view extension;
    std::string_view type;
};

// The types a dragged file is likely to have; anything else is plain data to the receiver.
constexpr std::array knownTypes {
    KnownType { "7z", "application/x-7z-compressed" },
    KnownType { "csv", "text/csv" },
    KnownType { "gif", "image/gif" },
    KnownType { "gz", "application/gzip" },
    KnownType { "htm", "text/html" },
    KnownType { "html", "text/html" },
    KnownType { "jpeg", "image/jpeg" },
    KnownType { "jpg", "image/jpeg" },
    KnownType { "js", "text/javascript" },
    KnownType { "json", "application/json" },
    KnownType { "md", "text/markdown" },
    KnownType { "mp3", "audio/mpeg" },
    KnownType { "mp4", "video/mp4" },
    KnownType { "pdf", "application/pdf" },
    KnownType { "png", "image/png" },
    KnownType { "svg", "image/svg+xml" },
    KnownType { "tar", "application/x-tar" },
    KnownType { "txt", "text/plain" },
    KnownType { "wav", "audio/wav" },
    KnownType { "webp", "image/webp" },
    KnownType { "xml", "application/xml" },
    KnownType { "zip", "application/zip" },
};

} // namespace

std::string FilePromise::Error::describe() const
{
    struct Describe {
        std::string operator()(const ReadUnknown&) const { return "fileReadUnknown"; }
        std::string operator()(const WriteUnknown&) const { return "fileWriteUnknown"; }
        std::string operator()(const HttpError& e) const { return fmt::format("http({})", e.describe()); }
        std::string operator()(const FileError& e) const { return e.describe(); }
    };
    return visit(Describe {});
}

std::vector<std::string> FilePromise::Provider::writableTypes() const
{
    std::vector<std::string> types { fileType };
    for (const auto& entry : data)
        types.push_back(entry.mimeType);
    return types;
}

bool FilePromise::Provider::isPromised(std::string_view type) const { return bytes(type) == nullptr; }

const std::vector<std::uint8_t>* FilePromise::Provider::bytes(std::string_view type) const
{
    const auto found
        = std::find_if(data.begin(), data.end(), [&](const DragData& entry) { return entry.mimeType == type; });
    return found == data.end() ? nullptr : &found->bytes;
}

FilePromise::FilePromise(DraggedFile file, AddressSource address)
    : file_(std::move(file)), address_(std::move(address))
{
}

FilePromise::Provider FilePromise::provider(std::vector<DragData> carrying) const
{
    return Provider { fileType(file_.name), std::move(carrying) };
}

std::string FilePromise::fileType(std::string_view name)
{
    const auto dot = name.rfind('.');
    // A leading dot makes a hidden name, not an extension.
    if (dot != std::string_view::npos && dot != 0) {
        const auto extension = lowercased(name.substr(dot + 1));
        for (const auto& known : knownTypes) {
            if (known.extension == extension)
                return std::string(known.type);
        }
    }
    return "application/octet-stream";
}

Task<FilePromise::Result> FilePromise::write(HttpSession& session, std::filesystem::path folder) const
{
    return writePromise(file_, address_, session, std::move(folder));
}

} // namespace vu
