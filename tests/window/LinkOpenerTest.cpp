// The link opener: links handled one at a time in order, the waits before reading and looking up a link,
// the failures and their log lines, and the window opener that holds pages asked before it can open any.

#include "window/LinkOpener.h"

#include "base/Log.h"
#include "base/MainLoop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using Lines = std::vector<std::string>;

// Gives a LinkOpener a server that is not running and records what its two actions report. A test
// calls make() first, then receive() on the opener, then settle(), and compares the lists after
// that.
class LinkOpenerTest : public testing::Test {
protected:
    void make(std::shared_ptr<VuDirectory> directory = nullptr)
    {
        // A server that never ran: its channel has no socket, so every lookup finds nothing there.
        LocalVu::Services services;
        services.ask = []() -> Task<bool> { co_return false; };
        services.home = dir.path();
        defaultVu = LocalVu::make("default", CommandChannel(dir.path() / "vus/default"), std::nullopt,
                                  std::chrono::seconds(60), services);
        opener = LinkOpener::make(defaultVu, std::move(directory), "com.mollwick.vu-drem",
                                  LinkOpener::Actions {
                                      [this](const LinkedPage& page) { opened.push_back(page); },
                                      [this](const LinkFailure& failure) { failures.push_back(failure.describe()); },
                                  });
    }

    // Waits until the links counted by arrived() have an outcome, for ten seconds at most. On a
    // timeout ASSERT returns from this helper alone, so the expectations after the call still run.
    void settle() { ASSERT_TRUE(runMainLoopUntil([this] { return doneAll(); }, std::chrono::seconds(10))); }
    // A link may end in either list, so their sizes are added: two refused links give 0 + 2
    // against an arrived() of 2.
    bool doneAll() const { return opened.size() + failures.size() >= opener->arrived(); }

    test::TempDir dir;
    LogCapture logs;
    std::shared_ptr<LocalVu> defaultVu;
    std::shared_ptr<LinkOpener> opener;
    std::vector<LinkedPage> opened;
    Lines failures;
};

// Both links are bad, and they arrive in one call. The first would be refused for its host but is
// reported as superseded, since the second came after it; the second gives its real reason.
TEST_F(LinkOpenerTest, ARefusedLinkNeverReachesTheServerAndAnEarlierFailureIsSuperseded)
{
    make();
    opener->receive({ "com.mollwick.vu-drem://opened/abc", "other://open/abc/x" });
    settle();
    EXPECT_EQ(failures, (Lines { "superseded", R"(refused("another scheme"))" }));
    EXPECT_EQ(logs.messages(LogCategory::vus),
              (Lines { "link: opened nothing: superseded", R"(link: opened nothing: refused("another scheme"))" }));
}

// This link parses, so it gets as far as the lookup, and the failure comes from there.
TEST_F(LinkOpenerTest, AServerThatIsNotThereMeansNotRunning)
{
    make();
    opener->receive({ "com.mollwick.vu-drem://open/abc/files" });
    settle();
    EXPECT_EQ(failures, (Lines { "notRunning" }));
    EXPECT_TRUE(opened.empty());
}

TEST(WindowOpenerTest, APageAskedBeforeTheOpenWindowActionIsHeldAndOpenedOnceItIsSet)
{
    auto windows = std::make_shared<OpenWindows>();
    WindowOpener opener;
    opener.open({ Vu::ID::local("work"), "/files" }, windows, {});
    EXPECT_EQ(opener.held(), 1u);
    std::vector<VuWindow::Value> opened;
    opener.set([&](const VuWindow::Value& value) { opened.push_back(value); });
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].vu, Vu::ID::local("work"));
    // The value handed to the action names the window and its server; the route waits in that
    // window's link, to be taken from there.
    EXPECT_EQ(windows->link(opened[0].window)->waiting(), (LinkedPage { Vu::ID::local("work"), "/files" }));
    EXPECT_EQ(opener.held(), 0u);
}

// Two conditions must hold before the app steps back. With a window visible nothing is hidden, and
// a superseded link hides nothing even with none visible; the third call meets both conditions and
// raises the count to 1.
TEST(LinkOpenerActionsTest, ALinkThatOpenedNothingHasTheAppStepBackOnlyWithNoWindowOnScreen)
{
    LogCapture logs;
    int hidden = 0;
    bool visible = true;
    // Visibility is asked through the callback when a link fails, so changing the variable between
    // the calls changes the answer.
    auto actions = LinkOpener::Actions::app(std::make_shared<WindowOpener>(), std::make_shared<OpenWindows>(), {},
                                            [&] { return visible; }, [&] { ++hidden; });
    actions.openedNothing(LinkFailure::notClaimed());
    EXPECT_EQ(hidden, 0);
    visible = false;
    actions.openedNothing(LinkFailure::superseded());
    EXPECT_EQ(hidden, 0);
    actions.openedNothing(LinkFailure::notClaimed());
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(logs.messages(LogCategory::vus), (Lines { "link: steps back, none of its windows on screen" }));
}

} // namespace
} // namespace vu
