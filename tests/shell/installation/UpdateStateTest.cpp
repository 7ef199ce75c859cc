/*
 * Checks the update machine, which takes one event at a time and answers with the effects the
 * caller should carry out. A table of starting points, events and expected rows drives a walk over
 * every pair; a pair without a row must leave the machine as it was and ask for nothing. Further
 * tests follow longer histories, where question numbers, the install held and the order of effects
 * matter. Nothing here waits for time to pass: a reminder falling due is an event like the others.
 */
#include "shell/installation/UpdateState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <set>

namespace vu {

// googletest finds PrintTo by argument-dependent lookup, which searches vu but not the unnamed
// namespace below, so both overloads have to stand out here. Being static, they stay private to
// this translation unit.
[[maybe_unused]] static void PrintTo(const UpdateMachine::State& state, std::ostream* os) { *os << state.describe(); }
[[maybe_unused]] static void PrintTo(const UpdateMachine::Effect& effect, std::ostream* os)
{
    *os << effect.describe();
}

namespace {

using namespace std::chrono_literals;
using Event = UpdateMachine::Event;
using Effect = UpdateMachine::Effect;
using Effects = std::vector<Effect>;
using State = UpdateMachine::State;
using Reminder = UpdateMachine::Reminder;

constexpr Duration kPatience = 24h;
// The first version is a prefix of the second, so a comparison that stopped at the shorter text
// would take them for the same update.
const std::string kV = "2.4.1";
const std::string kW = "2.4.10";
// Both do nothing, yet they compare unequal, which lets a test see which install a state holds.
// They have to stay above the tables: globals in one source file are initialised in order of
// definition, and the tables use these two.
const UpdateInstall kA([] {});
const UpdateInstall kB([] {});

State ready(const std::string& version, const UpdateInstall& install, Reminder reminder)
{
    return State::ready({ version, install, reminder });
}

// Starting points, each reached by the machine's own ways.
const std::map<std::string, std::vector<Event>> kStarts {
    { "noUpdate", {} },
    { "unavailable", { Event::failedToStart() } },
    { "scheduled", { Event::found(kV, kA) } },
    { "asking(1)", { Event::found(kV, kA), Event::due() } },
    { "scheduled after 1", { Event::found(kV, kA), Event::due(), Event::answered(1, ReminderAnswer::later) } },
};

// Replays the listed events on a new machine and drops their effects. "scheduled after 1" has
// asked once already, so its next question is number 2. A name not in the table makes at() throw.
UpdateMachine machineAt(const std::string& start)
{
    UpdateMachine machine(kPatience);
    for (const auto& event : kStarts.at(start))
        machine.take(event);
    return machine;
}

// No starting point has asked question 2, so both answers to it must be ignored everywhere. The
// found events carry the other install, kB, so a replaced install shows up in the state.
const std::map<std::string, Event> kEvents {
    { "found(same version, b)", Event::found(kV, kB) },
    { "found(other version, b)", Event::found(kW, kB) },
    { "answered(1, later)", Event::answered(1, ReminderAnswer::later) },
    { "answered(1, restart)", Event::answered(1, ReminderAnswer::restart) },
    { "answered(2, later)", Event::answered(2, ReminderAnswer::later) },
    { "answered(2, restart)", Event::answered(2, ReminderAnswer::restart) },
    { "failedToStart", Event::failedToStart() },
    { "aborted", Event::aborted() },
    { "due", Event::due() },
    { "restart", Event::restart() },
};

// Every (start, event) that changes something or asks for something; every other pair must do neither.
struct Row {
    // Starting points share a row when the event has the same outcome for each of them.
    std::vector<std::string> starts;
    std::string event;
    std::optional<State> next; // none: unchanged
    std::optional<int> questions; // none: unchanged
    Effects effects;
};

// The starting points that hold an update. Each holds version kV with install kA, which is why one
// expected install fits all three.
const std::vector<std::string> kReady { "scheduled", "asking(1)", "scheduled after 1" };

// Effects are compared in order: a restart answer must schedule the next reminder before it
// installs, and a newer version must withdraw the old question before it schedules. The restart
// event, unlike the answer, leaves the state alone.
const Row kRows[] = {
    { { "noUpdate" }, "found(same version, b)", ready(kV, kB, Reminder::scheduled()), {}, { Effect::remind(kPatience) } },
    { { "noUpdate" }, "found(other version, b)", ready(kW, kB, Reminder::scheduled()), {}, { Effect::remind(kPatience) } },
    { { "noUpdate" }, "failedToStart", State::unavailable(), {}, {} },
    // The same version again: only the install is replaced, the reminder stays as it was.
    { { "scheduled" }, "found(same version, b)", ready(kV, kB, Reminder::scheduled()), {}, {} },
    { { "scheduled after 1" }, "found(same version, b)", ready(kV, kB, Reminder::scheduled()), {}, {} },
    { { "asking(1)" }, "found(same version, b)", ready(kV, kB, Reminder::asking(1)), {}, {} },
    { kReady, "found(other version, b)", ready(kW, kB, Reminder::scheduled()), {},
      { Effect::withdraw(), Effect::remind(kPatience) } },
    { { "asking(1)" }, "answered(1, later)", ready(kV, kA, Reminder::scheduled()), {}, { Effect::remind(kPatience) } },
    { { "asking(1)" }, "answered(1, restart)", ready(kV, kA, Reminder::scheduled()), {},
      { Effect::remind(kPatience), Effect::install(kA) } },
    { { "scheduled" }, "due", ready(kV, kA, Reminder::asking(1)), 1, { Effect::ask(1) } },
    { { "scheduled after 1" }, "due", ready(kV, kA, Reminder::asking(2)), 2, { Effect::ask(2) } },
    { kReady, "restart", {}, {}, { Effect::install(kA) } },
    { kReady, "aborted", State::noUpdate(), {}, { Effect::withdraw() } },
};

// Null means the pair must change nothing. The first match wins, so a second row for the same pair
// would stay unused and be reported at the end of the walk.
const Row* rowFor(const std::string& start, const std::string& event)
{
    for (const auto& row : kRows) {
        if (row.event == event && std::ranges::find(row.starts, start) != row.starts.end())
            return &row;
    }
    return nullptr;
}

TEST(UpdateMachine, EveryStateAndEventPair)
{
    // The rows live in a static array, so their addresses are stable and can stand for them.
    std::set<const Row*> used;
    for (const auto& [start, _] : kStarts) {
        const UpdateMachine before = machineAt(start);
        for (const auto& [name, event] : kEvents) {
            // The events are tried on copies, so each one meets the starting point untouched. Five
            // starting points and ten events make 50 pairs, of which the rows cover 19.
            auto machine = before;
            auto effects = machine.take(event);
            SCOPED_TRACE(start + " + " + name);
            const Row* row = rowFor(start, name);
            if (!row) {
                // This compares whole machines, so a change to the patience or to the install held
                // would show too, not just one to the visible state.
                EXPECT_EQ(machine, before) << machine.state().describe();
                EXPECT_EQ(effects, Effects {});
                continue;
            }
            used.insert(row);
            EXPECT_EQ(machine.state(), row->next.value_or(before.state()));
            EXPECT_EQ(machine.questions(), row->questions.value_or(before.questions()));
            EXPECT_EQ(machine.patience(), kPatience);
            EXPECT_EQ(effects, row->effects);
        }
    }
    // A row whose names are misspelt would match no pair; without this check it would look tested.
    for (const auto& row : kRows)
        EXPECT_TRUE(used.contains(&row)) << "no walk reached " << row.starts.front() << " + " << row.event;
}

TEST(UpdateMachine, QuestionNumbersGrowAcrossUpdatesSoLateAnswersAreIgnored)
{
    UpdateMachine machine(kPatience);
    EXPECT_EQ(updateState(machine.state()), UpdateState::noUpdate);
    EXPECT_EQ(machine.take(Event::found(kV, kA)), Effects { Effect::remind(kPatience) });
    EXPECT_EQ(machine.take(Event::due()), Effects { Effect::ask(1) });
    EXPECT_EQ(machine.take(Event::due()), Effects {}); // one question on screen at a time
    // A newer update takes the question away; the answer to it arrives too late to install anything.
    EXPECT_EQ(machine.take(Event::found(kW, kB)), (Effects { Effect::withdraw(), Effect::remind(kPatience) }));
    // The number no longer belongs to an open question, so even a restart answer has no effect.
    EXPECT_EQ(machine.take(Event::answered(1, ReminderAnswer::restart)), Effects {});
    EXPECT_EQ(machine.take(Event::due()), Effects { Effect::ask(2) });
    EXPECT_EQ(machine.take(Event::answered(2, ReminderAnswer::later)), Effects { Effect::remind(kPatience) });
    EXPECT_EQ(machine.take(Event::answered(2, ReminderAnswer::restart)), Effects {}); // answered already
    // The cycle fails and a later one finds an update again: numbering carries on.
    EXPECT_EQ(machine.take(Event::aborted()), Effects { Effect::withdraw() });
    EXPECT_EQ(machine.take(Event::restart()), Effects {});
    machine.take(Event::found(kV, kA));
    // Neither the newer version nor the abort set the count back. Starting again at 1 would let an
    // old answer match a new question.
    EXPECT_EQ(machine.take(Event::due()), Effects { Effect::ask(3) });
    EXPECT_EQ(machine.questions(), 3);
}

// The install that runs is the one of the latest report, even when the version stayed the same.
TEST(UpdateMachine, InstallsWithTheLatestReport)
{
    std::vector<std::string> ran;
    const UpdateInstall first([&ran] { ran.push_back("first"); });
    const UpdateInstall second([&ran] { ran.push_back("second"); });
    UpdateMachine machine(5min);
    machine.take(Event::found(kV, first));
    // There is no second reminder for a version already announced, although the install behind it
    // has changed.
    EXPECT_EQ(machine.take(Event::found(kV, second)), Effects {});
    auto effects = machine.take(Event::restart());
    ASSERT_EQ(effects.size(), 1u);
    ASSERT_TRUE(effects[0].is<Effect::Install>());
    effects[0].as<Effect::Install>()->install.run();
    EXPECT_EQ(ran, std::vector<std::string> { "second" });
    EXPECT_EQ(updateState(machine.state()), UpdateState::ready);
}

TEST(UpdateMachine, UnavailableIsFinal)
{
    UpdateMachine machine(kPatience);
    EXPECT_EQ(machine.take(Event::failedToStart()), Effects {});
    EXPECT_EQ(updateState(machine.state()), UpdateState::unavailable);
    EXPECT_EQ(machine.take(Event::found(kV, kA)), Effects {});
    EXPECT_EQ(updateState(machine.state()), UpdateState::unavailable);
}

TEST(UpdateInstall, EqualOnlyToCopiesOfItself)
{
    int runs = 0;
    const UpdateInstall install([&runs] { ++runs; });
    const UpdateInstall copy = install;
    // The twin's function does the same as the first one's. Equality follows the object a copy
    // came from, not what the function does, and comparing machines relies on that.
    const UpdateInstall twin([&runs] { ++runs; });
    EXPECT_EQ(install, copy);
    EXPECT_NE(install, twin);
    EXPECT_NE(kA, kB);
    copy.run();
    EXPECT_EQ(runs, 1);
    // Machines differ by which install they hold, even with the same version.
    UpdateMachine a(kPatience), b(kPatience);
    a.take(Event::found(kV, install));
    b.take(Event::found(kV, twin));
    EXPECT_NE(a, b);
    EXPECT_NE(UpdateMachine(1h), UpdateMachine(2h));
}

TEST(UpdateMachine, Summaries)
{
    const struct {
        State state;
        UpdateState summary;
        std::string_view name;
        std::string description;
    } cases[] = {
        { State::noUpdate(), UpdateState::noUpdate, "noUpdate", "noUpdate" },
        { ready(kV, kA, Reminder::asking(3)), UpdateState::ready, "ready", "ready(version: 2.4.1, reminder: asking(question: 3))" },
        { ready(kW, kB, Reminder::scheduled()), UpdateState::ready, "ready", "ready(version: 2.4.10, reminder: scheduled)" },
        { State::unavailable(), UpdateState::unavailable, "unavailable", "unavailable" },
    };
    // The description names version and reminder but not the install, so two states that differ
    // only there read alike in a failure message.
    for (const auto& c : cases) {
        EXPECT_EQ(updateState(c.state), c.summary) << c.description;
        EXPECT_EQ(describe(c.summary), c.name);
        EXPECT_EQ(c.state.describe(), c.description);
    }
    // Durations are written in seconds: 90 minutes are 5400s.
    EXPECT_EQ(Effect::remind(90min).describe(), "remind(after: 5400s)");
    EXPECT_EQ(Effect::ask(2).describe(), "ask(question: 2)");
    EXPECT_EQ(Event::answered(1, ReminderAnswer::later).describe(), "answered(question: 1, answer: later)");
}

} // namespace
} // namespace vu
