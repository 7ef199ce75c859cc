/*
 * Wraps the JSON library so that malformed text and members of the wrong type come back as none or
 * false. The typed readers share one template, and the required form builds on the optional one.
 */
#include "base/Json.h"

namespace vu {

std::optional<Json> parseJson(std::string_view text)
{
    auto parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

std::string compactJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {
template<class T>
bool readOptional(const Json& object, const char* key, std::optional<T>& out, bool (Json::*is)() const noexcept)
{
    auto it = object.find(key);
    // `out` keeps its earlier value here. A `object` that is no JSON object also ends here, since
    // find() then gives end().
    if (it == object.end() || it->is_null())
        return true;
    if (!((*it).*is)())
        return false;
    out = it->template get<T>();
    return true;
}
} // namespace

bool readOptionalString(const Json& object, const char* key, std::optional<std::string>& out)
{
    return readOptional(object, key, out, &Json::is_string);
}

bool readOptionalBool(const Json& object, const char* key, std::optional<bool>& out)
{
    return readOptional(object, key, out, &Json::is_boolean);
}

bool readRequiredString(const Json& object, const char* key, std::string& out)
{
    std::optional<std::string> value;
    // The second test catches absent and null, which the optional read accepts.
    if (!readOptionalString(object, key, value) || !value)
        return false;
    out = std::move(*value);
    return true;
}

} // namespace vu
