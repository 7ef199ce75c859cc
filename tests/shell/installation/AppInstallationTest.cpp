// The installation as the app delegate uses it: from a writable place the launch settles at once and may
// start the updater; without a feed there is no updater, no update section and nothing to start.

#include "shell/installation/AppInstallation.h"

#include "base/Log.h"
#include "platform/fake/FakeAppAlerts.h"
#include "platform/fake/FakeHttpSession.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

TEST(AppInstallationTest, FromAWritablePlaceTheLaunchSettlesAtOnce)
{
    FakeAppAlerts alerts;
    FakeHttpSession http;
    int quits = 0;
    AppIdentity identity;
    auto installation = AppInstallation::forApp(
        identity, { alerts, http, [&] { ++quits; }, [] { return true; } });
    std::optional<bool> startUpdater;
    auto hooks = installation->forDelegate();
    hooks.atLaunch([&](bool start) { startUpdater = start; });
    EXPECT_EQ(startUpdater, true); // the test runs from the build tree
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_FALSE(hooks.isMoving());
    EXPECT_EQ(installation->updater(), nullptr);
    EXPECT_EQ(installation->menuSection(), std::nullopt);
    EXPECT_FALSE(installation->menuBarUpdates().has_value());
    installation->startUpdater();
    installation->appWillTerminate();
    EXPECT_EQ(quits, 0);

    identity.updateFeed = "https://updates.example/feed.json";
    auto updating = AppInstallation::forApp(identity, { alerts, http, [&] { ++quits; }, [] { return true; } });
    ASSERT_NE(updating->updater(), nullptr);
    EXPECT_TRUE(updating->menuSection().has_value());
    auto panel = updating->menuBarUpdates();
    ASSERT_TRUE(panel.has_value());
    int told = 0;
    const auto token = panel->follow([&] { ++told; });
    LogCapture log;
    updating->startUpdater(); // no signing key in this identity
    EXPECT_EQ(updating->updater()->state(), UpdateState::unavailable);
    EXPECT_GT(told, 0);
    EXPECT_FALSE(panel->canCheck());
    EXPECT_FALSE(panel->ready());
    panel->unfollow(token);
    EXPECT_EQ(log.messages(), (std::vector<std::string> { "the updater did not start: the bundle record has no "
                                                          "Ed25519 update key" }));
}

} // namespace
} // namespace vu
