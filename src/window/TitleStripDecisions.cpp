/*
 * Judges a window's pointer and button events before its widgets get them, answering keep for
 * those taken over and pass for the rest. WindowTitleStrip installs one monitor and hands each
 * event to the side buttons, then the full-screen forwarder, then the drag; a keep from the side
 * buttons ends the chain. The drag reports positions to the PagePointer and, on a primary press,
 * asks the same pointer whether the point is free. Once the strip is stopped, its events pass.
 */
#include "window/TitleStripDecisions.h"

namespace vu {

namespace {

Point pagePoint(StripPoint point) { return { point.x, point.y }; }
StripPoint stripPoint(Point point) { return { point.x, point.y }; }

} // namespace

bool contains(const Rect& rect, Point point)
{
    // An area of {0, 0, 100, 28} holds (0, 0) and (99, 27) but not (100, 10) or (50, 28), so areas
    // side by side do not share a point. The zero rectangle holds nothing, since 0 < 0 fails.
    const Rect r = rect.standardized();
    return point.x >= r.x && point.x < r.x + r.width && point.y >= r.y && point.y < r.y + r.height;
}

// --- TitlebarDrag

TitlebarDrag::TitlebarDrag(std::shared_ptr<StripWindow> window, PagePointer& pointer)
    : window_(window)
    , pointer_(pointer)
{
}

void TitlebarDrag::setArea(const Rect& area)
{
    if (area == area_)
        return;
    // Stored before following, because pointerOnPage() tests against area_. A resting pointer can
    // end up inside or outside the new area without any event.
    area_ = area;
    followPointer();
}

void TitlebarDrag::take(const PointerAnswer& answer)
{
    // The answer goes in first, then the present position, which may differ from the one asked
    // about. After stop() the answer is still taken but no position follows.
    pointer_.take(answer);
    followPointer();
}

void TitlebarDrag::giveAgain()
{
    if (stopped_)
        return;
    pointer_.giveAgain(pointerOnPage());
}

void TitlebarDrag::followPointer()
{
    if (stopped_)
        return;
    pointer_.give(pointerOnPage());
}

std::optional<Point> TitlebarDrag::pointerOnPage() const
{
    auto window = window_.lock();
    if (!window || window->isObstructed() || window->isFullScreen())
        return std::nullopt;
    auto now = window->pointer();
    if (!now || !isPage(pagePoint(*now)))
        return std::nullopt;
    return pagePoint(*now);
}

bool TitlebarDrag::isPage(Point point) const
{
    if (!contains(area_, point))
        return false;
    auto window = window_.lock();
    return window && !window->isWindowButton(stripPoint(point)) && !window->isResizeBorder(stripPoint(point));
}

// Reports where the window says its pointer is, not event.at, which may belong to a popup. While
// the window is obstructed or in full screen pointerOnPage() is empty, so the page is told
// nowhere.
void TitlebarDrag::followElsewhere(const StripEvent& event)
{
    auto p = pointerOnPage();
    // An event of another surface at a different point: ask the page afresh even for the same point.
    if (p && !event.own && (!event.at || pagePoint(*event.at) != *p))
        pointer_.give(std::nullopt);
    pointer_.give(p);
}

StripVerdict TitlebarDrag::handle(const StripEvent& event)
{
    auto window = window_.lock();
    if (stopped_ || !window || event.kind == StripEvent::Kind::key)
        return StripVerdict::pass;
    if (window->isObstructed() || !event.own || window->isFullScreen()) {
        followElsewhere(event);
        return StripVerdict::pass;
    }
    if (event.kind == StripEvent::Kind::leave || !event.at) {
        // Told nowhere, then followed: the page is asked again when the pointer is in fact still there.
        pointer_.give(std::nullopt);
        followPointer();
        return StripVerdict::pass;
    }
    const Point p = pagePoint(*event.at);
    if (!isPage(p)) {
        pointer_.give(std::nullopt);
        return StripVerdict::pass;
    }
    // Given before isFree() is asked below, so a press is judged at its own point and not at that
    // of the last motion.
    pointer_.give(p);
    // A press the page has not answered for yet finds the point not free: it goes to the page.
    if (event.kind == StripEvent::Kind::press && event.button == 1 && pointer_.isFree(p)) {
        // Exactly 2 is the double click; a press with a count of 1 or 3 begins a move.
        if (event.clicks == 2)
            window->titlebarDoubleClick(event);
        else
            window->beginMove(event);
        return StripVerdict::keep;
    }
    return StripVerdict::pass;
}

void TitlebarDrag::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    pointer_.give(std::nullopt);
}

// --- FullScreenClickForwarder

bool FullScreenClickForwarder::isPage(Point point, const StripWindow& window) const
{
    return contains(area_, point) && !window.isWindowButton(stripPoint(point));
}

bool FullScreenClickForwarder::forwards(const StripEvent& event, const StripWindow& window)
{
    if (!window.isFullScreen()) {
        forwarding_.clear();
        return false;
    }
    // Events of popups and dialogs above the window are theirs.
    if (!event.own)
        return false;
    const bool side = event.button == SideButtons::backButton || event.button == SideButtons::forwardButton;
    switch (event.kind) {
    case StripEvent::Kind::press:
        if (side)
            return false;
        if (event.at && isPage(pagePoint(*event.at), window)) {
            // Remembered by button, so its drags and release follow wherever they happen: press 1
            // on the page, release 1 outside the area, and both are forwarded. A second release of
            // 1 finds nothing to erase and is not.
            forwarding_.insert(event.button);
            return true;
        }
        // Drops an entry left by an earlier press whose release did not arrive; otherwise this
        // press's drags and release would go to the page without it.
        forwarding_.erase(event.button);
        return false;
    case StripEvent::Kind::release:
        return !side && forwarding_.erase(event.button) > 0;
    case StripEvent::Kind::motion:
        // A drag follows any forwarded press.
        return !forwarding_.empty();
    case StripEvent::Kind::scroll:
        return event.at && isPage(pagePoint(*event.at), window);
    case StripEvent::Kind::enter:
    case StripEvent::Kind::leave:
    case StripEvent::Kind::key:
        break;
    }
    return false;
}

// --- SideButtons

std::optional<PageHistory::Direction> SideButtons::direction(int button)
{
    switch (button) {
    case backButton:
        return PageHistory::Direction::back;
    case forwardButton:
        return PageHistory::Direction::forward;
    default:
        return std::nullopt;
    }
}

StripVerdict SideButtons::handle(const StripEvent& event)
{
    if (!go_ || !event.own)
        return StripVerdict::pass;
    if (event.kind != StripEvent::Kind::press && event.kind != StripEvent::Kind::release)
        return StripVerdict::pass;
    auto toward = direction(event.button);
    if (!toward)
        return StripVerdict::pass;
    // The step happens on the press alone. The release is kept too, so the page does not see half
    // a click.
    if (event.kind == StripEvent::Kind::press) {
        auto go = go_; // the step may stop the strip
        go(*toward);
    }
    return StripVerdict::keep;
}

// --- WindowTitleStrip

WindowTitleStrip::WindowTitleStrip(std::shared_ptr<StripWindow> window, PagePointer& pointer, Go go)
    : window_(std::move(window))
    , drag_(window_, pointer)
    , sides_(std::move(go))
{
    fullScreen_ = window_->isFullScreen();
    // Both callbacks hold a bare `this`, so stop() has to remove them before the strip goes; the
    // destructor calls it for that reason.
    window_->monitor([this](const StripEvent& event) { return handle(event); });
    following_ = window_->changed.follow([this] {
        const bool fullScreen = window_->isFullScreen();
        if (fullScreen_ && !fullScreen)
            forwarder_.leftFullScreen();
        fullScreen_ = fullScreen;
        drag_.followPointer();
    });
}

WindowTitleStrip::~WindowTitleStrip() { stop(); }

void WindowTitleStrip::stop()
{
    if (stopped_)
        return;
    // Set before the teardown, so an event or a second stop() arriving during it does nothing. The
    // PagePointer must still be alive here, as the drag tells it nowhere.
    stopped_ = true;
    window_->monitor({});
    if (following_)
        window_->changed.unfollow(*following_);
    following_.reset();
    forwarder_.stop();
    sides_.stop();
    drag_.stop();
}

StripVerdict WindowTitleStrip::handle(const StripEvent& event)
{
    if (stopped_)
        return StripVerdict::pass;
    if (sides_.handle(event) == StripVerdict::keep)
        return StripVerdict::keep;
    // What the forwarder gives the page reaches it without help: the strip's free band takes no input, so
    // the page under it gets those events as they are. The drag still follows them.
    const bool forwarded = forwarder_.forwards(event, *window_);
    const StripVerdict verdict = drag_.handle(event);
    return forwarded ? StripVerdict::pass : verdict;
}

TitleStrip::Make WindowTitleStrip::maker(std::function<std::shared_ptr<StripWindow>(const std::shared_ptr<Window>&)> input)
{
    return [input = std::move(input)](const std::shared_ptr<Window>& window, PagePointer& pointer,
                                      Go go) -> std::unique_ptr<TitleStrip> {
        auto strip = input ? input(window) : nullptr;
        // A null result is a normal outcome, both without an `input` and for a window it has
        // nothing for, so callers must check.
        if (!strip)
            return nullptr;
        return std::make_unique<WindowTitleStrip>(std::move(strip), pointer, std::move(go));
    };
}

} // namespace vu
