// The app's background actions on a real directory and collection of local servers: which servers count as
// on, and that the stop reaches the servers on this machine listed when it runs.

#include "shell/Background.h"

#include "base/Latch.h"
#include "base/Log.h"
#include "runtime/LocalVus.h"
#include "directory/VuDirectory.h"

#include "support/FakeServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vu {
namespace {

using ListedSource = test::PublishedSource;
using Servers = test::FakeLocalServers;

// The one name serves as id, display name and socket path, and the fake servers record it with
// each command, so a server listed as "play" shows up in servers.ran as "play stop".
Vu local(std::string name, Vu::State state)
{
    return Vu { Vu::ID::local(name), name, state, { Vu::Route::socket("/vus/" + name) } };
}

TEST(BackgroundActions, ServersOnAreTheDirectorysLocalOnesAndTheStopReadsThemWhenItRuns)
{
    Servers servers;
    auto localVus = servers.make();
    auto here = std::make_shared<ListedSource>(true);
    auto kestro = std::make_shared<ListedSource>(false);
    auto directory = VuDirectory::make({ here, kestro }, localVus);

    // One list takes the desktop calls and the question alike, so the check at the end covers
    // their order as well as that each action reaches its own function.
    std::vector<std::string> desktop;
    Background::Desktop controls { [&] { desktop.push_back("closeWindows"); },
                                   [&](bool shown) { desktop.push_back(shown ? "dock(true)" : "dock(false)"); },
                                   [&] { desktop.push_back("activate"); }, [&] { desktop.push_back("terminate"); } };
    auto actions = Background::Actions::app(directory, localVus, controls,
                                            [&](Background::Answer) { desktop.push_back("ask"); });
    ASSERT_TRUE(actions.loginItem);

    // Nothing is published yet, so nothing counts as on.
    EXPECT_FALSE(actions.vusOn());
    here->publish({ local("work", Vu::State::stopped) });
    kestro->publish({ Vu { Vu::ID::kestro("g", "o", "s"), "remote", Vu::State::running, {} } });
    // The remote server is running, but it does not count: the one local server listed is stopped.
    EXPECT_FALSE(actions.vusOn());
    here->publish({ local("work", Vu::State::running), local("home", Vu::State::stopped) });
    // One running local server is enough; the stopped "home" beside it changes nothing.
    EXPECT_TRUE(actions.vusOn());

    // The stop is asked for while "work" runs, and runs once "play" has taken its place.
    auto stop = actions.stopVus();
    here->publish({ local("play", Vu::State::running) });
    test::runTask(std::move(stop));
    // A list taken when stopVus() was called would give "work stop" here.
    EXPECT_EQ(servers.ran, (std::vector<std::string> { "play stop" }));

    actions.closeWindows();
    actions.dock(false);
    actions.activate();
    actions.ask([](bool, bool) { });
    actions.terminate();
    EXPECT_EQ(desktop, (std::vector<std::string> { "closeWindows", "dock(false)", "activate", "ask", "terminate" }));
}

// Local servers whose start command runs until the test lets it end.
struct SlowStarts : test::FakeLocalServers {
    // The gate is set up before a test calls make(), so it is in place for the first start. A test
    // ends the start by setting the gate; one that never does keeps the server starting.
    SlowStarts() { startGate = std::make_shared<Latch<std::monostate>>(); }
};

// Actions whose desktop calls and question do nothing, for tests that look at the servers alone.
// The clock is handed in, so with a ManualClock the stop's limit passes when the test says so.
Background::Actions quietActions(std::shared_ptr<VuDirectory> directory, std::shared_ptr<LocalVus> localVus,
                                 Clock& clock)
{
    Background::Desktop nothing { [] { }, [](bool) { }, [] { }, [] { } };
    return Background::Actions::app(directory, localVus, nothing, [](Background::Answer) { }, clock);
}

TEST(BackgroundActions, AServerStartingWhenTheStopComesIsStoppedOnceItCanBe)
{
    SlowStarts servers;
    ManualClock clock;
    auto localVus = servers.make();
    auto directory = VuDirectory::make({ std::make_shared<ListedSource>(true) }, localVus);
    auto actions = quietActions(directory, localVus, clock);

    // The directory has listed nothing yet; the server the app is starting counts as on all the same.
    localVus->launched(false);
    // Draining takes the launch as far as the gate, where the start command waits and the server
    // stays in its starting state.
    test::drainMainLoop();
    ASSERT_TRUE(localVus->defaultVu()->state().isStarting());
    EXPECT_TRUE(actions.vusOn());

    // Spawning gives a handle, so the test can look at the stop while it is still waiting.
    auto handle = spawn(actions.stopVus());
    test::drainMainLoop();
    EXPECT_FALSE(handle.isDone());
    // There is no "default stop" yet: the stop waits for the start to end instead of being sent to
    // a server that is half up.
    EXPECT_EQ(servers.ran, (std::vector<std::string> { "default --version", "default start" }));

    servers.startGate->set({});
    // One drain is enough for both: the start ends, and the stop that waited for it then runs.
    test::drainMainLoop();
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(servers.ran.back(), "default stop");
    EXPECT_FALSE(actions.vusOn());
}

TEST(BackgroundActions, AServerWhoseStopFailedCountsAsOnAndIsStoppedAgain)
{
    Servers servers;
    auto localVus = servers.make();
    auto directory = VuDirectory::make({ std::make_shared<ListedSource>(true) }, localVus);
    ManualClock clock;
    auto actions = quietActions(directory, localVus, clock);
    // The flag is shared with the lambda, so clearing it later lets the second stop succeed on the
    // same fake servers.
    auto stopFails = std::make_shared<bool>(true);
    servers.fails = [stopFails](const std::string&, const std::string& command) {
        return command == "stop" && *stopFails;
    };
    localVus->switchOff(Vu::ID::defaultVu());
    test::drainMainLoop();
    ASSERT_TRUE(localVus->defaultVu()->state().as<LocalVuState::Failed>()) << localVus->defaultVu()->state().description();
    // The directory lists nothing, but the server may still run: quitting must try again.
    EXPECT_TRUE(actions.vusOn());
    *stopFails = false;
    test::runTask(actions.stopVus());
    // The failed attempt is recorded too, so the second entry is the retry made by stopVus().
    EXPECT_EQ(servers.ran, (std::vector<std::string> { "default stop", "default stop" }));
    EXPECT_EQ(localVus->defaultVu()->state(), LocalVuState::stopped());
    EXPECT_FALSE(actions.vusOn());
}

TEST(BackgroundActions, TheWholeStopGivesUpAtItsLimitNamingWhatMayStillRun)
{
    LogCapture log;
    SlowStarts servers;
    ManualClock clock;
    auto localVus = servers.make();
    auto directory = VuDirectory::make({ std::make_shared<ListedSource>(true) }, localVus);
    auto actions = quietActions(directory, localVus, clock);
    // The gate is never set in this test, so the start does not end and the clock alone can end
    // the stop.
    localVus->launched(false);
    test::drainMainLoop();

    auto handle = spawn(actions.stopVus());
    test::drainMainLoop();
    // With the limit of 100 seconds named in the message, this stands at 99 seconds and the stop
    // must still wait; the one second added below ends it.
    clock.advance(Background::stopLimit - 1s);
    test::drainMainLoop();
    EXPECT_FALSE(handle.isDone());
    clock.advance(1s);
    test::drainMainLoop();
    // Reaching the limit ends the task like a finished stop, so whoever waits for it can go on;
    // the log line is what tells the two apart.
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(log.messages(LogCategory::app),
              (std::vector<std::string> {
                  "background: the local servers did not stop within 100 seconds; these may still run: default" }));
}

} // namespace
} // namespace vu
