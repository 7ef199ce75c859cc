/*
 * Holds the transition table of one local server, and puts its states, failures and effects into
 * words. A start that meets no answering server passes through checking, copying, warming and
 * starting to started, each step taken by the event that reports the previous effect's outcome.
 * `take` alone moves the state, and it drops an event that doesn't fit, so a late outcome can't
 * disturb a newer state. The copy and environment wait inside the warming state between the copied
 * and warmed events.
 */
#include "runtime/LocalVuState.h"

#include "base/Overloaded.h"
#include "base/Tr.h"

#include <fmt/format.h>

namespace vu {

namespace {

// Quotes a value that is present, so the text "none" and no value at all stay apart in a log: the
// first gives "none" with its quotes, the second the bare word. An empty string shows as a pair of
// quotes.
template<class T>
std::string shownOrNone(const std::optional<T>& value)
{
    if (!value)
        return "none";
    // A path goes through `string()`, so no fmt formatter for paths is needed here. The branch not
    // chosen is discarded for each T, which lets a plain string, having no `string()` member,
    // compile too.
    if constexpr (std::is_same_v<T, std::filesystem::path>)
        return fmt::format("\"{}\"", value->string());
    else
        return fmt::format("\"{}\"", *value);
}

} // namespace

// LocalVuFailure

LocalVuFailure LocalVuFailure::drem(std::optional<std::string> line, std::optional<std::filesystem::path> log)
{
    return LocalVuFailure(Drem { std::move(line), std::move(log) });
}

std::string LocalVuFailure::reason() const
{
    return visit(Overloaded {
                     [](const Drem& d) -> std::string {
                         // The command's own words, never looked up.
                         if (d.line)
                             return *d.line;
                         return tr("Vu stopped while starting, without saying why.");
                     },
                     [](const Copy&) { return tr("Vu's files couldn't be set up."); },
                     [](const Node&) { return tr("Vu's Node couldn't run."); },
                     [](const NotSpawned&) { return tr("Vu's start command couldn't be run."); },
                     [](const TimedOut&) { return tr("Vu took too long to start."); },
                     [](const NotStopped& n) -> std::string {
                         // Tested before the line because `stopTimedOut()` carries no line:
                         // without this test a stop that ran too long would read as a command that
                         // failed.
                         if (n.timedOut)
                             return tr("Vu may still be running: it took too long to stop.");
                         // The line is passed as an argument, so only the fixed sentence is the
                         // text handed over for translation.
                         if (n.line)
                             return tr("Vu may still be running: %@", { *n.line });
                         return tr("Vu may still be running: its stop command failed.");
                     },
                 });
}

std::string LocalVuFailure::describe() const
{
    return visit(Overloaded {
                     [](const Drem& d) {
                         return fmt::format("drem(line: {}, log: {})", shownOrNone(d.line), shownOrNone(d.log));
                     },
                     [](const Copy&) { return std::string("copy"); },
                     [](const Node&) { return std::string("node"); },
                     [](const NotSpawned&) { return std::string("notSpawned"); },
                     [](const TimedOut&) { return std::string("timedOut"); },
                     [](const NotStopped& n) {
                         // Same order as in `reason()`: a time-out is named as such, never as
                         // `line: none`.
                         if (n.timedOut)
                             return std::string("notStopped(timedOut)");
                         return fmt::format("notStopped(line: {})", shownOrNone(n.line));
                     },
                 });
}

// LocalVuState

LocalVuState LocalVuState::warming(RuntimeCopy copy, LocalVuEnvironment environment)
{
    return LocalVuState(Warming { std::move(copy), std::move(environment) });
}

LocalVuState LocalVuState::failed(LocalVuFailure failure)
{
    return LocalVuState(Failed { std::move(failure) });
}

std::string LocalVuState::description() const
{
    // Every kind is listed and there is no default, so a compiler that checks switches can point
    // here when a kind is added.
    switch (kind()) {
    case Kind::warming:
        return "warming " + as<Warming>()->copy.key;
    case Kind::failed:
        return "failed: " + as<Failed>()->failure.describe();
    case Kind::idle:
        return "idle";
    case Kind::checking:
        return "checking";
    case Kind::attached:
        return "attached";
    case Kind::copying:
        return "copying";
    case Kind::starting:
        return "starting";
    case Kind::started:
        return "started";
    case Kind::unavailable:
        return "unavailable";
    case Kind::stopping:
        return "stopping";
    case Kind::stopped:
        return "stopped";
    }
    // Reached only when the kind is none of the listed values; the function must still return
    // something then.
    return "idle";
}

// A new kind counts as not starting until it is listed here. `isBusy()` would then be false for it
// as well, and `take` would accept a start or a stop in the middle of it.
bool LocalVuState::isStarting() const
{
    switch (kind()) {
    case Kind::warming:
    case Kind::checking:
    case Kind::copying:
    case Kind::starting:
        return true;
    default:
        return false;
    }
}

// Gates both requests in `take`: a start or stop gets through only in idle, attached, started,
// failed, unavailable or stopped.
bool LocalVuState::isBusy() const
{
    return isStarting() || is(Kind::stopping);
}

// LocalVuMachine::Event and ::Effect

LocalVuMachine::Event LocalVuMachine::Event::copied(RuntimeCopy copy, LocalVuEnvironment environment)
{
    return Event(Copied { std::move(copy), std::move(environment) });
}

LocalVuMachine::Event LocalVuMachine::Event::failed(LocalVuFailure failure)
{
    return Event(Failed { std::move(failure) });
}

LocalVuMachine::Effect LocalVuMachine::Effect::copy(std::filesystem::path payload)
{
    return Effect(Copy { std::move(payload) });
}

LocalVuMachine::Effect LocalVuMachine::Effect::warm(RuntimeCopy copy)
{
    return Effect(Warm { std::move(copy) });
}

LocalVuMachine::Effect LocalVuMachine::Effect::start(RuntimeCopy copy, LocalVuEnvironment environment)
{
    return Effect(Start { std::move(copy), std::move(environment) });
}

LocalVuMachine::Effect LocalVuMachine::Effect::stop(std::filesystem::path payload)
{
    return Effect(Stop { std::move(payload) });
}

std::string LocalVuMachine::Effect::describe() const
{
    return visit(Overloaded {
                     [](const Ask&) { return std::string("ask"); },
                     [](const Copy& c) { return fmt::format("copy({})", c.payload.string()); },
                     [](const Warm& w) { return fmt::format("warm({})", w.copy.key); },
                     [](const Start& s) { return fmt::format("start({})", s.copy.key); },
                     [](const Stop& s) { return fmt::format("stop({})", s.payload.string()); },
                 });
}

// LocalVuMachine

std::vector<LocalVuMachine::Effect> LocalVuMachine::take(const Event& event)
{
    using Kind = LocalVuState::Kind;
    // Rows in order; the first that matches applies, and any other pair changes nothing.
    if (auto* asked = event.as<Event::Asked>(); asked && state_.is(Kind::checking)) {
        // A server that already answers is used as it is: nothing is copied or started.
        if (asked->answered) {
            state_ = LocalVuState::attached();
            return {};
        }
        // Without a payload there is nothing to start from, so the request ends in unavailable.
        // That state isn't busy, so a later start request asks the channel again.
        if (payload_) {
            state_ = LocalVuState::copying();
            return { Effect::copy(*payload_) };
        }
        state_ = LocalVuState::unavailable();
        return {};
    }
    if (auto* copied = event.as<Event::Copied>(); copied && state_.is(Kind::copying)) {
        // The copy is needed twice, in the state for the later start and in the effect that runs
        // its Node now. The environment goes into the state only.
        state_ = LocalVuState::warming(copied->copy, copied->environment);
        return { Effect::warm(copied->copy) };
    }
    // A stop that may not have happened is a failure too: reported as stopped, a running server would be
    // taken for gone by the user and by the app on its way out.
    if (auto* failed = event.as<Event::Failed>(); failed
        && (state_.is(Kind::warming) || state_.is(Kind::copying) || state_.is(Kind::starting)
            || state_.is(Kind::stopping))) {
        // Checking is not among the accepted states, since the ask effect reports through `asked`
        // either way. Failing out of warming also drops the copy and environment held there; a new
        // start request makes its way through copying again.
        state_ = LocalVuState::failed(failed->failure);
        return {};
    }
    // A request made while busy is dropped, not queued. One made in started or attached is
    // accepted and checks the channel afresh, ending in attached if the server answers.
    if (event.is<Event::StartAsked>() && !state_.isBusy()) {
        state_ = LocalVuState::checking();
        return { Effect::ask() };
    }
    if (event.is<Event::Warmed>() && state_.is(Kind::warming)) {
        // The copy and environment leave the state here; nothing else keeps them.
        const auto& warming = *state_.as<LocalVuState::Warming>();
        // Build the effect before the state changes: `warming` refers into `state_`, and assigning
        // starting destroys what it refers to.
        auto start = Effect::start(warming.copy, warming.environment);
        state_ = LocalVuState::starting();
        return { std::move(start) };
    }
    if (event.is<Event::StartEnded>() && state_.is(Kind::starting)) {
        state_ = LocalVuState::started();
        return {};
    }
    // The payload is required because the stop effect is built from it. A stop asked during a
    // start is dropped, so that start runs on to its own end. In idle or stopped the command is
    // still issued, as a server may be running that this machine never started.
    if (event.is<Event::StopAsked>() && !state_.isBusy() && payload_) {
        state_ = LocalVuState::stopping();
        return { Effect::stop(*payload_) };
    }
    if (event.is<Event::StopEnded>() && state_.is(Kind::stopping)) {
        state_ = LocalVuState::stopped();
        return {};
    }
    // Accepted in idle only, so it can't overwrite a check, start or stop that has already begun.
    if (event.is<Event::LeftOff>() && state_.is(Kind::idle)) {
        state_ = LocalVuState::stopped();
        return {};
    }
    // An empty answer doesn't mean the event was ignored: startEnded in starting returns no
    // effects either, yet changes the state. Compare states to learn whether something moved.
    return {};
}

} // namespace vu
