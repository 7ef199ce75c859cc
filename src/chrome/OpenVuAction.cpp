/*
 * Runs one opening in a fixed order: the background event, the window's value, the waiting page,
 * then the opening, so the page already waits under the window's id when the window opens.
 */
#include "chrome/OpenVuAction.h"

namespace vu {

void OpenVuAction::operator()(const Vu::ID& id, Placement placement, const std::optional<std::string>& route) const
{
    if (windowOpening)
        windowOpening();
    const VuWindow::Value value = windows.window ? windows.window(id, placement) : VuWindow::Value(id);
    if (route && windows.ask)
        windows.ask(value.window, id, *route);
    if (openWindow)
        openWindow(value);
}

std::string_view describe(OpenVuAction::Placement placement)
{
    return placement == OpenVuAction::Placement::newWindow ? "newWindow" : "existingOrNew";
}

} // namespace vu
