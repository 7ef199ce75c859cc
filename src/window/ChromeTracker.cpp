/*
 * Keeps the safe areas of one window up to date. attach() follows the window's chrome changes and
 * measures once; each later change leads to update(), which measures again and calls onChange only
 * when the value differs from the last one.
 */
#include "window/ChromeTracker.h"

namespace vu {

namespace {

Rect rect(const ChromeFrames::Frame& frame) { return { frame.x, frame.y, frame.width, frame.height }; }

std::optional<Rect> rect(const std::optional<ChromeFrames::Frame>& frame)
{
    return frame ? std::optional<Rect>(rect(*frame)) : std::nullopt;
}

std::vector<SafeAreas::Region> regions(const std::vector<std::pair<std::string, ChromeFrames::Frame>>& frames)
{
    std::vector<SafeAreas::Region> regions;
    for (const auto& [id, frame] : frames)
        regions.push_back({ id, rect(frame) });
    return regions;
}

} // namespace

ChromeTracker::~ChromeTracker() { detach(); }

void ChromeTracker::attach(const std::shared_ptr<Window>& window)
{
    // Drops the earlier window's subscription and value, so the first measurement of the new
    // window is reported even if it equals the old one.
    detach();
    window_ = window;
    // The tracker is not owned by a shared_ptr, so alive_ stands in for its lifetime: once it is
    // destroyed, the lock fails and the raw pointer is not used.
    following_ = window->chromeChanged.follow([alive = std::weak_ptr<ChromeTracker*>(alive_)] {
        if (auto tracker = alive.lock())
            (*tracker)->update();
    });
    update();
}

void ChromeTracker::detach()
{
    // The token belongs to this window's followers, so it is used before window_ is reset. If the
    // window is already gone there is nothing to unfollow.
    if (auto window = window_.lock(); window && following_)
        window->chromeChanged.unfollow(*following_);
    following_.reset();
    window_.reset();
    current_.reset();
}

SafeAreas ChromeTracker::measured(const ChromeFrames& frames)
{
    // Window buttons at the trailing end hold the page off that end as trailing controls do.
    auto trailing = regions(frames.trailing);
    if (frames.endButtons)
        trailing.insert(trailing.begin(), { "window-controls", rect(*frames.endButtons) });
    return SafeAreas::measured(Size { frames.width, frames.height }, rect(frames.bar), rect(frames.buttons), 1.0,
                               regions(frames.controls), trailing,
                               frames.rightToLeft ? SafeAreas::Leading::right : SafeAreas::Leading::left);
}

void ChromeTracker::update()
{
    auto window = window_.lock();
    if (!window)
        return;
    // A window without a layout to report leaves the last value standing.
    auto frames = window->chrome();
    if (!frames)
        return;
    auto value = measured(*frames);
    if (current_ == value)
        return;
    current_ = value;
    // Calls a copy, so the handler may replace or clear onChange while it runs. The value is a
    // local too, and survives a detach() from inside the handler.
    if (auto handler = onChange)
        handler(value);
}

} // namespace vu
