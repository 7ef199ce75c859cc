/*
 * Checks the local server's state machine as plain values: take() moves the state on an Event and
 * returns the Effects asked for, and nothing here carries them out. A table holds the pairs that
 * change something, and one test walks payload or none, kinds and events against it, demanding no
 * change wherever the table has no row. The remaining tests follow one machine from start to stop
 * and pin the texts, the starting and busy flags, the failure reasons and equality. The walk that
 * prepares a state and the list of events are shared, so a change to either shifts what several
 * tests cover.
 */
#include "runtime/LocalVuState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace vu {

// Readable failures; internal so that other test files may print these their own way.
[[maybe_unused]] static void PrintTo(const LocalVuState& state, std::ostream* os) { *os << state.description(); }
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit directly in the types'
// namespace; inside the unnamed namespace below it would not be found.
[[maybe_unused]] static void PrintTo(const LocalVuMachine::Effect& effect, std::ostream* os)
{
    *os << effect.describe();
}

namespace {

using Kind = LocalVuState::Kind;
using Event = LocalVuMachine::Event;
using Effect = LocalVuMachine::Effect;

const std::filesystem::path kPayload = "/usr/share/vu-app/runtime";

// Key and path both follow from one character: equal arguments give equal copies, while 'a' and
// 'b' give copies that differ in key and path but share the build.
RuntimeCopy copyNamed(char digit)
{
    // Parentheses matter: this is 64 times the character, where braces would make a string of two
    // characters.
    std::string key(64, digit);
    return RuntimeCopy { key, "/home/ada/Library/Application Support/Vu/runtime/" + key,
                         { "c0ffee", std::chrono::sys_seconds(std::chrono::seconds(1714564800)), "v20.11.1" } };
}

// machineIn carries A into a state while the table's copied event brings B. A row that expects A
// therefore shows that the value came out of the state, and one that expects B that it came with
// the event.
const RuntimeCopy kCopyA = copyNamed('a');
const RuntimeCopy kCopyB = copyNamed('b');
const LocalVuEnvironment kEnvA { { "PATH", "/usr/bin:/bin" }, { "API_TOKEN", "s3cret-a" } };
const LocalVuEnvironment kEnvB { { "PATH", "/opt/bin" }, { "API_TOKEN", "s3cret-b" } };
// The line and the log path are given separately, and nothing in these tests derives one from the
// other.
const LocalVuFailure kDrem = LocalVuFailure::drem("port 8080 is in use; see /tmp/vu.log", "/tmp/vu.log");

// The kinds that the pair walk and the flag test go through. Nothing here compares the list with
// the enum, so a kind added there is tested only once it is listed.
const Kind kAllKinds[] = { Kind::warming,  Kind::failed,  Kind::idle,        Kind::checking,
                           Kind::attached, Kind::copying, Kind::starting,    Kind::started,
                           Kind::unavailable, Kind::stopping, Kind::stopped };

// Brings a new machine into `kind` by the machine's own ways; none where no way leads there.
std::optional<LocalVuMachine> machineIn(Kind kind, bool withPayload)
{
    // The payload is settled at construction, and it decides below which kinds can be reached at
    // all.
    LocalVuMachine machine(withPayload ? std::optional(kPayload) : std::nullopt);
    // Drops the effects that take returns, since only the state reached matters here.
    auto feed = [&](std::initializer_list<Event> events) {
        for (const auto& event : events)
            machine.take(event);
    };
    switch (kind) {
    case Kind::idle:
        break;
    case Kind::checking:
        feed({ Event::startAsked() });
        break;
    case Kind::attached:
        feed({ Event::startAsked(), Event::asked(true) });
        break;
    case Kind::unavailable:
    // Both feed the same events, because the payload alone decides where an unanswered ask leads:
    // to copying with one, to unavailable without.
    case Kind::copying:
        feed({ Event::startAsked(), Event::asked(false) });
        break;
    case Kind::warming:
        feed({ Event::startAsked(), Event::asked(false), Event::copied(kCopyA, kEnvA) });
        break;
    case Kind::starting:
        feed({ Event::startAsked(), Event::asked(false), Event::copied(kCopyA, kEnvA), Event::warmed() });
        break;
    case Kind::started:
        feed({ Event::startAsked(), Event::asked(false), Event::copied(kCopyA, kEnvA), Event::warmed(),
               Event::startEnded() });
        break;
    case Kind::failed:
        // The failure has to arrive in copying, so this walk needs a payload. Without one the
        // machine is already unavailable by then, and the event changes nothing.
        feed({ Event::startAsked(), Event::asked(false), Event::failed(LocalVuFailure::copy()) });
        break;
    case Kind::stopping:
        // A stop can be asked from idle, but only with a payload; without one the machine stays
        // idle and the check below gives none.
        feed({ Event::stopAsked() });
        break;
    case Kind::stopped:
        // Goes from idle to stopped without a stop being carried out, so this kind can be reached
        // with or without a payload.
        feed({ Event::leftOff() });
        break;
    }
    // Asks the machine instead of trusting the walk. Starting without a payload, for example, goes
    // checking, then unavailable, where copied and warmed change nothing; the kinds differ and the
    // caller gets none.
    if (machine.state().kind() != kind)
        return std::nullopt;
    return machine;
}

// The keys are matched as text with the event column of kRows. A name misspelt there fits no
// event, and the pair test then reports the row as not reached.
const std::map<std::string, Event> kEvents {
    { "asked(true)", Event::asked(true) },
    { "asked(false)", Event::asked(false) },
    { "copied", Event::copied(kCopyB, kEnvB) },
    { "failed(timedOut)", Event::failed(LocalVuFailure::timedOut()) },
    { "failed(drem)", Event::failed(kDrem) },
    { "failed(notStopped)", Event::failed(LocalVuFailure::stopTimedOut()) },
    { "startAsked", Event::startAsked() },
    { "warmed", Event::warmed() },
    { "startEnded", Event::startEnded() },
    { "stopAsked", Event::stopAsked() },
    { "stopEnded", Event::stopEnded() },
    { "leftOff", Event::leftOff() },
};

// Says which machines a row speaks for. A kind that can't be reached without a payload may still
// use `any`, as that half of the walk skips it.
enum class Payload { any, present, absent };

// Every pair that changes something. Every other (state, event) pair must change nothing and ask for nothing.
struct Row {
    // A row stands for each of these kinds in turn; it counts as used once one of them has been
    // reached.
    std::vector<Kind> states;
    std::string event;
    Payload payload;
    // Compared as a whole, so a carried copy, environment or failure has to match as well as the
    // kind.
    LocalVuState next;
    std::vector<Effect> effects;
};

// The kinds in which a start is accepted, and with a payload a stop too. In the other five,
// checking, copying, warming, starting and stopping, work is under way and both requests change
// nothing.
const std::vector<Kind> kResting { Kind::idle, Kind::attached, Kind::started, Kind::unavailable, Kind::stopped,
                                   Kind::failed };

// At most one row may fit a kind, event and payload, since rowFor takes the first. That is why
// asked(false) has one row for a present payload and one for an absent one. stopAsked has no row
// for an absent payload, so the walk demands that it does nothing there.
const Row kRows[] = {
    { { Kind::checking }, "asked(true)", Payload::any, LocalVuState::attached(), {} },
    { { Kind::checking }, "asked(false)", Payload::present, LocalVuState::copying(), { Effect::copy(kPayload) } },
    { { Kind::checking }, "asked(false)", Payload::absent, LocalVuState::unavailable(), {} },
    { { Kind::copying }, "copied", Payload::any, LocalVuState::warming(kCopyB, kEnvB), { Effect::warm(kCopyB) } },
    { { Kind::warming, Kind::copying, Kind::starting, Kind::stopping }, "failed(timedOut)", Payload::any,
      LocalVuState::failed(LocalVuFailure::timedOut()), {} },
    { { Kind::warming, Kind::copying, Kind::starting, Kind::stopping }, "failed(drem)", Payload::any,
      LocalVuState::failed(kDrem), {} },
    // A stop that may not have happened says so, and leaves the server free for another stop.
    { { Kind::warming, Kind::copying, Kind::starting, Kind::stopping }, "failed(notStopped)", Payload::any,
      LocalVuState::failed(LocalVuFailure::stopTimedOut()), {} },
    { kResting, "startAsked", Payload::any, LocalVuState::checking(), { Effect::ask() } },
    { { Kind::warming }, "warmed", Payload::any, LocalVuState::starting(), { Effect::start(kCopyA, kEnvA) } },
    { { Kind::starting }, "startEnded", Payload::any, LocalVuState::started(), {} },
    { kResting, "stopAsked", Payload::present, LocalVuState::stopping(), { Effect::stop(kPayload) } },
    { { Kind::stopping }, "stopEnded", Payload::any, LocalVuState::stopped(), {} },
    { { Kind::idle }, "leftOff", Payload::any, LocalVuState::stopped(), {} },
};

// Gives the row that holds a pair's expected result, or null when the pair must change nothing.
const Row* rowFor(Kind kind, const std::string& event, bool withPayload)
{
    for (const auto& row : kRows) {
        // For a row that isn't `any`, both sides must agree: `present` with a payload is true ==
        // true, `absent` without one is false == false, and the mixed cases don't fit.
        const bool payloadFits = row.payload == Payload::any || (row.payload == Payload::present) == withPayload;
        if (row.event == event && payloadFits && std::ranges::find(row.states, kind) != row.states.end())
            return &row;
    }
    return nullptr;
}

TEST(LocalVuMachine, EveryStateAndEventPair)
{
    // Rows are remembered by address, which identifies them because kRows is one fixed array.
    std::set<const Row*> used;
    for (bool withPayload : { true, false }) {
        for (Kind kind : kAllKinds) {
            auto start = machineIn(kind, withPayload);
            if (!start)
                continue; // copying, warming, starting, started, failed and stopping need a payload; unavailable none
            for (const auto& [name, event] : kEvents) {
                // take changes the machine, so each event gets its own copy and `start` stays as
                // it was for the comparisons below.
                auto machine = *start;
                auto effects = machine.take(event);
                const Row* row = rowFor(kind, name, withPayload);
                SCOPED_TRACE(start->state().description() + " + " + name + (withPayload ? "" : " without payload"));
                if (row) {
                    used.insert(row);
                    EXPECT_EQ(machine.state(), row->next);
                    EXPECT_EQ(effects, row->effects);
                } else {
                    EXPECT_EQ(machine.state(), start->state());
                    EXPECT_TRUE(effects.empty());
                }
                // No event may change the payload, whether the pair has a row or not.
                EXPECT_EQ(machine.payload(), start->payload());
            }
        }
    }
    // Without this, a row that no pair can reach would pass unseen, for example one whose kind
    // can't occur with its payload.
    for (const auto& row : kRows)
        EXPECT_TRUE(used.contains(&row)) << "no walk reached the row for " << row.event;
}

// Keeps one machine through a whole life, where the pair test begins anew for each event; this
// shows that the steps fit one after another.
TEST(LocalVuMachine, WayUpAndDown)
{
    LocalVuMachine machine(kPayload);
    EXPECT_EQ(machine.state(), LocalVuState::idle());
    EXPECT_EQ(machine.take(Event::startAsked()), std::vector { Effect::ask() });
    EXPECT_EQ(machine.take(Event::asked(false)), std::vector { Effect::copy(kPayload) });
    EXPECT_EQ(machine.take(Event::copied(kCopyA, kEnvA)), std::vector { Effect::warm(kCopyA) });
    EXPECT_EQ(machine.state(), LocalVuState::warming(kCopyA, kEnvA));
    // The copy and the environment travel from the copied event, inside warming, to the start.
    EXPECT_EQ(machine.take(Event::warmed()), std::vector { Effect::start(kCopyA, kEnvA) });
    // The element type is spelled out because an empty braced list gives std::vector nothing to
    // deduce it from.
    EXPECT_EQ(machine.take(Event::startEnded()), std::vector<Effect> {});
    EXPECT_EQ(machine.state(), LocalVuState::started());
    // A second start re-checks, and attaches to the server that answers.
    EXPECT_EQ(machine.take(Event::startAsked()), std::vector { Effect::ask() });
    EXPECT_EQ(machine.take(Event::asked(true)), std::vector<Effect> {});
    EXPECT_EQ(machine.state(), LocalVuState::attached());
    EXPECT_EQ(machine.take(Event::stopAsked()), std::vector { Effect::stop(kPayload) });
    // The first request already led to stopping, so repeating it must not ask for a second stop.
    EXPECT_EQ(machine.take(Event::stopAsked()), std::vector<Effect> {});
    EXPECT_EQ(machine.take(Event::stopEnded()), std::vector<Effect> {});
    EXPECT_EQ(machine.state(), LocalVuState::stopped());
    // A late answer from before the stop changes nothing.
    EXPECT_EQ(machine.take(Event::asked(true)), std::vector<Effect> {});
    EXPECT_EQ(machine.state(), LocalVuState::stopped());
}

// Quotes tell text that was given from text that is absent: a line reading none prints as "none",
// a missing line as bare none. A warming state shows the copy's key but not its path.
TEST(LocalVuState, Descriptions)
{
    const struct {
        LocalVuState state;
        std::string description;
    } cases[] = {
        { LocalVuState::warming(RuntimeCopy { "abc", "/r/abc", {} }, kEnvA), "warming abc" },
        { LocalVuState::failed(LocalVuFailure::timedOut()), "failed: timedOut" },
        { LocalVuState::failed(LocalVuFailure::copy()), "failed: copy" },
        { LocalVuState::failed(LocalVuFailure::node()), "failed: node" },
        { LocalVuState::failed(LocalVuFailure::notSpawned()), "failed: notSpawned" },
        { LocalVuState::failed(LocalVuFailure::drem(std::nullopt, std::nullopt)),
          "failed: drem(line: none, log: none)" },
        { LocalVuState::failed(LocalVuFailure::drem("port in use", "/tmp/vu.log")),
          R"(failed: drem(line: "port in use", log: "/tmp/vu.log"))" },
        { LocalVuState::failed(LocalVuFailure::drem("none", std::nullopt)), R"(failed: drem(line: "none", log: none))" },
        { LocalVuState::failed(LocalVuFailure::stopTimedOut()), "failed: notStopped(timedOut)" },
        { LocalVuState::failed(LocalVuFailure::notStopped("busy")), R"(failed: notStopped(line: "busy"))" },
        { LocalVuState::failed(LocalVuFailure::notStopped(std::nullopt)), "failed: notStopped(line: none)" },
        { LocalVuState::idle(), "idle" },
        { LocalVuState::checking(), "checking" },
        { LocalVuState::attached(), "attached" },
        { LocalVuState::copying(), "copying" },
        { LocalVuState::starting(), "starting" },
        { LocalVuState::started(), "started" },
        { LocalVuState::unavailable(), "unavailable" },
        { LocalVuState::stopping(), "stopping" },
        { LocalVuState::stopped(), "stopped" },
        { LocalVuState(), "idle" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.state.description(), c.description);
}

// The environment is the user's login environment and may hold secrets; it goes into no log text.
TEST(LocalVuState, TextsNeverShowTheEnvironment)
{
    const LocalVuEnvironment secret { { "API_TOKEN", "hunter2-secret" } };
    const std::string texts[] = {
        LocalVuState::warming(kCopyA, secret).description(),
        Effect::start(kCopyA, secret).describe(),
    };
    for (const auto& text : texts) {
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        EXPECT_EQ(text.find("API_TOKEN"), std::string::npos) << text;
        // The key has to be there, or an empty text would pass the two checks above.
        EXPECT_NE(text.find(kCopyA.key), std::string::npos) << text;
    }
}

TEST(LocalVuState, StartingAndBusy)
{
    // Each pair is isStarting, then isBusy. They differ for stopping alone, which is busy without
    // being on the way up.
    const std::map<Kind, std::pair<bool, bool>> startingAndBusy {
        { Kind::warming, { true, true } },      { Kind::failed, { false, false } },
        { Kind::idle, { false, false } },       { Kind::checking, { true, true } },
        { Kind::attached, { false, false } },   { Kind::copying, { true, true } },
        { Kind::starting, { true, true } },     { Kind::started, { false, false } },
        { Kind::unavailable, { false, false } }, { Kind::stopping, { false, true } },
        { Kind::stopped, { false, false } },
    };
    for (Kind kind : kAllKinds) {
        // unavailable is reached only without a payload and every other kind can be reached with
        // one, so this choice covers the whole list.
        auto machine = machineIn(kind, kind != Kind::unavailable);
        ASSERT_TRUE(machine);
        const auto& state = machine->state();
        EXPECT_EQ(state.isStarting(), startingAndBusy.at(kind).first) << state.description();
        EXPECT_EQ(state.isBusy(), startingAndBusy.at(kind).second) << state.description();
    }
}

// A line from the command is given back word for word. Without a line the sentence is fixed, even
// when a log path is known.
TEST(LocalVuFailure, Reasons)
{
    const struct {
        LocalVuFailure failure;
        std::string reason;
    } cases[] = {
        { LocalVuFailure::drem(std::nullopt, std::nullopt), "Vu stopped while starting, without saying why." },
        { LocalVuFailure::drem(std::nullopt, "/tmp/vu.log"), "Vu stopped while starting, without saying why." },
        { LocalVuFailure::drem("Port 8080 is in use; see /tmp/vu.log", "/tmp/vu.log"),
          "Port 8080 is in use; see /tmp/vu.log" },
        // The command's own line is shown as it came, even when it reads like one of ours.
        { LocalVuFailure::drem("Vu took too long to start. %@", std::nullopt), "Vu took too long to start. %@" },
        { LocalVuFailure::copy(), "Vu's files couldn't be set up." },
        { LocalVuFailure::node(), "Vu's Node couldn't run." },
        { LocalVuFailure::notSpawned(), "Vu's start command couldn't be run." },
        { LocalVuFailure::timedOut(), "Vu took too long to start." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.failure.reason(), c.reason) << c.failure.describe();
}

TEST(LocalVuState, EqualityCoversCarriedValues)
{
    auto otherBuild = kCopyA;
    // Key and path stay equal here, so the comparison has to look into the build record to see the
    // difference.
    otherBuild.build.commit = "other";
    auto otherEnv = kEnvA;
    otherEnv["PATH"] = "/elsewhere";
    // The second copy is built separately, which shows that values are compared and not identity.
    EXPECT_EQ(LocalVuState::warming(kCopyA, kEnvA), LocalVuState::warming(copyNamed('a'), kEnvA));
    EXPECT_NE(LocalVuState::warming(kCopyA, kEnvA), LocalVuState::warming(otherBuild, kEnvA));
    EXPECT_NE(LocalVuState::warming(kCopyA, kEnvA), LocalVuState::warming(kCopyA, otherEnv));
    EXPECT_NE(LocalVuState::warming(kCopyA, kEnvA), LocalVuState::warming(kCopyA, {}));
    EXPECT_NE(LocalVuFailure::drem("x", "/a"), LocalVuFailure::drem("x", "/b"));
    // An absent log and an empty one are different values; the next check asks the same of the
    // line.
    EXPECT_NE(LocalVuFailure::drem("x", std::nullopt), LocalVuFailure::drem("x", ""));
    EXPECT_NE(LocalVuFailure::drem(std::nullopt, std::nullopt), LocalVuFailure::drem("", std::nullopt));
    EXPECT_NE(LocalVuState::failed(LocalVuFailure::copy()), LocalVuState::failed(LocalVuFailure::node()));
    EXPECT_NE(LocalVuState::idle(), LocalVuState::stopped());
    // Both machines are idle, so only the payload can tell them apart.
    EXPECT_NE(LocalVuMachine(kPayload), LocalVuMachine(std::nullopt));
}

} // namespace
} // namespace vu
