// The local server driver against the stand-in vu-drem payload, in a short temporary home.

#include "vu/LocalVu.h"

#include "base/Log.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>

using namespace std::chrono_literals;

namespace vu {
namespace {

// Processes whose working directory lies inside `folder`.
std::vector<pid_t> processesIn(const std::filesystem::path& folder)
{
    std::vector<pid_t> found;
    for (auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        // Names such as "self" or "meminfo" are not processes. Skipping whatever is not all digits
        // also keeps std::stoi from throwing below.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ec;
        // The link cannot be read when the process has just ended or belongs to another user. The
        // error code turns that into a skip where the other overload would throw.
        auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", ec);
        if (!ec && cwd.string().starts_with(folder.string()))
            found.push_back(std::stoi(name));
    }
    return found;
}

class LocalVuStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* share = std::getenv("VU_SHARE_DIR");
        ASSERT_TRUE(share) << "VU_SHARE_DIR names the build's share/vu-app";
        payload = std::filesystem::path(share) / "runtime";
        ASSERT_TRUE(std::filesystem::exists(payload / "MANIFEST"));
        // The copies live inside the fresh home, so each test begins with no runtime copied. That
        // is why the first start can be expected to pass through copying.
        copies = std::make_shared<RuntimeCopies>(home / "Library/Application Support/Vu/runtime");
    }

    void TearDown() override
    {
        // A server that failed or was already stopped is not stopped again here. Its own code must
        // have ended its processes, and the wait below checks that.
        if (vu && (vu->state() == LocalVuState::started() || vu->state() == LocalVuState::attached()))
            test::runTask(vu->stop());
        // Nothing may be left running in the home.
        bool gone = runMainLoopUntil([&] { return processesIn(home.path()).empty(); }, 15s);
        // The result was taken before this kill, so ending the leftovers does not hide them from
        // the expectation. They are killed now because the home folder is removed once the
        // fixture's members are destroyed.
        for (pid_t pid : processesIn(home.path()))
            kill(pid, SIGKILL);
        EXPECT_TRUE(gone) << "processes were left behind";
    }

    // Call this before the start that should see the settings. The temporary stream closes at the
    // end of the statement, so the file is complete on return.
    void settings(const Json& json) { std::ofstream(home / ".vu-standin.json") << compactJson(json); }

    std::shared_ptr<LocalVu> make(Duration deadline = 60s)
    {
        vu = LocalVu::make("default", home / "Library/Application Support/Vu/vus/default", payload, copies, deadline);
        // Following begins before any start is asked for, so the recorded states include the first
        // change. The expected sequence opens with checking, not with the state the server had
        // when it was made.
        vu->follow([this](const LocalVuState& s) { states.push_back(s); });
        return vu;
    }

    // Runs the main loop until the server rests.
    void settle()
    {
        // The limit is longer than the default 60 s deadline, so a slow start ends as the server's
        // own failure, not as a timeout here. It also relies on startAsked making the state busy
        // before it returns: otherwise a second start would settle at once on the old started
        // state.
        ASSERT_TRUE(runMainLoopUntil([&] { return !vu->state().isBusy(); }, 90s)) << vu->state().description();
    }

    // The home must be declared before the variable that takes its path. Destruction runs the
    // other way, so HOME is restored before the folder is removed.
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
    EXPECT_EQ(kinds, (std::vector<K> { K::checking, K::copying, K::warming, K::starting, K::started }));
    EXPECT_TRUE(test::runTask(vu->channel().origin()).has_value());

    // The server from the first start is still running, so this start must end in attached and not
    // in started.
    vu->startAsked();
    settle();
    EXPECT_EQ(vu->state(), LocalVuState::attached());

    test::runTask(vu->stop());
    EXPECT_EQ(vu->state(), LocalVuState::stopped());
    EXPECT_FALSE(std::filesystem::exists(home / "Library/Application Support/Vu/vus/default/server.sock"));
}

TEST_F(LocalVuStandIn, AStartThatFailsWithALineShowsThatLineAndItsLog)
{
    // The reported line takes precedence: the expected failure has "port 80 is taken" and the
    // log's path, but not the status 3.
    settings({ { "start", { { "failure", { { "mode", "exit" }, { "status", 3 }, { "line", "port 80 is taken" } } } } } });
    const auto log = home / "Library/Application Support/Vu/vus/default/server.log";
    make();
    vu->startAsked();
    settle();
    auto failed = vu->state().asFailed();
    ASSERT_TRUE(failed) << vu->state().description();
    EXPECT_EQ(failed->failure, LocalVuFailure::drem("port 80 is taken; see " + log.string(), log))
        << failed->failure.describe();
}

TEST_F(LocalVuStandIn, AHangingStartTimesOutAndLeavesNoProcess)
{
    settings({ { "start", { { "failure", { { "mode", "hang" } } } } } });
    // The short deadline replaces the default 60 s so that the hang ends soon. The state is then
    // failed, so TearDown calls no stop, and its check for processes shows whether the timed-out
    // start cleaned up after itself.
    make(2s);
    vu->startAsked();
    settle();
    EXPECT_EQ(vu->state(), LocalVuState::failed(LocalVuFailure::timedOut()));
}

} // namespace
} // namespace vu
