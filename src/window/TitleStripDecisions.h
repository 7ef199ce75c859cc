#pragma once
// The decisions behind a window's title strip, each judging the window's events before its widgets see them:
// - TitlebarDrag keeps the page told where the pointer is over the page's part of the strip (the page
//   answers whether one of its controls lies there) and takes over a primary press where the page has
//   nothing: it moves the window, or, as a double click, does the desktop's title-bar action.
// - FullScreenClickForwarder decides which presses, drags and scrolls over the strip in full screen belong to
//   the page under it rather than to the strip.
// - SideButtons turns the mouse's back and forward buttons over the window into history steps of its page.
// Main thread only.

#include "page/Geometry.h"
#include "page/PagePointer.h"
#include "page/PointerAnswer.h"
#include "platform/StripWindow.h"
#include "window/TitleStrip.h"

#include <memory>
#include <optional>
#include <set>

namespace vu {

// Half-open: the maximum edges are outside.
bool contains(const Rect& rect, Point point);

class TitlebarDrag {
public:
    TitlebarDrag(std::shared_ptr<StripWindow> window, PagePointer& pointer);

    // The page's title-bar area (the zero rectangle while the page is not shown). A different area follows
    // the pointer again.
    void setArea(const Rect& area);
    const Rect& area() const { return area_; }

    // The page answered a pointer question.
    void take(const PointerAnswer& answer);
    // Asks the page again about where the pointer is now.
    void giveAgain();
    // The window moved, was resized or changed its strip.
    void followPointer();

    StripVerdict handle(const StripEvent& event);
    // Tells the page the pointer is nowhere; the drag handles nothing after.
    void stop();

private:
    std::optional<Point> pointerOnPage() const;
    bool isPage(Point point) const;
    void followElsewhere(const StripEvent& event);

    std::weak_ptr<StripWindow> window_;
    PagePointer& pointer_;
    Rect area_;
    bool stopped_ = false;
};

class FullScreenClickForwarder {
public:
    // The page's title-bar area; no side effect.
    void setArea(const Rect& area) { area_ = area; }
    const Rect& area() const { return area_; }

    // Whether the event belongs to the page under the strip. Only events over the window in full screen
    // are considered; a forwarded press takes its drags and its release along, wherever they go.
    bool forwards(const StripEvent& event, const StripWindow& window);
    // The window left full screen.
    void leftFullScreen() { forwarding_.clear(); }
    void stop() { forwarding_.clear(); }

private:
    bool isPage(Point point, const StripWindow& window) const;

    Rect area_;
    std::set<int> forwarding_; // buttons whose press was forwarded
};

class SideButtons {
public:
    static constexpr int backButton = 8;
    static constexpr int forwardButton = 9;

    explicit SideButtons(TitleStrip::Go go) : go_(std::move(go)) { }

    static std::optional<PageHistory::Direction> direction(int button);
    // A side button's press over the window steps the page; its press and release are kept from the page.
    StripVerdict handle(const StripEvent& event);
    void stop() { go_ = nullptr; }

private:
    TitleStrip::Go go_;
};

// The strip of a window: one monitor on the window, its events judged by the side buttons, then, in full
// screen, the forwarder, then the drag.
class WindowTitleStrip final : public TitleStrip {
public:
    WindowTitleStrip(std::shared_ptr<StripWindow> window, PagePointer& pointer, Go go);
    ~WindowTitleStrip() override;

    void setTitlebarArea(const Rect& area) override { drag_.setArea(area); }
    void setForwarderArea(const Rect& area) override { forwarder_.setArea(area); }
    void take(const PointerAnswer& answer) override { drag_.take(answer); }
    void giveAgain() override { drag_.giveAgain(); }
    void stop() override;

    const TitlebarDrag& drag() const { return drag_; }
    const FullScreenClickForwarder& forwarder() const { return forwarder_; }

    // A maker for the window model: the strip input of each window comes from `input`; a window without
    // one gets no strip.
    static Make maker(std::function<std::shared_ptr<StripWindow>(const std::shared_ptr<Window>&)> input);

private:
    StripVerdict handle(const StripEvent& event);

    std::shared_ptr<StripWindow> window_;
    TitlebarDrag drag_;
    FullScreenClickForwarder forwarder_;
    SideButtons sides_;
    std::optional<Uuid> following_;
    bool fullScreen_ = false;
    bool stopped_ = false;
};

} // namespace vu
