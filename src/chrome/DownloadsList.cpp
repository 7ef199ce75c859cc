/*
 * Turns the app's downloads into what one window's button and popover show, and the view's clicks
 * into calls on the list. A change of the list rebuilds all rows and follows the items anew, while
 * a change of one item replaces its row alone. The click handlers touch only the list, never the
 * view, which catches up through the followers set in start(). The size and progress texts depend
 * on nothing but their arguments.
 */
#include "chrome/DownloadsList.h"

#include "base/Tr.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vu {

std::optional<WindowDownloads> WindowDownloads::of(const Downloads* downloads, const Uuid& window)
{
    if (!downloads)
        return std::nullopt;
    return WindowDownloads { window, !downloads->items().empty(), downloads->isShownIn(window) };
}

std::string fileSizeText(std::int64_t bytes)
{
    if (bytes == 0)
        return tr("Zero KB");
    if (bytes == 1 || bytes == -1)
        return tr("%@ byte", { std::to_string(bytes) });
    // Sizes below 1000 are written as whole bytes. The sign is kept throughout, so -532 reads
    // "-532 bytes".
    if (std::abs(bytes) < 1000)
        return tr("%@ bytes", { std::to_string(bytes) });
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 5> units { { { "KB", 0 }, { "MB", 1 }, { "GB", 2 }, { "TB", 2 }, { "PB", 2 } } };
    double value = double(bytes) / 1000.0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const double scale = std::pow(10.0, units[i].decimals);
        // Rounded before the limit is tested, so a value that rounds up to 1000 moves on to the
        // next unit: 999,999 bytes is 999.999 KB, rounds to 1000 and comes out as "1 MB", not
        // "1000 KB".
        const double rounded = std::round(value * scale) / scale;
        // The last unit has no upper limit: the largest 64-bit count, about 9.2e18 bytes, reads
        // "9223.37 PB".
        if (std::abs(rounded) < 1000.0 || i + 1 == units.size()) {
            std::string number = fmt::format("{:.{}f}", rounded, units[i].decimals);
            // Drops zeros after the point only, then a point left bare: "3.40" becomes "3.4" and
            // "2.00" becomes "2", while the "120" of a KB value keeps its zero.
            if (number.find('.') != std::string::npos) {
                number.erase(number.find_last_not_of('0') + 1);
                if (number.back() == '.')
                    number.pop_back();
            }
            return number + " " + units[i].name;
        }
        value /= 1000.0;
    }
    return std::to_string(bytes);
}

std::string progressText(std::int64_t received, std::optional<std::int64_t> expected)
{
    if (!expected)
        return fileSizeText(received);
    return tr("%@ of %@", { fileSizeText(received), fileSizeText(*expected) });
}

std::string downloadName(const Download& download)
{
    return download.name();
}

bool canClear(const Downloads& downloads)
{
    return downloads.canClear();
}

// DownloadsControl

std::shared_ptr<DownloadsControl> DownloadsControl::make(std::shared_ptr<Downloads> downloads, Uuid window,
                                                         DownloadsView& view, FileManager& files)
{
    auto control = std::make_shared<DownloadsControl>(std::move(downloads), window, view, files);
    control->start();
    return control;
}

DownloadsControl::DownloadsControl(std::shared_ptr<Downloads> downloads, Uuid window, DownloadsView& view,
                                   FileManager& files)
    : downloads_(std::move(downloads))
    , window_(window)
    , view_(view)
    , files_(files)
{
}

DownloadsControl::~DownloadsControl()
{
    // Items, list and view can all outlive the control, so each gives up what start() and
    // followItems() left with it.
    unfollowItems();
    if (itemsFollower_)
        downloads_->itemsChanged.unfollow(*itemsFollower_);
    if (shownFollower_)
        downloads_->shownInChanged.unfollow(*shownFollower_);
    view_.clicked = nullptr;
    view_.closed = nullptr;
    view_.cleared = nullptr;
}

void DownloadsControl::start()
{
    const std::weak_ptr<DownloadsControl> weak = weak_from_this();
    view_.clicked = [weak] {
        if (auto self = weak.lock())
            self->downloads_->toggle(self->window_);
    };
    view_.closed = [weak] {
        if (auto self = weak.lock())
            self->downloads_->setShownIn(self->window_, false);
    };
    view_.cleared = [weak] {
        if (auto self = weak.lock())
            self->downloads_->clear();
    };
    itemsFollower_ = downloads_->itemsChanged.follow([weak] {
        if (auto self = weak.lock())
            self->itemsChanged();
    });
    shownFollower_ = downloads_->shownInChanged.follow([weak] {
        if (auto self = weak.lock())
            self->view_.setShown(self->downloads_->isShownIn(self->window_));
    });
    // Fills the view from the present state, so it is right before the first change is reported.
    itemsChanged();
    view_.setShown(downloads_->isShownIn(window_));
}

void DownloadsControl::itemsChanged()
{
    // Follows anew on every change of the list, so added items start to report and removed ones
    // stop.
    followItems();
    std::vector<DownloadRowView> rows;
    rows.reserve(downloads_->items().size());
    for (const auto& item : downloads_->items())
        rows.push_back(row(item, files_));
    view_.setPresent(!downloads_->items().empty());
    view_.setRows(std::move(rows));
    view_.setCanClear(canClear(*downloads_));
}

void DownloadsControl::itemChanged(const Download* item)
{
    const auto& items = downloads_->items();
    // The pointer serves as an identity and is not dereferenced; an item that has left the list is
    // simply not found.
    const auto at = std::find_if(items.begin(), items.end(), [&](const auto& each) { return each.get() == item; });
    if (at == items.end())
        return;
    // An index in the list is also the row's index, because itemsChanged() makes the rows in list
    // order.
    view_.setRow(std::size_t(at - items.begin()), row(*at, files_));
    // An item that has just ended can be what makes "Clear" possible, so this is asked again on
    // each item's change.
    view_.setCanClear(canClear(*downloads_));
}

void DownloadsControl::followItems()
{
    unfollowItems();
    const std::weak_ptr<DownloadsControl> weak = weak_from_this();
    for (const auto& item : downloads_->items()) {
        // A raw pointer, because a shared one stored in the item's own follower would keep the
        // item alive for good.
        const Download* raw = item.get();
        itemFollowers_.emplace_back(item, item->changed.follow([weak, raw] {
            if (auto self = weak.lock())
                self->itemChanged(raw);
        }));
    }
}

void DownloadsControl::unfollowItems()
{
    for (auto& [item, token] : itemFollowers_)
        if (auto alive = item.lock())
            alive->changed.unfollow(token);
    itemFollowers_.clear();
}

DownloadRowView DownloadsControl::row(const std::shared_ptr<Download>& item, FileManager& files)
{
    DownloadRowView row;
    row.name = downloadName(*item);
    const Download::State& state = item->state();
    const std::optional<std::filesystem::path> file = item->file();
    // A finished download without a file still shows its size, but gets no icon, no "Show in
    // Folder" and nothing to open.
    const bool done = state.is<Download::State::Finished>() && file.has_value();
    if (done)
        row.iconFile = *file;

    if (state.is<Download::State::Starting>()) {
        row.progress = std::optional<double> {};
    } else if (const auto* running = state.as<Download::State::Running>()) {
        // The divisor is at least 1, so an expected size of 0 does not divide by zero. 500,000 of
        // 2,000,000 bytes gives 0.25; an unknown total gives an empty value instead of a fraction.
        row.progress = running->expected
            ? std::optional<double> { double(running->received) / double(std::max<std::int64_t>(*running->expected, 1)) }
            : std::optional<double> {};
        row.line = progressText(running->received, running->expected);
    } else if (const auto* finished = state.as<Download::State::Finished>()) {
        row.line = fileSizeText(finished->size);
    } else if (state.is<Download::State::Failed>()) {
        row.line = tr("Failed");
    } else if (state.is<Download::State::Stopped>()) {
        row.line = tr("Stopped");
    }

    // The view keeps the row's callbacks, so a strong pointer here would hold a removed download
    // for as long as its row exists.
    const std::weak_ptr<Download> weak = item;
    if (item->isRunning()) {
        row.button = DownloadRowView::Button::stop;
        row.buttonTitle = tr("Stop");
        row.pressed = [weak] {
            if (auto alive = weak.lock())
                alive->stop();
        };
    } else if (done) {
        row.button = DownloadRowView::Button::reveal;
        row.buttonTitle = tr("Show in Folder");
        row.pressed = [&files, path = *file] { files.reveal(path); };
    }
    if (done)
        row.opened = [&files, path = *file] { files.open(path); };
    return row;
}

} // namespace vu
