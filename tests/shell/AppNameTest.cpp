/*
 * Checks that an identity's display name is shown as it stands and that an empty one gives a fixed
 * name.
 */
#include "shell/AppName.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

TEST(AppName, TheIdentitysDisplayNameOrTheFallback)
{
    const struct {
        std::string displayName;
        std::string expected;
    } cases[] = {
        { "Vu", "Vu" },
        { "Tools", "Tools" },
        { "", "Vu Drem" },
    };
    for (const auto& c : cases) {
        AppIdentity identity;
        identity.displayName = c.displayName;
        EXPECT_EQ(AppName::display(identity), c.expected) << c.displayName;
    }
}

TEST(AppName, TheRunningAppsNameIsReadOnce)
{
    EXPECT_EQ(AppName::display(), AppName::display(appIdentity()));
    // Equal addresses show that both calls refer to one stored string, not to fresh copies.
    EXPECT_EQ(&AppName::display(), &AppName::display());
}

} // namespace
} // namespace vu
