#pragma once
// Opens a server in a window: the one already showing it or a new one, as the placement says, optionally
// with a page for that window to show. The New Window command, the menus, the switcher, the menu bar item
// and links all open windows through it. A holder of the background mode (the menu bar item's, the link
// opener's) tells it first that a window is about to open. Main thread only.

#include "window/VuWindow.h"

#include <functional>
#include <optional>
#include <string>

namespace vu {

struct OpenVuAction {
    enum class Placement { newWindow, existingOrNew };

    // The register of open windows, as the action needs it.
    struct Windows {
        // The window to open for the server: for existingOrNew the one registered last that shows it, else
        // a new value with a fresh window id.
        std::function<VuWindow::Value(const Vu::ID& id, Placement placement)> window;
        // Leaves a page waiting in the window's link; the window takes it when it shows that server.
        std::function<void(const Uuid& window, const Vu::ID& vu, const std::string& route)> ask;
    };

    // Opens a window for the value, or brings forward the open window whose value is equal.
    std::function<void(const VuWindow::Value& value)> openWindow;
    Windows windows;
    // Background mode's window-opening event; empty for the callers that carry no background.
    std::function<void()> windowOpening;

    void operator()(const Vu::ID& id, Placement placement, const std::optional<std::string>& route = std::nullopt) const;
};

std::string_view describe(OpenVuAction::Placement placement);

} // namespace vu
