// The login item read back by systemd's autostart generator, the reader that starts it on systemd desktops:
// for executables in awkward places the unit it makes starts exactly that file with the login flag.

#include "platform/XdgLoginItem.h"

#include "support/TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vu {
namespace {

const char* generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";

// The ExecStart arguments of the unit made from the entry; none when no unit was made.
std::optional<std::vector<std::string>> generatedCommand(const std::filesystem::path& config,
                                                         const std::filesystem::path& out)
{
    std::filesystem::create_directories(out);
    const std::string command = std::string("env XDG_CONFIG_HOME='") + config.string()
        + "' XDG_CONFIG_DIRS=/nonexistent " + generator + " '" + out.string() + "' '" + out.string() + "' '"
        + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return std::nullopt;
    std::ifstream unit(out / "app-com.mollwick.vu\\x2ddrem@autostart.service");
    if (!unit)
        return std::nullopt;
    std::string line;
    while (std::getline(unit, line)) {
        if (!line.starts_with("ExecStart="))
            continue;
        auto value = line.substr(std::string_view("ExecStart=").size());
        if (value.starts_with(':')) // run without systemd's own variable expansion
            value.erase(0, 1);
        gchar** argv = nullptr;
        if (!g_shell_parse_argv(value.c_str(), nullptr, &argv, nullptr))
            return std::nullopt;
        std::vector<std::string> arguments;
        for (gchar** a = argv; *a; ++a)
            arguments.emplace_back(*a);
        g_strfreev(argv);
        return arguments;
    }
    return std::nullopt;
}

TEST(XdgLoginItemGenerator, StartsTheExecutableAtItsAwkwardPath)
{
    if (!std::filesystem::exists(generator))
        GTEST_SKIP() << "no systemd autostart generator here";
    const char* folders[] = { "plain", "a b", "q\"uote", "do$llar", "back`tick", "it's;|&<>*?#()", "é ü" };
    for (const char* folder : folders) {
        test::TempDir home;
        const auto config = home.path() / "config";
        test::ScopedEnv env { "XDG_CONFIG_HOME", config.string() };
        const auto executable = home.path() / folder / "vu-app";
        std::filesystem::create_directories(executable.parent_path());
        std::ofstream(executable) << "#!/bin/sh\n";
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);

        XdgLoginItem item(executable, "Vu");
        ASSERT_TRUE(item.install()) << folder;
        EXPECT_EQ(generatedCommand(config, home.path() / "units"),
                  (std::vector<std::string> { executable.string(), "--login" }))
            << folder;
    }
}

} // namespace
} // namespace vu
