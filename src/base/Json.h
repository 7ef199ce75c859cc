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

// Members read as a decoder would: an absent or null member is none (and reads fine); a member of another
// JSON type fails the read (false).
bool readOptionalString(const Json& object, const char* key, std::optional<std::string>& out);
bool readOptionalBool(const Json& object, const char* key, std::optional<bool>& out);
// A member that must be a string: absent, null or another type fails.
bool readRequiredString(const Json& object, const char* key, std::string& out);

} // namespace vu
