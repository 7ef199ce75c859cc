#pragma once
// JSON through nlohmann::json: objects keep their keys sorted, so dump() is compact and sorted at every level,
// and "/" is never escaped.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vu {

using Json = nlohmann::json;

// Parses without exceptions; none for malformed text.
std::optional<Json> parseJson(std::string_view text);

// Compact text with keys sorted at every level; invalid UTF-8 in strings is replaced, never thrown.
std::string compactJson(const Json& value);

} // namespace vu
