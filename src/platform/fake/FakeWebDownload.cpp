/*
 * Passes a download's question, progress and end on to its delegate. The delegate is held weakly
 * and locked anew for each call, so it may go away between calls.
 */
#include "platform/fake/FakeWebDownload.h"

namespace vu {

Task<std::optional<std::filesystem::path>> FakeWebDownload::askDestination(DownloadResponse response,
                                                                          std::string suggested)
{
    // This strong reference lives in the coroutine, keeping the delegate alive until its answer
    // arrives.
    auto delegate = delegate_.lock();
    if (cancelled_ || !delegate)
        co_return std::nullopt;
    co_return co_await delegate->decideDestination(std::move(response), std::move(suggested));
}

void FakeWebDownload::progress(std::int64_t received, std::optional<std::int64_t> expected)
{
    // The counts are stored even after a cancel; only the report to the delegate is held back.
    received_ = received;
    expected_ = expected;
    if (auto delegate = delegate_.lock(); delegate && !cancelled_)
        delegate->progressed(received, expected);
}

void FakeWebDownload::finish()
{
    if (auto delegate = delegate_.lock(); delegate && !cancelled_)
        delegate->finished();
}

void FakeWebDownload::fail(DownloadError error)
{
    if (auto delegate = delegate_.lock(); delegate && !cancelled_)
        delegate->failed(std::move(error));
}

} // namespace vu
