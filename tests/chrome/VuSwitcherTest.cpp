// The window's server switcher: its label, what a choice means, and that it follows the directory.

#include "chrome/VuSwitcher.h"

#include "chrome/ChromeFixtures.h"
#include "platform/fake/FakeToolbarViews.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using test::cloud;
using test::local;
using Pick = VuSwitcher::Pick;

// The arguments are the chosen server, the window's current server and whether a new window is
// asked for. Choosing the current server without a new window comes to nothing; with a new window
// the same pair still opens one, because the third argument decides before the two ids are
// compared as far as the result goes.
TEST(VuSwitcher, WhatAChoiceMeans)
{
    const Vu::ID a = Vu::ID::local("a"), b = Vu::ID::local("b");
    EXPECT_EQ(VuSwitcher::pick(b, a, false), Pick::switchTo(b));
    EXPECT_EQ(VuSwitcher::pick(a, a, false), std::nullopt);
    EXPECT_EQ(VuSwitcher::pick(a, a, true), Pick::open(a)) << "a new window on the same server";
    EXPECT_EQ(VuSwitcher::pick(b, a, true), Pick::open(b));
}

// The window's value, its write count and the opened windows live in the fixture, and the
// callbacks built by make() capture `this`. The switcher therefore must not outlive the fixture;
// the tests hold it in a local, which is destroyed first.
class VuSwitcherTest : public testing::Test {
protected:
    // Each flag leaves one collaborator out: no directory, no action for new windows, or no local
    // servers. Keep the returned pointer for as long as the label should follow, since dropping it
    // ends the updates.
    std::shared_ptr<VuSwitcher> make(bool withDirectory = true, bool withOpen = true, bool withLocal = false)
    {
        VuSwitcher::Setup setup {
            .value = { .get = [this] { return value; },
                       .set = [this](const VuWindow::Value& v) {
                           value = v;
                           // Counting the writes tells a skipped write from one that stores an
                           // equal value; comparing `value` alone could not.
                           ++writes;
                       } },
            .directory = withDirectory ? world.directory : nullptr,
            .localVus = withLocal ? world.localVus : nullptr,
        };
        if (withOpen)
            setup.openVu = OpenVuAction {
                .openWindow = [this](const VuWindow::Value& v) { opened.push_back(v); },
                .windows = windows,
            };
        return VuSwitcher::make(std::move(setup), view);
    }

    test::Directory world;
    FakeSwitcherView view;
    // The window starts on local "work", so a test that needs another server sets `value.vu`
    // before make().
    VuWindow::Value value { Vu::ID::local("work") };
    std::shared_ptr<OpenWindows> windows = std::make_shared<OpenWindows>();
    int writes = 0;
    std::vector<VuWindow::Value> opened;
};

TEST_F(VuSwitcherTest, WithoutADirectoryTheLabelIsTheIdsNameAndTheListIsEmpty)
{
    // The id's last part is "alpha-1234" and the expected name is "alpha": without a listing to
    // give a name, the suffix after the dash is left out of the label.
    value.vu = Vu::ID::kestro("gw", "org", "alpha-1234");
    auto switcher = make(false);
    // Fatal on purpose, because back() on an empty container is undefined.
    ASSERT_FALSE(view.labels.empty());
    const auto& label = view.labels.back();
    EXPECT_EQ(label.name, "alpha");
    EXPECT_EQ(label.dot.color, StatusDot::Color::gray);
    EXPECT_EQ(label.accessibilityLabel, "Switch Vu");
    EXPECT_EQ(label.accessibilityValue, "alpha, Unknown");
    EXPECT_TRUE(view.sections.empty());
}

TEST_F(VuSwitcherTest, TheLabelFollowsTheDirectoryAndPulsesWhileStarting)
{
    // Made before anything is published, so the first label has to come from the window's own id.
    auto switcher = make();
    EXPECT_EQ(view.labels.back().accessibilityValue, "work, Unknown") << "not listed yet";
    EXPECT_EQ(view.sections.size(), 2u) << "the list is there all the same";

    // The label is read straight after publish(), with no drain of the main loop in between, so
    // the switcher has to update its view within that call.
    world.mac->publish(VuListing::loaded({ local("default"), local("work", Vu::State::starting) }));
    EXPECT_EQ(view.labels.back().accessibilityValue, "work, Starting");
    EXPECT_TRUE(view.labels.back().dot.pulsing);
    EXPECT_FALSE(view.row("work").dot->pulsing) << "the row of the same server holds still";

    // Nothing is published here: the setting alone has to redraw the label, while the server is
    // still listed as starting.
    switcher->setReduceMotion(true);
    EXPECT_FALSE(view.labels.back().dot.pulsing);

    world.mac->publish(VuListing::loaded({ local("default"), local("work", Vu::State::notAnswering) }));
    EXPECT_EQ(view.labels.back().dot.color, StatusDot::Color::orange);
    EXPECT_EQ(view.labels.back().accessibilityValue, "work, Not answering");
}

TEST_F(VuSwitcherTest, ChoosingSwitchesThisWindowOrOpensANewOne)
{
    // "default" is listed as stopped so that choosing it also has to switch it on, which is
    // checked below.
    world.mac->publish(VuListing::loaded({ local("default", Vu::State::stopped), local("work") }));
    auto switcher = make();
    // Copied before any choice, because choosing a row rewrites `value` and the later checks
    // compare against the identity the window had at first.
    const Uuid window = value.window;
    windows->show(VuWindow::Value(window, Vu::ID::defaultVu())); // a window already shows it: still a new one

    view.row("work").chosen(RowChoice {});
    EXPECT_EQ(writes, 0) << "the window's own server is not written again";

    view.row("default").chosen(RowChoice {});
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(value, VuWindow::Value(window, Vu::ID::defaultVu())) << "the same window, the other server";
    EXPECT_TRUE(opened.empty());
    // make() hands this switcher no localVus, so the switch-on does not go through the setup's own
    // pointer to the local servers.
    EXPECT_TRUE(world.localVus->isSwitchedOn("default"));
    EXPECT_TRUE(view.row("default").checked) << "the list follows the window's value";
    EXPECT_EQ(view.labels.back().name, "default");

    // By now the window itself shows "default" and `windows` has another one showing it. The
    // choice must still reach openWindow with a fresh window identity, and must leave this
    // window's value unwritten, so `writes` stays at 1.
    view.row("default").chosen(RowChoice { .newWindow = true });
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].vu, Vu::ID::defaultVu());
    EXPECT_NE(opened[0].window, window);
    EXPECT_EQ(writes, 1);
}

TEST_F(VuSwitcherTest, WithoutAnOpenActionANewWindowIsNotOpenedAndTheWindowKeepsItsServer)
{
    world.mac->publish(VuListing::loaded({ local("default"), local("work") }));
    auto switcher = make(true, false);
    // With no action to open a window, the choice must not fall back to switching this one: "work"
    // stays and nothing is written.
    view.row("default").chosen(RowChoice { .newWindow = true });
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(value.vu, Vu::ID::local("work"));
}

TEST_F(VuSwitcherTest, AWindowsOwnServerPulsesWhileTheAppStartsIt)
{
    // The directory still lists the server as stopped: it lists it again only once it answers.
    world.mac->publish(VuListing::loaded({ local("default"), local("work", Vu::State::stopped) }));
    // The start waits at this latch until the test sets it, so the starting state lasts as long as
    // the checks need. It has to be in place before switchOn().
    world.servers.startGate = std::make_shared<Latch<std::monostate>>();
    // The third flag matters here: the directory goes on saying stopped, so the switcher can learn
    // of the start from the local servers alone.
    auto switcher = make(true, true, true);
    EXPECT_EQ(view.labels.back().accessibilityValue, "work, Stopped");

    world.localVus->switchOn(Vu::ID::local("work"));
    // The start proceeds on the main loop, so the loop has to run before the state and the label
    // can be checked.
    test::drainMainLoop();
    // A fatal check of the precondition: if the server were not held in its start, the label
    // checks below would prove nothing.
    ASSERT_TRUE(world.localVus->start(Vu::ID::local("work"))->state().isStarting());
    EXPECT_EQ(view.labels.back().accessibilityValue, "work, Starting");
    EXPECT_EQ(view.labels.back().dot.color, StatusDot::Color::green);
    EXPECT_TRUE(view.labels.back().dot.pulsing);

    // Opening the gate lets the start finish. Nothing new is published, so the label goes back to
    // the listing from the top of the test, which does not pulse.
    world.servers.startGate->set({});
    test::drainMainLoop();
    ASSERT_FALSE(world.localVus->start(Vu::ID::local("work"))->state().isStarting());
    EXPECT_FALSE(view.labels.back().dot.pulsing) << "the start is over: the directory tells again";
}

TEST_F(VuSwitcherTest, AnotherServersStartLeavesTheLabelAsTheDirectorySays)
{
    world.mac->publish(VuListing::loaded({ local("default", Vu::State::running), local("work", Vu::State::stopped) }));
    // Holds the start of "work" open, so that a start is under way while the label of "default" is
    // checked.
    world.servers.startGate = std::make_shared<Latch<std::monostate>>();
    value.vu = Vu::ID::defaultVu();
    auto switcher = make(true, true, true);
    world.localVus->switchOn(Vu::ID::local("work"));
    test::drainMainLoop();
    EXPECT_EQ(view.labels.back().accessibilityValue, "default, Running");
    EXPECT_FALSE(view.labels.back().dot.pulsing);
}

TEST_F(VuSwitcherTest, AGoneSwitcherHearsNothing)
{
    auto switcher = make();
    // The view outlives the switcher, so its count of lists can still be compared after the
    // switcher is gone.
    const int lists = view.lists;
    // Drops the test's own reference, which has to be the last one. If a subscription kept the
    // switcher alive, the publish below would raise the count.
    switcher.reset();
    world.mac->publish(VuListing::loaded({ local("default") }));
    EXPECT_EQ(view.lists, lists);
}

} // namespace
} // namespace vu
