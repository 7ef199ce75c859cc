// The local server driver against the stand-in vu-drem payload, in a short temporary home.

#include "runtime/LocalVu.h"

#include "base/Log.h"
#include "runtime/LoginEnvironment.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

using namespace std::chrono_literals;

namespace vu {
namespace {

// Processes whose working directory lies inside `folder`.
std::vector<pid_t> processesIn(const std::filesystem::path& folder)
{
    std::vector<pid_t> found;
    for (auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        // Only the entries of /proc named by digits alone are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ec;
        // The link cannot be read when the process has just ended or belongs to another user; the
        // error code makes that a skipped entry instead of an exception.
        auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", ec);
        if (!ec && cwd.string().starts_with(folder.string()))
            found.push_back(std::stoi(name));
    }
    return found;
}

// Gives each test a home of its own and points HOME at it, so that the driver, the runtime copies
// and the server's files all stay inside it. A test writes settings() if it needs them, calls
// make(), asks for a start and then calls settle() before it looks at the state. TearDown checks
// for every test that no process is left working in that home.
class LocalVuStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* share = std::getenv("VU_SHARE_DIR");
        ASSERT_TRUE(share) << "VU_SHARE_DIR names the build's share/vu-app";
        payload = std::filesystem::path(share) / "runtime";
        ASSERT_TRUE(std::filesystem::exists(payload / "MANIFEST"));
        copies = std::make_shared<RuntimeCopies>(home / "Library/Application Support/Vu/runtime");
    }

    void TearDown() override
    {
        // `vu` is null when SetUp failed or the test never called make().
        if (vu && (vu->state() == LocalVuState::started() || vu->state() == LocalVuState::attached()))
            test::runTask(vu->stop());
        // Nothing may be left running in the home.
        bool gone = runMainLoopUntil([&] { return processesIn(home.path()).empty(); }, 15s);
        // The result is already held in `gone`, so killing what is left does not hide the failure;
        // it only keeps the processes from outliving the test.
        for (pid_t pid : processesIn(home.path()))
            kill(pid, SIGKILL);
        EXPECT_TRUE(gone) << "processes were left behind";
    }

    // The temporary stream is closed at the end of the statement, so the file is complete when a
    // start follows.
    void settings(const Json& json) { std::ofstream(home / ".vu-standin.json") << compactJson(json); }

    std::shared_ptr<LocalVu> make(Duration deadline = 60s)
    {
        vu = LocalVu::make("default", home / "Library/Application Support/Vu/vus/default", payload, copies, deadline);
        // Followed before any start is asked for, so the states of the first start are recorded
        // from its beginning. A second make() goes on adding to the same list.
        vu->follow([this](const LocalVuState& s) { states.push_back(s); });
        return vu;
    }

    // Runs the main loop until the server rests.
    void settle()
    {
        ASSERT_TRUE(runMainLoopUntil([&] { return !vu->state().isBusy(); }, 90s)) << vu->state().description();
    }

    // Must come before `homeVariable`, which takes its value from it.
    test::TempDir home;
    test::ScopedEnv homeVariable { "HOME", home.path().string() };
    std::filesystem::path payload;
    std::shared_ptr<RuntimeCopies> copies;
    std::shared_ptr<LocalVu> vu;
    std::vector<LocalVuState> states;
};

TEST_F(LocalVuStandIn, AFreshStartCopiesWarmsAndStartsThenASecondStartAttachesAndStopEndsIt)
{
    make();
    vu->startAsked();
    settle();
    ASSERT_EQ(vu->state(), LocalVuState::started()) << vu->state().description();
    std::vector<LocalVuState::Kind> kinds;
    for (auto& s : states)
        kinds.push_back(s.kind());
    using K = LocalVuState::Kind;
    // The whole sequence is compared, so a step that is skipped, repeated or out of order fails.
    // The home is new and holds no runtime copy, hence copying and warming.
    EXPECT_EQ(kinds, (std::vector<K> { K::checking, K::copying, K::warming, K::starting, K::started }));
    // Asks over the channel, so the state alone is not taken as proof that the server answers.
    EXPECT_TRUE(test::runTask(vu->channel().origin()).has_value());

    vu->startAsked();
    settle();
    EXPECT_EQ(vu->state(), LocalVuState::attached());

    test::runTask(vu->stop());
    EXPECT_EQ(vu->state(), LocalVuState::stopped());
    EXPECT_FALSE(std::filesystem::exists(home / "Library/Application Support/Vu/vus/default/server.sock"));
}

TEST_F(LocalVuStandIn, AStartThatFailsWithALineShowsThatLineAndItsLog)
{
    settings({ { "start", { { "failure", { { "mode", "exit" }, { "status", 3 }, { "line", "port 80 is taken" } } } } } });
    const auto log = home / "Library/Application Support/Vu/vus/default/server.log";
    make();
    vu->startAsked();
    settle();
    auto failed = vu->state().as<LocalVuState::Failed>();
    ASSERT_TRUE(failed) << vu->state().description();
    // The failure carries the line the server gave, with the log's path added, and the log as a
    // path of its own; the exit status 3 does not appear in the text.
    EXPECT_EQ(failed->failure, LocalVuFailure::drem("port 80 is taken; see " + log.string(), log))
        << failed->failure.describe();
}

TEST_F(LocalVuStandIn, AHangingStartTimesOutAndLeavesNoProcess)
{
    settings({ { "start", { { "failure", { { "mode", "hang" } } } } } });
    // A short deadline replaces the usual 60 s, as this start can end only by running out of time.
    make(2s);
    vu->startAsked();
    settle();
    // The state is neither started nor attached, so TearDown does not call stop(); its check for
    // leftover processes then shows whether the timed-out start ended its own.
    EXPECT_EQ(vu->state(), LocalVuState::failed(LocalVuFailure::timedOut()));
}

// The environment of a running process, by name.
std::map<std::string, std::string> environmentOf(pid_t pid)
{
    // This file holds the environment the process was started with, as entries that each end in a
    // null byte.
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::map<std::string, std::string> environment;
    // Splits at the first equals sign, so a value may contain more of them: "A=b=c" gives "A" the
    // value "b=c".
    for (std::string entry; std::getline(in, entry, '\0');)
        if (auto equals = entry.find('='); equals != std::string::npos)
            environment.emplace(entry.substr(0, equals), entry.substr(equals + 1));
    return environment;
}

TEST_F(LocalVuStandIn, TheStartedServerRunsWithTheLoginEnvironmentAndTheHomeFolder)
{
    // The login shell reads the home's profile, which the app's own environment knows nothing of.
    const auto shell = std::filesystem::path(LoginEnvironment::userShell()).filename().string();
    if (shell != "bash" && shell != "sh" && shell != "dash")
        GTEST_SKIP() << "the user's shell (" << shell << ") does not read .profile";
    std::ofstream(home / ".profile") << "export PATH=/opt/vu-login/bin:$PATH\nexport VU_LOGIN_PROFILE=read\n";
    // Removes the variable from the test's own environment, so the value "read" can reach the
    // server only through the profile.
    test::ScopedEnv elsewhere("VU_LOGIN_PROFILE", std::nullopt);
    make();
    vu->startAsked();
    settle();
    ASSERT_EQ(vu->state(), LocalVuState::started()) << vu->state().description();

    std::ifstream pidFile(home / "Library/Application Support/Vu/vus/default/server.pid");
    pid_t pid = 0;
    pidFile >> pid;
    // A file that is missing or holds no number leaves 0, which must not be used to look up a
    // process.
    ASSERT_GT(pid, 0);
    const auto environment = environmentOf(pid);
    EXPECT_EQ(environment.count("HOME") ? environment.at("HOME") : "", home.path().string());
    EXPECT_EQ(environment.count("VU_LOGIN_PROFILE") ? environment.at("VU_LOGIN_PROFILE") : "", "read");
    // The colon belongs to the prefix: it shows that the profile's folder was put in front of an
    // existing PATH as a whole entry.
    EXPECT_TRUE(environment.count("PATH") && environment.at("PATH").starts_with("/opt/vu-login/bin:"))
        << (environment.count("PATH") ? environment.at("PATH") : "no PATH");
}

TEST_F(LocalVuStandIn, ADamagedRuntimeCopyIsMadeAgainAndTheStartGoesOn)
{
    struct Case {
        const char* name;
        std::function<void(const RuntimeCopy&)> damage;
    } cases[] = {
        { "the program edited", [](const RuntimeCopy& c) { std::ofstream(c.drem(), std::ios::trunc) << "throw new Error('damaged');\n"; } },
        { "Node gone", [](const RuntimeCopy& c) { std::filesystem::remove(c.node()); } },
        { "the build record gone", [](const RuntimeCopy& c) { std::filesystem::remove(c.directory / "build.json"); } },
    };
    // Makes the copy that every round damages. The rounds rely on a repaired copy being put back
    // in the same place, which the check of `first->node()` below confirms.
    auto first = test::runTask(copies->copy(payload));
    ASSERT_TRUE(first) << first.error().describe();
    for (const auto& c : cases) {
        // A new capture for each round, so that the message of an earlier repair cannot satisfy a
        // later one.
        LogCapture log;
        c.damage(*first);
        // As at the app's next launch: a keeper that has not copied anything yet.
        copies = std::make_shared<RuntimeCopies>(home / "Library/Application Support/Vu/runtime");
        make();
        vu->startAsked();
        settle();
        ASSERT_EQ(vu->state(), LocalVuState::started()) << c.name << ": " << vu->state().description();
        const auto messages = log.messages(LogCategory::localVu);
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("no longer matched its manifest") != std::string::npos && m.ends_with(": copied again");
        })) << c.name;
        EXPECT_TRUE(std::filesystem::exists(first->node())) << c.name;
        test::runTask(vu->stop());
        // The next round damages the files of this runtime, so it must not begin while a server
        // still runs from them.
        ASSERT_EQ(vu->state(), LocalVuState::stopped()) << c.name << ": " << vu->state().description();
    }
}

} // namespace
} // namespace vu
