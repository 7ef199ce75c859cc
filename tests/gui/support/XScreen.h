#pragma once
// The X screen as another process's windows stand on it, for tests of the built app, whose windows only the
// display server can reach: what the whole screen shows, and the window manager's close request sent to
// each window on it.

#include <string>

namespace vu::test {

// Writes what the screen shows as a PNG in the test output folder ($VU_TEST_OUTPUT). False when there is
// no X display or nothing could be written.
bool screenshotScreen(const std::string& name);

// Asks every mapped top-level window that takes the close request (WM_DELETE_WINDOW) to close, as a
// window manager's close button does; answers how many were asked.
int closeWindowsOnScreen();

} // namespace vu::test
