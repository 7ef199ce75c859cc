// Background mode over scripted actions and login item: what each app event leads to on the desktop, in
// order, what is kept in the user defaults, and the phases logged.

#include "shell/Background.h"

#include "base/Latch.h"
#include "base/Log.h"
#include "platform/fake/FakeLoginItem.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using Calls = std::vector<std::string>;

// The scripted entry, with its calls in the same list as the desktop's.
class RecordingLoginItem final : public LoginItem {
public:
    // Keeps a reference to the caller's list, so that list must outlive this object.
    explicit RecordingLoginItem(Calls& calls) : calls_(calls) { }
    // Reading the status leaves no entry in the list, so the expected calls name changes to the
    // login item and not the looks at it.
    LoginItemStatus status() const override { return fake.status(); }
    std::expected<void, FileError> install() override
    {
        // Recorded before the fake runs, so an install that fails is still seen in the list.
        calls_.push_back("install");
        return fake.install();
    }
    std::expected<void, FileError> remove() override
    {
        calls_.push_back("remove");
        return fake.remove();
    }
    std::expected<void, FileError> enable() override
    {
        calls_.push_back("enable");
        return fake.enable();
    }
    // Left public for the tests to set the status or the next failure directly, without a recorded
    // call.
    FakeLoginItem fake;

private:
    Calls& calls_;
};

// The latch comes by value, so the coroutine holds its own share of it for as long as it waits. A
// capturing lambda used as the coroutine would instead reach its captures through the lambda
// object, which may be gone by then.
Task<void> waitFor(std::shared_ptr<Latch<bool>> latch)
{
    co_await latch->value();
}

class BackgroundTest : public ::testing::Test {
protected:
    // May be called several times in one test: the objects share the login item, the call list and
    // the current defaults, which is how a test plays the next launch.
    std::shared_ptr<Background> make()
    {
        Background::Actions actions;
        actions.closeWindows = [this] { calls.push_back("closeWindows"); };
        actions.dock = [this](bool shown) { calls.push_back(shown ? "dock(true)" : "dock(false)"); };
        actions.activate = [this] { calls.push_back("activate"); };
        // The question is recorded and left open; its answer is kept until the test calls reply().
        actions.ask = [this](Background::Answer a) {
            calls.push_back("ask");
            answer = std::move(a);
        };
        actions.terminate = [this] { calls.push_back("terminate"); };
        // Read at each call, so a test can switch the servers on or off after the object is made.
        actions.vusOn = [this] { return vusOn; };
        actions.stopVus = [this] {
            calls.push_back("stopVus");
            // The stop stays unfinished until finishStopping() sets the latch, which lets tests
            // act while it is under way.
            return waitFor(stopped);
        };
        // The real MainAppLoginItem runs over the recording entry, so the tests see the calls it
        // makes in the end.
        actions.loginItem = std::make_shared<MainAppLoginItem>(entry);
        return Background::make(std::move(actions), defaults);
    }

    // Answers the question on screen, as the user would.
    void reply(bool keepRunning, bool askAgain)
    {
        ASSERT_TRUE(answer);
        // The answer is taken out before it is called: a new question raised during the call is
        // not wiped afterwards, and a second reply to the same question fails the check above.
        auto a = std::exchange(answer, nullptr);
        a(keepRunning, askAgain);
    }

    void finishStopping()
    {
        stopped->set(true);
        // Setting the latch is not enough by itself: the drain lets the waiting stop carry on, so
        // that its effects are in the list when this returns.
        test::drainMainLoop();
    }

    // Empties the list as it hands it over, so each check sees just the calls made since the one
    // before.
    Calls takeCalls() { return std::exchange(calls, {}); }

    // Must be declared before `entry`, whose initialiser takes a reference to it: members are
    // built in the order of declaration and destroyed in reverse.
    Calls calls;
    std::shared_ptr<RecordingLoginItem> entry = std::make_shared<RecordingLoginItem>(calls);
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<Latch<bool>> stopped = std::make_shared<Latch<bool>>();
    Background::Answer answer;
    bool vusOn = true;
};

TEST_F(BackgroundTest, ReadsTheStandingAnswerFromTheDefaults)
{
    struct Case {
        std::optional<Json> ask;
        std::optional<Json> keep;
        BackgroundQuestion expected;
    };
    // The keep value matters only once asking is off, so { true, false } still asks. With asking
    // off, a missing keep value means keep running.
    const Case cases[] = {
        { std::nullopt, std::nullopt, BackgroundQuestion::ask() },
        { true, false, BackgroundQuestion::ask() },
        { false, std::nullopt, BackgroundQuestion::answered(true) },
        { false, true, BackgroundQuestion::answered(true) },
        { false, false, BackgroundQuestion::answered(false) },
        // A value of another type reads as absent.
        { "no", false, BackgroundQuestion::ask() },
        { false, 0, BackgroundQuestion::answered(true) },
    };
    for (const auto& c : cases) {
        // New defaults for each case: an absent value writes nothing, so a key left by the case
        // before would be read instead.
        defaults = std::make_shared<MemoryDefaults>();
        if (c.ask)
            defaults->set(Background::askKey, *c.ask);
        if (c.keep)
            defaults->set(Background::keepRunningKey, *c.keep);
        auto background = make();
        // Comparing the whole machine also shows that it is still launching.
        EXPECT_EQ(background->machine(), BackgroundMachine(c.expected)) << c.expected.describe();
    }
}

TEST_F(BackgroundTest, FreshInstallAsksAndKeepsTheAppShownUntilTheAnswer)
{
    LogCapture log;
    auto background = make();
    background->launched(false, true);
    // False tells the caller not to quit. No dock(false) follows yet, because the answer decides
    // whether the app is hidden.
    EXPECT_FALSE(background->lastWindowClosed());
    EXPECT_EQ(takeCalls(), (Calls { "ask" }));
    EXPECT_EQ(background->machine().phase(), BackgroundPhase::asking(AfterAnswer::background));
    EXPECT_EQ(log.messages(LogCategory::app), (std::vector<std::string> {
                                                  "background: windows",
                                                  "background: asking(then: background)",
                                              }));
}

TEST_F(BackgroundTest, KeepRunningForGoodInstallsTheLoginItemThenHidesTheApp)
{
    auto background = make();
    background->launched(false, true);
    background->lastWindowClosed();
    takeCalls();
    reply(true, false);
    EXPECT_EQ(takeCalls(), (Calls { "install", "dock(false)" }));
    EXPECT_EQ(entry->fake.status(), LoginItemStatus::enabled);
    // The answer's askAgain is stored as it was given, so false here means the question is not put
    // again.
    EXPECT_EQ(defaults->value(Background::askKey), Json(false));
    EXPECT_EQ(defaults->value(Background::keepRunningKey), Json(true));
    EXPECT_TRUE(background->machine().phase().is<BackgroundPhase::Background>());

    // Back to windows from the menu bar, then the next close goes straight to the background.
    background->windowOpening();
    // The activate is Background's own addition: the machine asks for dock(true) and nothing else
    // when a window opens.
    EXPECT_EQ(takeCalls(), (Calls { "dock(true)", "activate" }));
    EXPECT_FALSE(background->lastWindowClosed());
    EXPECT_EQ(takeCalls(), (Calls { "dock(false)" }));

    // The answer holds at the next launch.
    EXPECT_EQ(make()->machine().question(), BackgroundQuestion::answered(true));
}

TEST_F(BackgroundTest, StopWithoutTickingRemovesTheLoginItemStopsTheServersThenQuits)
{
    entry->fake.currentStatus = LoginItemStatus::enabled;
    auto background = make();
    background->launched(false, true);
    background->lastWindowClosed();
    takeCalls();
    reply(false, true);
    EXPECT_EQ(takeCalls(), (Calls { "remove", "stopVus" }));
    EXPECT_TRUE(background->machine().phase().is<BackgroundPhase::Stopping>());

    // Quit is ignored while the servers stop; the app quits once they have.
    background->quitChosen();
    // The drain shows that the ignored Quit has not left work behind that would run later.
    test::drainMainLoop();
    EXPECT_TRUE(takeCalls().empty());
    finishStopping();
    EXPECT_EQ(takeCalls(), (Calls { "terminate" }));
    EXPECT_TRUE(background->machine().phase().is<BackgroundPhase::Ending>());
    // An answer with askAgain true writes neither key, so the next launch finds nothing and asks
    // again.
    EXPECT_FALSE(defaults->value(Background::askKey));
    EXPECT_FALSE(defaults->value(Background::keepRunningKey));
}

TEST_F(BackgroundTest, TheStopHoldsTheObjectUntilItHasApplied)
{
    auto background = make();
    background->launched(false, true);
    background->quitChosen();
    reply(false, false);
    EXPECT_EQ(takeCalls(), (Calls { "ask", "remove", "stopVus" }));
    // After the reset below, the stop under way is all that can keep the object alive; the weak
    // pointer watches it without adding to its life.
    std::weak_ptr<Background> weak = background;
    background.reset();
    ASSERT_FALSE(weak.expired());
    finishStopping();
    EXPECT_EQ(takeCalls(), (Calls { "terminate" }));
    // The object goes as soon as the stop's end is applied, so the stop leaves no lasting hold on
    // it.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(defaults->value(Background::keepRunningKey), Json(false));
}

TEST_F(BackgroundTest, LastWindowClosedLeavesTheQuittingToTheCaller)
{
    vusOn = false;
    auto background = make();
    background->launched(false, false);
    // True tells the caller to quit. The machine still asks for terminate, but it is not carried
    // out here, which is why the list stays empty.
    EXPECT_TRUE(background->lastWindowClosed());
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_TRUE(background->machine().phase().is<BackgroundPhase::Ending>());
}

TEST_F(BackgroundTest, LaunchAtLoginServesInTheBackgroundOrQuits)
{
    struct Case {
        bool vusSwitchedOn;
        Calls calls;
        BackgroundPhase phase;
    };
    const Case cases[] = {
        { true, { "dock(false)", "closeWindows" }, BackgroundPhase::background() },
        { false, { "terminate" }, BackgroundPhase::ending() },
    };
    for (const auto& c : cases) {
        // Both cases share one entry, so its status is set anew for each.
        entry->fake.currentStatus = LoginItemStatus::enabled;
        auto background = make();
        background->launched(true, c.vusSwitchedOn);
        EXPECT_EQ(takeCalls(), c.calls) << c.vusSwitchedOn;
        EXPECT_EQ(background->machine().phase(), c.phase) << c.vusSwitchedOn;
        // Starting at login leaves the entry alone, even when the app quits because no servers are
        // switched on.
        EXPECT_TRUE(entry->fake.calls.empty());
    }
}

TEST_F(BackgroundTest, QuitWhileTheQuestionIsUpDoesNothingAndAWindowOpeningActivates)
{
    auto background = make();
    background->launched(false, true);
    background->lastWindowClosed();
    takeCalls();
    background->quitChosen();
    EXPECT_TRUE(takeCalls().empty());
    background->windowOpening();
    // The app comes to the front although the machine asked for no effect; the phase changes
    // alone.
    EXPECT_EQ(takeCalls(), (Calls { "activate" }));
    EXPECT_EQ(background->machine().phase(), BackgroundPhase::asking(AfterAnswer::windows));

    // Keeping the servers with a window open stays in ordinary mode.
    reply(true, true);
    // With a window open there is no dock(false): the login item is installed and the app stays as
    // it is.
    EXPECT_EQ(takeCalls(), (Calls { "install" }));
    EXPECT_TRUE(background->machine().phase().is<BackgroundPhase::Windows>());
    EXPECT_EQ(defaults->value(Background::askKey), std::nullopt);
}

TEST_F(BackgroundTest, ReopeningShowsTheAppAgain)
{
    // With asking off and no keep value stored, the answer reads as keep running, so the close
    // goes to the background without a question.
    defaults->set(Background::askKey, false);
    auto background = make();
    background->launched(false, true);
    background->lastWindowClosed();
    EXPECT_EQ(takeCalls(), (Calls { "dock(false)" }));
    background->reopened();
    EXPECT_EQ(takeCalls(), (Calls { "dock(true)" }));
    background->reopened();
    // The app already shows its windows, so a second reopen must not repeat dock(true).
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(BackgroundTest, AFailedInstallIsLoggedAndTheApprovalFollowsTheStatus)
{
    LogCapture log;
    entry->fake.currentStatus = LoginItemStatus::requiresApproval;
    entry->fake.nextFailure = FileError::fromErrno(EACCES, "/c/autostart");
    auto background = make();
    background->launched(false, true);
    background->quitChosen();
    takeCalls();
    reply(true, false);
    // The failed install does not hold up what comes after it: terminate still follows.
    EXPECT_EQ(takeCalls(), (Calls { "install", "terminate" }));
    // The entry's status was left at requiresApproval, and the approval is taken from that status,
    // not from whether the install succeeded.
    EXPECT_TRUE(background->loginItemNeedsApproval());
    const auto messages = log.messages(LogCategory::app);
    // Searched for and not compared as a whole list, since the phase changes are logged in the
    // same category.
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "background: the login item was not registered: "
                            + FileError::fromErrno(EACCES, "/c/autostart").describe()),
              messages.end());
    // The question and phase moved on all the same.
    EXPECT_TRUE(background->machine().phase().is<BackgroundPhase::Ending>());
    EXPECT_EQ(defaults->value(Background::askKey), Json(false));
}

TEST_F(BackgroundTest, AnyMenuOpeningRefreshesTheApproval)
{
    auto background = make();
    std::vector<bool> told;
    background->followLoginItemNeedsApproval([&](const bool& v) { told.push_back(v); });
    EXPECT_FALSE(background->loginItemNeedsApproval()); // not read at creation
    entry->fake.currentStatus = LoginItemStatus::requiresApproval;
    // The value is kept from the last reading, so a change in the entry goes unnoticed until a
    // menu opens.
    EXPECT_FALSE(background->loginItemNeedsApproval());
    post(AppNotification::menuDidBeginTracking);
    // The second opening finds the same status, so the follower must not be told again; the list
    // below holds a single true.
    post(AppNotification::menuDidBeginTracking);
    EXPECT_TRUE(background->loginItemNeedsApproval());
    entry->fake.currentStatus = LoginItemStatus::enabled;
    post(AppNotification::menuDidEndTracking);
    // The end of tracking does not read the status: the entry is enabled by now, yet the old value
    // still stands.
    EXPECT_TRUE(background->loginItemNeedsApproval());
    post(AppNotification::menuDidBeginTracking);
    EXPECT_EQ(told, (std::vector<bool> { true, false }));

    background.reset();
    post(AppNotification::menuDidBeginTracking); // no owner left: nothing happens
}

TEST_F(BackgroundTest, AllowingTheLoginItemSwitchesTheEntryOnAgain)
{
    auto background = make();
    entry->fake.currentStatus = LoginItemStatus::requiresApproval;
    background->menuOpened();
    ASSERT_TRUE(background->loginItemNeedsApproval());
    background->openLoginItemsSettings();
    EXPECT_EQ(takeCalls(), (Calls { "enable" }));
    EXPECT_EQ(entry->fake.currentStatus, LoginItemStatus::enabled);
    // The value is brought up to date by the call itself; no further menu opening is needed.
    EXPECT_FALSE(background->loginItemNeedsApproval());
}

TEST_F(BackgroundTest, QuittingNowStopsWhatTheUserDidNotKeepThenQuitsOnce)
{
    // The question on screen: the servers are stopped without an answer, and the entry is left alone.
    auto background = make();
    background->launched(false, true);
    background->quitChosen();
    EXPECT_EQ(takeCalls(), (Calls { "ask" }));
    background->quitNow();
    // The servers are already stopping, so the second call must not start another stop.
    background->quitNow();
    EXPECT_EQ(takeCalls(), (Calls { "stopVus" }));
    finishStopping();
    EXPECT_EQ(takeCalls(), (Calls { "terminate" }));
    background->quitNow();
    EXPECT_TRUE(takeCalls().empty());
    // Nobody answered the question, so no answer is stored and it will be asked at the next
    // launch.
    EXPECT_EQ(defaults->value(Background::askKey), std::nullopt);

    // Kept for good, or nothing on: straight out.
    for (bool keep : { true, false }) {
        defaults = std::make_shared<MemoryDefaults>();
        defaults->set(Background::askKey, false);
        defaults->set(Background::keepRunningKey, keep);
        // Two separate reasons to leave at once: with keep true the servers are on but are to stay
        // on, and with keep false none is on, so there is nothing to stop.
        vusOn = !keep ? false : true;
        auto other = make();
        other->launched(false, true);
        takeCalls();
        other->quitNow();
        EXPECT_EQ(takeCalls(), (Calls { "terminate" })) << keep;
    }
}

TEST_F(BackgroundTest, AnAnswerAfterTheObjectIsGoneIsDropped)
{
    auto background = make();
    background->launched(false, true);
    background->lastWindowClosed();
    takeCalls();
    // The fixture still holds the answer callback, as a question left on screen would. It must
    // neither keep the object alive nor act once the object is gone.
    background.reset();
    reply(true, false);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_FALSE(defaults->value(Background::askKey));
}

TEST_F(BackgroundTest, FollowersHearOnlyRealChanges)
{
    LogCapture log;
    auto background = make();
    std::vector<std::string> told;
    background->followMachine([&](const BackgroundMachine& m) { told.push_back(m.describe()); });
    background->reopened(); // not handled while launching
    background->launched(false, true);
    background->launched(false, true);
    background->reopened();
    background->windowOpening();
    // Five events, one notice: the first launch moves the machine, while the early reopen and the
    // three events after it leave it as it was.
    EXPECT_EQ(told, (std::vector<std::string> { "windows, ask" }));
    EXPECT_EQ(log.messages(LogCategory::app), (std::vector<std::string> { "background: windows" }));
    // This comes from windowOpening(), which brings the app to the front even when the machine
    // does not change.
    EXPECT_EQ(takeCalls(), (Calls { "activate" }));
}

} // namespace
} // namespace vu
