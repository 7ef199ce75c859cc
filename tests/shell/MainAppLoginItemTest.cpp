// The app's login item over a scripted entry: which status leads to an install or a removal, the relaunch
// flag, and the logged failures.

#include "shell/MainAppLoginItem.h"

#include "base/Log.h"
#include "platform/fake/FakeLoginItem.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

// Each row sets a status and a starting relaunch flag, calls set() once, and compares the calls
// that reached the entry with the flag left behind. An enabled entry with set(true) makes no call
// and still turns the flag on, so the flag does not depend on an install having run.
TEST(MainAppLoginItem, InstallsOrRemovesOnlyWhatTheStatusAsksFor)
{
    using S = LoginItemStatus;
    struct Case {
        S status;
        bool relaunchOffBefore;
        bool registered;
        std::vector<std::string> calls;
        bool relaunchOffAfter;
    };
    const Case cases[] = {
        { S::notRegistered, false, true, { "install" }, true },
        { S::notFound, false, true, { "install" }, true },
        { S::requiresApproval, false, true, { "install" }, true },
        { S::enabled, false, true, {}, true },
        { S::enabled, true, false, { "remove" }, false },
        { S::requiresApproval, false, false, { "remove" }, false },
        // An entry an older copy wrote reads as not registered, and must still go.
        { S::notRegistered, true, false, { "remove" }, false },
        { S::notFound, false, false, { "remove" }, false },
    };
    for (const auto& c : cases) {
        auto entry = std::make_shared<FakeLoginItem>();
        MainAppLoginItem item(entry);
        // launched() turns the flag on only over an enabled entry, so the entry is enabled for
        // this step and gets the row's own status afterwards. Without it, the rows that expect a
        // removal to clear the flag would start with it already clear.
        if (c.relaunchOffBefore) {
            entry->currentStatus = S::enabled;
            item.launched();
        }
        entry->currentStatus = c.status;
        item.set(c.registered);
        const auto label = std::string(describe(c.status)) + (c.registered ? " set(true)" : " set(false)");
        EXPECT_EQ(entry->calls, c.calls) << label;
        EXPECT_EQ(item.relaunchOff(), c.relaunchOffAfter) << label;
    }
}

TEST(MainAppLoginItem, LogsAFailureAndKeepsTheRelaunchFlag)
{
    LogCapture log;
    auto entry = std::make_shared<FakeLoginItem>();
    MainAppLoginItem item(entry);
    // The scripted failure meets the install that set(true) asks for, so the status stays
    // notRegistered and the flag stays off.
    entry->nextFailure = FileError::fromErrno(EACCES, "/c/autostart");
    item.set(true);
    EXPECT_FALSE(item.relaunchOff());
    EXPECT_EQ(entry->currentStatus, LoginItemStatus::notRegistered);

    // The failure was used up by one call, so the same request now succeeds. The flag has to be on
    // here, or the failed removal below could not show that it is kept.
    item.set(true);
    ASSERT_TRUE(item.relaunchOff());
    entry->nextFailure = FileError::fromErrno(EROFS, "/c/autostart/x.desktop");
    item.set(false);
    EXPECT_TRUE(item.relaunchOff());
    // The whole log is compared, so the successful set(true) between the two failures must have
    // logged nothing.
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine> {
                  { LogLevel::error, LogCategory::app,
                    "background: the login item was not registered: "
                        + FileError::fromErrno(EACCES, "/c/autostart").describe() },
                  { LogLevel::error, LogCategory::app,
                    "background: the login item was not unregistered: "
                        + FileError::fromErrno(EROFS, "/c/autostart/x.desktop").describe() },
              }));
}

// With requiresApproval, set(true) reaches the entry as "install", while enable() reaches it as
// "enable" and leaves the status enabled.
TEST(MainAppLoginItem, EnablingWritesTheEntryAgainEvenWhenSwitchedOff)
{
    LogCapture log;
    auto entry = std::make_shared<FakeLoginItem>();
    entry->currentStatus = LoginItemStatus::requiresApproval;
    MainAppLoginItem item(entry);
    item.enable();
    EXPECT_EQ(entry->calls, (std::vector<std::string> { "enable" }));
    EXPECT_EQ(entry->currentStatus, LoginItemStatus::enabled);
    EXPECT_TRUE(item.relaunchOff());

    entry->nextFailure = FileError::fromErrno(EACCES, "/c/autostart");
    // A second item over the same entry starts with its own flag off, though the entry is already
    // enabled. The failed enable() must leave it off.
    MainAppLoginItem other(entry);
    other.enable();
    EXPECT_FALSE(other.relaunchOff());
    EXPECT_EQ(log.lines(), (std::vector<LogLine> { { LogLevel::error, LogCategory::app,
                                                     "background: the login item was not enabled: "
                                                         + FileError::fromErrno(EACCES, "/c/autostart").describe() } }));
}

// launched() only reads the status: the flag follows it, and no call may reach the entry for any
// of the four values.
TEST(MainAppLoginItem, TurnsRelaunchOffAtLaunchOnlyWhenEnabled)
{
    for (auto status : { LoginItemStatus::notRegistered, LoginItemStatus::enabled, LoginItemStatus::requiresApproval,
                         LoginItemStatus::notFound }) {
        auto entry = std::make_shared<FakeLoginItem>();
        entry->currentStatus = status;
        MainAppLoginItem item(entry);
        item.launched();
        EXPECT_EQ(item.relaunchOff(), status == LoginItemStatus::enabled) << describe(status);
        EXPECT_TRUE(entry->calls.empty());
    }
}

} // namespace
} // namespace vu
