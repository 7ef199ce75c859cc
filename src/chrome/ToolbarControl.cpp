/*
 * Maps the toolbar's controls to their identifiers and back.
 */
#include "chrome/ToolbarControl.h"

namespace vu {

std::string_view rawValue(ToolbarControl control)
{
    switch (control) {
    case ToolbarControl::backForward:
        return "back-forward";
    case ToolbarControl::home:
        return "home";
    case ToolbarControl::vuSwitcher:
        return "vu-switcher";
    case ToolbarControl::downloads:
        return "downloads";
    }
    return "home";
}

std::optional<ToolbarControl> toolbarControl(std::string_view raw)
{
    // Compares with rawValue()'s own results, so the switch above is the single table for both
    // directions; "Home", for instance, matches none and gives nullopt.
    for (ToolbarControl control : allToolbarControls)
        if (rawValue(control) == raw)
            return control;
    return std::nullopt;
}

} // namespace vu
