#pragma once
// The X server's own pointer, driven through XTest as a user's hand would drive them, for gestures
// that must pass through the whole desktop (a drag from one window into another). Only under X11.

#include <gtk/gtk.h>

#include <optional>

namespace vu::test::xpointer {

// Whether GTK runs on X11 and the server offers XTest.
bool available();
void moveTo(int x, int y);
// A mouse button: 1 primary, 3 secondary, 8 back, 9 forward.
void press(unsigned button = 1);
void release(unsigned button = 1);
// Where a point of `widget` lies on the screen.
std::optional<std::pair<int, int>> onScreen(GtkWidget* widget, double x, double y);
// Puts a window at a place of the screen (there is no window manager to do it under Xvfb).
void moveWindow(GtkWindow* window, int x, int y);
// Asks the window to close as a window manager does for its close button or Alt+F4 (WM_DELETE_WINDOW).
void closeWindow(GtkWindow* window);

} // namespace vu::test::xpointer
