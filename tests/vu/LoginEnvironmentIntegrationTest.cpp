/*
 * Checks how an environment is read from a login shell, with small scripts taking the place of
 * real shells. A script receives four arguments, the last being a command that prints a marker,
 * the NUL-separated environment and the marker again; the tests run that command, surround it with
 * noise, or print something else. The fixture first puts telling variables into the test's own
 * process, which the scripts inherit, and the tests look for them in the result. Where no complete
 * block with a PATH arrives, the result must equal the fallback built from the process's own
 * environment.
 */
#include "vu/LoginEnvironment.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace std::chrono_literals;

namespace vu {
namespace {

using Environment = LoginEnvironment::Environment;

// A folder with a home and fake login shells; the app's own environment gets a few telling variables.
class LoginEnvironmentRead : public testing::Test {
protected:
    std::filesystem::path fakeShell(const std::string& name, const std::string& body)
    {
        auto path = dir / name;
        // The temporary stream is closed before the script is run, since a file still open for
        // writing cannot be executed. A second script of the same name replaces the first.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
        return path;
    }

    Environment read(const std::filesystem::path& shell, Duration within = 8s)
    {
        return test::runTask(LoginEnvironment::read(shell.string(), within));
    }

    Environment expectedFallback() const
    {
        // This reads the process environment at the time of the call, so it matches a read only
        // while the same scoped variables are set.
        return LoginEnvironment::fallback(LoginEnvironment::own(LoginEnvironment::processEnvironment()), home);
    }

    test::TempDir dir;
    std::filesystem::path home = dir / "home";
    test::ScopedEnv homeVariable { "HOME", home.string() };
    // The value holds both an equals sign and a line break, so it survives only if entries are
    // split at their first "=" and end at NUL, not at a newline.
    test::ScopedEnv probe { "VU_PROBE", "a=b\nsecond line" };
    test::ScopedEnv leftOut { "XPC_SERVICE_NAME", "app" };
    test::ScopedEnv bundle { "__CFBundleIdentifier", "app" };
};

TEST_F(LoginEnvironmentRead, ShellThatPrintsTheMarkersAndFailsStillGivesItsEnvironment)
{
    // Profile noise, the marker script run as asked (it gets exactly the four arguments), then a failure.
    auto shell = fakeShell("shell", "echo 'profile says hi'\n"
                                    "printf '%s|' \"$@\" > \"" + (dir / "arguments").string() + "\"\n"
                                    "/bin/sh -c \"$4\"\n"
                                    "echo after\n"
                                    "exit 1\n");
    auto environment = read(shell);
    EXPECT_EQ(environment.at("VU_PROBE"), "a=b\nsecond line");
    EXPECT_EQ(environment.at("HOME"), home.string());
    EXPECT_EQ(environment.at("PATH"), std::getenv("PATH")); // not the fallback's
    EXPECT_FALSE(environment.contains("XPC_SERVICE_NAME"));
    EXPECT_FALSE(environment.contains("__CFBundleIdentifier"));
    // PWD, SHLVL and _ are set by shells for their own run, so they must not be passed on as the
    // user's settings.
    EXPECT_FALSE(environment.contains("PWD"));
    EXPECT_FALSE(environment.contains("SHLVL"));
    EXPECT_FALSE(environment.contains("_"));

    std::ifstream arguments(dir / "arguments");
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(arguments)), std::istreambuf_iterator<char>());
    // The shell's printf repeats its format for each argument, so every argument is followed by a
    // bar. A fifth argument or a different order would change the text.
    EXPECT_EQ(text, "-l|-i|-c|printf __VU_LOGIN_ENVIRONMENT__; /usr/bin/env -0; printf __VU_LOGIN_ENVIRONMENT__|");
}

TEST_F(LoginEnvironmentRead, ShellThatHangsAfterBothMarkersGivesItsEnvironmentAtTheLimit)
{
    // The exec turns the shell itself into the sleep, so it outlives the 1 s limit with its output
    // open. What was printed before the limit must be used without waiting for an exit.
    auto shell = fakeShell("shell", "/bin/sh -c \"$4\"\nexec sleep 30\n");
    auto environment = read(shell, 1s);
    EXPECT_EQ(environment.at("VU_PROBE"), "a=b\nsecond line");
    EXPECT_EQ(environment.at("PATH"), std::getenv("PATH"));
}

TEST_F(LoginEnvironmentRead, ValuesWithTheMarkerOrInvalidTextArriveAsPrintedAndCutNothingOff)
{
    const std::string marker(LoginEnvironment::marker);
    // A search for the next marker would end the block inside this value and lose what env prints
    // after it.
    test::ScopedEnv withMarker { "VU_PROBE_MARKER", "a" + marker + "b" };
    // These bytes are not valid UTF-8, so a conversion to text that replaces or rejects them would
    // show.
    test::ScopedEnv bytes { "VU_PROBE_BYTES", "\xFF\xFE!" };
    test::ScopedEnv later { "VU_PROBE_LATER", "kept" };
    auto shell = fakeShell("shell", "/bin/sh -c \"$4\"\n");
    auto environment = read(shell);
    EXPECT_EQ(environment.at("VU_PROBE_MARKER"), "a" + marker + "b");
    EXPECT_EQ(environment.at("VU_PROBE_BYTES"), "\xFF\xFE!");
    EXPECT_EQ(environment.at("VU_PROBE_LATER"), "kept");
    EXPECT_EQ(environment.at("PATH"), std::getenv("PATH"));
}

TEST_F(LoginEnvironmentRead, AnythingElseGivesTheFallback)
{
    struct Case {
        const char* name;
        std::string body;
    };
    // These scripts ignore the command they are given and print markers themselves. In the third,
    // the outer env clears everything but A=1, so the block is well formed and only the PATH is
    // lacking.
    const Case cases[] = {
        { "no markers", "echo nothing useful\n" },
        { "one marker", "printf __VU_LOGIN_ENVIRONMENT__; /usr/bin/env -0\n" },
        { "no PATH between the markers",
          "printf __VU_LOGIN_ENVIRONMENT__; /usr/bin/env -i A=1 /usr/bin/env -0; printf __VU_LOGIN_ENVIRONMENT__\n" },
        { "killed by a signal before the second marker", "printf __VU_LOGIN_ENVIRONMENT__; kill -9 $$\n" },
    };
    for (const auto& c : cases) {
        auto environment = read(fakeShell("shell", c.body));
        EXPECT_EQ(environment, expectedFallback()) << c.name;
    }
    // A shell that cannot be run at all must end in the same fallback as one that prints nothing
    // useful.
    auto fallback = read(dir / "no-such-shell");
    EXPECT_EQ(fallback, expectedFallback());
    EXPECT_TRUE(fallback.at("PATH").starts_with("/opt/homebrew/bin:/usr/local/bin:" + home.string() + "/.local/bin:"));
    EXPECT_EQ(fallback.at("VU_PROBE"), "a=b\nsecond line");
    EXPECT_FALSE(fallback.contains("XPC_SERVICE_NAME"));
    EXPECT_FALSE(fallback.contains("__CFBundleIdentifier"));
}

} // namespace
} // namespace vu
