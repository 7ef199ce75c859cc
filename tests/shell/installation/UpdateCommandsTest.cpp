// The update commands over a fake framework: none without an updater, "Check for Updates…" enabled as the
// framework allows, "Restart to Update" only while an update waits, and the section right below About.

#include "shell/installation/UpdateCommands.h"

#include "chrome/AppCommands.h"
#include "platform/fake/FakeCommands.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

// Counts the checks asked for and keeps the delegate in the open, so that the test can call the
// updater back as a real framework would.
class Framework final : public UpdateFramework {
public:
    void setDelegate(Delegate d) override { delegate = std::move(d); }
    std::expected<void, std::string> start() override { return {}; }
    void checkForUpdates() override { ++checks; }
    // Stays false throughout, so the check command can become enabled only through canCheckChanged
    // on the delegate.
    bool canCheckForUpdates() const override { return false; }
    void appWillTerminate() override { }
    Delegate delegate;
    int checks = 0;
};

// Does nothing with a question, so no reminder is ever answered in this test.
class Question final : public ReminderQuestion {
public:
    void ask(std::function<void(ReminderAnswer)>) override { }
    void withdraw() override { }
};

class Active final : public Activation {
public:
    bool isActive() const override { return true; }
    Task<bool> activated() override { co_return false; }
};

// One pass through an updater's life, in which the steps build on one another: the commands start
// disabled, follow the framework's calls, appear in the menu and go away at the end.
TEST(UpdateCommandsTest, FollowTheUpdaterAndSitBelowAbout)
{
    FakeCommandGroup app;
    // Without an updater there is no commands object and no menu section, and the group is left
    // untouched.
    EXPECT_EQ(UpdateCommands::make(nullptr, app), nullptr);
    EXPECT_EQ(UpdateCommands::section(nullptr), std::nullopt);
    EXPECT_TRUE(app.commands.empty());

    ManualClock clock;
    auto framework = std::make_shared<Framework>();
    AppIdentity identity;
    identity.updateFeed = "https://updates.example/feed.json";
    auto updater = Updater::make(identity, framework, clock, std::make_shared<Question>(), std::make_shared<Active>());
    auto commands = UpdateCommands::make(updater, app);
    // Making the commands enables neither of them: the framework allows no check yet and no update
    // waits.
    EXPECT_FALSE(app.enabled("check-for-updates"));
    EXPECT_FALSE(app.enabled("restart-to-update"));

    // The updater has set this delegate while it was made. The new value is taken from the call,
    // since canCheckForUpdates() still answers false.
    framework->delegate.canCheckChanged(true);
    EXPECT_TRUE(app.enabled("check-for-updates"));
    EXPECT_TRUE(app.choose("check-for-updates"));
    EXPECT_EQ(framework->checks, 1);

    int installs = 0;
    // Hands the updater an install to hold. Choosing the command must run it, and exactly once,
    // which the count shows.
    framework->delegate.willInstallOnQuit("2.0", UpdateInstall([&] { ++installs; }));
    EXPECT_TRUE(app.enabled("restart-to-update"));
    EXPECT_TRUE(app.choose("restart-to-update"));
    EXPECT_EQ(installs, 1);
    // An abort takes the waiting update away, and the command is disabled with it.
    framework->delegate.aborted("gone");
    EXPECT_FALSE(app.enabled("restart-to-update"));

    const auto section = UpdateCommands::section(updater.get());
    ASSERT_TRUE(section);
    ASSERT_EQ(section->items.size(), 2u);
    EXPECT_EQ(section->items[0], (MenuItem { "Check for Updates…", "app.check-for-updates", false }));
    EXPECT_EQ(section->items[1], (MenuItem { "Restart to Update", "app.restart-to-update", true }));
    const auto menu = AppCommands::menu("Vu", std::nullopt, section);
    // Guards the indexes 0 and 1 used below, which would be out of range in a shorter menu.
    ASSERT_GE(menu.submenus.front().sections.size(), 2u);
    EXPECT_EQ(menu.submenus.front().sections[0].items[0].action, "app.about");
    EXPECT_EQ(menu.submenus.front().sections[1], *section);
    // Leaving the section out must make the menu exactly one section shorter, so no empty section
    // stays in its place.
    EXPECT_EQ(AppCommands::menu("Vu", std::nullopt).submenus.front().sections.size() + 1,
              menu.submenus.front().sections.size());

    // The commands stay registered as long as this object lives. Dropping it removes both from the
    // group, not merely disables them.
    commands.reset();
    EXPECT_FALSE(app.has("check-for-updates"));
    EXPECT_FALSE(app.has("restart-to-update"));
}

} // namespace
} // namespace vu
