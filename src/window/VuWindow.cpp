/*
 * Turns a window's value, its id and the server it shows, into JSON text and back, and gives it a
 * hash. encoded() writes the fields in a fixed order; decode() parses the text and leaves the
 * checks to fromJson(), which stops at the first failure. Errors carry the path of keys to the
 * faulty value.
 */
#include "window/VuWindow.h"

#include "window/HashMix.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vu {

namespace {

using Kind = VuWindow::DecodingError::Kind;
using Path = std::vector<std::string>;

Path joined(Path path, std::string key)
{
    path.push_back(std::move(key));
    return path;
}

std::string_view kindName(Kind kind)
{
    switch (kind) {
    case Kind::dataCorrupted:
        return "dataCorrupted";
    case Kind::typeMismatch:
        return "typeMismatch";
    case Kind::keyNotFound:
        return "keyNotFound";
    }
    // Reached just for a value outside the enumerators. Without a default case, compilers can warn
    // when a kind is added and not named here.
    return "unknown";
}

// The identity written field by field, so the order is the declared one whatever the JSON type sorts.
nlohmann::ordered_json identityJson(const Vu::ID& id)
{
    nlohmann::ordered_json inner = nlohmann::ordered_json::object();
    nlohmann::ordered_json outer = nlohmann::ordered_json::object();
    if (auto* local = id.as<Vu::ID::Local>()) {
        inner["name"] = local->name;
        outer["local"] = std::move(inner);
    } else if (auto* kestro = id.as<Vu::ID::Kestro>()) {
        inner["gateway"] = kestro->gateway;
        inner["organization"] = kestro->organization;
        inner["server"] = kestro->server;
        outer["kestro"] = std::move(inner);
    }
    // An identity of neither kind is written as an empty object.
    return outer;
}

} // namespace

VuWindow::DecodingError VuWindow::DecodingError::of(const Vu::ID::DecodingError& error)
{
    // Any kind but keyNotFound becomes typeMismatch, so dataCorrupted comes from the checks here
    // alone: text that is not JSON, or a bad UUID.
    const auto kind = error.kind == Vu::ID::DecodingError::Kind::keyNotFound ? Kind::keyNotFound
                                                                              : Kind::typeMismatch;
    return { kind, error.codingPath, error.description };
}

std::string VuWindow::DecodingError::describe() const
{
    // A missing window id reads: keyNotFound(path: window, No value for the key "window".). An
    // error at the top level has an empty path.
    return fmt::format("{}(path: {}, {})", kindName(kind), fmt::join(codingPath, "."), description);
}

// Each call draws a new window id, so two windows on one server get separate values.
VuWindow::Value::Value(Vu::ID vu) : Value(Uuid::random(), std::move(vu)) { }

VuWindow::Value::Value(Uuid window, Vu::ID vu) : window(window), vu(std::move(vu)) { }

std::string VuWindow::Value::encoded() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["window"] = window.text();
    object["vu"] = identityJson(vu);
    // Compact, on one line: {"window":"...","vu":{"local":{"name":"dev"}}}. With the replace
    // handler, invalid UTF-8 in a name becomes the replacement character; the default handler
    // would throw.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<VuWindow::Value, VuWindow::DecodingError> VuWindow::Value::decode(std::string_view text)
{
    auto json = parseJson(text);
    if (!json)
        return std::unexpected(DecodingError { Kind::dataCorrupted, {}, "The given data was not valid JSON." });
    return fromJson(*json);
}

std::expected<VuWindow::Value, VuWindow::DecodingError> VuWindow::Value::fromJson(const Json& json,
                                                                                  std::vector<std::string> codingPath)
{
    if (!json.is_object())
        return std::unexpected(DecodingError { Kind::typeMismatch, codingPath, "Expected an object." });

    auto windowAt = joined(codingPath, "window");
    auto windowText = json.find("window");
    if (windowText == json.end())
        return std::unexpected(DecodingError { Kind::keyNotFound, windowAt, "No value for the key \"window\"." });
    if (!windowText->is_string())
        return std::unexpected(DecodingError { Kind::typeMismatch, windowAt, "Expected a string." });
    // get_ref() throws on a value that is not a string, so the check above must come first.
    auto window = Uuid::parse(windowText->get_ref<const std::string&>());
    if (!window)
        return std::unexpected(
            DecodingError { Kind::dataCorrupted, windowAt, "Attempted to decode UUID from invalid UUID string." });

    // Last use of codingPath, so it is moved; the window path above needed a copy.
    auto vuAt = joined(std::move(codingPath), "vu");
    auto identity = json.find("vu");
    if (identity == json.end())
        return std::unexpected(DecodingError { Kind::keyNotFound, vuAt, "No value for the key \"vu\"." });
    auto id = Vu::ID::fromJson(*identity, std::move(vuAt));
    if (!id)
        return std::unexpected(DecodingError::of(id.error()));
    return Value(*window, std::move(*id));
}

std::string VuWindow::Value::describe() const
{
    return fmt::format("Value(window: {}, vu: {})", window.text(), vu.describe());
}

} // namespace vu

std::size_t std::hash<vu::VuWindow::Value>::operator()(const vu::VuWindow::Value& value) const noexcept
{
    // Both fields count, so windows on the same server spread out. The function is noexcept: a
    // throw in here would end the program.
    std::size_t seed = std::hash<vu::Uuid>()(value.window);
    vu::hashMix(seed, std::hash<vu::Vu::ID>()(value.vu));
    return seed;
}
