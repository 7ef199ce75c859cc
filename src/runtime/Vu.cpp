/*
 * Implements the value types that identify a server and say how to reach it, along with their
 * text, JSON and hash forms. An ID becomes JSON in toJson and comes back through fromJson, which
 * walks from the outer object to each string member and stops at the first error, carrying the key
 * path to it. Names are not checked when an ID is built: isVuName is applied where a name becomes
 * a folder or a terminal command. The std::hash specializations at the end fold fields together
 * with mix, and must stay in step with the defaulted equality operators in the header.
 */
#include "runtime/Vu.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vu {

namespace {

constexpr std::size_t kMaxVuNameLength = 32;

// Reported both when neither case key is present and when both are.
const char* const kInvalidNumberOfKeys = "Invalid number of keys found, expected one.";

bool isLowerOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Folds one value into the running hash. The result depends on the order of calls, so the same
// strings in different fields normally hash differently. The added constant also keeps a zero
// value from leaving a zero seed at zero.
void mix(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashText(std::string_view text)
{
    return std::hash<std::string_view>()(text);
}

using Path = std::vector<std::string>;

// Takes the path by value, so the caller's own path is unchanged and can be extended again for the
// next key: {"local"} with "name" gives {"local", "name"}.
Path joined(Path path, std::string key)
{
    path.push_back(std::move(key));
    return path;
}

// Reads one string member, failing as a plain decoder would.
std::expected<std::string, Vu::ID::DecodingError> stringMember(const Json& object, const char* key, const Path& at)
{
    using Kind = Vu::ID::DecodingError::Kind;
    auto it = object.find(key);
    if (it == object.end())
        return std::unexpected(Vu::ID::DecodingError { Kind::keyNotFound, joined(at, key),
                                                       fmt::format("No value for the key \"{}\".", key) });
    // A key that is present with null lands here as typeMismatch; keyNotFound is kept for a key
    // that is absent.
    if (!it->is_string())
        return std::unexpected(Vu::ID::DecodingError { Kind::typeMismatch, joined(at, key),
                                                       "Expected a string." });
    return it->get<std::string>();
}

// The error carries the path of the value itself, with no key added, because the value as a whole
// has the wrong type.
std::expected<void, Vu::ID::DecodingError> expectObject(const Json& value, const Path& at)
{
    if (value.is_object())
        return {};
    return std::unexpected(Vu::ID::DecodingError { Vu::ID::DecodingError::Kind::typeMismatch, at,
                                                   "Expected an object." });
}

// Keys are joined by dots, so {"local", "name"} reads "local.name"; an empty path, meaning the
// outermost value, gives an empty string.
std::string pathText(const Path& path)
{
    return fmt::format("{}", fmt::join(path, "."));
}

} // namespace

// Route

Vu::Route Vu::Route::socket(std::filesystem::path dataDirectory)
{
    return Route(Socket { std::move(dataDirectory) });
}

Vu::Route Vu::Route::kestro(std::string gateway, std::string organization, std::string server,
                            std::filesystem::path via)
{
    return Route(Kestro { std::move(gateway), std::move(organization), std::move(server), std::move(via) });
}

std::string Vu::Route::describe() const
{
    if (auto* socket = as<Socket>())
        return fmt::format("socket({})", socket->dataDirectory.string());
    // With Socket ruled out, Kestro is the one alternative left, so std::get finds it. A third
    // case in the variant would need its own branch before this line.
    auto& k = std::get<Kestro>(value_);
    return fmt::format("kestro(gateway: {}, organization: {}, server: {}, via: {})", k.gateway, k.organization,
                       k.server, k.via.string());
}

// ID

Vu::ID Vu::ID::local(std::string name)
{
    // Accepts any text, including names that isVuName rejects, so a stored identity still decodes;
    // command() and presumedRoute() then answer nothing for it.
    return ID(Local { std::move(name) });
}

Vu::ID Vu::ID::kestro(std::string gateway, std::string organization, std::string server)
{
    return ID(Kestro { std::move(gateway), std::move(organization), std::move(server) });
}

std::string Vu::ID::name() const
{
    if (auto* local = as<Local>())
        return local->name;
    const auto& server = std::get<Kestro>(value_).server;
    // Without a "-", find returns npos and substr yields the whole string. "studio-7f-2" gives
    // "studio", and a leading "-" gives an empty name.
    return server.substr(0, server.find('-'));
}

std::optional<std::string> Vu::ID::command() const
{
    auto* local = as<Local>();
    // The name is appended to the command unquoted. That works because isVuName admits no spaces
    // or shell characters, and no leading "-" that could be read as an option.
    if (!local || !isVuName(local->name))
        return std::nullopt;
    // The default server is started by the bare program name; a server named "work" gives "vu-drem
    // --vu work".
    if (local->name == "default")
        return "vu-drem";
    return "vu-drem --vu " + local->name;
}

std::optional<Vu::Route> Vu::ID::presumedRoute(const std::filesystem::path& home) const
{
    if (auto* local = as<Local>()) {
        auto directory = dataDirectory(local->name, home);
        if (!directory)
            return std::nullopt;
        return Route::socket(std::move(*directory));
    }
    const auto& k = std::get<Kestro>(value_);
    // The optional is dereferenced without a test because the literal "default" passes isVuName,
    // so a folder is returned whatever home is. Changing the literal or the name rules must keep
    // that true.
    return Route::kestro(k.gateway, k.organization, k.server, *dataDirectory("default", home));
}

Json Vu::ID::toJson() const
{
    if (auto* local = as<Local>())
        return Json { { "local", Json { { "name", local->name } } } };
    const auto& k = std::get<Kestro>(value_);
    return Json { { "kestro",
                    Json { { "gateway", k.gateway }, { "organization", k.organization }, { "server", k.server } } } };
}

std::expected<Vu::ID, Vu::ID::DecodingError> Vu::ID::fromJson(const Json& json, std::vector<std::string> codingPath)
{
    // Checked before the key tests, so that an array or a string is reported as the wrong type and
    // not as a wrong number of keys.
    if (auto object = expectObject(json, codingPath); !object)
        return std::unexpected(object.error());
    const bool hasLocal = json.contains("local");
    const bool hasKestro = json.contains("kestro");
    // The flags are equal when both keys are missing or both are present, and either is an error.
    // Other keys are ignored, so an object with "local" and an unrelated key still decodes.
    if (hasLocal == hasKestro)
        return std::unexpected(DecodingError { DecodingError::Kind::typeMismatch, codingPath, kInvalidNumberOfKeys });

    if (hasLocal) {
        auto at = joined(codingPath, "local");
        const auto& inner = json.at("local");
        if (auto object = expectObject(inner, at); !object)
            return std::unexpected(object.error());
        auto name = stringMember(inner, "name", at);
        if (!name)
            return std::unexpected(name.error());
        return local(std::move(*name));
    }

    auto at = joined(codingPath, "kestro");
    const auto& inner = json.at("kestro");
    if (auto object = expectObject(inner, at); !object)
        return std::unexpected(object.error());
    // Members are read in a fixed order and the first failure is returned, so an object lacking
    // both "gateway" and "server" reports only "gateway".
    auto gateway = stringMember(inner, "gateway", at);
    if (!gateway)
        return std::unexpected(gateway.error());
    auto organization = stringMember(inner, "organization", at);
    if (!organization)
        return std::unexpected(organization.error());
    auto server = stringMember(inner, "server", at);
    if (!server)
        return std::unexpected(server.error());
    return kestro(std::move(*gateway), std::move(*organization), std::move(*server));
}

std::string Vu::ID::describe() const
{
    if (auto* local = as<Local>())
        return fmt::format("local(name: {})", local->name);
    const auto& k = std::get<Kestro>(value_);
    return fmt::format("kestro(gateway: {}, organization: {}, server: {})", k.gateway, k.organization, k.server);
}

std::string Vu::ID::DecodingError::describe() const
{
    return fmt::format("{}(path: {}, {})", kind == Kind::typeMismatch ? "typeMismatch" : "keyNotFound",
                       pathText(codingPath), description);
}

// Vu

bool Vu::isVuName(std::string_view name)
{
    // Every allowed character is ASCII, so counting bytes counts scalars, and any non-ASCII byte fails.
    if (name.empty() || name.size() > kMaxVuNameLength || !isLowerOrDigit(name.front()))
        return false;
    // The first character was tested above, which also guarantees that substr(1) is in range. From
    // here "-" and "_" are allowed too, so "a-b_1" passes while "-a" has already failed.
    for (char c : name.substr(1)) {
        if (!isLowerOrDigit(c) && c != '-' && c != '_')
            return false;
    }
    return true;
}

std::filesystem::path Vu::vusFolder(const std::filesystem::path& home)
{
    return home / vuSupportPath / "vus";
}

std::optional<std::filesystem::path> Vu::dataDirectory(std::string_view name, const std::filesystem::path& home)
{
    // Appending an absolute path with "/" would discard the folder, and ".." would climb out of
    // it. The name rules exclude both "/" and ".", so the result is one direct child of the vus
    // folder.
    if (!isVuName(name))
        return std::nullopt;
    return vusFolder(home) / name;
}

bool isOn(Vu::State state)
{
    // A server that does not answer still counts as on, so VuSwitch::help can offer the command
    // that stops it. The return after the switch covers values outside the enumerators.
    switch (state) {
    case Vu::State::running:
    case Vu::State::starting:
    case Vu::State::notAnswering:
        return true;
    case Vu::State::stopped:
    case Vu::State::unknown:
        return false;
    }
    return false;
}

std::string_view describe(Vu::State state)
{
    switch (state) {
    case Vu::State::running:
        return "running";
    case Vu::State::starting:
        return "starting";
    case Vu::State::stopped:
        return "stopped";
    case Vu::State::notAnswering:
        return "notAnswering";
    case Vu::State::unknown:
        return "unknown";
    }
    return "unknown";
}

std::optional<std::string> VuSwitch::help(const Vu::ID& id, bool on, bool canStart)
{
    if (canStart)
        return std::nullopt;
    auto command = id.command();
    // Only an existing command is extended: "vu-drem --vu work" becomes "vu-drem --vu work stop",
    // while a Kestro server stays without a command whether on or off.
    if (command && on)
        *command += " stop";
    return command;
}

} // namespace vu

// Each hash starts from the case's index, then covers exactly what equality compares.

std::size_t std::hash<vu::Vu::Route>::operator()(const vu::Vu::Route& route) const noexcept
{
    std::size_t seed = route.value().index();
    if (auto* socket = route.as<vu::Vu::Route::Socket>()) {
        // The path's own hash agrees with path equality, which compares element by element.
        // Hashing the text instead could give "a//b" and "a/b" different hashes although they
        // compare equal.
        vu::mix(seed, std::filesystem::hash_value(socket->dataDirectory));
    } else if (auto* k = route.as<vu::Vu::Route::Kestro>()) {
        vu::mix(seed, vu::hashText(k->gateway));
        vu::mix(seed, vu::hashText(k->organization));
        vu::mix(seed, vu::hashText(k->server));
        vu::mix(seed, std::filesystem::hash_value(k->via));
    }
    return seed;
}

std::size_t std::hash<vu::Vu::ID>::operator()(const vu::Vu::ID& id) const noexcept
{
    std::size_t seed = id.value().index();
    if (auto* local = id.as<vu::Vu::ID::Local>()) {
        vu::mix(seed, vu::hashText(local->name));
    } else if (auto* k = id.as<vu::Vu::ID::Kestro>()) {
        vu::mix(seed, vu::hashText(k->gateway));
        vu::mix(seed, vu::hashText(k->organization));
        vu::mix(seed, vu::hashText(k->server));
    }
    return seed;
}

std::size_t std::hash<vu::Vu>::operator()(const vu::Vu& server) const noexcept
{
    std::size_t seed = std::hash<vu::Vu::ID>()(server.id);
    vu::mix(seed, vu::hashText(server.name));
    vu::mix(seed, static_cast<std::size_t>(server.state));
    // The count is mixed in before the elements, and the elements in list order, because equality
    // also depends on the order of the routes.
    vu::mix(seed, server.routes.size());
    for (const auto& route : server.routes)
        vu::mix(seed, std::hash<vu::Vu::Route>()(route));
    // Presence is hashed separately from the text, so an absent kestroServer and an empty one feed
    // different values into the hash.
    vu::mix(seed, server.kestroServer.has_value());
    if (server.kestroServer)
        vu::mix(seed, vu::hashText(*server.kestroServer));
    vu::mix(seed, server.showable);
    vu::mix(seed, server.shared);
    return seed;
}
