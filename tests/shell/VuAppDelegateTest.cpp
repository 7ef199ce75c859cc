// The app delegate over local servers that run nothing real, sources the test fills and windows with no
// screen: what is made before the launch, the order of the launch, the first windows and reopening, the last
// window closing, links and requests to quit.

#include "shell/VuAppDelegate.h"

#include "base/Log.h"
#include "platform/fake/FakeAppAlerts.h"
#include "shell/FakeAppWindows.h"
#include "support/FakeServers.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using ListedSource = test::PublishedSource;

// make() builds a delegate from whatever the members hold at that moment. A test that needs a
// second app run resets the delegate, swaps `windows`, `defaults` or `terminated` as needed, and
// calls make() again. `ran` and `terminated` carry over between runs unless the test clears them.
class VuAppDelegateTest : public ::testing::Test {
protected:
    ~VuAppDelegateTest() override
    {
        // The delegate holds pointers to `alerts` and `clock` and a callback on this fixture, so
        // it is released before the members are destroyed, and work it left on the main loop is
        // run out here.
        delegate.reset();
        test::drainMainLoop();
    }

    void make(VuAppDelegate::Installation installation = {})
    {
        auto localVus = servers.make(defaults);
        VuAppDelegate::Desktop desktop;
        desktop.defaults = defaults;
        desktop.bundle.identifier = "com.mollwick.vu-drem";
        desktop.alerts = &alerts;
        // Quitting only counts, so the test goes on after it and can see whether termination was
        // asked for twice.
        desktop.terminate = [this] { ++terminated; };
        desktop.clock = &clock;
        delegate = VuAppDelegate::make(std::move(desktop), std::move(installation),
                                       { localVus, here, kestro });
        delegate->attach(windows);
    }

    const LocalVuState& defaultState() const { return delegate->localVus()->defaultVu()->state(); }
    BackgroundPhase phase() const { return delegate->background()->machine().phase(); }

    test::TempDir home;
    // Points the configuration folder into the temporary directory for the length of the test. It
    // is declared after `home` because its path is taken from it.
    test::ScopedEnv config { "XDG_CONFIG_HOME", (home.path() / "config").string() };
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<ListedSource> here = std::make_shared<ListedSource>(true);
    std::shared_ptr<ListedSource> kestro = std::make_shared<ListedSource>(false);
    std::shared_ptr<FakeAppWindows> windows = std::make_shared<FakeAppWindows>();
    FakeAppAlerts alerts;
    ManualClock clock;
    test::FakeLocalServers servers;
    // A reference to the servers' own record, so clearing it here empties what later commands are
    // added to.
    std::vector<std::string>& ran = servers.ran;
    int terminated = 0;
    std::shared_ptr<VuAppDelegate> delegate;
};

// The drain after make() gives any queued work its chance to run, so the empty records below show
// that building and attaching start no server, refresh no source and open no window.
TEST_F(VuAppDelegateTest, BuildsEverythingAndStartsNothing)
{
    make();
    test::drainMainLoop();
    EXPECT_EQ(defaultState(), LocalVuState::idle());
    EXPECT_TRUE(delegate->directory()->vus().empty());
    EXPECT_TRUE(delegate->directory()->machine().phase().is<VuDirectoryMachine::Phase::Waiting>());
    EXPECT_EQ(delegate->directory()->sources(), (VuDirectory::Sources { here, kestro }));
    EXPECT_EQ(delegate->accountSource(), kestro);
    // The account and the default server share one data directory.
    EXPECT_EQ(delegate->kestroAccount()->channel().dataDirectory(),
              delegate->localVus()->defaultVu()->channel().dataDirectory());
    EXPECT_TRUE(delegate->downloads()->items().empty());
    EXPECT_EQ(delegate->scheme(), "com.mollwick.vu-drem");
    EXPECT_TRUE(phase().is<BackgroundPhase::Launching>());
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(windows->calls.empty());
    EXPECT_EQ(here->refreshes + kestro->refreshes, 0);
}

// Runs once with the app settled in place and once not. The servers start in both rounds, but the
// updater starts only in the first.
TEST_F(VuAppDelegateTest, TheServersStartOnlyOnceTheInstallationCheckHasSettled)
{
    for (bool inPlace : { true, false }) {
        std::vector<std::string> steps;
        std::function<void(bool)> settle;
        VuAppDelegate::Installation installation;
        // The callback is kept instead of called, so the test decides when the check settles. The
        // phase written down shows that the delegate has already left Launching when the check
        // begins.
        installation.atLaunch = [&](std::function<void(bool)> settled) {
            steps.push_back("atLaunch in " + phase().describe());
            settle = std::move(settled);
        };
        // Notes the default server's state at this moment: "idle" in the expected steps shows that
        // the updater is started before the server is.
        installation.startUpdater = [&] { steps.push_back("startUpdater, default " + defaultState().description()); };
        make(std::move(installation));

        delegate->launched(false);
        test::drainMainLoop();
        // The main loop has been drained, so a start that did not wait for the check would show
        // here.
        EXPECT_EQ(defaultState(), LocalVuState::idle());
        EXPECT_TRUE(delegate->directory()->machine().phase().is<VuDirectoryMachine::Phase::Waiting>());

        settle(inPlace);
        settle(inPlace); // once only
        test::drainMainLoop();
        if (inPlace)
            EXPECT_EQ(steps, (std::vector<std::string> { "atLaunch in windows", "startUpdater, default idle" }));
        else
            EXPECT_EQ(steps, (std::vector<std::string> { "atLaunch in windows" }));
        // Two settle calls must give one pair of commands; a second launch would add another pair.
        EXPECT_EQ(ran, (std::vector<std::string> { "default --version", "default start" })) << inPlace;
        EXPECT_FALSE(delegate->directory()->machine().phase().is<VuDirectoryMachine::Phase::Waiting>());
        // The installation's callbacks refer to locals of this round, so the delegate is released
        // before they go out of scope. `ran` lasts across rounds and is emptied for the next.
        delegate.reset();
        test::drainMainLoop();
        ran.clear();
    }
}

TEST_F(VuAppDelegateTest, AQuitWhileTheAppMovesWaitsForTheMoveAndGoesOnOnceItFails)
{
    bool moving = false;
    std::function<void(bool)> settle;
    VuAppDelegate::Installation installation;
    installation.atLaunch = [&](std::function<void(bool)> settled) {
        moving = true;
        settle = std::move(settled);
    };
    installation.isMoving = [&] { return moving; };
    make(std::move(installation));
    delegate->launched(false);

    EXPECT_TRUE(delegate->isMoving());
    delegate->quitAsked();
    // While a move is on, a second request does not force the quit, unlike a second request while
    // the question is up.
    delegate->quitAsked();
    test::drainMainLoop();
    EXPECT_EQ(terminated, 0);
    EXPECT_FALSE(delegate->isQuitting());

    // The move failed: the app stays, and the quit asked for goes on instead of the launch.
    moving = false;
    settle(false);
    test::drainMainLoop();
    // The two requests made during the move end in one termination, and the launch they replace
    // has run no server command.
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(ran.empty());
}

TEST_F(VuAppDelegateTest, TheFirstActivationOpensTheRestoredWindowsOrTheDefaultOneAndLaterOnesReopen)
{
    make();
    delegate->launched(false);
    delegate->activated();
    // restore() returned 0 here, so the default window is opened after it.
    EXPECT_EQ(windows->calls, (std::vector<std::string> { "restore", "open default" }));
    EXPECT_EQ(windows->count(), 1u);

    windows->calls.clear();
    delegate->activated();
    // A window was there to present, so nothing is opened.
    EXPECT_EQ(windows->calls, (std::vector<std::string> { "presentLatest" }));

    // Restored windows stand in for the default one.
    delegate.reset();
    windows = std::make_shared<FakeAppWindows>();
    windows->restorable = { VuWindow::Value(Vu::ID::local("work")), VuWindow::Value(Vu::ID::local("play")) };
    make();
    delegate->launched(false);
    delegate->activated();
    // restore() returned 2, so no default window is added to them.
    EXPECT_EQ(windows->calls, (std::vector<std::string> { "restore" }));
    EXPECT_EQ(windows->count(), 2u);
}

TEST_F(VuAppDelegateTest, TheFirstWindowsWaitForTheMoveOfferToBeAnswered)
{
    std::function<void()> answered;
    VuAppDelegate::Installation installation;
    // The check settles at once, so only the unanswered offer can be holding the windows back.
    installation.atLaunch = [](std::function<void(bool)> settled) { settled(false); };
    installation.afterOffer = [&](std::function<void()> then) { answered = std::move(then); };
    make(std::move(installation));
    delegate->launched(false);
    delegate->activated();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(windows->calls.empty()) << "no window while the offer is on screen";
    // Started again meanwhile: still nothing opens before the answer.
    delegate->activated();
    EXPECT_TRUE(windows->calls.empty());

    answered();
    // Two activations came in during the offer, yet the windows are restored and opened once.
    EXPECT_EQ(windows->calls, (std::vector<std::string> { "restore", "open default" }));
}

// Covers a start at login with the default server on, then one with it switched off.
TEST_F(VuAppDelegateTest, ALoginStartShowsNoWindowAndServesInTheBackgroundOrQuits)
{
    // The default server is switched on unless the user switched it off.
    make();
    delegate->launched(true);
    // The first activation after a login start belongs to that start and shows nothing. Only the
    // next one, below, counts as the user asking for the app.
    delegate->activated();
    EXPECT_TRUE(phase().is<BackgroundPhase::Background>());
    EXPECT_EQ(windows->calls, (std::vector<std::string> { "closeAll" }));
    EXPECT_EQ(terminated, 0);
    test::drainMainLoop();
    EXPECT_EQ(ran, (std::vector<std::string> { "default --version", "default start" }));

    // Started again by the user: the app shows itself with the default server.
    windows->calls.clear();
    delegate->activated();
    EXPECT_TRUE(phase().is<BackgroundPhase::Windows>());
    // No window is open, so presentLatest() returns false and the default one is opened.
    EXPECT_EQ(windows->calls, (std::vector<std::string> { "presentLatest", "open default" }));

    delegate.reset();
    test::drainMainLoop();
    ran.clear();
    windows = std::make_shared<FakeAppWindows>();
    // Written before make(), so the new servers are built over defaults that already have the
    // default server off.
    defaults->set(LocalVus::switchedOnKey, Json({ { "default", false } }));
    make();
    delegate->launched(true);
    // With no server to keep on, launched() itself asks to quit, before the main loop runs. The
    // activation after it must neither open a window nor start a server.
    EXPECT_EQ(terminated, 1);
    delegate->activated();
    test::drainMainLoop();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(windows->calls, (std::vector<std::string> { "quitting" }));
}

TEST_F(VuAppDelegateTest, TheLastWindowClosingQuitsOrAsksWhetherToKeepTheServersRunning)
{
    defaults->set(LocalVus::switchedOnKey, Json({ { "default", false } }));
    make();
    delegate->launched(false);
    delegate->activated();
    windows->close(windows->values.front());
    EXPECT_EQ(terminated, 1); // nothing on
    EXPECT_TRUE(delegate->isQuitting());

    // With the default server started, the question comes up and the app stays until it is answered.
    delegate.reset();
    test::drainMainLoop();
    windows = std::make_shared<FakeAppWindows>();
    terminated = 0;
    // Fresh defaults drop the switched-off entry, so the default server is on again in this run.
    defaults = std::make_shared<MemoryDefaults>();
    make();
    delegate->launched(false);
    delegate->activated();
    // The server reaches started only once the main loop has run. The window is closed after that,
    // because the question depends on a server being on.
    test::drainMainLoop();
    ASSERT_EQ(defaultState(), LocalVuState::started());
    windows->close(windows->values.front());
    EXPECT_EQ(terminated, 0);
    ASSERT_EQ(alerts.openAlerts().size(), 1u);
    EXPECT_EQ(alerts.last().messageText, "Keep Vu servers running?");
    EXPECT_EQ(alerts.last().buttons.size(), 2u);
    EXPECT_EQ(alerts.last().suppressionButton, std::optional<std::string>("Don't ask again"));

    // Keep Running: the app goes on in the background; started again, it shows the default window.
    ASSERT_TRUE(alerts.press(alerts.openAlerts().front(), 0));
    test::drainMainLoop();
    EXPECT_TRUE(phase().is<BackgroundPhase::Background>());
    EXPECT_EQ(terminated, 0);
    delegate->activated();
    EXPECT_TRUE(phase().is<BackgroundPhase::Windows>());
    EXPECT_EQ(windows->count(), 1u);

    // Closed again and answered Stop: the server is stopped, then the app quits.
    windows->close(windows->values.front());
    // Button 0 is Keep Running and button 1 is Stop. The drain lets the stop command run before
    // the termination is checked.
    ASSERT_TRUE(alerts.press(alerts.openAlerts().front(), 1));
    test::drainMainLoop();
    EXPECT_EQ(ran.back(), "default stop");
    EXPECT_EQ(terminated, 1);
}

TEST_F(VuAppDelegateTest, LinksGoToTheLinkOpenerInOrderAndAStartWithLinksOpensNoWindowOfItsOwn)
{
    make();
    delegate->launched(false);
    delegate->opened({ "com.mollwick.vu-drem://open/a", "com.mollwick.vu-drem://open/b" });
    delegate->opened({ "other:c" });
    // There was nothing to restore, and the links keep the default window from being opened in its
    // place.
    EXPECT_EQ(windows->calls, (std::vector<std::string> { "restore" }));
    // Two links and then one make three: the opener is also handed "other:c", whose scheme is not
    // the app's.
    EXPECT_EQ(delegate->linkOpener()->arrived(), 3u);

    // Another receiver takes the links from then on, in order.
    std::vector<std::string> received;
    delegate->receiveLinks([&](std::vector<std::string> links) {
        received.insert(received.end(), links.begin(), links.end());
    });
    delegate->opened({ "com.mollwick.vu-drem://open/d", "other:e" });
    EXPECT_EQ(received, (std::vector<std::string> { "com.mollwick.vu-drem://open/d", "other:e" }));
    // Still three, so links given to the new receiver no longer reach the opener as well.
    EXPECT_EQ(delegate->linkOpener()->arrived(), 3u);

    // A start without links after that is a reopen.
    windows->calls.clear();
    delegate->activated();
    EXPECT_EQ(windows->calls, (std::vector<std::string> { "presentLatest", "open default" }));
}

TEST_F(VuAppDelegateTest, TheFirstStartRestoresTheWindowsWithOrWithoutLinksAndLinksReplaceOnlyTheDefaultWindow)
{
    const std::vector<VuWindow::Value> saved { VuWindow::Value(Vu::ID::local("work")),
                                               VuWindow::Value(Vu::ID::local("play")) };
    struct Case {
        bool links;
        std::vector<VuWindow::Value> restorable;
        std::vector<std::string> calls;
        std::size_t open;
    };
    // The names bind to Case's members in the order declared. With links and nothing saved, for
    // example, the row expects only "restore" and 0 windows, where a plain start expects "open
    // default" and 1.
    for (const auto& [links, restorable, calls, open] : {
             Case { false, saved, { "restore" }, 2 },
             Case { false, {}, { "restore", "open default" }, 1 },
             // The link's own window opens once the link opener has found its server.
             Case { true, saved, { "restore" }, 2 },
             Case { true, {}, { "restore" }, 0 },
         }) {
        // Ends the previous row's run before its windows are replaced; on the first row there is
        // no delegate yet and this does nothing.
        delegate.reset();
        test::drainMainLoop();
        windows = std::make_shared<FakeAppWindows>();
        windows->restorable = restorable;
        make();
        delegate->launched(false);
        if (links)
            delegate->opened({ "com.mollwick.vu-drem://open/default" });
        else
            delegate->activated();
        EXPECT_EQ(windows->calls, calls) << links << " " << restorable.size();
        EXPECT_EQ(windows->count(), open) << links << " " << restorable.size();

        // Once launched, neither a link nor an activation restores again.
        windows->calls.clear();
        delegate->opened({ "com.mollwick.vu-drem://open/default" });
        EXPECT_EQ(windows->calls, std::vector<std::string> {}) << links;
    }
}

// The first request brings up the question, the second stops the server and quits without an
// answer, and a third after that changes nothing.
TEST_F(VuAppDelegateTest, AskedToQuitFromOutsideItQuitsAsQuitDoesThenQuitsNow)
{
    make();
    delegate->launched(false);
    delegate->activated();
    test::drainMainLoop();
    ASSERT_EQ(defaultState(), LocalVuState::started());

    delegate->quitAsked();
    EXPECT_EQ(phase(), BackgroundPhase::asking(AfterAnswer::quit));
    EXPECT_EQ(terminated, 0);
    delegate->quitAsked();
    test::drainMainLoop();
    EXPECT_EQ(ran.back(), "default stop");
    EXPECT_EQ(terminated, 1);
    // The windows are told of the quit as the last call made on them.
    EXPECT_EQ(windows->calls.back(), "quitting");
    delegate->quitAsked();
    EXPECT_EQ(terminated, 1);
}

// A request made while the question is already up must not be remembered after Keep Running, or
// the next one would count as the second and stop the servers unasked.
TEST_F(VuAppDelegateTest, ASignalWhileTheQuestionIsUpIsOverOnceItIsAnsweredKeepRunning)
{
    make();
    delegate->launched(false);
    delegate->activated();
    test::drainMainLoop();
    ASSERT_EQ(defaultState(), LocalVuState::started());
    // Closing the only window is what brings the question up here, not a request to quit.
    windows->close(windows->values.front());
    ASSERT_EQ(alerts.openAlerts().size(), 1u);

    // The question takes the signal; Keep Running leaves the app in the background, still to ask.
    delegate->quitAsked();
    ASSERT_TRUE(alerts.press(alerts.openAlerts().front(), 0));
    test::drainMainLoop();
    ASSERT_TRUE(phase().is<BackgroundPhase::Background>());

    // The next signal asks again instead of stopping the servers at once.
    delegate->quitAsked();
    test::drainMainLoop();
    EXPECT_EQ(phase(), BackgroundPhase::asking(AfterAnswer::quit));
    // The last command is still the start, so no stop has been sent while the new question waits.
    EXPECT_EQ(ran.back(), "default start");
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(alerts.openAlerts().size(), 1u);

    // Asked once more while it is up: the app quits now, as a second signal does.
    delegate->quitAsked();
    test::drainMainLoop();
    EXPECT_EQ(ran.back(), "default stop");
    EXPECT_EQ(terminated, 1);
}

// Nothing is running before the launch, so there is no question and termination is asked for at
// once. The launch and activation that still arrive must start no server and open no window.
TEST_F(VuAppDelegateTest, ASignalBeforeTheLaunchQuitsAtOnce)
{
    make();
    delegate->quitAsked();
    EXPECT_EQ(terminated, 1);
    delegate->launched(false);
    delegate->activated();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(windows->calls, (std::vector<std::string> { "quitting" }));
}

} // namespace
} // namespace vu
