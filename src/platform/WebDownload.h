#pragma once
// A file download that a page's navigation turned into. Its delegate chooses where the file goes and hears
// of progress and of the end: finished or failed, exactly one of them, and nothing after cancel().

#include "base/Task.h"
#include "base/Url.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vu {

struct DownloadResponse {
    std::optional<Url> url; // never logged whole
    std::optional<std::string> mimeType;
    std::optional<std::int64_t> expectedLength; // none when the server gave no length
    friend bool operator==(const DownloadResponse&, const DownloadResponse&) = default;
};

enum class DownloadErrorKind { network, destination, cancelled, other };

struct DownloadError {
    DownloadErrorKind kind = DownloadErrorKind::other;
    std::string detail; // the engine's words; no address

    std::string describe() const; // e.g. "network(Connection terminated unexpectedly)"
    friend bool operator==(const DownloadError&, const DownloadError&) = default;
};

class WebDownloadDelegate {
public:
    virtual ~WebDownloadDelegate() = default;
    // Where to write the file; none cancels the download, as cancel() does.
    virtual Task<std::optional<std::filesystem::path>> decideDestination(DownloadResponse response,
                                                                         std::string suggestedFilename)
        = 0;
    // Bytes written so far and the total, none when unknown. Called on the main thread as data arrives.
    virtual void progressed(std::int64_t received, std::optional<std::int64_t> expected) = 0;
    virtual void finished() = 0;
    virtual void failed(DownloadError error) = 0;
};

class WebDownload {
public:
    virtual ~WebDownload() = default;
    // Held weakly. Set it when the download is handed over: the destination is asked only afterwards.
    virtual void setDelegate(std::weak_ptr<WebDownloadDelegate> delegate) = 0;
    virtual std::optional<Url> url() const = 0;
    virtual std::int64_t received() const = 0;
    virtual std::optional<std::int64_t> expected() const = 0;
    // Stops it; the delegate hears nothing more. The partly written file is left for the caller.
    virtual void cancel() = 0;
    // How many bytes the engine adds to the destination's file name for the file it writes meanwhile: a
    // destination name must leave that much room below the file system's limit.
    virtual std::size_t partialNameExtra() const { return 0; }
};

} // namespace vu
