#pragma once
// A window's strip input without a desktop, for tests: the test sends events through the installed handler
// and reads its verdicts, sets where the pointer is and what lies where, and reads the moves and double-click
// actions the strip asked for.

#include "platform/StripWindow.h"

#include <vector>

namespace vu {

class FakeStripWindow final : public StripWindow {
public:
    // --- StripWindow
    void monitor(Handle handle) override { handle_ = std::move(handle); }
    std::optional<StripPoint> pointer() const override { return pointerAt; }
    bool isFullScreen() const override { return fullScreen; }
    bool isObstructed() const override { return obstructed; }
    bool isWindowButton(StripPoint at) const override { return inside(buttons, at); }
    bool isResizeBorder(StripPoint at) const override { return at.x < 0 || at.y < 0; }
    void beginMove(const StripEvent& press) override { moves.push_back(press); }
    void titlebarDoubleClick(const StripEvent& press) override { doubleClicks.push_back(press); }

    // --- the test's side
    struct Area {
        double x = 0, y = 0, width = 0, height = 0;
    };
    bool monitored() const { return static_cast<bool>(handle_); }
    // What the installed handler says of the event; pass when none is installed. The pointer is where the
    // window's own events happen.
    StripVerdict send(const StripEvent& event)
    {
        if (event.own && event.at)
            pointerAt = event.at;
        return handle_ ? handle_(event) : StripVerdict::pass;
    }

    std::optional<StripPoint> pointerAt;
    bool fullScreen = false;
    bool obstructed = false;
    std::vector<Area> buttons; // where window buttons are drawn
    std::vector<StripEvent> moves;
    std::vector<StripEvent> doubleClicks;

private:
    static bool inside(const std::vector<Area>& areas, StripPoint at)
    {
        for (const auto& area : areas)
            if (at.x >= area.x && at.x < area.x + area.width && at.y >= area.y && at.y < area.y + area.height)
                return true;
        return false;
    }
    Handle handle_;
};

} // namespace vu
