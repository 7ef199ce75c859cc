#pragma once
// A Vu server as every part of the app speaks of it: which server it is (ID), how its page is reached
// (Route), what its source last said of it (State), and the rules for local server names and where their
// data lives on disk. Plain values: copied, compared, hashed and handed between threads freely.

#include "base/Cases.h"
#include "base/Json.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vu {

// Where the vu-drem program keeps its servers and runtime copies, relative to the home folder. The program
// owns this layout, so it is spelled here once, exactly as the program states it.
inline constexpr std::string_view vuSupportPath = "Library/Application Support/Vu";

struct Vu {
    enum class State { running, starting, stopped, notAnswering, unknown };

    class Route : public Cases<Route> {
    public:
        // Through the command channel of a server on this machine.
        struct Socket {
            std::filesystem::path dataDirectory;
            friend bool operator==(const Socket&, const Socket&) = default;
        };
        // Through the command channel of the local server whose data directory is `via`.
        struct Kestro {
            std::string gateway;
            std::string organization;
            std::string server;
            std::filesystem::path via;
            friend bool operator==(const Kestro&, const Kestro&) = default;
        };

        static Route socket(std::filesystem::path dataDirectory);
        static Route kestro(std::string gateway, std::string organization, std::string server,
                            std::filesystem::path via);

        const std::variant<Socket, Kestro>& value() const { return value_; }

        // e.g. "socket(/home/u/Library/Application Support/Vu/vus/default)"
        std::string describe() const;

        friend bool operator==(const Route&, const Route&) = default;

    private:
        explicit Route(std::variant<Socket, Kestro> value) : value_(std::move(value)) {}
        std::variant<Socket, Kestro> value_;
    };

    class ID : public Cases<ID> {
    public:
        struct Local {
            std::string name;
            friend bool operator==(const Local&, const Local&) = default;
        };
        struct Kestro {
            std::string gateway;
            std::string organization;
            std::string server;
            friend bool operator==(const Kestro&, const Kestro&) = default;
        };

        // Why a stored identity could not be read, in a JSON decoder's terms.
        struct DecodingError {
            enum class Kind { typeMismatch, keyNotFound };
            Kind kind;
            std::vector<std::string> codingPath; // keys from the outermost object to the value at fault
            std::string description;

            std::string describe() const;
            friend bool operator==(const DecodingError&, const DecodingError&) = default;
        };

        static ID local(std::string name);
        static ID kestro(std::string gateway, std::string organization, std::string server);
        // The server the app runs itself; its command channel also carries the Kestro commands.
        static ID defaultVu() { return local("default"); }

        const std::variant<Local, Kestro>& value() const { return value_; }

        // The name shown where only the identity is at hand: a local name as it is, a Kestro server's name
        // up to its first "-".
        std::string name() const;
        // The terminal command that starts this server; none for Kestro servers and invalid local names.
        std::optional<std::string> command() const;
        // The route assumed when the directory does not list this server (or lists it without routes).
        // None for a local name that fails isVuName: such a name must not reach the file system.
        std::optional<Route> presumedRoute(const std::filesystem::path& home) const;

        // {"local":{"name":…}} or {"kestro":{"gateway":…,"organization":…,"server":…}}.
        Json toJson() const;
        // `codingPath` locates `json` inside a larger document, for the errors.
        static std::expected<ID, DecodingError> fromJson(const Json& json, std::vector<std::string> codingPath = {});

        // e.g. "local(name: default)"
        std::string describe() const;

        friend bool operator==(const ID&, const ID&) = default;

    private:
        explicit ID(std::variant<Local, Kestro> value) : value_(std::move(value)) {}
        std::variant<Local, Kestro> value_;
    };

    ID id;
    std::string name;
    State state;
    std::vector<Route> routes; // best first; a window uses the first
    std::optional<std::string> kestroServer = std::nullopt;
    bool showable = true;
    bool shared = false;

    // Whether a string may name a local server: 1 to 32 of a-z, 0-9, "-", "_", not beginning with "-" or "_".
    static bool isVuName(std::string_view name);
    // "Library/Application Support/Vu/vus" in the home folder.
    static std::filesystem::path vusFolder(const std::filesystem::path& home);
    // The named server's folder in vusFolder; none for a name that fails isVuName, so that no name can
    // lead outside the vus folder.
    static std::optional<std::filesystem::path> dataDirectory(std::string_view name, const std::filesystem::path& home);

    friend bool operator==(const Vu&, const Vu&) = default;
};

// True for running, starting and notAnswering.
bool isOn(Vu::State state);
// The case name, e.g. "notAnswering".
std::string_view describe(Vu::State state);

// The on/off switch of a local server.
struct VuSwitch {
    // Its help text: for a server the app cannot start, the terminal command that starts it, or stops it
    // when it is on. None when the app can start it or there is no such command.
    static std::optional<std::string> help(const Vu::ID& id, bool on, bool canStart);
};

} // namespace vu

template<>
struct std::hash<vu::Vu::Route> {
    std::size_t operator()(const vu::Vu::Route& route) const noexcept;
};

template<>
struct std::hash<vu::Vu::ID> {
    std::size_t operator()(const vu::Vu::ID& id) const noexcept;
};

template<>
struct std::hash<vu::Vu> {
    std::size_t operator()(const vu::Vu& vu) const noexcept;
};
