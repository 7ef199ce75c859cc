#pragma once
// The drag of files out of one window's page. The page offers files through the bridge just before the
// engine would start its own drag; the next drag start of the page, if it comes soon enough, is carried by
// the app instead: one promised file per offered file, each fetched only when the receiver asks for it, its
// download address asked of the page then. While that drag is over its own page, the page hears where it is
// and where it drops, and the engine's own drop does not run. Drags that are not the app's own pass by.
//
// Addresses the page answers are taken only when they are http(s) on the page's own origin. Every ask ends
// exactly once: with the page's answer, with none after 60 seconds, or with none when the page starts over
// or goes away. Main thread only.

#include "base/Clock.h"
#include "base/Latch.h"
#include "base/Origin.h"
#include "base/TaskScope.h"
#include "base/Task.h"
#include "base/Url.h"
#include "page/BridgeOutbox.h"
#include "page/DragHooks.h"
#include "page/DraggedFile.h"
#include "page/FilePromise.h"
#include "platform/HttpSession.h"
#include "platform/WebDrag.h"
#include "platform/WebPage.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu {

class FileDrag final : public WebViewDragHandler, public std::enable_shared_from_this<FileDrag> {
public:
    using OriginSource = std::function<std::optional<Origin>()>;
    using IsPage = std::function<bool(const WebPage&)>;

    // An offer is usable for less than this after it arrived.
    static constexpr auto offerLife = std::chrono::seconds(2);
    // How long the page has to answer an address request.
    static constexpr auto answerLimit = std::chrono::seconds(60);
    // Each further item is drawn this far right and up from the one before.
    static constexpr double itemOffset = 6;

    // `outbox` speaks to the page; `origin` gives the page's origin now; `isPage` tells the window's page
    // from any other. Promised files are fetched through `session`. `session` and `clock` outlive this.
    static std::shared_ptr<FileDrag> make(std::weak_ptr<BridgeOutbox> outbox, OriginSource origin, IsPage isPage,
                                          HttpSession& session, Clock& clock);
    ~FileDrag() override;
    FileDrag(const FileDrag&) = delete;
    FileDrag& operator=(const FileDrag&) = delete;

    // The page the window shows; none while no window shows it. An offer makes this the page's drag handler.
    void setShown(std::weak_ptr<WebPage> page) { shown_ = std::move(page); }

    void offered(std::vector<DraggedFile> files);
    void answered(std::int64_t ask, std::optional<std::string> url);
    // Forgets the offer and answers every waiting address request with none.
    void reset();
    // Asks the page for the download address of one of its files.
    Task<std::optional<Url>> address(std::string file);

    bool isCarrying() const { return carrying_; }
    bool hasOffer() const { return offer_.has_value(); }
    const std::vector<FilePromise>& promises() const { return promises_; }
    std::size_t waitingAsks() const { return asks_.size(); }

    // --- WebDragHandler
    bool startDrag(WebPage& page, const DragStart& start) override;
    std::optional<DragOperation> dragOver(WebPage& page, const DragInfo& info) override;
    bool dragExited(WebPage& page, const std::optional<DragInfo>& info) override;
    std::optional<bool> dragDropped(WebPage& page, const DragInfo& info, bool prepare) override;
    bool dragConcluded(WebPage& page, const std::optional<DragInfo>& info) override;
    void dragEnded(WebPage& page) override;

    FileDrag(std::weak_ptr<BridgeOutbox> outbox, OriginSource origin, IsPage isPage, HttpSession& session,
             Clock& clock); // for make() only

private:
    struct Offer {
        std::vector<DraggedFile> files;
        Instant at;
    };
    using Ask = std::shared_ptr<Latch<std::optional<Url>>>;

    bool isOwn(const DragInfo& info) const { return carrying_ && info.fromThisPage; }
    void complete(std::int64_t ask, std::optional<Url> address);
    // Runs in `limits_`, so it never outlives `self`.
    static Task<void> limit(FileDrag* self, std::int64_t ask);

    std::weak_ptr<BridgeOutbox> outbox_;
    OriginSource origin_;
    IsPage isPage_;
    HttpSession& session_;
    Clock& clock_;
    std::weak_ptr<WebPage> shown_;
    std::optional<Offer> offer_;
    bool carrying_ = false;
    std::vector<FilePromise> promises_;
    std::map<std::int64_t, Ask> asks_;
    std::int64_t asked_ = 0;
    // The asks' time limits, which go with this object.
    TaskScope limits_;
};

} // namespace vu
