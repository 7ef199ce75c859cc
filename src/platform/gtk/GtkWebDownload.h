#pragma once
// A WebKitGTK download behind the WebDownload interface. The engine reports "finished" after "failed" and
// after a cancel; here the delegate hears exactly one end, and nothing once the download was cancelled.

#include "platform/WebDownload.h"
#include "platform/gtk/GObjectRef.h"

#include <webkit/webkit.h>

namespace vu {

class GtkWebDownload final : public WebDownload, public std::enable_shared_from_this<GtkWebDownload> {
public:
    static std::shared_ptr<GtkWebDownload> make(WebKitDownload* download);
    explicit GtkWebDownload(WebKitDownload* download); // use make()
    ~GtkWebDownload() override;

    void setDelegate(std::weak_ptr<WebDownloadDelegate> delegate) override { delegate_ = std::move(delegate); }
    std::optional<Url> url() const override;
    std::int64_t received() const override;
    std::optional<std::int64_t> expected() const override;
    void cancel() override;
    // WebKitGTK writes into "<destination>.wkdownload" and renames it at the end.
    std::size_t partialNameExtra() const override { return 11; }

private:
    static gboolean decideDestination(WebKitDownload*, char* suggested, gpointer self);
    static void receivedData(WebKitDownload*, guint64, gpointer self);
    static void finishedSignal(WebKitDownload*, gpointer self);
    static void failedSignal(WebKitDownload*, GError*, gpointer self);
    Task<void> askDestination(std::string suggested);

    GObjectRef<WebKitDownload> download_;
    std::weak_ptr<WebDownloadDelegate> delegate_;
    bool ended_ = false; // finished, failed or cancelled: the delegate hears no more
};

} // namespace vu
