/*
 * Drives the background state machine through the combinations of phase, standing answer and event
 * that machineIn can set up, and checks each outcome against a table. machineIn reaches a start by
 * feeding events, take() returns the effects asked for, and rowFor finds the row that says what
 * must follow; without a row the machine must stay as it was. The rows met are collected, so a row
 * that nothing reaches fails too. Further tests walk longer event sequences and check equality and
 * descriptions. Effects are compared as plain values and are not carried out here.
 */
#include "shell/BackgroundState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <set>

namespace vu {

// GoogleTest finds these printers by argument-dependent lookup, so they must stand in namespace vu
// beside the types; inside the unnamed namespace below they would not be found. A failed check
// then shows the describe() text.
[[maybe_unused]] static void PrintTo(const BackgroundPhase& phase, std::ostream* os) { *os << phase.describe(); }
[[maybe_unused]] static void PrintTo(const BackgroundQuestion& question, std::ostream* os)
{
    *os << question.describe();
}
[[maybe_unused]] static void PrintTo(const BackgroundMachine::Effect& effect, std::ostream* os)
{
    *os << effect.describe();
}
[[maybe_unused]] static void PrintTo(const BackgroundMachine& machine, std::ostream* os) { *os << machine.describe(); }

namespace {

using Event = BackgroundMachine::Event;
using Effect = BackgroundMachine::Effect;
using Effects = std::vector<Effect>;
using Phase = BackgroundPhase;
using Question = BackgroundQuestion;

const Question kAsk = Question::ask();
const Question kKeep = Question::answered(true);
const Question kStop = Question::answered(false);

// What follows the answer is part of the asking phase, so asking is listed three times, once for
// each AfterAnswer value used here.
const Phase kAllPhases[] = { Phase::asking(AfterAnswer::background), Phase::asking(AfterAnswer::windows),
                             Phase::asking(AfterAnswer::quit), Phase::launching(), Phase::windows(),
                             Phase::background(), Phase::stopping(), Phase::ending() };

// Brings a new machine with the standing answer `question` into `phase` by the machine's own ways; none
// where no way leads there (stopping with a standing "keep running", asking with any standing answer).
std::optional<BackgroundMachine> machineIn(const Phase& phase, const Question& question)
{
    // A new machine is already launching, which is why that case below feeds nothing.
    BackgroundMachine machine(question);
    auto feed = [&](std::initializer_list<Event> events) {
        for (const auto& event : events)
            machine.take(event);
    };
    switch (phase.kind()) {
    case Phase::Kind::launching:
        break;
    case Phase::Kind::windows:
        feed({ Event::launched(false, false) });
        break;
    case Phase::Kind::background:
        // A login start with servers switched on goes to the background under any standing answer,
        // so this one event serves all three.
        feed({ Event::launched(true, true) });
        break;
    case Phase::Kind::ending:
        // A login start with nothing switched on ends at once and raises no question, so the
        // standing answer is left as it was given.
        feed({ Event::launched(true, false) });
        break;
    case Phase::Kind::stopping:
        // With no standing answer the question has to come up and be answered with stop. Its
        // askAgain is true so that the machine still holds "ask" afterwards, as the check at the
        // end requires. With a standing stop, closing the last window is enough.
        if (question.is<Question::Ask>())
            feed({ Event::launched(false, false), Event::lastWindowClosed(true), Event::answered(false, true) });
        else
            feed({ Event::launched(false, false), Event::lastWindowClosed(true) });
        break;
    case Phase::Kind::asking:
        // The kind has just been checked, so as<Phase::Asking>() finds its payload here.
        switch (phase.as<Phase::Asking>()->then) {
        case AfterAnswer::background:
            // Under a standing answer the same events lead elsewhere: keep goes to the background
            // and stop goes to stopping. The comparison at the end then reports that there is no
            // way.
            feed({ Event::launched(false, false), Event::lastWindowClosed(true) });
            break;
        case AfterAnswer::windows:
            // This phase is reached by way of the one above: the window must open while the
            // question is already up.
            feed({ Event::launched(false, false), Event::lastWindowClosed(true), Event::windowOpening() });
            break;
        case AfterAnswer::quit:
            feed({ Event::launched(false, false), Event::quitChosen(true) });
            break;
        }
        break;
    }
    // The steps are not checked one by one; this comparison tells a reached phase from an
    // unreachable one. For stopping with a standing keep, the last window's closing leads to the
    // background instead, so the result is none.
    if (machine.phase() != phase || machine.question() != question)
        return std::nullopt;
    return machine;
}

// Rows name their events by these keys, so the spelling must match exactly. An event whose name is
// misspelt in a row finds no row and is then held to the rule that nothing changes.
const std::map<std::string, Event> kEvents {
    { "launched(login: false, vusSwitchedOn: false)", Event::launched(false, false) },
    { "launched(login: false, vusSwitchedOn: true)", Event::launched(false, true) },
    { "launched(login: true, vusSwitchedOn: false)", Event::launched(true, false) },
    { "launched(login: true, vusSwitchedOn: true)", Event::launched(true, true) },
    { "lastWindowClosed(vusOn: false)", Event::lastWindowClosed(false) },
    { "lastWindowClosed(vusOn: true)", Event::lastWindowClosed(true) },
    { "quitChosen(vusOn: false)", Event::quitChosen(false) },
    { "quitChosen(vusOn: true)", Event::quitChosen(true) },
    { "answered(keep, askAgain)", Event::answered(true, true) },
    { "answered(keep, don't ask)", Event::answered(true, false) },
    { "answered(stop, askAgain)", Event::answered(false, true) },
    { "answered(stop, don't ask)", Event::answered(false, false) },
    { "windowOpening", Event::windowOpening() },
    { "reopened", Event::reopened() },
    { "stopped", Event::stopped() },
};

// Every (phase, standing answer, event) that changes something. Every other combination must change
// nothing and ask for nothing.
struct Row {
    // A row stands for every pairing of its phases with its events, and all of them must lead to
    // the same outcome. The walk counts the row as used after the first pairing it meets.
    std::vector<Phase> phases;
    std::optional<Question> when; // the standing answer before the event; none: any
    std::vector<std::string> events;
    Phase next;
    // Compared as a list, so the order counts: { loginItem(false), stopVus } does not match the
    // two the other way round.
    Effects effects;
    std::optional<Question> question = std::nullopt; // the standing answer after; none: unchanged
};

// Quit is handled alike with windows open and in the background, so the Quit rows share this list.
const std::vector<Phase> kServing { Phase::windows(), Phase::background() };
// Objects at namespace scope in one source file are initialised in the order they are defined, so
// these phases must stay above kRows, which copies them.
const Phase kAskingBackground = Phase::asking(AfterAnswer::background);
const Phase kAskingWindows = Phase::asking(AfterAnswer::windows);
const Phase kAskingQuit = Phase::asking(AfterAnswer::quit);

// rowFor takes the first match, so no two rows may cover the same combination, or the later one is
// passed over for it. To read a row: Quit with servers on and a standing keep goes to ending with
// terminate alone, so no stop is asked for and the servers stay on. What is left out counts as
// well: closing the last window in the background has no row and must do nothing.
const Row kRows[] = {
    { { Phase::launching() },
      {},
      { "launched(login: false, vusSwitchedOn: false)", "launched(login: false, vusSwitchedOn: true)" },
      Phase::windows(),
      {} },
    { { Phase::launching() },
      {},
      { "launched(login: true, vusSwitchedOn: true)" },
      Phase::background(),
      { Effect::dock(false), Effect::closeWindows() } },
    { { Phase::launching() }, {}, { "launched(login: true, vusSwitchedOn: false)" }, Phase::ending(), { Effect::terminate() } },
    { { Phase::windows() }, {}, { "lastWindowClosed(vusOn: false)" }, Phase::ending(), { Effect::terminate() } },
    { { Phase::windows() }, kAsk, { "lastWindowClosed(vusOn: true)" }, kAskingBackground, { Effect::ask() } },
    { { Phase::windows() }, kKeep, { "lastWindowClosed(vusOn: true)" }, Phase::background(), { Effect::dock(false) } },
    { { Phase::windows() }, kStop, { "lastWindowClosed(vusOn: true)" }, Phase::stopping(), { Effect::stopVus() } },
    { kServing, {}, { "quitChosen(vusOn: false)" }, Phase::ending(), { Effect::terminate() } },
    { kServing, kAsk, { "quitChosen(vusOn: true)" }, kAskingQuit, { Effect::ask() } },
    { kServing, kKeep, { "quitChosen(vusOn: true)" }, Phase::ending(), { Effect::terminate() } },
    { kServing, kStop, { "quitChosen(vusOn: true)" }, Phase::stopping(), { Effect::stopVus() } },
    { { Phase::background() }, {}, { "windowOpening", "reopened" }, Phase::windows(), { Effect::dock(true) } },
    { { kAskingBackground }, {}, { "windowOpening" }, kAskingWindows, {} },
    // The answer decides, not the standing one; it stands from now on only when the user said so.
    { { kAskingBackground }, {}, { "answered(keep, askAgain)" }, Phase::background(),
      { Effect::loginItem(true), Effect::dock(false) }, kAsk },
    { { kAskingBackground }, {}, { "answered(keep, don't ask)" }, Phase::background(),
      { Effect::loginItem(true), Effect::dock(false) }, kKeep },
    { { kAskingBackground }, {}, { "answered(stop, askAgain)" }, Phase::stopping(),
      { Effect::loginItem(false), Effect::stopVus() }, kAsk },
    { { kAskingBackground }, {}, { "answered(stop, don't ask)" }, Phase::stopping(),
      { Effect::loginItem(false), Effect::stopVus() }, kStop },
    { { kAskingWindows }, {}, { "answered(keep, askAgain)" }, Phase::windows(), { Effect::loginItem(true) }, kAsk },
    { { kAskingWindows }, {}, { "answered(keep, don't ask)" }, Phase::windows(), { Effect::loginItem(true) }, kKeep },
    { { kAskingWindows }, {}, { "answered(stop, askAgain)" }, Phase::windows(),
      { Effect::loginItem(false), Effect::stopVus() }, kAsk },
    { { kAskingWindows }, {}, { "answered(stop, don't ask)" }, Phase::windows(),
      { Effect::loginItem(false), Effect::stopVus() }, kStop },
    { { kAskingQuit }, {}, { "answered(keep, askAgain)" }, Phase::ending(),
      { Effect::loginItem(true), Effect::terminate() }, kAsk },
    { { kAskingQuit }, {}, { "answered(keep, don't ask)" }, Phase::ending(),
      { Effect::loginItem(true), Effect::terminate() }, kKeep },
    { { kAskingQuit }, {}, { "answered(stop, askAgain)" }, Phase::stopping(),
      { Effect::loginItem(false), Effect::stopVus() }, kAsk },
    { { kAskingQuit }, {}, { "answered(stop, don't ask)" }, Phase::stopping(),
      { Effect::loginItem(false), Effect::stopVus() }, kStop },
    { { Phase::stopping() }, {}, { "stopped" }, Phase::ending(), { Effect::terminate() } },
};

// A null result is an answer of its own: the event must do nothing in this phase. A row with no
// `when` matches any standing answer.
const Row* rowFor(const Phase& phase, const Question& question, const std::string& event)
{
    for (const auto& row : kRows) {
        if (std::ranges::find(row.phases, phase) != row.phases.end() && (!row.when || *row.when == question)
            && std::ranges::find(row.events, event) != row.events.end())
            return &row;
    }
    return nullptr;
}

TEST(BackgroundMachine, EveryPhaseAnswerAndEvent)
{
    // Rows are told apart by address, which works because rowFor returns pointers into kRows
    // itself.
    std::set<const Row*> used;
    // Three answers by eight phases make 24 starts. Seven cannot be reached: the three asking
    // phases under keep and under stop, and stopping under keep. The other 17 each meet all 15
    // events.
    for (const auto& question : { kAsk, kKeep, kStop }) {
        for (const auto& phase : kAllPhases) {
            auto start = machineIn(phase, question);
            if (!start)
                continue;
            for (const auto& [name, event] : kEvents) {
                // Each event acts on its own copy, so what one event changes does not carry over
                // to the next.
                auto machine = *start;
                auto effects = machine.take(event);
                const Row* row = rowFor(phase, question, name);
                // Checks that fail further down in this pass are reported with the start and the
                // event; the loops alone would not show which combination it was.
                SCOPED_TRACE(start->describe() + " + " + name);
                if (row) {
                    used.insert(row);
                    EXPECT_EQ(machine.phase(), row->next);
                    EXPECT_EQ(effects, row->effects);
                    // A row that names no answer expects the one this walk started with.
                    EXPECT_EQ(machine.question(), row->question.value_or(question));
                } else {
                    // Comparing whole machines covers the phase, its payload and the standing
                    // answer at once.
                    EXPECT_EQ(machine, *start);
                    EXPECT_EQ(effects, Effects {});
                }
            }
        }
    }
    // This guards the table itself: without it, a row for a combination the walk never meets would
    // look tested while checking nothing.
    for (const auto& row : kRows)
        EXPECT_TRUE(used.contains(&row)) << "no walk reached the row for " << row.events.front() << " in "
                                         << row.phases.front().describe();
}

TEST(BackgroundMachine, StartsLaunchingWithTheGivenAnswer)
{
    for (const auto& question : { kAsk, kKeep, kStop }) {
        BackgroundMachine machine(question);
        // The standing answer has no say in the starting phase: with any of the three, the machine
        // waits for its launch event.
        EXPECT_EQ(machine.phase(), Phase::launching());
        EXPECT_EQ(machine.question(), question);
    }
}

// A window opening while the question is up turns "then background" into "then windows": a "stop" answer
// then stops the servers but keeps the app in ordinary mode, so the stop's end finds nothing to finish.
TEST(BackgroundMachine, WindowOpeningWhileAskingKeepsTheAppInWindows)
{
    BackgroundMachine machine(kAsk);
    EXPECT_EQ(machine.take(Event::launched(false, true)), Effects {});
    EXPECT_EQ(machine.take(Event::lastWindowClosed(true)), Effects { Effect::ask() });
    EXPECT_EQ(machine.phase(), kAskingBackground);
    // The question stays up and nothing is asked of the desktop; the only change is what follows
    // the answer.
    EXPECT_EQ(machine.take(Event::windowOpening()), Effects {});
    EXPECT_EQ(machine.phase(), kAskingWindows);
    EXPECT_EQ(machine.take(Event::quitChosen(true)), Effects {}); // Quit waits for the answer
    EXPECT_EQ(machine.take(Event::answered(false, true)), (Effects { Effect::loginItem(false), Effect::stopVus() }));
    EXPECT_EQ(machine.phase(), Phase::windows());
    // The answer came with askAgain true, so it is not kept; the question at the end of this test
    // depends on that.
    EXPECT_EQ(machine.question(), kAsk);
    EXPECT_EQ(machine.take(Event::stopped()), Effects {});
    EXPECT_EQ(machine.phase(), Phase::windows());
    // Still ordinary mode: the next last window asks again.
    EXPECT_EQ(machine.take(Event::lastWindowClosed(true)), Effects { Effect::ask() });
}

// "Keep running, don't ask again" on Quit leaves the servers on; from then on windows come and go without
// a question.
TEST(BackgroundMachine, StandingAnswerSkipsTheQuestionAfterwards)
{
    BackgroundMachine machine(kAsk);
    machine.take(Event::launched(false, true));
    EXPECT_EQ(machine.take(Event::quitChosen(true)), Effects { Effect::ask() });
    // The login item is registered before the app is told to terminate, and no stopVus stands
    // between them.
    EXPECT_EQ(machine.take(Event::answered(true, false)), (Effects { Effect::loginItem(true), Effect::terminate() }));
    EXPECT_EQ(machine.phase(), Phase::ending());
    EXPECT_EQ(machine.question(), kKeep);

    // A second machine stands for the next launch: the answer alone is carried over, and the phase
    // begins at launching again.
    BackgroundMachine next(machine.question());
    next.take(Event::launched(false, true));
    EXPECT_EQ(next.take(Event::lastWindowClosed(true)), Effects { Effect::dock(false) });
    // Reopening the app and opening a window both lead out of the background with the same single
    // effect.
    EXPECT_EQ(next.take(Event::reopened()), Effects { Effect::dock(true) });
    EXPECT_EQ(next.take(Event::lastWindowClosed(true)), Effects { Effect::dock(false) });
    EXPECT_EQ(next.take(Event::windowOpening()), Effects { Effect::dock(true) });
    // A standing keep lets Quit through at once, though servers are on: no question and no stop.
    EXPECT_EQ(next.take(Event::quitChosen(true)), Effects { Effect::terminate() });
}

// A login start with servers on serves in the background; a stop answer there quits after the stop.
TEST(BackgroundMachine, LoginStartThenQuitWithStop)
{
    BackgroundMachine machine(kStop);
    EXPECT_EQ(machine.take(Event::windowOpening()), Effects {}); // before the launch event: nothing
    EXPECT_EQ(machine.take(Event::launched(true, true)), (Effects { Effect::dock(false), Effect::closeWindows() }));
    // The launch has just asked for the windows to be closed, so a last window may be reported
    // now. It must count for nothing in the background: taken as the user's own closing, it would
    // stop the servers under this standing answer.
    EXPECT_EQ(machine.take(Event::lastWindowClosed(true)), Effects {});
    // The standing stop takes the place of the question, so the stop is asked for directly.
    EXPECT_EQ(machine.take(Event::quitChosen(true)), Effects { Effect::stopVus() });
    EXPECT_EQ(machine.take(Event::quitChosen(true)), Effects {}); // a second Quit while stopping
    EXPECT_EQ(machine.take(Event::stopped()), Effects { Effect::terminate() });
    // Ending is final: an app that is on its way out is not brought back by a reopen.
    EXPECT_EQ(machine.take(Event::reopened()), Effects {});
    EXPECT_EQ(machine.phase(), Phase::ending());
}

TEST(BackgroundMachine, EqualityCountsPhasePayloadAndQuestion)
{
    // Builds each asking machine through events. The results share the same standing answer, so
    // the comparisons below can differ in the payload alone.
    auto asking = [](AfterAnswer then) {
        BackgroundMachine machine(kAsk);
        machine.take(Event::launched(false, false));
        if (then == AfterAnswer::quit) {
            machine.take(Event::quitChosen(true));
        } else {
            machine.take(Event::lastWindowClosed(true));
            // Asking with windows to follow comes out of asking with background to follow, so it
            // needs the last window's closing first.
            if (then == AfterAnswer::windows)
                machine.take(Event::windowOpening());
        }
        return machine;
    };
    EXPECT_EQ(asking(AfterAnswer::quit), asking(AfterAnswer::quit));
    EXPECT_NE(asking(AfterAnswer::quit), asking(AfterAnswer::background));
    EXPECT_NE(asking(AfterAnswer::windows), asking(AfterAnswer::background));
    // Two machines made separately are equal when their values are.
    EXPECT_EQ(BackgroundMachine(kKeep), BackgroundMachine(Question::answered(true)));
    EXPECT_NE(BackgroundMachine(kKeep), BackgroundMachine(kStop));
    EXPECT_NE(BackgroundMachine(kKeep), BackgroundMachine(kAsk));
    BackgroundMachine windows(kKeep);
    windows.take(Event::launched(false, false));
    // The standing answer is the same on both sides; the phase alone makes them differ.
    EXPECT_NE(windows, BackgroundMachine(kKeep));
}

TEST(BackgroundMachine, Descriptions)
{
    // These texts are more than test output: Background's log lines contain them, as in
    // "background: asking(then: background)", so a change of wording also changes the log.
    EXPECT_EQ(Phase::asking(AfterAnswer::windows).describe(), "asking(then: windows)");
    EXPECT_EQ(Phase::stopping().describe(), "stopping");
    EXPECT_EQ(kKeep.describe(), "answered(keepRunning: true)");
    EXPECT_EQ(kAsk.describe(), "ask");
    EXPECT_EQ(Event::answered(true, false).describe(), "answered(keepRunning: true, askAgain: false)");
    EXPECT_EQ(Event::launched(true, false).describe(), "launched(login: true, vusSwitchedOn: false)");
    EXPECT_EQ(Effect::dock(false).describe(), "dock(false)");
    EXPECT_EQ(Effect::loginItem(true).describe(), "loginItem(true)");
    EXPECT_EQ(Effect::closeWindows().describe(), "closeWindows");
    // The machine's text is its phase, a comma and its standing answer.
    EXPECT_EQ(BackgroundMachine(kStop).describe(), "launching, answered(keepRunning: false)");
}

} // namespace
} // namespace vu
