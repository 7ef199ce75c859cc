#include "runtime/LoginEnvironment.h"

#include <gtest/gtest.h>

#include <pwd.h>

using namespace std::string_literals;

namespace vu {
namespace {

using Environment = LoginEnvironment::Environment;

TEST(LoginEnvironment, ParseTakesWhatIsBetweenTheFirstTwoMarkers)
{
    const std::string m = "__VU_LOGIN_ENVIRONMENT__";
    struct Case {
        const char* name;
        std::string output;
        std::optional<Environment> expected;
    };
    const Case cases[] = {
        { "profile noise before, junk after",
          "Welcome!\nlast login: today\n" + m + "PATH=/usr/bin\0HOME=/home/me\0"s + m + "goodbye\n",
          Environment { { "PATH", "/usr/bin" }, { "HOME", "/home/me" } } },
        { "values hold = and line breaks",
          m + "PATH=/bin\0EQ=a=b==c\0MULTI=line one\nline two\n\0EMPTY=\0"s + m,
          Environment { { "PATH", "/bin" }, { "EQ", "a=b==c" }, { "MULTI", "line one\nline two\n" }, { "EMPTY", "" } } },
        { "shell bookkeeping is removed",
          m + "PATH=/bin\0SHLVL=2\0PWD=/x\0OLDPWD=/y\0_=/usr/bin/env\0__=kept\0"s + m,
          Environment { { "PATH", "/bin" }, { "__", "kept" } } },
        { "the later of a name printed twice wins",
          m + "PATH=/first\0A=1\0PATH=/second\0"s + m, Environment { { "PATH", "/second" }, { "A", "1" } } },
        { "entries without = and empty entries are skipped",
          m + "\0\0PATH=/bin\0garbage\0\0"s + m, Environment { { "PATH", "/bin" } } },
        { "a third marker ends nothing further",
          m + "PATH=/a\0"s + m + "PATH=/b\0"s + m, Environment { { "PATH", "/a" } } },
        { "values are kept as bytes", m + "PATH=/bin\0V=\xFF!\0\xC3=\xC3\0"s + m,
          Environment { { "PATH", "/bin" }, { "V", "\xFF!" }, { "\xC3", "\xC3" } } },
        { "the marker inside a value ends nothing",
          m + "A=x"s + m + "y\0PATH=/bin\0B="s + m + "\0"s + m,
          Environment { { "A", "x" + m + "y" }, { "PATH", "/bin" }, { "B", m } } },
        { "an empty name is skipped", m + "=x\0=\0PATH=/bin\0"s + m, Environment { { "PATH", "/bin" } } },
        { "the closing marker follows a NUL", m + "PATH=/bin"s + m, std::nullopt },
        { "one marker only", "noise" + m + "PATH=/bin\0"s, std::nullopt },
        { "no marker", "PATH=/bin\0"s, std::nullopt },
        { "nothing at all", "", std::nullopt },
        { "no PATH", m + "HOME=/home/me\0LANG=C\0"s + m, std::nullopt },
        { "nothing but removed names", m + "SHLVL=1\0_=/x\0"s + m, std::nullopt },
        { "nothing between the markers", m + m, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginEnvironment::parse(c.output), c.expected) << c.name;
}

TEST(LoginEnvironment, OwnLeavesOutOnlyTheNamesNotPassedOn)
{
    const Environment given { { "XPC_SERVICE_NAME", "x" }, { "XPC_", "x" }, { "__CFBundleIdentifier", "x" },
                              { "MY_XPC_FLAG", "stays" }, { "xpc_lower", "stays" }, { "__CFBundleIdentifierX", "stays" },
                              { "PATH", "/bin" } };
    const Environment expected { { "MY_XPC_FLAG", "stays" }, { "xpc_lower", "stays" },
                                 { "__CFBundleIdentifierX", "stays" }, { "PATH", "/bin" } };
    EXPECT_EQ(LoginEnvironment::own(given), expected);
}

TEST(LoginEnvironment, FallbackPutsTheToolFoldersFirst)
{
    EXPECT_EQ(LoginEnvironment::fallback({ { "PATH", "/usr/bin:/bin" }, { "LANG", "C" } }, "/Users/me"),
              (Environment { { "PATH", "/opt/homebrew/bin:/usr/local/bin:/Users/me/.local/bin:/usr/bin:/bin" },
                             { "LANG", "C" } }));
    EXPECT_EQ(LoginEnvironment::fallback({ { "HOME", "/h" } }, "/h"),
              (Environment { { "PATH", "/opt/homebrew/bin:/usr/local/bin:/h/.local/bin:/usr/bin:/bin:/usr/sbin:/sbin" },
                             { "HOME", "/h" } }));
    // Put in front even when already there.
    EXPECT_EQ(LoginEnvironment::fallback({ { "PATH", "/usr/local/bin" } }, "/h").at("PATH"),
              "/opt/homebrew/bin:/usr/local/bin:/h/.local/bin:/usr/local/bin");
}

TEST(LoginEnvironment, ShellOfTheUserDatabaseEntry)
{
    passwd entry {};
    EXPECT_EQ(LoginEnvironment::shellOf(nullptr), "/bin/sh");
    entry.pw_shell = nullptr;
    EXPECT_EQ(LoginEnvironment::shellOf(&entry), "/bin/sh");
    entry.pw_shell = const_cast<char*>("");
    EXPECT_EQ(LoginEnvironment::shellOf(&entry), "/bin/sh");
    entry.pw_shell = const_cast<char*>("/bin/bash");
    EXPECT_EQ(LoginEnvironment::shellOf(&entry), "/bin/bash");
}

} // namespace
} // namespace vu
