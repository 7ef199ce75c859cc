/*
 * Carries files the page has offered in a native drag and fetches their addresses from the page on
 * demand. An offer is stored and the page's hooks are claimed; the next drag start uses the offer
 * up and builds one item per file. When an item is written, its promise calls address(), which
 * sends a numbered ask and waits on a latch that an answer, the time limit, a reset or destruction
 * sets. Between start and end, carrying_ is what marks drag events as this object's own.
 */
#include "page/FileDrag.h"

#include "base/Log.h"
#include "base/MainLoop.h"
#include "base/Strings.h"

#include <utility>

namespace vu {

namespace {

Point pointOf(const DragPoint& at) { return Point { at.x, at.y }; }

Task<std::optional<Url>> noAddress() { co_return std::nullopt; }

// Promise and folder are taken by value so that they live in the coroutine's frame while the write
// runs; the session is a reference and must outlive it.
Task<std::expected<std::filesystem::path, std::string>> writeItem(FilePromise promise, HttpSession& session,
                                                                  std::filesystem::path folder)
{
    auto writing = promise.write(session, std::move(folder));
    auto written = co_await std::move(writing);
    if (!written)
        co_return std::unexpected(written.error().describe());
    co_return *written;
}

} // namespace

std::shared_ptr<FileDrag> FileDrag::make(std::weak_ptr<BridgeOutbox> outbox, OriginSource origin, IsPage isPage,
                                         HttpSession& session, Clock& clock)
{
    return std::make_shared<FileDrag>(std::move(outbox), std::move(origin), std::move(isPage), session, clock);
}

FileDrag::FileDrag(std::weak_ptr<BridgeOutbox> outbox, OriginSource origin, IsPage isPage, HttpSession& session,
                   Clock& clock)
    : outbox_(std::move(outbox)), origin_(std::move(origin)), isPage_(std::move(isPage)), session_(session), clock_(clock)
{
}

// A promise still asking must hear that no answer will come.
FileDrag::~FileDrag()
{
    // Emptying the map first means that code woken by a latch cannot alter the container being
    // walked.
    auto waiting = std::exchange(asks_, {});
    for (auto& [ask, latch] : waiting)
        latch->set(std::nullopt);
}

void FileDrag::offered(std::vector<DraggedFile> files)
{
    assertMainThread("FileDrag::offered");
    // A newer offer replaces the older one and restarts its lifetime. It is kept even when the
    // check below does not register a handler.
    offer_ = Offer { std::move(files), clock_.now() };
    auto page = shown_.lock();
    if (page && isPage_ && isPage_(*page))
        WebViewDrags::handle(page, weak_from_this());
}

bool FileDrag::startDrag(WebPage&, const DragStart& start)
{
    // The offer is taken before it is checked, so a stale or refused one cannot attach itself to a
    // later drag. Age must be below the limit: 1.9 seconds passes, exactly 2 does not.
    auto offer = std::exchange(offer_, std::nullopt);
    if (!offer || clock_.now() - offer->at >= offerLife || !start.begin)
        return false;

    std::weak_ptr<FileDrag> weak = weak_from_this();
    std::vector<FilePromise> promises;
    promises.reserve(offer->files.size());
    for (const auto& file : offer->files) {
        // The lambda is not a coroutine, and the id is copied into address()'s own parameter, so
        // the task does not depend on the captures. The weak pointer keeps a promise from
        // prolonging this object's life.
        promises.emplace_back(file, [weak, id = file.file]() -> Task<std::optional<Url>> {
            if (auto self = weak.lock())
                return self->address(id);
            return noAddress();
        });
    }
    promises_ = promises;

    // The page's coordinates run downwards: the image lies above the point it was grabbed at.
    const DragPoint origin { start.at.x, start.at.y - start.imageHeight };
    std::vector<DragItem> items;
    for (std::size_t i = 0; i < promises.size(); ++i) {
        const auto& promise = promises[i];
        auto provider = promise.provider(i == 0 ? start.data : std::vector<DragData> {});
        DragItem item;
        item.name = promise.fileName();
        item.mimeType = provider.fileType;
        item.data = std::move(provider.data);
        // Grabbed at (100, 200) with an image 40 high, the first item lies at (100, 160), the
        // second at (106, 154) and the third at (112, 148).
        item.origin = DragPoint { origin.x + itemOffset * double(i), origin.y - itemOffset * double(i) };
        item.width = start.imageWidth;
        item.height = start.imageHeight;
        item.showsImage = i == 0;
        item.write = [promise, &session = session_](std::filesystem::path folder) {
            return writeItem(promise, session, std::move(folder));
        };
        items.push_back(std::move(item));
    }
    // Set before begin runs, so a hook called during it already sees the drag as its own. On
    // failure the earlier value returns, not plain false.
    const bool carried = std::exchange(carrying_, true);
    if (!start.begin(std::move(items))) {
        carrying_ = carried;
        return false;
    }
    return true;
}

std::optional<DragOperation> FileDrag::dragOver(WebPage&, const DragInfo& info)
{
    if (!isOwn(info))
        return std::nullopt;
    if (auto outbox = outbox_.lock())
        outbox->sendOver(pointOf(info.at));
    return DragOperation::copy;
}

bool FileDrag::dragExited(WebPage&, const std::optional<DragInfo>& info)
{
    // Without info the drag cannot be recognised as this object's own, so it is left to the
    // engine.
    if (!info || !isOwn(*info))
        return false;
    if (auto outbox = outbox_.lock())
        outbox->sendOver(std::nullopt);
    return true;
}

std::optional<bool> FileDrag::dragDropped(WebPage&, const DragInfo& info, bool prepare)
{
    if (!isOwn(info))
        return std::nullopt;
    // A preparing call claims the drop without telling the page; only the call with prepare false
    // sends it.
    if (!prepare) {
        if (auto outbox = outbox_.lock())
            outbox->sendDrop(pointOf(info.at));
    }
    return true;
}

bool FileDrag::dragConcluded(WebPage&, const std::optional<DragInfo>& info) { return info && isOwn(*info); }

// Promises and waiting asks stay, because a receiver may still be writing files after the drag has
// ended.
void FileDrag::dragEnded(WebPage&) { carrying_ = false; }

Task<std::optional<Url>> FileDrag::address(std::string file)
{
    assertMainThread("FileDrag::address");
    // The number is spent even if sending fails, so no two asks of this object share one.
    const auto ask = ++asked_;
    auto outbox = outbox_.lock();
    if (!outbox || !outbox->sendDownload(ask, std::move(file)))
        co_return std::nullopt;
    auto latch = std::make_shared<Latch<std::optional<Url>>>();
    asks_.emplace(ask, latch);
    limits_.spawn(limit(this, ask));
    auto answer = co_await latch->value();
    co_return answer ? std::move(*answer) : std::nullopt;
}

Task<void> FileDrag::limit(FileDrag* self, std::int64_t ask)
{
    auto sleeping = self->clock_.sleepFor(answerLimit);
    const bool due = co_await std::move(sleeping);
    // An early answer does not stop the sleep; when it runs out, complete() no longer finds the
    // ask and does nothing.
    if (due)
        self->complete(ask, std::nullopt);
}

void FileDrag::answered(std::int64_t ask, std::optional<std::string> url)
{
    std::optional<Url> address;
    if (url) {
        if (auto parsed = Url::parse(*url)) {
            // The origin is read when the answer arrives, not when the ask was sent; with no
            // origin the address is refused.
            const auto origin = origin_ ? origin_() : std::nullopt;
            const auto scheme = lowercased(parsed->scheme());
            // User info would hand the download a login the page chose, and can hide the host from a reader.
            if (origin && !parsed->userinfo() && Origin::of(*parsed) == origin
                && (scheme == "http" || scheme == "https"))
                address = std::move(*parsed);
        }
        if (!address)
            log::error(LogCategory::window, "drag: the page answered an address not of the Vu");
    }
    // A refused address also ends the ask at once, with none, instead of leaving the receiver to
    // wait for the time limit.
    complete(ask, std::move(address));
}

void FileDrag::complete(std::int64_t ask, std::optional<Url> address)
{
    const auto found = asks_.find(ask);
    // Late, repeated or unknown numbers end here. Erasing the entry before the latch is set makes
    // the first outcome the only one.
    if (found == asks_.end())
        return;
    auto latch = std::move(found->second);
    asks_.erase(found);
    latch->set(std::move(address));
}

// A drag under way keeps carrying_ and its promises. The ask counter is not set back either, so a
// late answer or timer from before cannot match a new ask.
void FileDrag::reset()
{
    offer_.reset();
    auto waiting = std::exchange(asks_, {});
    for (auto& [ask, latch] : waiting)
        latch->set(std::nullopt);
}

} // namespace vu
