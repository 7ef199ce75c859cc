/*
 * Checks the sign-in machine one step at a time: feed take() an event, then compare the effects it
 * returns, the account and the reading flag. One test runs a table of rows against eight starting
 * states, and the others walk through sequences in which the order of events matters. Effects are
 * compared and not carried out, so no command, loop or server takes part.
 */
#include "directory/KestroAccountSignInState.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace vu {

// Google Test finds these printers by argument-dependent lookup, so they must sit in vu itself and
// not in the unnamed namespace below. Without them a failed comparison could print raw bytes in
// place of the description.
[[maybe_unused]] static void PrintTo(const KestroAccountSignInMachine& machine, std::ostream* os)
{
    *os << machine.describe();
}
[[maybe_unused]] static void PrintTo(const KestroAccountSignInMachine::Account& account, std::ostream* os)
{
    *os << account.describe();
}
[[maybe_unused]] static void PrintTo(KestroAccountSignInMachine::Effect effect, std::ostream* os)
{
    *os << describe(effect);
}

namespace {

using Machine = KestroAccountSignInMachine;
using Account = KestroAccountSignInMachine::Account;
using Event = KestroAccountSignInMachine::Event;
using Effect = KestroAccountSignInMachine::Effect;
using Effects = std::vector<Effect>;

// Two organizations are needed so that a change of account shows: the table moves to org-b from
// starts that hold org-a.
const auto kSignedInA = KestroAccountAnswer::state(KestroAccountState::signedIn("org-a"));
const auto kSignedInB = KestroAccountAnswer::state(KestroAccountState::signedIn("org-b"));
const auto kSignedOut = KestroAccountAnswer::state(KestroAccountState::signedOut());
const auto kFailed = KestroAccountAnswer::failed();

// A machine with that account and reading flag, reached through its own events.
Machine machineWith(const std::optional<KestroAccountAnswer>& lastAnswer, bool reading)
{
    // A read has to be asked for before it is answered, and its answer clears the flag, so a
    // reading machine needs a second request. With kSignedInA and true the events are statusAsked,
    // read, statusAsked, giving org-a and reading. Without an answer the account stays unknown.
    Machine machine;
    if (lastAnswer) {
        machine.take(Event::statusAsked());
        machine.take(Event::read(*lastAnswer));
    }
    if (reading)
        machine.take(Event::statusAsked());
    return machine;
}

// Says what the event does to the reading flag; unchanged is judged against the starting state.
enum class Reading { unchanged, cleared, set };

// What every (state, event) pair does; a pair that fits no row is a fault of the table.
struct Row {
    Event event;
    std::optional<bool> readingBefore; // none: either
    Reading reading;
    std::optional<Account> account; // none: unchanged
    Effects effects;
};

// Read answers clear the reading flag while logout answers leave it alone; otherwise the two treat
// the account alike. statusAsked is the one event whose outcome depends on the flag, so it has a
// row for each value.
const Row kRows[] = {
    { Event::read(kSignedInB), std::nullopt, Reading::cleared, Account::signedIn("org-b"), {} },
    { Event::read(kSignedOut), std::nullopt, Reading::cleared, Account::signedOut(), {} },
    { Event::read(kFailed), std::nullopt, Reading::cleared, Account::unavailable(), {} },
    { Event::logoutAnswered(kSignedInB), std::nullopt, Reading::unchanged, Account::signedIn("org-b"), {} },
    { Event::logoutAnswered(kSignedOut), std::nullopt, Reading::unchanged, Account::signedOut(), {} },
    { Event::logoutAnswered(kFailed), std::nullopt, Reading::unchanged, Account::unavailable(), {} },
    { Event::statusAsked(), false, Reading::set, std::nullopt, { Effect::askStatus } },
    { Event::statusAsked(), true, Reading::unchanged, std::nullopt, {} },
    { Event::signOutConfirmed(), std::nullopt, Reading::unchanged, std::nullopt, { Effect::askLogout } },
};

TEST(KestroAccountSignInMachine, EveryStateAndEventPair)
{
    // Four answers times two flags make eight starts. Eight of the nine rows fit each start,
    // because one statusAsked row is skipped, which gives 64 checked steps.
    const std::optional<KestroAccountAnswer> lastAnswers[] = { std::nullopt, kSignedInA, kSignedOut, kFailed };
    std::set<const Row*> used;
    std::set<std::string> accountsSeen;
    for (const auto& lastAnswer : lastAnswers) {
        for (bool reading : { false, true }) {
            const auto start = machineWith(lastAnswer, reading);
            // Fatal, because the expectations below are worked out from this flag.
            ASSERT_EQ(start.reading(), reading);
            accountsSeen.insert(start.account().describe());
            for (const auto& row : kRows) {
                if (row.readingBefore && *row.readingBefore != reading)
                    continue;
                SCOPED_TRACE(start.describe() + " + " + row.event.describe());
                used.insert(&row);
                // take() changes the machine, so each row works on a fresh copy of the start.
                auto machine = start;
                EXPECT_EQ(machine.take(row.event), row.effects);
                EXPECT_EQ(machine.account(), row.account.value_or(start.account()));
                // With unchanged the starting flag is expected; otherwise the comparison gives
                // true for set and false for cleared.
                const bool expectedReading = row.reading == Reading::unchanged ? reading : row.reading == Reading::set;
                EXPECT_EQ(machine.reading(), expectedReading);
            }
        }
    }
    // Holds row addresses, so a row used from several starts counts once. A row that no start can
    // reach makes this fail.
    EXPECT_EQ(used.size(), std::size(kRows));
    // Guards the list of starts: dropping one of the answers above would leave one of these
    // accounts untested.
    EXPECT_EQ(accountsSeen, (std::set<std::string> { "unknown", "signedIn(organization: \"org-a\")", "signedOut",
                                                     "unavailable" }));
}

TEST(KestroAccountSignInMachine, OneReadAtATime)
{
    Machine machine;
    EXPECT_EQ(machine, Machine {});
    EXPECT_EQ(machine.account(), Account::unknown());
    EXPECT_FALSE(machine.reading());

    // The first request starts the read; the next two return no effect and are not queued for
    // later.
    EXPECT_EQ(machine.take(Event::statusAsked()), Effects { Effect::askStatus });
    EXPECT_EQ(machine.take(Event::statusAsked()), Effects {});
    EXPECT_EQ(machine.take(Event::statusAsked()), Effects {});
    // A failed read (the default server still starting) ends the read, so the next request is not held back.
    EXPECT_EQ(machine.take(Event::read(kFailed)), Effects {});
    EXPECT_EQ(machine.account(), Account::unavailable());
    EXPECT_FALSE(machine.reading());
    EXPECT_EQ(machine.take(Event::statusAsked()), Effects { Effect::askStatus });
    EXPECT_EQ(machine.take(Event::read(kSignedInA)), Effects {});
    EXPECT_EQ(machine.account(), Account::signedIn("org-a"));
}

TEST(KestroAccountSignInMachine, LogoutsAreNeverHeldBack)
{
    // Unlike reads, logouts have no running flag, so two confirmations in a row give two askLogout
    // effects.
    auto machine = machineWith(kSignedInA, false);
    EXPECT_EQ(machine.take(Event::signOutConfirmed()), Effects { Effect::askLogout });
    EXPECT_EQ(machine.take(Event::signOutConfirmed()), Effects { Effect::askLogout });

    // A logout answered during a read sets the account and leaves the read running; the read's answer,
    // applied last, decides.
    EXPECT_EQ(machine.take(Event::statusAsked()), Effects { Effect::askStatus });
    EXPECT_EQ(machine.take(Event::signOutConfirmed()), Effects { Effect::askLogout });
    EXPECT_EQ(machine.take(Event::logoutAnswered(kSignedOut)), Effects {});
    EXPECT_EQ(machine.account(), Account::signedOut());
    EXPECT_TRUE(machine.reading());
    // The answered logout did not end the read, so this request is still held back.
    EXPECT_EQ(machine.take(Event::statusAsked()), Effects {});
    EXPECT_EQ(machine.take(Event::read(kSignedInB)), Effects {});
    EXPECT_EQ(machine.account(), Account::signedIn("org-b"));
    EXPECT_FALSE(machine.reading());
}

TEST(KestroAccountSignInMachine, Descriptions)
{
    // Pins the exact texts, since printers and trace messages use them and the table test compares
    // account descriptions as strings.
    auto machine = machineWith(kSignedInA, true);
    EXPECT_EQ(machine.describe(), "signedIn(organization: \"org-a\"), reading");
    EXPECT_EQ(Event::logoutAnswered(kSignedOut).describe(), "logoutAnswered(state(signedOut))");
    EXPECT_EQ(Event::read(kFailed).describe(), "read(failed)");
    EXPECT_EQ(describe(Effect::askLogout), "askLogout");
}

} // namespace
} // namespace vu
