/*
 * Checks the directory's state machine, which takes an event, updates its phase and the refresh
 * state of each source, and returns the refreshes to start. The main test walks every machine of
 * two sources that events can reach and compares each step with tables written separately from the
 * machine: kRows picks the response for a phase and event, while kRequest and kEnd give its effect
 * on one source. The smaller tests spell out single paths, such as launch, stale refreshes and
 * machines with no sources.
 */
#include "directory/VuDirectoryState.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>

namespace vu {

[[maybe_unused]] static void PrintTo(const VuDirectoryMachine& machine, std::ostream* os) { *os << machine.describe(); }
[[maybe_unused]] static void PrintTo(const VuDirectoryMachine::Effect& effect, std::ostream* os)
{
    *os << effect.describe();
}

namespace {

using Machine = VuDirectoryMachine;
using Event = VuDirectoryMachine::Event;
using Effect = VuDirectoryMachine::Effect;
using Phase = VuDirectoryMachine::Phase;
using Refresh = VuDirectoryMachine::Refresh;
using Effects = std::vector<Effect>;

// ended(5) is a position that a machine of two sources does not have.
const Event kEvents[] = { Event::ended(0),     Event::ended(1),      Event::ended(5),        Event::launched(),
                          Event::activated(),  Event::menuOpened(),  Event::refreshAsked(),  Event::localChanged() };

// Every machine of two sources that events can lead to, found by taking every event from every machine found.
std::vector<Machine> reachableMachines()
{
    // Keyed by describe(), so the walk relies on different machines having different descriptions;
    // two that read alike would be taken for one and the second never explored.
    std::map<std::string, Machine> seen;
    std::deque<Machine> queue { Machine(2) };
    seen.emplace(queue.front().describe(), queue.front());
    while (!queue.empty()) {
        auto machine = queue.front();
        queue.pop_front();
        for (const auto& event : kEvents) {
            // Works on a copy, since take() changes the machine and every event has to start from
            // the same state.
            auto next = machine;
            next.take(event);
            // Only a description not met before is queued. This ends the walk, because events lead
            // back to earlier states, as a request and an end do.
            if (seen.emplace(next.describe(), next).second)
                queue.push_back(next);
        }
    }
    std::vector<Machine> machines;
    for (auto& [description, machine] : seen)
        machines.push_back(machine);
    return machines;
}

std::string phaseName(const Phase& phase)
{
    // Whatever is neither loading nor waiting counts as ready, so a new phase would need its own
    // name here.
    return phase.is<Phase::Loading>() ? "loading" : phase.is<Phase::Waiting>() ? "waiting" : "ready";
}

// What one (phase, event) pair does to the machine as a whole; any pair not in kRows changes nothing.
enum class Response { launch, requestAll, endWhileLoading, end };

struct Row {
    std::string phase;
    std::vector<std::string> events; // by Event::describe()
    Response response;
};

// A pair may stand in one row only, since the search in the test keeps the last match. activated
// and menuOpened are listed for ready but not for loading, launched only for waiting, and
// "ended(source: 5)" nowhere, so the test expects those other pairs to do nothing.
const Row kRows[] = {
    { "waiting", { "launched" }, Response::launch },
    { "loading", { "ended(source: 0)", "ended(source: 1)" }, Response::endWhileLoading },
    { "loading", { "refreshAsked", "localChanged" }, Response::requestAll },
    { "ready", { "ended(source: 0)", "ended(source: 1)" }, Response::end },
    { "ready", { "activated", "menuOpened", "refreshAsked", "localChanged" }, Response::requestAll },
};

// What a request and an end do to one source: the next refresh, and whether a refresh effect starts.
struct SourceStep {
    Refresh before;
    Refresh after;
    bool refreshes;
};

// A request starts a refresh only on an idle source. On a running one it sets the stale flag, and
// further requests leave that flag as it is, so any number of them costs one more run.
const SourceStep kRequest[] = {
    { Refresh::idle(), Refresh::refreshing(false), true },
    { Refresh::refreshing(false), Refresh::refreshing(true), false },
    { Refresh::refreshing(true), Refresh::refreshing(true), false },
};

// A stale source starts again at once with the flag cleared; one that is not stale becomes idle.
// The idle row covers an end that arrives when nothing is running.
const SourceStep kEnd[] = {
    { Refresh::refreshing(true), Refresh::refreshing(false), true },
    { Refresh::refreshing(false), Refresh::idle(), false },
    { Refresh::idle(), Refresh::idle(), false },
};

// The result of the search is used unchecked, so both tables must have a row for every value a
// Refresh can take.
const SourceStep& stepFor(const SourceStep (&steps)[3], const Refresh& before)
{
    return *std::ranges::find_if(steps, [&](const SourceStep& step) { return step.before == before; });
}

// The sources and effects after requesting every source, from each source's request step.
std::pair<std::vector<Refresh>, Effects> requested(const std::vector<Refresh>& sources)
{
    std::vector<Refresh> after;
    Effects effects;
    // Goes by position, because the machine has to return its effects in the order of the sources.
    for (std::size_t p = 0; p < sources.size(); ++p) {
        const auto& step = stepFor(kRequest, sources[p]);
        after.push_back(step.after);
        if (step.refreshes)
            effects.push_back(Effect::refresh(p));
    }
    return { after, effects };
}

TEST(VuDirectoryMachine, EveryStateAndEventPair)
{
    const auto machines = reachableMachines();
    // Holds the addresses of rows in kRows, which identify a row without comparing its contents.
    std::set<const Row*> used;
    // Each source was seen in each of its three refreshes, both while loading and when ready.
    std::set<std::string> sourcesSeen;
    for (const auto& start : machines) {
        for (std::size_t p = 0; p < start.sources().size(); ++p)
            sourcesSeen.insert(fmt::format("{} {} {}", phaseName(start.phase()), p, start.sources()[p].describe()));
        for (const auto& event : kEvents) {
            SCOPED_TRACE(start.describe() + " + " + event.describe());
            auto machine = start;
            const auto effects = machine.take(event);

            const Row* row = nullptr;
            for (const auto& candidate : kRows) {
                if (candidate.phase == phaseName(start.phase()) && std::ranges::count(candidate.events, event.describe()))
                    row = &candidate;
            }
            // A pair without a row must leave the machine equal to its start as well as return no
            // effects.
            if (!row) {
                EXPECT_EQ(machine, start);
                EXPECT_EQ(effects, Effects {});
                continue;
            }
            used.insert(row);

            auto expectedPhase = start.phase();
            auto expectedSources = start.sources();
            Effects expectedEffects;
            switch (row->response) {
            case Response::launch:
                // The walk starts from Machine(2), so the sources waited for after launch are
                // exactly 0 and 1.
                expectedPhase = Phase::loading({ 0, 1 });
                std::tie(expectedSources, expectedEffects) = requested(start.sources());
                break;
            case Response::requestAll:
                std::tie(expectedSources, expectedEffects) = requested(start.sources());
                break;
            case Response::endWhileLoading:
            case Response::end: {
                const std::size_t p = event.as<Event::Ended>()->source;
                // Both kinds of end treat the source alike. The difference is only in the phase,
                // which an end can change while loading.
                const auto& step = stepFor(kEnd, start.sources()[p]);
                expectedSources[p] = step.after;
                if (step.refreshes)
                    expectedEffects.push_back(Effect::refresh(p));
                if (row->response == Response::endWhileLoading) {
                    // Erasing a source that has already left pending does nothing, as on the
                    // second end of a stale source. From pending {1}, ended(1) empties the set and
                    // the phase becomes ready, even if source 1 is started again by the same step.
                    auto pending = start.phase().as<Phase::Loading>()->pending;
                    pending.erase(p);
                    expectedPhase = pending.empty() ? Phase::ready() : Phase::loading(pending);
                }
                break;
            }
            }
            // The descriptions are compared first so that a failure shows readable phases; the
            // comparison after it is the one that decides equality.
            EXPECT_EQ(machine.phase().describe(), expectedPhase.describe());
            EXPECT_EQ(machine.phase(), expectedPhase);
            EXPECT_EQ(machine.sources(), expectedSources);
            EXPECT_EQ(effects, expectedEffects);
        }
    }
    // Guards the test itself: a row that the walk never used would mean that its expectation was
    // never checked.
    for (const auto& row : kRows)
        EXPECT_TRUE(used.contains(&row)) << "no walk reached the row for " << row.phase << " + " << row.events[0];
    // Waiting is left out because its sources are idle throughout. The other two phases, two
    // sources and three refresh states make twelve combinations to have been seen.
    for (std::string phase : { "loading", "ready" }) {
        for (std::size_t p : { 0, 1 }) {
            for (const auto& refresh : { Refresh::idle(), Refresh::refreshing(false), Refresh::refreshing(true) }) {
                auto seen = fmt::format("{} {} {}", phase, p, refresh.describe());
                EXPECT_TRUE(sourcesSeen.contains(seen)) << "the walk never reached " << seen;
            }
        }
    }
}

TEST(VuDirectoryMachine, NothingBeforeLaunch)
{
    Machine machine(2);
    // All events go to the same machine, so this also shows that ignored events leave nothing
    // behind that a later one could bring out.
    for (const auto& event : { Event::refreshAsked(), Event::activated(), Event::ended(0), Event::localChanged() })
        EXPECT_EQ(machine.take(event), Effects {}) << event.describe();
    EXPECT_EQ(machine, Machine(2));
    EXPECT_EQ(machine.phase(), Phase::waiting());
    EXPECT_EQ(machine.sources(), (std::vector { Refresh::idle(), Refresh::idle() }));
}

TEST(VuDirectoryMachine, LaunchRefreshesEverySourceInOrder)
{
    Machine three(3);
    EXPECT_EQ(three.take(Event::launched()), (Effects { Effect::refresh(0), Effect::refresh(1), Effect::refresh(2) }));
    EXPECT_EQ(three.phase(), Phase::loading({ 0, 1, 2 }));
    EXPECT_EQ(three.sources(), std::vector(3, Refresh::refreshing(false)));

    // With no sources there is nothing to wait for, and nothing to refresh ever.
    Machine none(0);
    EXPECT_EQ(none.take(Event::launched()), Effects {});
    EXPECT_EQ(none.phase(), Phase::ready());
    // Every event goes in, among them ended(0), although this machine has no source at position 0.
    for (const auto& event : kEvents)
        EXPECT_EQ(none.take(event), Effects {}) << event.describe();
    EXPECT_EQ(none.phase(), Phase::ready());
}

TEST(VuDirectoryMachine, WhileLoadingOnlyRequestsRefreshAgain)
{
    Machine machine(2);
    machine.take(Event::launched());
    EXPECT_EQ(machine.take(Event::activated()), Effects {});
    EXPECT_EQ(machine.take(Event::menuOpened()), Effects {});
    // Still not stale: the activation and the menu before this were dropped, not kept for later.
    EXPECT_EQ(machine.sources(), std::vector(2, Refresh::refreshing(false)));

    EXPECT_EQ(machine.take(Event::refreshAsked()), Effects {});
    EXPECT_EQ(machine.sources(), std::vector(2, Refresh::refreshing(true)));
    // A stale source runs once more, yet its first end takes it out of pending.
    EXPECT_EQ(machine.take(Event::ended(0)), Effects { Effect::refresh(0) });
    EXPECT_EQ(machine.phase(), Phase::loading({ 1 }));
    EXPECT_EQ(machine.take(Event::ended(1)), Effects { Effect::refresh(1) });
    EXPECT_EQ(machine.phase(), Phase::ready());
    EXPECT_EQ(machine.sources(), std::vector(2, Refresh::refreshing(false)));

    // Once ready, activation refreshes as well; the running refreshes only turn stale.
    EXPECT_EQ(machine.take(Event::ended(0)), Effects {});
    // Source 0 has just become idle while source 1 is still running, so one activation starts the
    // first and only marks the second stale.
    EXPECT_EQ(machine.take(Event::activated()), Effects { Effect::refresh(0) });
    EXPECT_EQ(machine.sources(), (std::vector { Refresh::refreshing(false), Refresh::refreshing(true) }));
}

TEST(VuDirectoryMachine, RequestsDuringARefreshFoldIntoOne)
{
    Machine machine(1);
    EXPECT_EQ(machine.take(Event::launched()), Effects { Effect::refresh(0) });
    EXPECT_EQ(machine.take(Event::ended(0)), Effects {});
    EXPECT_EQ(machine.take(Event::menuOpened()), Effects { Effect::refresh(0) });
    // The menu has already started a refresh, so these three requests set the stale flag once
    // between them, and the next end starts a single run.
    for (const auto& event : { Event::refreshAsked(), Event::localChanged(), Event::activated() })
        EXPECT_EQ(machine.take(event), Effects {}) << event.describe();
    EXPECT_EQ(machine.take(Event::ended(0)), Effects { Effect::refresh(0) });
    EXPECT_EQ(machine.take(Event::ended(0)), Effects {});
    EXPECT_EQ(machine.sources(), std::vector { Refresh::idle() });
    // A late second end of the same refresh changes nothing.
    EXPECT_EQ(machine.take(Event::ended(0)), Effects {});
    EXPECT_EQ(machine.sources(), std::vector { Refresh::idle() });
}

TEST(VuDirectoryMachine, Descriptions)
{
    Machine machine(2);
    EXPECT_EQ(machine.describe(), "waiting [idle, idle]");
    machine.take(Event::launched());
    machine.take(Event::refreshAsked());
    // Both sources were refreshing and stale before this. The end restarts source 0 without the
    // flag and takes it out of pending, which gives the mixed description below.
    machine.take(Event::ended(0));
    EXPECT_EQ(machine.describe(), "loading(pending: {1}) [refreshing(stale: false), refreshing(stale: true)]");
    EXPECT_EQ(Phase::loading({ 0, 2 }).describe(), "loading(pending: {0, 2})");
    EXPECT_EQ(Effect::refresh(3).describe(), "refresh(source: 3)");
}

} // namespace
} // namespace vu
