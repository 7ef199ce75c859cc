#pragma once
// Words for users: looked up with gettext, the English text being the key and the fallback. Each "%@" is
// replaced, in order, by the values given. State descriptions and log lines are never translated.

#include <initializer_list>
#include <string>
#include <string_view>

namespace vu {

std::string tr(const char* english, std::initializer_list<std::string_view> values = {});

// Replaces each "%@" in order; extra placeholders stay as they are, extra values are ignored.
std::string fillPlaceholders(std::string_view text, std::initializer_list<std::string_view> values);

} // namespace vu
