#pragma once
// The state of one local Vu server and the plain machine that moves it. The machine does no work itself:
// `take(event)` changes the state and answers with the effects its driver must carry out, and the driver
// feeds the outcomes back as events. No process, socket, clock or timer here, so tests drive it directly.

#include "base/Cases.h"
#include "runtime/RuntimeCopy.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vu {

// An environment for a child process: variable name to value. It may hold the user's secrets, so nothing
// here ever prints it.
using LocalVuEnvironment = std::map<std::string, std::string>;

// Why a start, or a stop, failed.
class LocalVuFailure : public Cases<LocalVuFailure> {
public:
    // The start command ended badly: its last reported line and the log it named, when known.
    struct Drem {
        std::optional<std::string> line;
        std::optional<std::filesystem::path> log;
        friend bool operator==(const Drem&, const Drem&) = default;
    };
    struct Copy { friend bool operator==(const Copy&, const Copy&) = default; };
    struct Node { friend bool operator==(const Node&, const Node&) = default; };
    struct NotSpawned { friend bool operator==(const NotSpawned&, const NotSpawned&) = default; };
    struct TimedOut { friend bool operator==(const TimedOut&, const TimedOut&) = default; };
    // The stop command ran past its limit (`timedOut`), or failed, saying `line` last when it said anything:
    // the server may still be running, and another stop may be tried.
    struct NotStopped {
        std::optional<std::string> line;
        bool timedOut = false;
        friend bool operator==(const NotStopped&, const NotStopped&) = default;
    };
    using Value = std::variant<Drem, Copy, Node, NotSpawned, TimedOut, NotStopped>;

    static LocalVuFailure drem(std::optional<std::string> line, std::optional<std::filesystem::path> log);
    static LocalVuFailure copy() { return LocalVuFailure(Copy {}); }
    static LocalVuFailure node() { return LocalVuFailure(Node {}); }
    static LocalVuFailure notSpawned() { return LocalVuFailure(NotSpawned {}); }
    static LocalVuFailure timedOut() { return LocalVuFailure(TimedOut {}); }
    static LocalVuFailure notStopped(std::optional<std::string> line) { return LocalVuFailure(NotStopped { std::move(line), false }); }
    static LocalVuFailure stopTimedOut() { return LocalVuFailure(NotStopped { std::nullopt, true }); }

    const Value& value() const { return value_; }

    // Words for the user, through tr(); the start command's own line is shown as it came.
    std::string reason() const;
    // For logs: the case name, and for drem its line and log, e.g. drem(line: "port in use", log: none);
    // notStopped(line: none), notStopped(timedOut).
    std::string describe() const;

    friend bool operator==(const LocalVuFailure&, const LocalVuFailure&) = default;

private:
    explicit LocalVuFailure(Value value) : value_(std::move(value)) {}
    Value value_;
};

class LocalVuState : public Cases<LocalVuState> {
public:
    // The copy is ready and its Node is being run once; the copy and environment travel here to the start.
    struct Warming {
        RuntimeCopy copy;
        LocalVuEnvironment environment;
        friend bool operator==(const Warming&, const Warming&) = default;
    };
    struct Failed {
        LocalVuFailure failure;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Idle { friend bool operator==(const Idle&, const Idle&) = default; };
    struct Checking { friend bool operator==(const Checking&, const Checking&) = default; };
    struct Attached { friend bool operator==(const Attached&, const Attached&) = default; };
    struct Copying { friend bool operator==(const Copying&, const Copying&) = default; };
    struct Starting { friend bool operator==(const Starting&, const Starting&) = default; };
    struct Started { friend bool operator==(const Started&, const Started&) = default; };
    struct Unavailable { friend bool operator==(const Unavailable&, const Unavailable&) = default; };
    struct Stopping { friend bool operator==(const Stopping&, const Stopping&) = default; };
    struct Stopped { friend bool operator==(const Stopped&, const Stopped&) = default; };
    using Value = std::variant<Warming, Failed, Idle, Checking, Attached, Copying, Starting, Started, Unavailable,
                               Stopping, Stopped>;

    // The case of a state, in the order of Value, for switches over every case. (is<Starting>() tests the one
    // case; isStarting() asks about four.)
    enum class Kind { warming, failed, idle, checking, attached, copying, starting, started, unavailable, stopping, stopped };

    // A new state is idle.
    LocalVuState() : value_(Idle {}) {}

    static LocalVuState warming(RuntimeCopy copy, LocalVuEnvironment environment);
    static LocalVuState failed(LocalVuFailure failure);
    static LocalVuState idle() { return LocalVuState(Idle {}); }
    static LocalVuState checking() { return LocalVuState(Checking {}); }
    static LocalVuState attached() { return LocalVuState(Attached {}); }
    static LocalVuState copying() { return LocalVuState(Copying {}); }
    static LocalVuState starting() { return LocalVuState(Starting {}); }
    static LocalVuState started() { return LocalVuState(Started {}); }
    static LocalVuState unavailable() { return LocalVuState(Unavailable {}); }
    static LocalVuState stopping() { return LocalVuState(Stopping {}); }
    static LocalVuState stopped() { return LocalVuState(Stopped {}); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }

    // "warming <key>", "failed: <failure>", or the case name. Never the environment.
    std::string description() const;
    // On the way up: warming, checking, copying or starting.
    bool isStarting() const;
    // On the way up or down; a switch is disabled meanwhile.
    bool isBusy() const;

    friend bool operator==(const LocalVuState&, const LocalVuState&) = default;

private:
    explicit LocalVuState(Value value) : value_(std::move(value)) {}
    Value value_;
};

class LocalVuMachine {
public:
    class Event : public Cases<Event> {
    public:
        struct Asked {
            bool answered;
            friend bool operator==(const Asked&, const Asked&) = default;
        };
        struct Copied {
            RuntimeCopy copy;
            LocalVuEnvironment environment;
            friend bool operator==(const Copied&, const Copied&) = default;
        };
        struct Failed {
            LocalVuFailure failure;
            friend bool operator==(const Failed&, const Failed&) = default;
        };
        struct StartAsked { friend bool operator==(const StartAsked&, const StartAsked&) = default; };
        struct Warmed { friend bool operator==(const Warmed&, const Warmed&) = default; };
        struct StartEnded { friend bool operator==(const StartEnded&, const StartEnded&) = default; };
        struct StopAsked { friend bool operator==(const StopAsked&, const StopAsked&) = default; };
        struct StopEnded { friend bool operator==(const StopEnded&, const StopEnded&) = default; };
        struct LeftOff { friend bool operator==(const LeftOff&, const LeftOff&) = default; };
        using Value = std::variant<Asked, Copied, Failed, StartAsked, Warmed, StartEnded, StopAsked, StopEnded, LeftOff>;

        // The ask effect finished; `answered` tells whether a server answered.
        static Event asked(bool answered) { return Event(Asked { answered }); }
        // The copy effect produced a ready copy and the login environment.
        static Event copied(RuntimeCopy copy, LocalVuEnvironment environment);
        // A copy, warm, start or stop effect failed.
        static Event failed(LocalVuFailure failure);
        // By the user, or at launch.
        static Event startAsked() { return Event(StartAsked {}); }
        static Event warmed() { return Event(Warmed {}); }
        static Event startEnded() { return Event(StartEnded {}); }
        static Event stopAsked() { return Event(StopAsked {}); }
        // The stop command ended well.
        static Event stopEnded() { return Event(StopEnded {}); }
        // At launch: the server is not switched on and is not to be started.
        static Event leftOff() { return Event(LeftOff {}); }

        const Value& value() const { return value_; }

        friend bool operator==(const Event&, const Event&) = default;

    private:
        explicit Event(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    class Effect : public Cases<Effect> {
    public:
        // Ask over the command channel whether a server answers; feeds back asked(answered).
        struct Ask { friend bool operator==(const Ask&, const Ask&) = default; };
        // Make or reuse a runtime copy from the payload and read the login environment; feeds back
        // copied(copy, environment) or failed(copy).
        struct Copy {
            std::filesystem::path payload;
            friend bool operator==(const Copy&, const Copy&) = default;
        };
        // Run the copy's Node once; feeds back warmed or failed(node).
        struct Warm {
            RuntimeCopy copy;
            friend bool operator==(const Warm&, const Warm&) = default;
        };
        // Run vu-drem's start within the start deadline; feeds back startEnded or failed(drem, notSpawned,
        // timedOut).
        struct Start {
            RuntimeCopy copy;
            LocalVuEnvironment environment;
            friend bool operator==(const Start&, const Start&) = default;
        };
        // Run vu-drem's stop; feeds back stopEnded, or failed(notStopped) when the stop may not have happened.
        struct Stop {
            std::filesystem::path payload;
            friend bool operator==(const Stop&, const Stop&) = default;
        };
        using Value = std::variant<Ask, Copy, Warm, Start, Stop>;

        static Effect ask() { return Effect(Ask {}); }
        static Effect copy(std::filesystem::path payload);
        static Effect warm(RuntimeCopy copy);
        static Effect start(RuntimeCopy copy, LocalVuEnvironment environment);
        static Effect stop(std::filesystem::path payload);

        const Value& value() const { return value_; }

        // For logs: the case and its copy key or payload, e.g. "start(<key>)". Never the environment.
        std::string describe() const;

        friend bool operator==(const Effect&, const Effect&) = default;

    private:
        explicit Effect(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    // Idle, with the runtime payload in the app's installation, or none when the app carries none.
    explicit LocalVuMachine(std::optional<std::filesystem::path> payload) : payload_(std::move(payload)) {}

    const LocalVuState& state() const { return state_; }
    const std::optional<std::filesystem::path>& payload() const { return payload_; }

    // Applies one event and returns the effects to carry out, in order (at most one). An event that does
    // not fit the state changes nothing and asks for nothing.
    std::vector<Effect> take(const Event& event);

    friend bool operator==(const LocalVuMachine&, const LocalVuMachine&) = default;

private:
    LocalVuState state_;
    std::optional<std::filesystem::path> payload_;
};

} // namespace vu
