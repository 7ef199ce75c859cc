#pragma once
// The app's server windows as the app delegate reaches them: open the window for a value (or bring forward the
// one that has it), bring the latest forward, count them, close them all, and hear when one has closed. The
// window layer's scene implements it; tests put in a fake. Main thread only.

#include "window/VuWindow.h"

#include <cstddef>
#include <functional>

namespace vu {

class AppWindows {
public:
    virtual ~AppWindows() = default;

    // Brings forward the window whose value equals `value`, or opens a new one with it.
    virtual void open(const VuWindow::Value& value) = 0;
    // Opens the windows that were open when the app last quit; answers how many.
    virtual std::size_t restore() = 0;
    // Brings the most recently shown window forward; false when no window is open.
    virtual bool presentLatest() = 0;
    virtual std::size_t count() const = 0;
    // Closes every server window; each closing is told as usual.
    virtual void closeAll() = 0;
    // Called after a window has closed, count() already without it. One handler; a later call replaces it.
    virtual void onClosed(std::function<void()> closed) = 0;
    // The app is quitting: the windows that close from now on are still to be restored at the next launch.
    virtual void quitting() = 0;
};

} // namespace vu
