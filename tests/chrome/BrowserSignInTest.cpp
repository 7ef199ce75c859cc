// The browser sign-in: the address goes to the browser; every failure is logged once and explained.

#include "chrome/BrowserSignIn.h"

#include "base/Log.h"
#include "platform/fake/FakeAppAlerts.h"
#include "platform/fake/FakeUrlOpener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace vu {
namespace {

using Error = KestroSignIn::Error;

// Drives a BrowserSignIn whose two ways out, opening an address and showing an alert, are closures
// that record into the fixture. A test hands finish an address or an error and then compares what
// was opened, shown and logged. An address that is taken leaves no alert and no log line, while a
// failure leaves one of each. The later tests go through start and through the instance made by
// app, which shows its alerts only once the main loop has run.
class BrowserSignInTest : public testing::Test {
protected:
    // The closures use opened, taken and shown, which are declared below and so constructed after
    // signIn. That holds because they first run when a test calls signIn, with the whole fixture
    // in place.
    BrowserSignIn signIn {
        .open = [this](const Url& url, UrlOpener::Opened done) {
            opened.push_back(url);
            // Answers before open returns, so a test can check the alert and the log right after
            // finish, without running the main loop.
            done(taken);
        },
        .show = [this](AppAlert alert) { shown.push_back(std::move(alert)); },
    };
    std::vector<Url> opened;
    // The browser's answer; false sends finish down the path to notOpenedAlert.
    bool taken = true;
    std::vector<AppAlert> shown;
    LogCapture log;
};

TEST_F(BrowserSignInTest, AnAddressIsOpenedAndNothingElse)
{
    const Url address = test::url("https://kestro.example/login?state=secret");
    signIn.finish(address);
    EXPECT_EQ(opened, std::vector<Url> { address });
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(log.lines().empty());
}

// With no browser to take the address the user would otherwise see nothing at all.
TEST_F(BrowserSignInTest, AnAddressNoProgramTakesIsLoggedWithoutItAndExplained)
{
    taken = false;
    signIn.finish(test::url("https://kestro.example/login?state=secret"));
    // The address is handed over even in this case; the failure is known only from the answer.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(shown, std::vector<AppAlert> { BrowserSignIn::notOpenedAlert() });
    EXPECT_EQ(shown.front().messageText, "Couldn't Sign In to Kestro");
    // The whole line is compared, so the address or its state parameter turning up in the log
    // would fail here.
    EXPECT_EQ(log.lines(), (std::vector<LogLine> { { LogLevel::error, LogCategory::kestro,
                                                     "Kestro: no program opened the sign-in address" } }));
}

TEST_F(BrowserSignInTest, EachFailureIsLoggedAndExplainedInPlainWords)
{
    const std::string starting = "Vu is starting. Try again in a moment.";
    const std::string notRunning = "Vu isn't running. Start it, then try again.";
    const std::string update = "This Vu can't sign in to Kestro in the browser. Update it, then try again.";
    // Several errors share one text: noVu and silent both say that Vu isn't running, and four
    // others ask for an update. The log line carries the error's own description as well.
    const struct {
        Error error;
        std::string words;
    } cases[] = {
        { Error::channel(CommandChannelError::starting()), starting },
        { Error::channel(CommandChannelError::noVu()), notRunning },
        { Error::channel(CommandChannelError::silent()), notRunning },
        { Error::channel(CommandChannelError::unknownCommand("kestro-login")), update },
        { Error::channel(CommandChannelError::unexpected("no JSON object")), update },
        { Error::channel(CommandChannelError::notOwners()), update },
        { Error::refused(KestroSignIn::Refusal::noBrowserWay), update },
    };
    for (const auto& c : cases) {
        // All rows use the same signIn, so without clearing, the second row would find two alerts
        // and two log lines. The opened list is left to grow, and the check after the loop covers
        // every row at once.
        shown.clear();
        log.clear();
        signIn.finish(std::unexpected(c.error));
        const AppAlert expected { .messageText = "Couldn't Sign In to Kestro", .informativeText = c.words };
        EXPECT_EQ(shown, std::vector<AppAlert> { expected }) << c.error.describe();
        EXPECT_EQ(log.lines(), (std::vector<LogLine> { { LogLevel::error, LogCategory::kestro,
                                                         "Kestro: no sign-in in the browser: " + c.error.describe() } }));
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(BrowserSignInTest, WithNoServerRunningTheAlertSaysSo)
{
    test::TempDir tmp;
    // The directory is new and nothing is created at "gone", so the channel finds no server and
    // the words are those of the noVu row above.
    test::runTask(signIn.start(KestroSignIn { CommandChannel(tmp / "gone") }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().informativeText, "Vu isn't running. Start it, then try again.");
    EXPECT_TRUE(opened.empty());
}

TEST(BrowserSignIn, TheAppsSignInOpensInTheBrowserAndShowsItsAlertInAWindowOfItsOwn)
{
    FakeUrlOpener opener;
    FakeAppAlerts alerts;
    LogCapture log;
    const BrowserSignIn app = BrowserSignIn::app(opener, alerts);
    const Url address = test::url("https://kestro.example/login");
    app.finish(address);
    EXPECT_EQ(opener.opened, std::vector<Url> { address });
    opener.answer = false;
    app.finish(address);
    ASSERT_TRUE(runMainLoopUntil([&] { return !alerts.shown.empty(); }, std::chrono::seconds(10)));
    // Modal to the window in front, as the failure must be seen before the user goes on.
    auto expected = BrowserSignIn::notOpenedAlert();
    expected.modal = true;
    EXPECT_EQ(alerts.last(), expected);
    EXPECT_TRUE(alerts.press(alerts.openAlerts().front(), 0));
    // Empties the record so that the next wait ends on the second alert and not on the one already
    // pressed.
    alerts.shown.clear();

    test::TempDir tmp;
    app(KestroSignIn { CommandChannel(tmp / "gone") }); // returns at once; the task runs on the loop
    ASSERT_TRUE(runMainLoopUntil([&] { return !alerts.shown.empty(); }, std::chrono::seconds(10)));
    expected = BrowserSignIn::alert(Error::channel(CommandChannelError::noVu()));
    expected.modal = true;
    EXPECT_EQ(alerts.last(), expected);
    EXPECT_TRUE(alerts.press(alerts.openAlerts().front(), 0));
}

} // namespace
} // namespace vu
