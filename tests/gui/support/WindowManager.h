#pragma once
// A real window manager (openbox) on the test's X display, for tests that need full screen, moves and
// stacking done as a desktop does them. Started by the test and ended when it goes.

#include <glib.h>

namespace vu::test {

class WindowManager {
public:
    WindowManager() = default;
    // Ends the window manager this object started; the windows stay, back on the root window.
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Starts openbox and waits until it manages the screen. False when it cannot be started, when another
    // window manager already runs, or when it never takes the screen.
    bool start();

private:
    GPid pid_ = 0;
};

} // namespace vu::test
