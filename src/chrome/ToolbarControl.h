#pragma once
// The four controls of a server window's toolbar that the page must keep clear of. Each has a fixed
// identifier, which is also its region's id in the safe areas; the downloads button sits at the far end of
// the toolbar (trailing), the others next to the window buttons.

#include <array>
#include <optional>
#include <string_view>

namespace vu {

enum class ToolbarControl { backForward, home, vuSwitcher, downloads };

// In the order the chrome measures them and lists their regions.
inline constexpr std::array<ToolbarControl, 4> allToolbarControls = { ToolbarControl::backForward, ToolbarControl::home,
                                                                      ToolbarControl::vuSwitcher,
                                                                      ToolbarControl::downloads };

// "back-forward", "home", "vu-switcher", "downloads".
std::string_view rawValue(ToolbarControl control);
// Exactly those four strings, case-sensitive.
std::optional<ToolbarControl> toolbarControl(std::string_view rawValue);
inline bool isTrailing(ToolbarControl control) { return control == ToolbarControl::downloads; }

} // namespace vu
