// The desktop entry made in the build tree and the one `cmake --install` writes, read the way desktops read
// them (GIO's desktop app info): each starts its app with the link it is handed, wherever the app lies, and
// takes the app's own link scheme; a prefix no entry can start stops the install.

#include "base/AppIdentity.h"

#include "support/TestSupport.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

struct Installed {
    int status = -1;
    std::string errors;
};

// `cmake --install` of the desktop entry alone into `prefix`, run without a shell so that the prefix reaches
// CMake byte for byte.
Installed installEntry(const std::filesystem::path& prefix)
{
    const char* argv[] = { VU_CMAKE, "--install", VU_BUILD_DIR, "--prefix", prefix.c_str(), "--component",
                           "desktop-entry", nullptr };
    Installed installed;
    gchar* errors = nullptr;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                      nullptr, &errors, &installed.status, &error)) {
        installed.errors = error->message;
        g_error_free(error);
        return installed;
    }
    // CMake wraps its messages; one space for each run of white space reads them back as one line.
    for (const char* c = errors; c && *c; ++c) {
        const bool space = *c == ' ' || *c == '\n';
        if (!space || installed.errors.empty() || installed.errors.back() != ' ')
            installed.errors += space ? ' ' : *c;
    }
    g_free(errors);
    return installed;
}

std::vector<std::string> lines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

// The Exec line read strictly by GLib's key-file reader and split by the shell rules; none when the reader
// refuses the value (an escape the desktop-entry rules do not have) or the shell rules cannot split it.
std::optional<std::vector<std::string>> execArguments(const std::filesystem::path& entry)
{
    GKeyFile* keys = g_key_file_new();
    std::optional<std::vector<std::string>> arguments;
    GError* error = nullptr;
    gchar* exec = nullptr;
    if (g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, nullptr))
        exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", &error);
    gchar** argv = nullptr;
    if (exec && !error && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
        arguments.emplace();
        for (gchar** a = argv; *a; ++a)
            arguments->emplace_back(*a);
        g_strfreev(argv);
    }
    g_clear_error(&error);
    g_free(exec);
    g_key_file_free(keys);
    return arguments;
}

// The arguments the installed entry starts its program with, launched by GIO itself with one link; none when
// GIO does not take the entry or cannot launch it.
std::optional<std::vector<std::string>> launchedWith(const std::filesystem::path& entry, const std::string& link,
                                                     const std::filesystem::path& record)
{
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (!info)
        return std::nullopt;
    GList uris { const_cast<char*>(link.c_str()), nullptr, nullptr };
    GPid pid = 0;
    auto gotPid = [](GDesktopAppInfo*, GPid child, gpointer data) { *static_cast<GPid*>(data) = child; };
    const bool launched = g_desktop_app_info_launch_uris_as_manager(
        info, &uris, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, gotPid, &pid, nullptr);
    g_object_unref(info);
    if (!launched || pid <= 0)
        return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return lines(record);
}

TEST(DesktopEntry, InstalledToAnyPrefixStartsThatAppOrStopsTheInstall)
{
    struct Case {
        std::string folder;
        std::string why; // empty where the entry is written
    };
    const Case cases[] = {
        { "plain", "" },
        { "a b", "" },
        { "q\"uote", "" },
        { "do$llar${HOME}", "" },
        { "back`tick`", "" },
        { "it's;|&<>*?#()~", "" },
        { "é ü", "" },
        { "100%", "it holds a percent sign" },
        { "%u", "it holds a percent sign" },
        { "back\\slash", "it holds a backslash" },
        { "\xff\xfe", "it is not UTF-8" },
    };
    for (const auto& c : cases) {
        test::TempDir temp;
        const auto prefix = temp.path() / c.folder;
        const auto entry = prefix / "share" / "applications" / "com.mollwick.vu-drem.desktop";
        const auto executable = prefix / "bin" / "vu-app";
        const auto installed = installEntry(prefix);
        if (!c.why.empty()) {
            EXPECT_NE(installed.status, 0) << c.folder;
            EXPECT_NE(installed.errors.find("The desktop entry was not written: no desktop entry can start "
                                            + executable.string() + ": " + c.why),
                      std::string::npos)
                << c.folder << "\n" << installed.errors;
            EXPECT_FALSE(std::filesystem::exists(prefix)) << c.folder;
            continue;
        }
        ASSERT_EQ(installed.status, 0) << c.folder << "\n" << installed.errors;
        EXPECT_EQ(execArguments(entry), (std::vector<std::string> { executable.string(), "%u" }))
            << c.folder << "\n" << testing::PrintToString(lines(entry));

        // The installed program's stand-in writes down how it was started.
        const auto record = temp.path() / "started";
        std::filesystem::create_directories(executable.parent_path());
        std::ofstream(executable) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << record.string() << "'\n";
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        const std::string link = std::string(kAppIdentifier) + "://open?vu=1";
        EXPECT_EQ(launchedWith(entry, link, record), (std::vector<std::string> { executable.string(), link }))
            << c.folder << "\n" << testing::PrintToString(lines(entry));
    }
}

} // namespace
} // namespace vu
