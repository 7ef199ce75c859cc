#include "runtime/LoginEnvironment.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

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
        return LoginEnvironment::fallback(LoginEnvironment::own(LoginEnvironment::processEnvironment()), home);
    }

    test::TempDir dir;
    std::filesystem::path home = dir / "home";
    test::ScopedEnv homeVariable { "HOME", home.string() };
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
    EXPECT_FALSE(environment.contains("PWD"));
    EXPECT_FALSE(environment.contains("SHLVL"));
    EXPECT_FALSE(environment.contains("_"));

    std::ifstream arguments(dir / "arguments");
    std::string text((std::istreambuf_iterator<char>(arguments)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "-l|-i|-c|printf __VU_LOGIN_ENVIRONMENT__; /usr/bin/env -0; printf __VU_LOGIN_ENVIRONMENT__|");
}

TEST_F(LoginEnvironmentRead, ShellThatHangsAfterBothMarkersGivesItsEnvironmentAtTheLimit)
{
    auto shell = fakeShell("shell", "/bin/sh -c \"$4\"\nexec sleep 30\n");
    auto environment = read(shell, 1s);
    EXPECT_EQ(environment.at("VU_PROBE"), "a=b\nsecond line");
    EXPECT_EQ(environment.at("PATH"), std::getenv("PATH"));
}

TEST_F(LoginEnvironmentRead, ValuesWithTheMarkerOrInvalidTextArriveAsPrintedAndCutNothingOff)
{
    const std::string marker(LoginEnvironment::marker);
    test::ScopedEnv withMarker { "VU_PROBE_MARKER", "a" + marker + "b" };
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
    auto fallback = read(dir / "no-such-shell");
    EXPECT_EQ(fallback, expectedFallback());
    EXPECT_TRUE(fallback.at("PATH").starts_with("/opt/homebrew/bin:/usr/local/bin:" + home.string() + "/.local/bin:"));
    EXPECT_EQ(fallback.at("VU_PROBE"), "a=b\nsecond line");
    EXPECT_FALSE(fallback.contains("XPC_SERVICE_NAME"));
    EXPECT_FALSE(fallback.contains("__CFBundleIdentifier"));
}

// Runs the probe as an app started from a terminal: the leader of a session whose controlling terminal is a
// pseudo-terminal, in its foreground. Answers what the probe found of `variable`, or why it found nothing.
std::string readUnderATerminal(const std::string& shell, const std::filesystem::path& home, const std::string& variable)
{
    const auto result = home.parent_path() / "result";
    const std::string homeEntry = "HOME=" + home.string();
    const std::string probe = VU_LOGIN_ENVIRONMENT_PROBE;
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return "forkpty failed";
    if (pid == 0) {
        const char* argv[] = { probe.c_str(), shell.c_str(), variable.c_str(), result.c_str(), nullptr };
        const char* envp[] = { homeEntry.c_str(), "PATH=/usr/bin:/bin", "TERM=dumb", nullptr };
        ::execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
        ::_exit(127);
    }
    // Whatever reaches the terminal is read and dropped, so nothing blocks on it.
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ::close(terminal);
            return "the probe did not end";
        }
        pollfd waiting { terminal, POLLIN, 0 };
        if (::poll(&waiting, 1, 50) == 1) {
            char chunk[256];
            if (::read(terminal, chunk, sizeof chunk) <= 0)
                ::usleep(50'000);
        }
    }
    ::close(terminal);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the probe failed";
    std::ifstream in(result);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LoginEnvironmentUnderATerminal, AnInteractiveLoginShellReadsTheProfileInsteadOfStoppingItself)
{
    // bash, and the system's sh (dash on Debian): both set up job control when interactive, and stop
    // themselves when they share a terminal they do not own. The fallback would lack the profile's variable.
    int tried = 0;
    for (const std::string shell : { "/bin/bash", "/bin/sh" }) {
        if (::access(shell.c_str(), X_OK) != 0)
            continue;
        ++tried;
        test::TempDir dir;
        const auto home = dir / "home";
        std::filesystem::create_directories(home);
        std::ofstream(home / ".profile") << "export VU_TERMINAL_LOGIN=profile\n";
        EXPECT_EQ(readUnderATerminal(shell, home, "VU_TERMINAL_LOGIN"), "profile") << shell;
    }
    EXPECT_GT(tried, 0) << "no shell to try";
}

} // namespace
} // namespace vu
