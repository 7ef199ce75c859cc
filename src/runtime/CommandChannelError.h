#pragma once
// The one error of the command channel and of the socket exchange beneath it. It carries no wording for
// users: each caller maps the cases to its own words.

#include "base/Cases.h"

#include <string>
#include <variant>

namespace vu {

class CommandChannelError : public Cases<CommandChannelError> {
public:
    struct UnknownCommand {
        std::string name;
        friend bool operator==(const UnknownCommand&, const UnknownCommand&) = default;
    };
    struct Unexpected {
        std::string message;
        friend bool operator==(const Unexpected&, const Unexpected&) = default;
    };
    struct NoVu {
        friend bool operator==(const NoVu&, const NoVu&) = default;
    };
    struct Starting {
        friend bool operator==(const Starting&, const Starting&) = default;
    };
    struct Silent {
        friend bool operator==(const Silent&, const Silent&) = default;
    };
    struct NotOwners {
        friend bool operator==(const NotOwners&, const NotOwners&) = default;
    };
    // The caller's task was cancelled before the request was written. Tasks report cancellation by their
    // result, so it is a case here rather than an exception beside the type.
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };

    using Case = std::variant<UnknownCommand, Unexpected, NoVu, Starting, Silent, NotOwners, Cancelled>;

    // The server answered the kind "unknown" to the named command.
    static CommandChannelError unknownCommand(std::string name)
    {
        return CommandChannelError(UnknownCommand { std::move(name) });
    }
    // An answer, or a local failure, that the app cannot use; the short lower-case message says which.
    static CommandChannelError unexpected(std::string message)
    {
        return CommandChannelError(Unexpected { std::move(message) });
    }
    // No server answers at the data directory.
    static CommandChannelError noVu() { return CommandChannelError(NoVu {}); }
    // The server says that it is still starting.
    static CommandChannelError starting() { return CommandChannelError(Starting {}); }
    // No complete answer within the time limit.
    static CommandChannelError silent() { return CommandChannelError(Silent {}); }
    // The data directory belongs to another user or is open to others, or the peer runs as another user.
    static CommandChannelError notOwners() { return CommandChannelError(NotOwners {}); }
    static CommandChannelError cancelled() { return CommandChannelError(Cancelled {}); }


    // The command name of unknownCommand, the message of unexpected; empty for the other cases.
    const std::string& text() const;

    // The case name and its value, e.g. `unexpected("no JSON object")`, `noVu`.
    std::string describe() const;

    Case value;

    friend bool operator==(const CommandChannelError&, const CommandChannelError&) = default;
private:
    explicit CommandChannelError(Case value) : value(std::move(value)) {}
};

} // namespace vu
