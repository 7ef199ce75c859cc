/*
 * Wraps an engine download and turns its signals into calls on a weakly held delegate. One flag,
 * set by the first finish, failure or cancel, makes the progress and end handlers return early
 * from then on. Choosing the destination is asynchronous: the signal handler starts a coroutine,
 * and the delegate's answer either sets the path or cancels the download. The handlers get a bare
 * pointer to the object, so the destructor disconnects them.
 */
#include "platform/gtk/GtkWebDownload.h"

namespace vu {

// Shared ownership is required: askDestination() uses weak_from_this(), which is empty for an
// object no shared_ptr holds, and the delegate's answer would be dropped.
std::shared_ptr<GtkWebDownload> GtkWebDownload::make(WebKitDownload* download)
{
    return std::make_shared<GtkWebDownload>(download);
}

GtkWebDownload::GtkWebDownload(WebKitDownload* download) : download_(GObjectRef<WebKitDownload>::retain(download))
{
    g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), this);
    g_signal_connect(download, "received-data", G_CALLBACK(receivedData), this);
    g_signal_connect(download, "finished", G_CALLBACK(finishedSignal), this);
    g_signal_connect(download, "failed", G_CALLBACK(failedSignal), this);
}

GtkWebDownload::~GtkWebDownload()
{
    // Comes before the cancel below, whose signals would otherwise reach an object under
    // destruction.
    g_signal_handlers_disconnect_by_data(download_.get(), this);
    // Nobody follows it any more: it must not go on writing somewhere of the engine's choosing.
    if (!ended_)
        webkit_download_cancel(download_.get());
}

std::optional<Url> GtkWebDownload::url() const
{
    WebKitURIRequest* request = webkit_download_get_request(download_.get());
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? Url::parse(uri) : std::nullopt;
}

std::int64_t GtkWebDownload::received() const
{
    return static_cast<std::int64_t>(webkit_download_get_received_data_length(download_.get()));
}

std::optional<std::int64_t> GtkWebDownload::expected() const
{
    WebKitURIResponse* response = webkit_download_get_response(download_.get());
    const auto length = response ? webkit_uri_response_get_content_length(response) : 0;
    // A missing response and a length of 0 both mean unknown, so an empty file has no expected
    // size either.
    if (length < 1)
        return std::nullopt;
    return static_cast<std::int64_t>(length);
}

void GtkWebDownload::cancel()
{
    if (ended_)
        return;
    // Set before the engine call, so the signals that cancelling raises find the download ended
    // and stay silent.
    ended_ = true;
    webkit_download_cancel(download_.get());
}

gboolean GtkWebDownload::decideDestination(WebKitDownload*, char* suggested, gpointer data)
{
    auto* self = static_cast<GtkWebDownload*>(data);
    spawn(self->askDestination(suggested ? suggested : ""));
    return TRUE; // the destination is set when the delegate answers
}

Task<void> GtkWebDownload::askDestination(std::string suggested)
{
    // The object can be destroyed while the delegate decides. After the co_await, members are
    // therefore reached only through the re-locked pointer, not through this.
    auto weak = weak_from_this();
    auto delegate = delegate_.lock();
    std::optional<std::filesystem::path> destination;
    if (delegate && !ended_) {
        DownloadResponse response;
        response.url = url();
        if (WebKitURIResponse* r = webkit_download_get_response(download_.get())) {
            if (const char* mime = webkit_uri_response_get_mime_type(r))
                response.mimeType = mime;
        }
        response.expectedLength = expected();
        destination = co_await delegate->decideDestination(std::move(response), std::move(suggested));
    }
    auto self = weak.lock();
    // The download may have been cancelled or have failed during the wait; a destination is then
    // no longer wanted.
    if (!self || self->ended_)
        co_return;
    // Empty when the delegate is gone or gave no path.
    if (!destination) {
        self->cancel();
        co_return;
    }
    webkit_download_set_destination(self->download_.get(), destination->c_str());
}

void GtkWebDownload::receivedData(WebKitDownload*, guint64, gpointer data)
{
    auto* self = static_cast<GtkWebDownload*>(data);
    if (self->ended_)
        return;
    // The signal's own number is just the size of the latest chunk, so the totals are read from
    // the download.
    if (auto delegate = self->delegate_.lock())
        delegate->progressed(self->received(), self->expected());
}

void GtkWebDownload::finishedSignal(WebKitDownload*, gpointer data)
{
    auto* self = static_cast<GtkWebDownload*>(data);
    if (self->ended_)
        return;
    self->ended_ = true;
    if (auto delegate = self->delegate_.lock())
        delegate->finished();
}

void GtkWebDownload::failedSignal(WebKitDownload*, GError* error, gpointer data)
{
    auto* self = static_cast<GtkWebDownload*>(data);
    if (self->ended_)
        return;
    self->ended_ = true;
    // The kind starts as other and is narrowed below. g_error_matches is false for a null error,
    // which thus stays other with an empty message.
    DownloadError failure { DownloadErrorKind::other, error && error->message ? error->message : "" };
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK))
        failure.kind = DownloadErrorKind::network;
    else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION))
        failure.kind = DownloadErrorKind::destination;
    else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        failure.kind = DownloadErrorKind::cancelled;
    if (auto delegate = self->delegate_.lock())
        delegate->failed(std::move(failure));
}

} // namespace vu
