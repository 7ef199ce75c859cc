#pragma once
// What a server window's title strip needs of the window's input: every pointer and key event of the window
// before its widgets see it, with the verdict to let it go on or to keep it; where the pointer is now; what
// lies at a point of the strip; and the two things a press on the strip may make the window do (move with
// the pointer, or what the desktop does on a title-bar double click). Points are in the page's coordinates
// (origin at the top left of the window's content, y down). Main thread only.

#include "base/Followers.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace vu {

struct StripPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const StripPoint&, const StripPoint&) = default;
};

struct StripEvent {
    enum class Kind { press, release, motion, enter, leave, key, scroll };
    Kind kind = Kind::motion;
    // Press and release: 1 primary, 2 middle, 3 secondary, 8 back, 9 forward.
    int button = 0;
    // Press: 2 for the second press of a double click, and so on.
    int clicks = 1;
    // Where it happened; none when it is not known (an event of another surface).
    std::optional<StripPoint> at;
    // The event belongs to the window's own surface, not to a popup, dialog or other window above it.
    bool own = true;
    std::uint32_t time = 0; // milliseconds
};

enum class StripVerdict { pass, keep };

class StripWindow {
public:
    using Handle = std::function<StripVerdict(const StripEvent&)>;

    virtual ~StripWindow() = default;

    // Sees every event of the window before its widgets; an empty handler ends it.
    virtual void monitor(Handle handle) = 0;
    // Where the pointer is over the window now; none when it is not over it or not known.
    virtual std::optional<StripPoint> pointer() const = 0;
    virtual bool isFullScreen() const = 0;
    // A menu, popover or sheet of the window is open over it.
    virtual bool isObstructed() const = 0;
    // A window button (close, minimise, maximise) is drawn at the point.
    virtual bool isWindowButton(StripPoint at) const = 0;
    // The point lies on the window's resize border, outside its content.
    virtual bool isResizeBorder(StripPoint at) const = 0;

    // Moves the window with the pointer, from this press.
    virtual void beginMove(const StripEvent& press) = 0;
    // Does what the desktop does on a double click on a title bar.
    virtual void titlebarDoubleClick(const StripEvent& press) = 0;

    // The window was resized, went in or out of full screen, or its strip was laid out anew.
    Followers<> changed;
};

// Counts the presses of one button that follow each other quickly and near enough to make a double (or
// triple) click, for backends whose events do not carry the count.
class ClickCounter {
public:
    ClickCounter(std::uint32_t maxInterval, double maxDistance) : maxInterval_(maxInterval), maxDistance_(maxDistance) { }
    // The count of this press: 1 unless it follows the previous one of the same button in time and place.
    int press(int button, StripPoint at, std::uint32_t time);

private:
    std::uint32_t maxInterval_;
    double maxDistance_;
    int button_ = 0;
    int count_ = 0;
    StripPoint at_;
    std::uint32_t time_ = 0;
};

} // namespace vu
