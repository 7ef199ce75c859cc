// The sign-out question on the app's alert window: a second request while it is on screen is dropped.

#include "chrome/SignOutAlert.h"
#include "platform/fake/FakeAppAlerts.h"
#include "shell/AlertWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace vu {
namespace {

TEST(SignOutAlertWindow, TwoRequestsInARowShowOneAlertAndGiveOneAnswer)
{
    FakeAppAlerts platform;
    SignOutAlert signOut(std::make_unique<AlertWindow>(platform));
    std::vector<bool> first, second;
    signOut.confirm([&](bool yes) { first.push_back(yes); });
    signOut.confirm([&](bool yes) { second.push_back(yes); });
    ASSERT_EQ(platform.openAlerts().size(), 1u);
    ASSERT_TRUE(platform.press(platform.openAlerts().front(), 1));
    EXPECT_EQ(first, std::vector<bool> { true });
    EXPECT_TRUE(second.empty());

    // Asked again once answered, the question shows again.
    signOut.confirm([&](bool yes) { second.push_back(yes); });
    ASSERT_EQ(platform.openAlerts().size(), 1u);
    ASSERT_TRUE(platform.press(platform.openAlerts().front(), 0));
    EXPECT_EQ(second, std::vector<bool> { false });
}

} // namespace
} // namespace vu
