// The built app as the desktop runs it, on a private session bus with a home of its own and the stand-in
// runtime: the first start shows the default server's page in a window; a second start hands its
// activation, and a start with a link its link, to the first instance and ends; a request to quit stops the server the app started, also one still starting, and leaves no
// process of the app's behind.

#include "support/XScreen.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace vu {
namespace {

std::filesystem::path appExecutable()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vu-app";
}

// A child process whose standard error (where the app logs) is read into `output`.
struct Child {
    pid_t pid = -1;
    int errors = -1;
    std::string output;

    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
    {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeEnds[1], 2);
            ::dup2(pipeEnds[1], 1);
            for (const auto& entry : environment)
                ::putenv(const_cast<char*>(entry.c_str()));
            std::vector<char*> argv;
            for (const auto& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipeEnds[1]);
        errors = pipeEnds[0];
        ::fcntl(errors, F_SETFL, O_NONBLOCK);
    }
    ~Child()
    {
        if (pid > 0 && !ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (errors >= 0)
            ::close(errors);
    }

    void read()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(errors, buffer, sizeof buffer)) > 0)
            output.append(buffer, std::size_t(n));
    }
    bool saw(const std::string& text, std::chrono::milliseconds limit = 30s) { return sawTimes(text, 1, limit); }
    // The text was logged at least `times` times.
    bool sawTimes(const std::string& text, std::size_t times, std::chrono::milliseconds limit = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            read();
            std::size_t found = 0;
            for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size()))
                ++found;
            if (found >= times)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The exit status, or none when it has not ended within the limit.
    std::optional<int> wait(std::chrono::milliseconds limit = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                read();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            read();
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    bool ended = false;
};

// Every process whose command line names `text`, once those on their way out have ended (within 5 s).
std::vector<pid_t> processesNaming(const std::string& text);

std::string describeProcesses(const std::vector<pid_t>& pids)
{
    std::string out;
    for (pid_t pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        auto line = buffer.str();
        std::replace(line.begin(), line.end(), '\0', ' ');
        out += std::to_string(pid) + ": " + line + "\n";
    }
    return out;
}

std::vector<pid_t> runningNaming(const std::string& text)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        if (buffer.str().find(text) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

std::vector<pid_t> processesNaming(const std::string& text)
{
    auto found = runningNaming(text);
    for (int i = 0; i < 250 && !found.empty(); ++i) {
        std::this_thread::sleep_for(20ms);
        found = runningNaming(text);
    }
    return found;
}

class AppInstanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().empty());
        std::filesystem::create_directories(home.path() / "config");
    }

    std::vector<std::string> environment() const
    {
        const auto h = home.path().string();
        return { "HOME=" + h, "XDG_CONFIG_HOME=" + h + "/config", "XDG_DATA_HOME=" + h + "/data",
                 "XDG_STATE_HOME=" + h + "/state", "XDG_CACHE_HOME=" + h + "/cache",
                 "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                 // Drawn into the X server's own buffers, so that a screenshot of the screen shows the page.
                 "WEBKIT_DISABLE_COMPOSITING_MODE=1" };
    }
    std::unique_ptr<Child> start(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), appExecutable().string());
        return std::make_unique<Child>(arguments, environment());
    }

    // Closing the last window with the question answered before: kept, the app and its server stay with no
    // window and the autostart entry is written; not kept, the server stops and the app ends.
    void closeLastWindow(bool keep);

    test::TempDir home;
    // A session bus of the test's own.
    test::BusDaemon bus;
};

TEST_F(AppInstanceTest, TheFirstStartShowsTheDefaultServersPageALaterOneHandsItsActivationOrLinkToItAndAQuitStopsTheServer)
{
    // The stand-in's account lists "atlas", which the default server relays.
    std::ofstream(home.path() / ".vu-standin.json")
        << R"({"kestro":{"account":{"organization":"org-personal-4b1d","organizationName":"Personal"}}})";
    auto first = start();
    ASSERT_TRUE(first->saw("app: launched")) << first->output;
    ASSERT_TRUE(first->saw("local Vu: started (default)")) << first->output;
    ASSERT_TRUE(first->saw("window: shown", 90s)) << first->output;
    std::this_thread::sleep_for(1s); // let the page draw
    EXPECT_TRUE(test::screenshotScreen("app-first-start"));

    auto second = start();
    EXPECT_EQ(second->wait(20s), 0) << second->output;
    EXPECT_TRUE(first->saw("app: started again")) << first->output;
    // The window there is brought forward: no second window, no second server.
    first->read();
    EXPECT_EQ(first->output.find("window: waiting for Vu", first->output.find("app: started again")), std::string::npos)
        << first->output;

    auto third = start({ "com.mollwick.vu-drem://open/atlas/files?tab=2" });
    EXPECT_EQ(third->wait(20s), 0) << third->output;
    EXPECT_TRUE(first->saw("app: links received: 1")) << first->output;
    EXPECT_TRUE(first->saw("link: opens 6f1c2a9e")) << first->output;
    // The server had no window: the link's page opens in a new one.
    EXPECT_TRUE(first->sawTimes("window: shown", 2, 60s)) << first->output;
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(test::screenshotScreen("app-deep-link"));
    EXPECT_EQ(third->output.find("app: launched"), std::string::npos);

    // Asked twice, as a second Ctrl-C would: the question is not waited for and the server is stopped.
    ::kill(first->pid, SIGTERM);
    ASSERT_TRUE(first->saw("app: asked to quit")) << first->output;
    ::kill(first->pid, SIGTERM);
    EXPECT_EQ(first->wait(), 0) << first->output;
    EXPECT_NE(first->output.find("local Vu: stopped (default)"), std::string::npos) << first->output;
    {
        const auto left = processesNaming(home.path().string());
        EXPECT_TRUE(left.empty()) << describeProcesses(left);
    }
}

TEST_F(AppInstanceTest, QuitWhileTheServerStartsStopsItOnceItCanBe)
{
    auto app = start();
    ASSERT_TRUE(app->saw("local Vu: checking (default)")) << app->output;
    ::kill(app->pid, SIGINT);
    ASSERT_TRUE(app->saw("app: asked to quit")) << app->output;
    ::kill(app->pid, SIGINT);
    EXPECT_EQ(app->wait(), 0) << app->output;
    EXPECT_NE(app->output.find("local Vu: stopped (default)"), std::string::npos) << app->output;
    {
        const auto left = processesNaming(home.path().string());
        EXPECT_TRUE(left.empty()) << describeProcesses(left);
    }
}

TEST_F(AppInstanceTest, ALoginStartWhileTheAppRunsLeavesItAsItIs)
{
    auto app = start();
    ASSERT_TRUE(app->saw("app: launched")) << app->output;
    auto login = start({ "--login" });
    EXPECT_EQ(login->wait(20s), 0) << login->output;
    app->read();
    EXPECT_EQ(app->output.find("app: started again"), std::string::npos) << app->output;
    ::kill(app->pid, SIGTERM);
    ASSERT_TRUE(app->saw("app: asked to quit")) << app->output;
    ::kill(app->pid, SIGTERM);
    EXPECT_EQ(app->wait(), 0) << app->output;
}

TEST_F(AppInstanceTest, ALoginStartServesInTheBackgroundWithNoWindowUntilStartedAgain)
{
    auto app = start({ "--login" });
    ASSERT_TRUE(app->saw("app: launched at login")) << app->output;
    ASSERT_TRUE(app->saw("local Vu: started (default)")) << app->output;
    EXPECT_EQ(app->output.find("window:"), std::string::npos) << app->output;

    auto again = start();
    EXPECT_EQ(again->wait(20s), 0) << again->output;
    EXPECT_TRUE(app->saw("window: shown", 90s)) << app->output;

    ::kill(app->pid, SIGTERM);
    ASSERT_TRUE(app->saw("app: asked to quit")) << app->output;
    ::kill(app->pid, SIGTERM);
    EXPECT_EQ(app->wait(), 0) << app->output;
    const auto left = processesNaming(home.path().string());
    EXPECT_TRUE(left.empty()) << describeProcesses(left);
}

TEST_F(AppInstanceTest, ALoginStartWithNoServerSwitchedOnEndsAtOnce)
{
    std::filesystem::create_directories(home.path() / "config/com.mollwick.vu-drem");
    std::ofstream(home.path() / "config/com.mollwick.vu-drem/defaults.json") << R"({"vusSwitchedOn":{"default":false}})";
    auto app = start({ "--login" });
    EXPECT_EQ(app->wait(30s), 0) << app->output;
    EXPECT_EQ(app->output.find("local Vu: starting"), std::string::npos) << app->output;
    EXPECT_EQ(app->output.find("window:"), std::string::npos) << app->output;
}

TEST_F(AppInstanceTest, ClosingTheLastWindowWithTheServersKeptLeavesThemRunningInTheBackground)
{
    closeLastWindow(true);
}

TEST_F(AppInstanceTest, ClosingTheLastWindowWithTheServersNotKeptStopsThemAndQuits)
{
    closeLastWindow(false);
}

void AppInstanceTest::closeLastWindow(bool keep)
{
    const auto folder = home.path();
    std::filesystem::create_directories(folder / "config/com.mollwick.vu-drem");
    std::ofstream(folder / "config/com.mollwick.vu-drem/defaults.json")
        << R"({"askToKeepVuRunning":false,"keepVuServersRunning":)" << (keep ? "true" : "false") << "}";

    auto app = start();
    ASSERT_TRUE(app->saw("window: shown", 90s)) << app->output;
    EXPECT_GE(test::closeWindowsOnScreen(), 1);
    if (keep) {
        ASSERT_TRUE(app->saw("background: background")) << app->output;
        EXPECT_FALSE(app->wait(3s)) << app->output;
        EXPECT_FALSE(processesNaming(folder.string()).empty()) << "the server was kept";
        // Started again, it shows a window once more.
        auto again = start();
        EXPECT_EQ(again->wait(20s), 0) << again->output;
        EXPECT_TRUE(app->sawTimes("window: shown", 2, 60s)) << app->output;
        ::kill(app->pid, SIGTERM);
    }
    EXPECT_EQ(app->wait(), 0) << app->output;
    const auto left = processesNaming(folder.string());
    if (keep) {
        // Quitting leaves the server the user keeps running.
        EXPECT_EQ(app->output.find("local Vu: stopping"), std::string::npos) << app->output;
        EXPECT_FALSE(left.empty());
    } else {
        EXPECT_NE(app->output.find("local Vu: stopped (default)"), std::string::npos) << app->output;
        EXPECT_TRUE(left.empty()) << describeProcesses(left);
    }
    for (pid_t pid : left)
        ::kill(pid, SIGKILL);
}

} // namespace
} // namespace vu
