// The built app as the desktop runs it, on a private session bus with a home of its own and the stand-in
// runtime: the first start shows the default server's page in a window; a second start hands its
// activation, and a start with a link its link, to the first instance and ends; a request to quit stops the server the app started, also one still starting, and leaves no
// process of the app's behind.

#include "support/WindowManager.h"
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
    std::unique_ptr<Child> start(std::vector<std::string> arguments = {}, std::vector<std::string> more = {})
    {
        arguments.insert(arguments.begin(), appExecutable().string());
        auto variables = environment();
        variables.insert(variables.end(), more.begin(), more.end());
        return std::make_unique<Child>(arguments, variables);
    }

    // Closing the last window with the question answered before: kept, the app and its server stay with no
    // window and the autostart entry is written; not kept, the server stops and the app ends.
    void closeLastWindow(bool keep);

    // Asked to quit twice, as a second Ctrl-C does: the app quits at once, and nothing it started is left.
    void quitTwice(Child& app)
    {
        ::kill(app.pid, SIGTERM);
        ASSERT_TRUE(app.saw("app: asked to quit")) << app.output;
        ::kill(app.pid, SIGTERM);
        EXPECT_EQ(app.wait(), 0) << app.output;
        const auto left = processesNaming(home.path().string());
        EXPECT_TRUE(left.empty()) << describeProcesses(left);
    }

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

    // Dot ids are made of id characters but name no server: refused before any look-up.
    for (const std::string link : { "com.mollwick.vu-drem://open/..", "com.mollwick.vu-drem://open/./files" }) {
        auto dotted = start({ link });
        EXPECT_EQ(dotted->wait(20s), 0) << dotted->output;
    }
    EXPECT_TRUE(first->sawTimes("link: opened nothing: refused(\"not a Vu id\")", 2)) << first->output;
    EXPECT_EQ(first->output.find("link: opens", first->output.find("link: opens 6f1c2a9e") + 1), std::string::npos)
        << first->output;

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

// The app's display name, from its first log line ("app: started <name> <version>").
std::string displayNameIn(const std::string& output)
{
    const std::string started = "app: started ";
    const auto at = output.find(started);
    if (at == std::string::npos)
        return {};
    const auto end = output.find('\n', at);
    const auto line = output.substr(at + started.size(), end == std::string::npos ? end : end - at - started.size());
    return line.substr(0, line.rfind(' '));
}

// Waits for a managed window that is not among `known`; none within the limit.
std::optional<test::XWindowId> newWindow(const std::vector<test::XWindowId>& known, std::chrono::seconds limit = 30s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (auto window : test::stackingOrder())
            if (std::find(known.begin(), known.end(), window) == known.end())
                return window;
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

TEST_F(AppInstanceTest, UnderAWindowManagerTheKeepRunningQuestionOfCtrlQStandsAboveTheWindowInFront)
{
    test::WindowManager manager;
    ASSERT_TRUE(manager.running()) << manager.problem();
    auto app = start();
    ASSERT_TRUE(app->saw("window: shown", 90s)) << app->output;
    const auto window = newWindow({});
    ASSERT_TRUE(window) << "the server window is managed";
    // Ctrl+Q goes to the window with the keyboard focus: the server window, once the window manager made it active.
    for (int i = 0; i < 500 && test::activeWindow() != window; ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(test::activeWindow(), window);
    std::this_thread::sleep_for(1s); // let the page draw
    const auto before = test::stackingOrder();

    test::pressControlKey("q");
    ASSERT_TRUE(app->saw("background: asking(then: quit)")) << app->output;
    const auto question = newWindow(before);
    ASSERT_TRUE(question) << "the question opened no window";
    // Once it is mapped the window manager has put it where it stays.
    std::this_thread::sleep_for(500ms);
    const auto stacking = test::stackingOrder();
    ASSERT_FALSE(stacking.empty());
    EXPECT_EQ(stacking.back(), *question) << "the question is above every server window";
    EXPECT_EQ(test::transientFor(*question), window);
    EXPECT_EQ(test::windowTitle(*question), displayNameIn(app->output));
    EXPECT_TRUE(test::screenshotScreen("keep-running-question-above-its-window"));

    // Asked twice, as a second Ctrl-C would: the question is not waited for and the server is stopped.
    quitTwice(*app);
}

TEST_F(AppInstanceTest, UnderAWindowManagerTheQuestionOfTheLastWindowsCloseStandsAloneOnTop)
{
    test::WindowManager manager;
    ASSERT_TRUE(manager.running()) << manager.problem();
    auto app = start();
    ASSERT_TRUE(app->saw("window: shown", 90s)) << app->output;
    const auto window = newWindow({});
    ASSERT_TRUE(window);

    test::closeWindow(*window);
    ASSERT_TRUE(app->saw("background: asking")) << app->output;
    const auto question = newWindow({ *window });
    ASSERT_TRUE(question) << "the question opened no window";
    std::this_thread::sleep_for(500ms); // placed and drawn
    EXPECT_EQ(test::stackingOrder(), std::vector<test::XWindowId> { *question }) << "the window went";
    EXPECT_EQ(test::transientFor(*question), std::nullopt);
    EXPECT_TRUE(test::isDialog(*question)) << "placed as a dialog: in the middle of the screen";
    EXPECT_EQ(test::windowTitle(*question), displayNameIn(app->output));
    EXPECT_TRUE(test::screenshotScreen("keep-running-question-after-the-last-window"));

    ::kill(app->pid, SIGTERM);
    ASSERT_TRUE(app->saw("app: asked to quit")) << app->output;
    ::kill(app->pid, SIGTERM);
    EXPECT_EQ(app->wait(), 0) << app->output;
}

int sh(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()); }

// Started from a read-only image, the app offers the move before it opens any window: the offer stands alone
// on top, in the middle of the screen, and the server's window opens once it is declined.
TEST_F(AppInstanceTest, UnderAWindowManagerTheMoveOfferComesBeforeAnyWindow)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting an image needs root";
    if (sh("command -v mksquashfs") != 0)
        GTEST_SKIP() << "mksquashfs is missing (install squashfs-tools)";
    test::WindowManager manager;
    ASSERT_TRUE(manager.running()) << manager.problem();
    test::TempDir images;
    const auto tree = images.path() / "tree/vu-app";
    ASSERT_EQ(sh(std::string("'") + VU_CMAKE + "' --install '" + VU_BUILD_DIR + "' --prefix '" + tree.string() + "'"), 0);
    const auto image = images.path() / "vu.sqfs";
    const auto mountPoint = images.path() / "image";
    // Its complaints stay in the test's output; two threads are plenty for one small tree beside other tests.
    const auto pack = "mksquashfs '" + (images.path() / "tree").string() + "' '" + image.string()
        + "' -noappend -quiet -processors 2 >/dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    std::filesystem::create_directories(mountPoint);
    if (sh("mount -o loop,ro '" + image.string() + "' '" + mountPoint.string() + "'") != 0)
        GTEST_SKIP() << "mount -o loop,ro failed: no loop devices here";
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { sh("umount '" + at.string() + "'"); }
    } unmount { mountPoint };

    auto app = std::make_unique<Child>(std::vector<std::string> { (mountPoint / "vu-app/bin/vu-app").string() },
                                       environment());
    ASSERT_TRUE(app->saw("app: launched")) << app->output;
    const auto offer = newWindow({});
    ASSERT_TRUE(offer) << app->output;
    std::this_thread::sleep_for(500ms); // placed and drawn
    app->read();
    EXPECT_EQ(app->output.find("window: "), std::string::npos) << "no server window before the answer";
    EXPECT_EQ(test::stackingOrder(), std::vector<test::XWindowId> { *offer });
    EXPECT_EQ(test::transientFor(*offer), std::nullopt);
    EXPECT_EQ(test::windowTitle(*offer), displayNameIn(app->output));
    EXPECT_TRUE(test::isDialog(*offer)) << "placed as a dialog: in the middle of the screen";
    EXPECT_TRUE(test::screenshotScreen("move-offer-before-any-window"));

    // "Not Now" is the button Escape presses; the offer has the keyboard focus.
    for (int i = 0; i < 500 && test::activeWindow() != offer; ++i)
        std::this_thread::sleep_for(20ms);
    test::pressKey("Escape");
    ASSERT_TRUE(app->saw("window: shown", 90s)) << app->output;
    EXPECT_NE(app->output.find("local Vu: started (default)"), std::string::npos) << app->output;

    ::kill(app->pid, SIGTERM);
    ASSERT_TRUE(app->saw("app: asked to quit")) << app->output;
    ::kill(app->pid, SIGTERM);
    EXPECT_EQ(app->wait(), 0) << app->output;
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

    quitTwice(*app);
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

// The window ids in the stored windows.json, in order; none while it cannot be read whole.
std::vector<std::string> storedWindows(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> ids;
    const std::string key = R"("window":")";
    for (auto at = text.str().find(key); at != std::string::npos; at = text.str().find(key, at + 1))
        ids.push_back(text.str().substr(at + key.size(), 36));
    return ids;
}

// A cold start with a link brings back the windows of the last quit as well, and the quit after it stores
// them all again with the link's window.
TEST_F(AppInstanceTest, AStartWithALinkRestoresTheSavedWindowsAndKeepsThemAtQuit)
{
    std::ofstream(home.path() / ".vu-standin.json")
        << R"({"kestro":{"account":{"organization":"org-personal-4b1d","organizationName":"Personal"}}})";
    const std::vector<std::string> saved { "0F0F0F0F-0000-4000-8000-000000000001", "0F0F0F0F-0000-4000-8000-000000000002",
                                           "0F0F0F0F-0000-4000-8000-000000000003", "0F0F0F0F-0000-4000-8000-000000000004" };
    const auto file = home.path() / "state/com.mollwick.vu-drem/windows.json";
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream out(file);
        out << "[";
        for (std::size_t i = 0; i < saved.size(); ++i)
            out << (i ? "," : "") << R"({"window":")" << saved[i] << R"(","vu":{"local":{"name":"default"}}})";
        out << "]";
    }

    auto app = start({ "com.mollwick.vu-drem://open/atlas/files?tab=2" });
    ASSERT_TRUE(app->saw("app: launched")) << app->output;
    ASSERT_TRUE(app->saw("link: opens 6f1c2a9e", 90s)) << app->output;
    // The link's server had no window: its page opens in a new one beside the four.
    std::vector<std::string> stored;
    for (int i = 0; i < 1500 && stored.size() < saved.size() + 1; ++i) {
        std::this_thread::sleep_for(20ms);
        stored = storedWindows(file);
    }
    ASSERT_EQ(stored.size(), saved.size() + 1) << app->output;

    ::kill(app->pid, SIGTERM);
    ASSERT_TRUE(app->saw("app: asked to quit")) << app->output;
    ::kill(app->pid, SIGTERM);
    EXPECT_EQ(app->wait(), 0) << app->output;
    stored = storedWindows(file);
    ASSERT_EQ(stored.size(), saved.size() + 1);
    EXPECT_EQ(std::vector<std::string>(stored.begin(), stored.begin() + 4), saved);
}

// Kept in the background with no window, the app quits on a signal with its objects torn down in order: GLib
// has nothing to warn about (a freed application handed to it is a warning, then a critical).
TEST_F(AppInstanceTest, QuittingWithNoWindowOpenTearsDownWithoutAGLibWarning)
{
    const auto folder = home.path();
    std::filesystem::create_directories(folder / "config/com.mollwick.vu-drem");
    std::ofstream(folder / "config/com.mollwick.vu-drem/defaults.json")
        << R"({"askToKeepVuRunning":false,"keepVuServersRunning":true})";

    auto app = start({}, { "G_DEBUG=fatal-criticals" });
    ASSERT_TRUE(app->saw("window: shown", 90s)) << app->output;
    EXPECT_GE(test::closeWindowsOnScreen(), 1);
    ASSERT_TRUE(app->saw("background: background")) << app->output;
    ::kill(app->pid, SIGTERM);
    EXPECT_EQ(app->wait(), 0) << app->output;
    EXPECT_TRUE(app->saw("app: quit", 1s)) << app->output;
    for (const char* level : { "-WARNING **", "-CRITICAL **" })
        EXPECT_EQ(app->output.find(level), std::string::npos) << app->output;
    for (pid_t pid : processesNaming(folder.string()))
        ::kill(pid, SIGKILL);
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
