// The desktop entry made in the build tree, read the way desktops read it (GIO's desktop app info): it
// starts the built app with the link it is handed, and takes the app's own link scheme.

#include "base/AppIdentity.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vu {
namespace {

TEST(DesktopEntry, StartsTheBuiltAppWithTheLinkAndTakesTheAppsScheme)
{
    const char* share = std::getenv("VU_SHARE_DIR");
    ASSERT_NE(share, nullptr);
    const auto entry = std::filesystem::path(share).parent_path() / "applications" / "com.mollwick.vu-drem.desktop";
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr) << entry;
    auto* app = G_APP_INFO(info);
    EXPECT_EQ(std::filesystem::path(g_app_info_get_executable(app)),
              std::filesystem::path(share).parent_path().parent_path() / "bin" / "vu-app");
    EXPECT_TRUE(g_app_info_supports_uris(app));
    EXPECT_EQ(std::string(g_app_info_get_commandline(app)),
              (std::filesystem::path(share).parent_path().parent_path() / "bin" / "vu-app").string() + " %u");
    const char* const* types = g_app_info_get_supported_types(app);
    ASSERT_NE(types, nullptr);
    EXPECT_STREQ(types[0], (std::string("x-scheme-handler/") + kAppIdentifier).c_str());
    EXPECT_EQ(types[1], nullptr);
    g_object_unref(info);
}

} // namespace
} // namespace vu
