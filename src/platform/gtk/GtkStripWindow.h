#pragma once
// The strip input of a GtkPageWindow: a capture-phase GtkEventControllerLegacy on the window sees each of
// its events first and keeps or passes it; points are converted into the overlay's coordinates (the page's);
// a window button is a button inside a GtkWindowControls; the resize border is what lies outside the
// content. A move is gdk_toplevel_begin_move from the press, a double click does what the desktop's
// gtk-titlebar-double-click says. Both go through replaceable functions, so that tests can see them where
// no window manager is there to act on them. Main thread only.

#include "platform/StripWindow.h"
#include "platform/Window.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace vu {

class GtkPageWindow;

class GtkStripWindow final : public StripWindow {
public:
    // A move as the toplevel is asked for it: the button, the press's place on the surface and its time.
    struct Move {
        int button = 0;
        double x = 0;
        double y = 0;
        std::uint32_t time = 0;
    };

    explicit GtkStripWindow(const std::shared_ptr<Window>& window);
    ~GtkStripWindow() override;
    GtkStripWindow(const GtkStripWindow&) = delete;
    GtkStripWindow& operator=(const GtkStripWindow&) = delete;

    // The strip input of a window made by GtkWindowPlatform; none for another window.
    static std::shared_ptr<StripWindow> of(const std::shared_ptr<Window>& window);

    // --- StripWindow
    void monitor(Handle handle) override;
    std::optional<StripPoint> pointer() const override;
    bool isFullScreen() const override;
    bool isObstructed() const override;
    bool isWindowButton(StripPoint at) const override;
    bool isResizeBorder(StripPoint at) const override;
    void beginMove(const StripEvent& press) override;
    void titlebarDoubleClick(const StripEvent& press) override;

    // What a move and a double click do; by default they ask the toplevel.
    std::function<void(const Move&)> move;
    std::function<void(const std::string& action)> doubleClickAction;

    // Does the action named as gtk-titlebar-double-click names them ("toggle-maximize", "minimize", "lower",
    // "menu", "none", ...) on the window.
    static void perform(GtkWindow* window, const std::string& action);

private:
    GtkPageWindow* page() const;
    std::optional<StripPoint> pagePoint(GtkWidget* from, double x, double y) const;
    static gboolean event(GtkEventControllerLegacy*, GdkEvent* event, gpointer self);
    StripVerdict judge(GdkEvent* event);

    std::weak_ptr<Window> window_;
    GtkWindow* gtkWindow_ = nullptr; // weak: cleared when the window goes
    GtkEventController* controller_ = nullptr;
    Handle handle_;
    GdkEvent* current_ = nullptr; // the event being judged, for the move it may start
    std::optional<Uuid> following_;
    ClickCounter clicks_;
};

} // namespace vu

namespace vu {

// A horizontal box for the strip that takes no pointer input itself: only its children do, and the page
// under it gets what falls between them.
GtkWidget* stripBoxNew(int spacing);

} // namespace vu
