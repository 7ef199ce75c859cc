#pragma once
// A real window manager (openbox) on the test's X server, and what it says of the windows it manages: their
// stacking from bottom to top, whom each is transient for, its title and type. Under a window manager a
// window that merely maps may land below the focused one, which a bare X server never shows.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vu::test {

using XWindowId = unsigned long;

class WindowManager {
public:
    // Starts openbox and waits until it manages the screen; running() says whether it does.
    WindowManager();
    // Stops it; the windows stay as they are.
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return managing_; }
    // What went wrong when it does not run.
    const std::string& problem() const { return problem_; }

private:
    pid_t pid_ = -1;
    bool managing_ = false;
    std::string problem_;
};

// The managed top-level windows, bottom first (_NET_CLIENT_LIST_STACKING).
std::vector<XWindowId> stackingOrder();
// The window that `window` is transient for (WM_TRANSIENT_FOR); none without one.
std::optional<XWindowId> transientFor(XWindowId window);
// The window's title (_NET_WM_NAME, else WM_NAME).
std::string windowTitle(XWindowId window);
// Whether the window says it is a dialog (_NET_WM_WINDOW_TYPE).
bool isDialog(XWindowId window);
// The window the window manager has active (_NET_ACTIVE_WINDOW); none when none is.
std::optional<XWindowId> activeWindow();
// The window's place and size on the screen, its frame left out: x, y, width, height.
std::optional<std::vector<int>> windowGeometry(XWindowId window);
// Asks the window to close, as the window manager's close button does (WM_DELETE_WINDOW).
void closeWindow(XWindowId window);
// Presses and releases a key with Control held, through XTest, to whichever window has the focus.
void pressControlKey(const char* keyName);
// Presses and releases a key (its X keysym name, "Escape") through XTest.
void pressKey(const char* keyName);

} // namespace vu::test
