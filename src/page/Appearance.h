#pragma once
// The page's colour preference, as the page names it on the bridge.

#include <optional>
#include <string_view>

namespace vu {

enum class Appearance { system, light, dark };

// "system", "light" or "dark".
std::string_view name(Appearance appearance);

// The appearance whose text is exactly `text` (case-sensitive); none for any other text.
std::optional<Appearance> appearanceNamed(std::string_view text);

} // namespace vu
