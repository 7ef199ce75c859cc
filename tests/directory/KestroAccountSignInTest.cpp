/*
 * Tests KestroAccountSignIn with its commands and its sign-out question replaced by fakes that
 * wait for the test. A trigger makes the tracker start a command, which parks on a latch until
 * answer() sets it and drains the main loop, and the tracker then updates its machine and tells
 * its followers. Signing out passes through the fake question first. The order of answers is thus
 * in the test's hands, including late ones and ones that arrive after the tracker was let go. The
 * last test uses the real command instead.
 */
#include "directory/KestroAccountSignIn.h"

#include "base/AppNotifications.h"
#include "base/Latch.h"
#include "base/Log.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vu {

// make() is the one way to a tracker, and it follows activation and menus from the start.
static_assert(!std::is_constructible_v<KestroAccountSignIn, CommandChannel, KestroAccountSignIn::ConfirmSignOut,
                                       KestroAccountSignIn::AccountCommand>);

[[maybe_unused]] static void PrintTo(const KestroAccountSignInMachine::Account& account, std::ostream* os)
{
    *os << account.describe();
}
[[maybe_unused]] static void PrintTo(const KestroAccountSignInMachine& machine, std::ostream* os)
{
    *os << machine.describe();
}

namespace {

using Account = KestroAccountSignInMachine::Account;
using Result = CommandChannel::Result<KestroAccountState>;

// The account commands, each waiting until the test answers it.
struct FakeCommands {
    // The latch is shared by this record and the waiting coroutine, so neither depends on the
    // other's lifetime.
    struct Call {
        std::string command;
        std::shared_ptr<Latch<Result>> answer;
    };
    std::vector<Call> calls;

    // The command is taken by value because a coroutine keeps its parameters in its frame; a
    // reference could dangle once the caller has moved on.
    static Task<Result> run(FakeCommands* fake, std::string command)
    {
        auto answer = std::make_shared<Latch<Result>>();
        // Recorded before the wait, so a test can see the command while it is still unanswered.
        fake->calls.push_back(Call { std::move(command), answer });
        auto answered = co_await answer->value();
        co_return std::move(*answered);
    }

    std::vector<std::string> commands() const
    {
        std::vector<std::string> names;
        for (const auto& call : calls)
            names.push_back(call.command);
        return names;
    }

    void answer(std::size_t call, Result result)
    {
        // The index is the command's place among all commands so far, answered ones included. at()
        // throws when no such command was started, which fails the test.
        calls.at(call).answer->set(std::move(result));
        // Lets the resumed coroutine and the tracker finish their work, so a test can check the
        // outcome on its next line.
        test::drainMainLoop();
    }
};

// Posts an app notification as the desktop backend would, and lets the work it started run.
void postNow(AppNotification notification)
{
    post(notification);
    test::drainMainLoop();
}

// The sign-out question, answered later by the test.
struct FakeConfirm {
    std::vector<std::function<void(bool)>> asked;

    KestroAccountSignIn::ConfirmSignOut confirm()
    {
        // Captures this fake by address, so it must outlive the tracker that holds the callback.
        return [this](std::function<void(bool)> completion) { asked.push_back(std::move(completion)); };
    }

    void answer(bool yes)
    {
        // Takes the newest question, so one must be open. It leaves the list before it is called,
        // which lets the completion ask again without disturbing the list.
        auto completion = asked.back();
        asked.pop_back();
        completion(yes);
        test::drainMainLoop();
    }
};

// Only a value to hand over in the fixture, where the fake run callback receives the command's
// name and no channel.
const CommandChannel kChannel("/home/ada/Library/Application Support/Vu/vus/default");

// Members are destroyed in reverse order, so signIn, declared last, lets go of its tracker before
// the fakes and the told list disappear.
struct KestroAccountSignInTest : ::testing::Test {
    FakeCommands commands;
    FakeConfirm confirm;
    std::vector<Account> told;
    std::shared_ptr<KestroAccountSignIn> signIn;

    KestroAccountSignInTest()
    {
        auto run = [this](std::string command) { return FakeCommands::run(&commands, std::move(command)); };
        signIn = KestroAccountSignIn::make(kChannel, confirm.confirm(), run);
        // The follower lives inside the tracker, so the tracker is there whenever it is called.
        auto* tracker = signIn.get();
        // The follower holds a plain pointer on purpose: a shared one would make the tracker own
        // itself, and the tests that expect it to expire would fail.
        signIn->follow([this, tracker] { told.push_back(tracker->account()); });
    }

    // Operations still waiting must end before the fakes they call go.
    ~KestroAccountSignInTest() override
    {
        // A waiting command keeps the tracker alive, and with it callbacks into this fixture.
        // Setting the latches and draining lets those coroutines end while the members still
        // exist.
        for (auto& call : commands.calls)
            call.answer->set(std::unexpected(CommandChannelError::noVu()));
        test::drainMainLoop();
    }
};

TEST_F(KestroAccountSignInTest, ReadsOnEachTriggerButOneReadAtATime)
{
    // Building a tracker starts no read, and neither does leaving the app or closing a menu.
    test::drainMainLoop();
    EXPECT_EQ(commands.commands(), std::vector<std::string> {});
    EXPECT_EQ(signIn->account(), Account::unknown());
    postNow(AppNotification::didResignActive);
    postNow(AppNotification::menuDidEndTracking);
    EXPECT_EQ(commands.commands(), std::vector<std::string> {});

    // Three different triggers arrive while the first read is unanswered, so a single command goes
    // out.
    postNow(AppNotification::didBecomeActive);
    postNow(AppNotification::menuDidBeginTracking);
    signIn->defaultVuCameUp();
    test::drainMainLoop();
    EXPECT_EQ(commands.commands(), std::vector<std::string> { "kestro-status" });

    commands.answer(0, KestroAccountState::signedIn("org-1"));
    EXPECT_EQ(signIn->account(), Account::signedIn("org-1"));
    EXPECT_FALSE(signIn->machine().reading());

    // Every trigger reads again once the previous read has ended.
    postNow(AppNotification::menuDidBeginTracking);
    EXPECT_EQ(commands.commands(), (std::vector<std::string> { "kestro-status", "kestro-status" }));
    commands.answer(1, KestroAccountState::signedOut());
    EXPECT_EQ(signIn->account(), Account::signedOut());
    postNow(AppNotification::didBecomeActive);
    EXPECT_EQ(commands.calls.size(), 3u);
}

TEST_F(KestroAccountSignInTest, FollowersHearOfChangesOnly)
{
    signIn->defaultVuCameUp();
    signIn->defaultVuCameUp(); // a read is under way: nothing changes
    test::drainMainLoop();
    // The first call is reported although the account is still unknown, because the machine
    // changed by starting to read. The second call changes nothing and is not reported.
    EXPECT_EQ(told, std::vector { Account::unknown() });
    commands.answer(0, KestroAccountState::signedIn("org-1"));
    EXPECT_EQ(told, (std::vector { Account::unknown(), Account::signedIn("org-1") }));
}

TEST_F(KestroAccountSignInTest, AFailedCommandIsLoggedAndLeavesTheAccountUnavailable)
{
    // Starts capturing before the trigger, so the comparison below covers all lines logged by the
    // failed read.
    LogCapture capture;
    signIn->defaultVuCameUp();
    test::drainMainLoop();
    commands.answer(0, std::unexpected(CommandChannelError::starting()));
    EXPECT_EQ(signIn->account(), Account::unavailable());
    EXPECT_FALSE(signIn->machine().reading());
    const LogLine failed { LogLevel::error, LogCategory::kestro, "kestro: kestro-status failed: starting" };
    EXPECT_EQ(capture.lines(), std::vector { failed });

    // A later trigger is not held back by the failed read; a failed logout is unavailable too.
    postNow(AppNotification::didBecomeActive);
    commands.answer(1, KestroAccountState::signedIn("org-1"));
    signIn->signOut();
    confirm.answer(true);
    // Index 2 is the logout, after the two status reads. Its failure replaces the signed-in
    // account by unavailable; the earlier answer is not kept.
    commands.answer(2, std::unexpected(CommandChannelError::unexpected("kestro-logout answered weird")));
    EXPECT_EQ(signIn->account(), Account::unavailable());
    EXPECT_EQ(capture.messages().back(), "kestro: kestro-logout failed: unexpected(\"kestro-logout answered weird\")");
}

TEST_F(KestroAccountSignInTest, SignOutAsksFirstAndSendsOneLogoutPerConfirmation)
{
    signIn->defaultVuCameUp();
    test::drainMainLoop();
    commands.answer(0, KestroAccountState::signedIn("org-1"));
    // A copy of the whole machine, so the refusal below is checked against the reading flag as
    // well as the account.
    const auto before = signIn->machine();

    signIn->signOut();
    ASSERT_EQ(confirm.asked.size(), 1u);
    confirm.answer(false);
    EXPECT_EQ(commands.calls.size(), 1u);
    EXPECT_EQ(signIn->machine(), before);

    // The second confirmation comes while the first logout is still unanswered, and both are sent.
    signIn->signOut();
    confirm.answer(true);
    signIn->signOut();
    confirm.answer(true);
    EXPECT_EQ(commands.commands(), (std::vector<std::string> { "kestro-status", "kestro-logout", "kestro-logout" }));
    // Answers the first logout; the other stays open until the fixture's destructor ends it.
    commands.answer(1, KestroAccountState::signedOut());
    EXPECT_EQ(signIn->account(), Account::signedOut());
}

TEST_F(KestroAccountSignInTest, ALogoutDuringAReadIsOverriddenByTheLaterRead)
{
    // The read starts first and so has index 0, the logout index 1. They are answered in the
    // opposite order below.
    signIn->defaultVuCameUp();
    signIn->signOut();
    confirm.answer(true);
    EXPECT_EQ(commands.commands(), (std::vector<std::string> { "kestro-status", "kestro-logout" }));

    commands.answer(1, KestroAccountState::signedOut());
    EXPECT_EQ(signIn->account(), Account::signedOut());
    EXPECT_TRUE(signIn->machine().reading());
    // The answered logout did not end the read, so this trigger adds no third command.
    signIn->defaultVuCameUp();
    test::drainMainLoop();
    EXPECT_EQ(commands.calls.size(), 2u);

    commands.answer(0, KestroAccountState::signedIn("org-2"));
    EXPECT_EQ(signIn->account(), Account::signedIn("org-2"));
}

TEST_F(KestroAccountSignInTest, NothingReachesATrackerThatIsGone)
{
    // The open question must not keep the tracker alive: dropping the test's pointer is enough to
    // destroy it.
    signIn->signOut();
    std::weak_ptr<KestroAccountSignIn> weak = signIn;
    signIn.reset();
    EXPECT_TRUE(weak.expired());

    // The completion and the notification both arrive after the tracker's end and must start no
    // command.
    confirm.answer(true);
    postNow(AppNotification::didBecomeActive);
    EXPECT_EQ(commands.calls.size(), 0u);
}

TEST_F(KestroAccountSignInTest, ARunningCommandKeepsTheTrackerUntilItsAnswerIsApplied)
{
    signIn->defaultVuCameUp();
    test::drainMainLoop();
    std::weak_ptr<KestroAccountSignIn> weak = signIn;
    signIn.reset();
    // Here a command is waiting, and it holds the tracker after the test has dropped its own
    // pointer.
    ASSERT_FALSE(weak.expired());
    std::optional<Account> seen;
    // The temporary shared pointer is gone at the end of this statement, so it does not prolong
    // the tracker's life. The plain pointer stays valid until the answer below has been applied.
    auto* tracker = weak.lock().get();
    tracker->follow([&] { seen = tracker->account(); });

    commands.answer(0, KestroAccountState::signedOut());
    EXPECT_EQ(seen, Account::signedOut());
    // The follower ran first, as seen shows, and then the finished command released the last
    // reference.
    EXPECT_TRUE(weak.expired());
}

TEST(KestroAccountSignIn, SignInHandleAndRealCommandsUseTheChannel)
{
    test::TempDir home;
    // Nothing creates this directory or listens in it, so the command has no server to reach.
    const CommandChannel channel(home / "vus-default");
    FakeConfirm confirm;
    // The real account command: with no server at the data directory the read fails.
    auto signIn = KestroAccountSignIn::make(channel, confirm.confirm());
    EXPECT_EQ(signIn->signIn(), KestroSignIn { channel });
    EXPECT_EQ(signIn->channel(), channel);

    LogCapture capture;
    signIn->defaultVuCameUp();
    // The real command finishes in its own time, so this waits for the read to end, up to 10
    // seconds, where a drain would be enough with the fakes.
    ASSERT_TRUE(runMainLoopUntil([&] { return !signIn->machine().reading(); }, std::chrono::seconds(10)));
    EXPECT_EQ(signIn->account(), Account::unavailable());
    ASSERT_EQ(capture.messages(LogCategory::kestro).size(), 1u);
    EXPECT_TRUE(capture.messages(LogCategory::kestro)[0].starts_with("kestro: kestro-status failed: "));
}

} // namespace
} // namespace vu
