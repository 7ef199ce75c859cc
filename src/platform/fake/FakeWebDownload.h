#pragma once
// A download that a test drives: it asks the delegate for a destination and reports progress and the end
// when told, and records whether it was cancelled.

#include "platform/WebDownload.h"

namespace vu {

class FakeWebDownload final : public WebDownload {
public:
    explicit FakeWebDownload(std::optional<Url> url = std::nullopt) : url_(std::move(url)) { }

    void setDelegate(std::weak_ptr<WebDownloadDelegate> delegate) override { delegate_ = std::move(delegate); }
    std::optional<Url> url() const override { return url_; }
    std::int64_t received() const override { return received_; }
    std::optional<std::int64_t> expected() const override { return expected_; }
    void cancel() override { cancelled_ = true; }

    // What the test does in the engine's place. Each does nothing once cancelled or without a delegate;
    // askDestination then answers none.
    Task<std::optional<std::filesystem::path>> askDestination(DownloadResponse response, std::string suggested);
    void progress(std::int64_t received, std::optional<std::int64_t> expected);
    void finish();
    void fail(DownloadError error);

    bool isCancelled() const { return cancelled_; }
    std::shared_ptr<WebDownloadDelegate> delegate() const { return delegate_.lock(); }

private:
    std::optional<Url> url_;
    std::weak_ptr<WebDownloadDelegate> delegate_;
    std::int64_t received_ = 0;
    std::optional<std::int64_t> expected_;
    bool cancelled_ = false;
};

} // namespace vu
