// The updater over a fake framework, question and activation on the manual clock: which feeds start the
// framework, start failures, the waiting update's reminders (a second report of one version, due while
// inactive, answers), and withdrawing or releasing cancelling the reminder. Also the reminder alert's
// words and answers, and the app's activation wait.

#include "shell/installation/Updater.h"

#include "base/Latch.h"
#include "base/Log.h"
#include "platform/fake/FakeAppAlerts.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vu {
namespace {

// Counts the calls it gets and keeps the delegate it was handed, so a test plays the framework's
// part by calling the delegate's members itself.
class FakeFramework final : public UpdateFramework {
public:
    void setDelegate(Delegate d) override { delegate = std::move(d); }
    std::expected<void, std::string> start() override
    {
        // Counted before the error check, so a failed start shows up in starts too.
        ++starts;
        if (startError)
            return std::unexpected(*startError);
        return {};
    }
    void checkForUpdates() override { ++checks; }
    bool canCheckForUpdates() const override { return canCheck; }
    void appWillTerminate() override { ++terminations; }

    Delegate delegate;
    std::optional<std::string> startError;
    bool canCheck = false;
    int starts = 0;
    int checks = 0;
    int terminations = 0;
};

// Holds at most one pending answer callback; a further ask() replaces an unanswered one without
// calling it.
class FakeQuestion final : public ReminderQuestion {
public:
    void ask(std::function<void(ReminderAnswer)> a) override
    {
        ++asked;
        answered = std::move(a);
    }
    void withdraw() override
    {
        ++withdrawn;
        // The member is emptied before the callback runs. The callback therefore fires at most
        // once, and if it asks again at once, the new callback is not wiped. With nothing pending,
        // only the count goes up.
        if (auto a = std::exchange(answered, nullptr))
            a(ReminderAnswer::later);
    }
    void answer(ReminderAnswer answer)
    {
        if (auto a = std::exchange(answered, nullptr))
            a(answer);
        // Lets work that the answer queued on the main loop finish before the test's next
        // expectation.
        test::drainMainLoop();
    }

    int asked = 0;
    int withdrawn = 0;
    std::function<void(ReminderAnswer)> answered;
};

class FakeActivation final : public Activation {
public:
    bool isActive() const override { return active; }
    // Ignores active: even an active app waits here for the next activate(). The result is false
    // when the wait ends without a value.
    Task<bool> activated() override
    {
        // A copy of the pointer, because activate() puts another latch into next while this
        // coroutine is suspended on the old one.
        auto latch = next;
        auto value = co_await latch->value();
        co_return value.has_value();
    }
    void activate()
    {
        active = true;
        // The order matters. With active already true, a resumed waiter sees the app as active;
        // with next replaced before the old latch is set, a waiter that calls activated() again
        // waits for another activation instead of passing straight through the set latch.
        auto latch = std::exchange(next, std::make_shared<Latch<bool>>());
        latch->set(true);
        test::drainMainLoop();
    }

    bool active = true;
    std::shared_ptr<Latch<bool>> next = std::make_shared<Latch<bool>>();
};

AppIdentity identity(std::optional<std::string> feed, std::optional<double> reminderSeconds = std::nullopt)
{
    AppIdentity id;
    id.updateFeed = std::move(feed);
    id.updateReminderSeconds = reminderSeconds;
    return id;
}

class UpdaterTest : public testing::Test {
protected:
    // The reminder interval is 7200 seconds, which is why the tests below step the clock around
    // 2h. The fakes are read from the fixture at the time of the call, so a test may replace or
    // set them up beforehand.
    std::shared_ptr<Updater> make(std::optional<std::string> feed = "https://updates.example/vu/feed.json")
    {
        return Updater::make(identity(std::move(feed), 7200), framework, clock, question, activation);
    }

    // The framework reports a waiting update; answers how often its install ran.
    std::shared_ptr<int> found(const std::string& version)
    {
        // Shared with the install closure, so the count stays valid whichever of the test and the
        // updater lets go first.
        auto runs = std::make_shared<int>(0);
        framework->delegate.willInstallOnQuit(version, UpdateInstall([runs] { ++*runs; }));
        return runs;
    }

    ManualClock clock;
    std::shared_ptr<FakeFramework> framework = std::make_shared<FakeFramework>();
    std::shared_ptr<FakeQuestion> question = std::make_shared<FakeQuestion>();
    std::shared_ptr<FakeActivation> activation = std::make_shared<FakeActivation>();
    LogCapture log;
};

TEST_F(UpdaterTest, OnlyAnHttpsFeedWithAHostStartsTheFramework)
{
    // No updater at all comes back here, whereas the unusable feeds below give an updater that
    // stays unavailable.
    EXPECT_EQ(make(std::nullopt), nullptr);
    EXPECT_EQ(make(""), nullptr);
    struct Case {
        const char* feed;
        bool starts;
    };
    // The upper-case scheme counts as https, and the fourth case has nothing between the second
    // and third slash, so its host is missing.
    const Case cases[] = {
        { "https://updates.example/feed.json", true },
        { "HTTPS://updates.example/feed.json", true },
        { "http://updates.example/feed.json", false }, // a plain feed could be changed on the way
        { "https:///feed.json", false },
        { "ftp://updates.example/feed.json", false },
        { "not an address", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feed);
        // A new framework and a cleared log for each case, so that starts and the messages belong
        // to this feed alone.
        framework = std::make_shared<FakeFramework>();
        log.clear();
        auto updater = make(c.feed);
        ASSERT_NE(updater, nullptr);
        updater->start();
        EXPECT_EQ(framework->starts, c.starts ? 1 : 0);
        EXPECT_EQ(updater->state(), c.starts ? UpdateState::noUpdate : UpdateState::unavailable);
        if (c.starts)
            EXPECT_TRUE(log.messages().empty());
        else
            EXPECT_EQ(log.messages(), (std::vector<std::string> { std::string("the updater did not start: the feed ")
                                                                  + c.feed + " is no https URL with a host" }));
    }
}

TEST_F(UpdaterTest, AFrameworkThatCannotStartLeavesTheUpdaterUnavailableForGood)
{
    framework->startError = "the bundle record has no Ed25519 update key";
    auto updater = make();
    updater->start();
    EXPECT_EQ(updater->state(), UpdateState::unavailable);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string> { "the updater did not start: the bundle record has no Ed25519 update key" }));
    // A report that arrives after the failed start must neither change the state nor put a
    // reminder to sleep on the clock.
    found("2.0");
    EXPECT_EQ(updater->state(), UpdateState::unavailable);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(UpdaterTest, AWaitingUpdateIsRemindedOfAfterThePatienceAndRestartInstallsIt)
{
    auto updater = make();
    int changes = 0;
    updater->follow([&] { ++changes; });
    updater->start();
    auto first = found("2.0");
    EXPECT_EQ(updater->state(), UpdateState::ready);
    // One notification in total for the start and the report together.
    EXPECT_EQ(changes, 1);
    // One second short of the 7200 seconds nothing is asked; the next second reaches the deadline.
    clock.advance(2h - 1s);
    EXPECT_EQ(question->asked, 0);
    clock.advance(1s);
    EXPECT_EQ(question->asked, 1);

    question->answer(ReminderAnswer::later);
    EXPECT_EQ(*first, 0);
    // A later answer begins a whole new interval, so the second question comes 2h after the first.
    clock.advance(2h);
    EXPECT_EQ(question->asked, 2);
    question->answer(ReminderAnswer::restart);
    EXPECT_EQ(*first, 1);

    updater->restartToUpdate(); // the menu command, whatever the reminder
    EXPECT_EQ(*first, 2);
}

TEST_F(UpdaterTest, ASecondReportOfOneVersionKeepsTheReminderAndTakesTheNewInstall)
{
    auto updater = make();
    updater->start();
    auto first = found("2.0");
    clock.advance(1h);
    auto second = found("2.0");
    // Still one sleeper: the repeated report did not schedule a second reminder beside the first.
    EXPECT_EQ(clock.sleepers(), 1u);
    clock.advance(1h); // the first report's deadline still holds
    // Had the second report restarted the wait, the deadline would be 3h from the start and
    // nothing would be asked yet at 2h.
    EXPECT_EQ(question->asked, 1);
    updater->restartToUpdate();
    EXPECT_EQ(*first, 0);
    EXPECT_EQ(*second, 1);

    // Another version withdraws the question; the old question's late answer does nothing.
    auto answerOld = question->answered;
    // The callback has to be copied before this call, since withdrawing empties
    // question->answered.
    auto third = found("2.1");
    EXPECT_EQ(question->withdrawn, 1);
    test::drainMainLoop();
    if (answerOld)
        answerOld(ReminderAnswer::restart);
    // The old callback has already been given later by the withdrawal, so this restart is a
    // second, stale answer; it must not run the install of 2.1.
    test::drainMainLoop();
    EXPECT_EQ(*third, 0);
}

TEST_F(UpdaterTest, AReminderDueWhileInactiveAsksOnlyOnTheNextActivation)
{
    auto updater = make();
    updater->start();
    found("2.0");
    activation->active = false;
    // Passes the 2h deadline while the app is inactive, so the reminder is now held back by the
    // activation alone.
    clock.advance(3h);
    EXPECT_EQ(question->asked, 0);
    activation->activate();
    EXPECT_EQ(question->asked, 1);
}

TEST_F(UpdaterTest, AnAbortAndTheUpdatersEndCancelTheReminder)
{
    auto updater = make();
    updater->start();
    found("2.0");
    EXPECT_EQ(clock.sleepers(), 1u);
    framework->delegate.aborted("the archive went away");
    test::drainMainLoop();
    EXPECT_EQ(updater->state(), UpdateState::noUpdate);
    EXPECT_EQ(clock.sleepers(), 0u);
    // Withdrawn although nothing was ever asked: the updater does not check for an open question
    // first, so withdraw() has to accept having none.
    EXPECT_EQ(question->withdrawn, 1);
    EXPECT_EQ(log.messages(), (std::vector<std::string> { "the update that waited ended: the archive went away" }));

    // An abort while nothing waits says nothing.
    framework->delegate.aborted("no network");
    EXPECT_EQ(log.messages().size(), 1u);

    // While waiting for activation too.
    found("2.1");
    activation->active = false;
    // Moves the reminder past its sleep, so that the release below has to end a wait for
    // activation and not one on the clock.
    clock.advance(3h);
    updater.reset();
    test::drainMainLoop();
    EXPECT_EQ(clock.sleepers(), 0u);
    EXPECT_EQ(question->withdrawn, 2);
    activation->activate();
    // Nothing was asked in the whole test, and the activation after the release must not wake the
    // ended reminder.
    EXPECT_EQ(question->asked, 0);
}

TEST_F(UpdaterTest, CommandsReachTheFrameworkAndCanCheckFollowsIt)
{
    framework->canCheck = true;
    auto updater = make();
    EXPECT_TRUE(updater->canCheckForUpdates());
    int changes = 0;
    updater->follow([&] { ++changes; });
    // The updater was never started here, so the delegate has to be in place from make() on.
    framework->delegate.canCheckChanged(false);
    EXPECT_FALSE(updater->canCheckForUpdates());
    EXPECT_EQ(changes, 1);
    updater->checkForUpdates();
    updater->appWillTerminate();
    updater->restartToUpdate(); // nothing waits: nothing happens
    EXPECT_EQ(framework->checks, 1);
    EXPECT_EQ(framework->terminations, 1);
    EXPECT_EQ(framework->delegate.feed(), "https://updates.example/vu/feed.json");
}

TEST(UpdaterPatienceTest, TheReminderIntervalIsAtLeastAnHour)
{
    EXPECT_EQ(Updater::patience(identity("x")), 24h);
    EXPECT_EQ(Updater::patience(identity("x", 7200)), 2h);
    // Values under an hour are raised to 1h, so 10 seconds gives 1h. Only NaN differs from itself,
    // and it falls back to the 24h used when no interval is given.
    for (double seconds : { 0.0, -5.0, 10.0, std::nan("") })
        EXPECT_EQ(Updater::patience(identity("x", seconds)), seconds != seconds ? Duration(24h) : Duration(1h))
            << seconds;
    // So many seconds exceed any 64-bit tick count; a result above 24h shows that the conversion
    // did not wrap to something small or negative.
    EXPECT_GT(Updater::patience(identity("x", 1e300)), Duration(24h)); // no overflow
}

TEST(ReminderAlertTest, TheQuestionsButtonsAnswerRestartOrLaterAndAWithdrawalAnswersLaterOnce)
{
    FakeAppAlerts alerts;
    ReminderAlert reminder(alerts);
    std::vector<ReminderAnswer> answers;
    reminder.ask([&](ReminderAnswer a) { answers.push_back(a); });
    const auto& shown = alerts.last();
    EXPECT_EQ(shown.messageText, "An update is ready. Restart Vu to update?");
    ASSERT_EQ(shown.buttons.size(), 2u);
    EXPECT_EQ(shown.buttons[0].title, "Restart to Update");
    EXPECT_EQ(shown.buttons[1].title, "Later");
    EXPECT_TRUE(shown.buttons[1].cancels);
    // Buttons are pressed by their index: 0 is the restart, 1 is later.
    alerts.press(alerts.shown.back().id, 0);
    reminder.ask([&](ReminderAnswer a) { answers.push_back(a); });
    alerts.press(alerts.shown.back().id, 1);
    reminder.ask([&](ReminderAnswer a) { answers.push_back(a); });
    reminder.withdraw();
    // The second withdrawal finds no open question and must add no answer, which leaves three
    // answers for three questions.
    reminder.withdraw();
    EXPECT_EQ(answers, (std::vector { ReminderAnswer::restart, ReminderAnswer::later, ReminderAnswer::later }));
    EXPECT_TRUE(alerts.openAlerts().empty());
}

TEST(AppActivationTest, WaitsForTheNextActivationAndEndsWhenCancelled)
{
    AppActivation activation([] { return true; });
    std::optional<bool> result;
    auto handle = spawn(activation.activated(), [&](bool activated) { result = activated; });
    // Lets the coroutine run up to its wait; a notification posted earlier could find nobody
    // listening.
    test::drainMainLoop();
    EXPECT_FALSE(result); // active already: it waits for the next one
    post(AppNotification::didBecomeActive);
    test::drainMainLoop();
    EXPECT_EQ(result, true);

    // Cleared so that the false expected below can only come from the second wait.
    result.reset();
    handle = spawn(activation.activated(), [&](bool activated) { result = activated; });
    test::drainMainLoop();
    // Cancelling still delivers a result: the completion callback runs with false once the main
    // loop is drained.
    handle.cancel();
    test::drainMainLoop();
    EXPECT_EQ(result, false);
    post(AppNotification::didBecomeActive); // its registration is gone
}

} // namespace
} // namespace vu
