// The menu bar item's server rows: their words, whether they open, and their switches.

#include "chrome/VuMenuRow.h"

#include "chrome/ChromeFixtures.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using test::cloud;
using test::local;
using Kind = LocalVuState::Kind;

// While a local server is being started or stopped, that activity decides the words, whatever the
// listing says: a server listed as running reads "Stopping" once its stop has begun. Otherwise the
// listed state decides, and a stopped server reads "Stopped" if it has a switch and "Offline" if
// not.
TEST(VuMenuRow, StateWordsByTheLocalStateFirst)
{
    const struct {
        std::optional<LocalVuState> start;
        Vu::State state;
        std::string expected;
    } cases[] = {
        { LocalVuState::checking(), Vu::State::stopped, "Starting" },
        { LocalVuState::copying(), Vu::State::unknown, "Starting" },
        { LocalVuState::starting(), Vu::State::stopped, "Starting" },
        { LocalVuState::stopping(), Vu::State::running, "Stopping" },
        { LocalVuState::started(), Vu::State::running, "Running" },
        { LocalVuState::stopped(), Vu::State::stopped, "Stopped" }, // switched: its state's words
        { std::nullopt, Vu::State::stopped, "Offline" },
        { std::nullopt, Vu::State::notAnswering, "Not answering" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // A null pointer means that there is no local state. The table ties the switch to it, so
        // the last argument is true exactly for the cases with a local state.
        EXPECT_EQ(VuMenuRow::value(c.state, c.start ? &*c.start : nullptr, c.start.has_value()), c.expected);
    }
}

// A change under way wins over the listing, so the switch shows where the server is heading: on
// for a stopped server being checked, off for a running one being stopped.
TEST(VuMenuRow, TheSwitchIsOnWhileStartingOffWhileStoppingElseByTheListedState)
{
    EXPECT_TRUE(VuMenuRow::switchIsOn(Vu::State::stopped, LocalVuState::checking()));
    EXPECT_FALSE(VuMenuRow::switchIsOn(Vu::State::running, LocalVuState::stopping()));
    for (Vu::State state : { Vu::State::running, Vu::State::starting, Vu::State::notAnswering })
        EXPECT_TRUE(VuMenuRow::switchIsOn(state, LocalVuState::idle()));
    // A finished local start does not hold the switch on; once nothing is under way, a server
    // listed as stopped shows as off.
    for (Vu::State state : { Vu::State::stopped, Vu::State::unknown })
        EXPECT_FALSE(VuMenuRow::switchIsOn(state, LocalVuState::started()));
}

// The second argument says whether the server has a switch. It matters for a stopped server, which
// opens only if it can be switched on first; one that is not answering opens without a switch.
TEST(VuMenuRow, WhichRowsOpen)
{
    EXPECT_TRUE(VuMenuRow::opens(local("a", Vu::State::stopped), true)) << "a stopped local server can be switched on";
    EXPECT_FALSE(VuMenuRow::opens(cloud("a", Vu::State::stopped), false));
    EXPECT_TRUE(VuMenuRow::opens(cloud("a", Vu::State::notAnswering), false));
    EXPECT_FALSE(VuMenuRow::opens(local("a", Vu::State::running, false), true)) << "not showable";
}

TEST(VuMenuRow, RowsOfListedGoneAndKestroServers)
{
    test::Directory world;
    world.mac->publish(VuListing::loaded({ local("default", Vu::State::stopped) }));
    world.kestro->publish(VuListing::loaded({ cloud("a", Vu::State::stopped), cloud("b", Vu::State::running, false) }));
    MenuRowHighlight highlight;

    // The row is a snapshot: it takes its state, switch and highlight when it is made, so later
    // changes need a new row.
    const auto mine = VuMenuRow::of(Vu::ID::defaultVu(), *world.directory, *world.localVus, highlight);
    EXPECT_TRUE(mine.enabled);
    EXPECT_EQ(mine.stateWords, "Stopped");
    ASSERT_TRUE(mine.toggle);
    EXPECT_EQ(mine.toggle->on, false);
    EXPECT_TRUE(mine.toggle->enabled);
    EXPECT_EQ(mine.toggle->help, std::nullopt) << "the app can start it itself";

    const auto offline = VuMenuRow::of(cloud("a").id, *world.directory, *world.localVus, highlight);
    EXPECT_FALSE(offline.toggle) << "a Kestro server has no switch";
    EXPECT_FALSE(offline.enabled);
    EXPECT_EQ(offline.stateWords, "Offline");

    // A server that left the directory keeps its id's name and its switch, and never opens or highlights.
    highlight.set(Vu::ID::local("gone"));
    // The highlight is on this very id, so the false below comes from the server not being listed.
    const auto gone = VuMenuRow::of(Vu::ID::local("gone"), *world.directory, *world.localVus, highlight);
    EXPECT_EQ(gone.name, "gone");
    EXPECT_EQ(gone.state, Vu::State::unknown);
    EXPECT_FALSE(gone.enabled);
    EXPECT_FALSE(gone.highlighted);
    EXPECT_TRUE(gone.toggle);
    // The row itself guards the click: the callback runs for an enabled row and is dropped for
    // this one.
    int opened = 0;
    gone.clicked([&] { ++opened; });
    EXPECT_EQ(opened, 0);

    highlight.set(Vu::ID::defaultVu());
    EXPECT_TRUE(VuMenuRow::of(Vu::ID::defaultVu(), *world.directory, *world.localVus, highlight).highlighted);
    mine.clicked([&] { ++opened; });
    EXPECT_EQ(opened, 1);

    // Highlighting the same row again tells no one.
    int told = 0;
    // Followed only after the highlight is already on the default server, so the zero also shows
    // that following does not report the current value.
    highlight.follow([&](const std::optional<Vu::ID>&) { ++told; });
    highlight.set(Vu::ID::defaultVu());
    EXPECT_EQ(told, 0);
}

TEST(VuMenuRow, WithoutAPayloadEverySwitchIsDisabledAndNamesItsCommand)
{
    test::Directory world;
    // The payload flag is set before the local servers are made anew, and the directory after them
    // because it takes them; the rows below must be given this new pair.
    world.servers.payload = false;
    world.localVus = world.servers.make();
    world.directory = VuDirectory::make({ world.mac, world.kestro }, world.localVus);
    MenuRowHighlight highlight;
    world.mac->publish(VuListing::loaded({ local("default", Vu::State::stopped), local("work", Vu::State::running) }));

    const auto off = VuMenuRow::of(Vu::ID::defaultVu(), *world.directory, *world.localVus, highlight);
    ASSERT_TRUE(off.toggle);
    EXPECT_FALSE(off.toggle->enabled);
    // The help names the command for what the switch would do: starting the stopped default
    // server, which needs no name, or stopping the running "work" by name.
    EXPECT_EQ(off.toggle->help, "vu-drem");
    const auto on = VuMenuRow::of(Vu::ID::local("work"), *world.directory, *world.localVus, highlight);
    EXPECT_EQ(on.toggle->help, "vu-drem --vu work stop");

    // Called directly, as if the control had let the click through, to show that the row's handler
    // checks the switch too.
    off.switched(true, *world.localVus);
    EXPECT_TRUE(world.servers.ran.empty()) << "a disabled switch starts nothing";
}

} // namespace
} // namespace vu
