#include "page/Download.h"

#include "base/Log.h"
#include "page/Downloads.h"

#include <fmt/format.h>

#include <system_error>

namespace vu {

namespace {

// The platform's total counts only when it is at least one byte.
std::optional<std::int64_t> total(std::optional<std::int64_t> expected)
{
    if (expected && *expected >= 1)
        return expected;
    return std::nullopt;
}

// The engine's words may quote what it was fetching; the download's address never reaches the log.
DownloadError withoutAddress(DownloadError error, const std::optional<Url>& address)
{
    if (!address || address->string().empty())
        return error;
    const auto& text = address->string();
    for (auto at = error.detail.find(text); at != std::string::npos; at = error.detail.find(text, at))
        error.detail.replace(at, text.size(), "(address)");
    return error;
}

void removeQuietly(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

} // namespace

std::string Download::State::describe() const
{
    struct Describer {
        std::string operator()(const Starting&) const { return "starting"; }
        std::string operator()(const Running& r) const
        {
            return fmt::format("running(received: {}, expected: {})", r.received,
                               r.expected ? std::to_string(*r.expected) : std::string("none"));
        }
        std::string operator()(const Finished& f) const { return fmt::format("finished(size: {})", f.size); }
        std::string operator()(const Failed&) const { return "failed"; }
        std::string operator()(const Stopped&) const { return "stopped"; }
    };
    return visit(Describer {});
}

std::shared_ptr<Download> Download::make(std::shared_ptr<WebDownload> download, std::weak_ptr<Downloads> list)
{
    auto item = std::make_shared<Download>(std::move(download), std::move(list));
    if (item->download_)
        item->download_->setDelegate(item);
    return item;
}

Download::Download(std::shared_ptr<WebDownload> download, std::weak_ptr<Downloads> list)
    : download_(std::move(download)), list_(std::move(list))
{
}

void Download::stop()
{
    if (!isRunning())
        return;
    const auto written = file_;
    ended(State::stopped());
    if (download_)
        download_->cancel();
    // The platform leaves what it wrote so far; a stopped download leaves nothing behind.
    if (written)
        removeQuietly(*written);
}

Task<std::optional<std::filesystem::path>> Download::decideDestination(DownloadResponse,
                                                                       std::string suggestedFilename)
{
    return decide(weak_from_this(), std::move(suggestedFilename));
}

Task<std::optional<std::filesystem::path>> Download::decide(std::weak_ptr<Download> self, std::string suggested)
{
    auto item = self.lock();
    co_return item ? item->choose(suggested) : std::nullopt;
}

std::optional<std::filesystem::path> Download::choose(const std::string& suggested)
{
    // An ended download keeps its state: a finished file must not be removed as a failed one's would.
    if (!isRunning())
        return std::nullopt;
    auto list = list_.lock();
    auto destination = list ? list->destination(suggested, download_ ? download_->partialNameExtra() : 0)
                            : std::nullopt;
    if (!destination) {
        ended(State::failed());
        return std::nullopt;
    }
    setFile(destination);
    setState(State::running(0, std::nullopt));
    // The platform's counts as they stand now; later ones arrive through progressed().
    if (download_)
        progressed(download_->received(), download_->expected());
    return destination;
}

void Download::progressed(std::int64_t received, std::optional<std::int64_t> expected)
{
    // Counts before the destination was chosen, or after the end, are not shown.
    if (!state_.is<State::Running>())
        return;
    setState(State::running(received, total(expected)));
}

void Download::finished()
{
    if (!isRunning())
        return;
    ended(State::finished(download_ ? download_->received() : 0));
    if (!file_)
        return;
    if (auto list = list_.lock())
        list->announceFinished(*file_);
}

void Download::failed(DownloadError error)
{
    if (!isRunning())
        return;
    const auto told = withoutAddress(std::move(error), download_ ? download_->url() : std::nullopt);
    log::error(LogCategory::window, "a download failed: {}", told.describe());
    ended(State::failed());
}

void Download::setFile(std::optional<std::filesystem::path> file)
{
    if (file == file_)
        return;
    file_ = std::move(file);
    changed.notify();
}

void Download::setState(State state)
{
    if (state == state_)
        return;
    state_ = std::move(state);
    changed.notify();
}

void Download::ended(State state)
{
    setState(std::move(state));
    // A failed download leaves no partial file.
    if (state_.is<State::Failed>() && file_)
        removeQuietly(*file_);
}

} // namespace vu
