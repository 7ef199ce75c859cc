#pragma once
// The layout that the app's alerts and a window's sheets share: a dialog-styled window with a heading, an
// optional informative text and a trailing row of buttons. Texts are plain text, never markup: some come
// from web pages.

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace vu {

// Marks an empty window as a message dialog with the given title (none when empty), not resizable.
void styleAsAlert(GtkWindow* window, const std::string& title = {});

// The vertical box of an alert: its heading and informative text already in it.
GtkWidget* alertContent(const std::string& messageText, const std::optional<std::string>& informativeText);

// The row the alert's buttons go in, at the trailing end.
GtkWidget* alertButtonRow();

} // namespace vu
