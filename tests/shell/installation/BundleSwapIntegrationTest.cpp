// Hidden trees beside an install on the real file system, with other sessions of the install played by
// child processes: an old tree moved aside by an install that never finished comes back, and a sweep removes
// only the hidden trees that no session holds, be it a waiting update or a tree another session runs.

#include "shell/installation/BundleSwap.h"

#include "base/Uuid.h"
#include "shell/installation/HiddenItems.h"
#include "shell/installation/TreeFiles.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

extern char** environ;

namespace vu {
namespace {

namespace fs = std::filesystem;
using test::read;
using test::write;
using test::hiddenItems;

// A tree as an install leaves it, told apart by what its executable holds.
void makeTree(const fs::path& root, const std::string& marker) { write(root / "bin" / "vu-app", marker); }

// Another session: the probe in one of its modes, holding until the object ends it.
class Session {
public:
    Session(const char* mode, const fs::path& bundle)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const char* argv[] = { VU_BUNDLE_SESSION_PROBE, mode, bundle.c_str(), nullptr };
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line_ += c;
        ::close(out[0]);
    }
    ~Session() { end(); }

    // What the session printed once it held: its staging tree, or "running".
    const std::string& line() const { return line_; }

    void end()
    {
        if (input_ >= 0)
            ::close(std::exchange(input_, -1));
        if (pid_ > 0)
            ::waitpid(std::exchange(pid_, -1), nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::string line_;
};

void sweepInAnotherProcess(const fs::path& bundle)
{
    const char* argv[] = { VU_BUNDLE_SESSION_PROBE, "sweep", bundle.c_str(), nullptr };
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class BundleSwapTest : public testing::Test {
protected:
    // A hidden name of the kind a session that has ended leaves: nobody holds it.
    fs::path unheldStagingName() const { return apps / (".vu-app-" + Uuid::random().text()); }

    test::TempDir temp;
    fs::path apps = temp / "apps";
    fs::path bundle = apps / "vu-app";
};

TEST_F(BundleSwapTest, AnInstallCutShortAfterMovingTheOldTreeAsideIsMendedByTheNextSweep)
{
    struct Case {
        const char* what;
        bool newTreeInPlace; // the cut came after the second rename
        const char* expected;
    };
    const Case cases[] = {
        { "cut between moving the old tree aside and putting the new one in", false, "old" },
        { "cut after the new tree went in", true, "new" },
    };
    for (const auto& c : cases) {
        fs::remove_all(apps);
        makeTree(bundle, "old");
        const auto incoming = unheldStagingName();
        makeTree(incoming, "new");

        auto aside = BundleSwap::moveAside(bundle);
        ASSERT_TRUE(aside) << aside.error().describe();
        EXPECT_TRUE(BundleSwap::isAsideName(*aside, bundle));
        EXPECT_FALSE(BundleSwap::isStagingName(*aside, bundle));
        ASSERT_FALSE(fs::exists(bundle));
        if (c.newTreeInPlace)
            fs::rename(incoming, bundle);

        BundleSwap::removeLeftovers(bundle);
        EXPECT_EQ(read(bundle / "bin/vu-app"), c.expected) << c.what;
        EXPECT_TRUE(hiddenItems(apps).empty()) << c.what << ": " << testing::PrintToString(hiddenItems(apps));
    }
}

TEST_F(BundleSwapTest, AnOldTreeMovedAsideOfAnotherBundleNameIsLeftAlone)
{
    makeTree(apps / "vu-app-old", "other");
    auto aside = BundleSwap::moveAside(apps / "vu-app-old");
    ASSERT_TRUE(aside);
    EXPECT_FALSE(BundleSwap::isAsideName(*aside, bundle));
    BundleSwap::removeLeftovers(bundle);
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_EQ(read(*aside / "bin/vu-app"), "other");
}

TEST_F(BundleSwapTest, AWaitingUpdateOutlivesTheSweepsOfOtherSessions)
{
    makeTree(bundle, "old");
    const auto stale = unheldStagingName();
    makeTree(stale, "stale");

    // The update waits in another session; this one sweeps.
    {
        Session waiting("stage", bundle);
        const fs::path tree = waiting.line();
        ASSERT_TRUE(BundleSwap::isStagingName(tree, bundle)) << tree;
        BundleSwap::removeLeftovers(bundle);
        EXPECT_FALSE(fs::exists(stale));
        EXPECT_EQ(read(tree / "bin/vu-app"), "waiting");

        waiting.end();
        BundleSwap::removeLeftovers(bundle);
        EXPECT_FALSE(fs::exists(tree));
    }

    // The update waits here; another session sweeps.
    const auto mine = BundleSwap::stagingName(bundle);
    makeTree(mine, "waiting");
    sweepInAnotherProcess(bundle);
    EXPECT_EQ(read(mine / "bin/vu-app"), "waiting");
    EXPECT_EQ(read(bundle / "bin/vu-app"), "old");
}

TEST_F(BundleSwapTest, ATreeAnotherSessionRunsIsKeptAsideAfterTheSwapUntilThatSessionEnds)
{
    makeTree(bundle, "old");
    Session running("run", bundle);
    ASSERT_EQ(running.line(), "running");

    const auto incoming = BundleSwap::stagingName(bundle);
    makeTree(incoming, "new");
    auto swapped = BundleSwap::exchange(incoming, bundle);
    ASSERT_TRUE(swapped) << swapped.error().describe();
    EXPECT_TRUE(*swapped);
    EXPECT_EQ(read(bundle / "bin/vu-app"), "new");
    // What the updater does with the incoming name once the swap is done.
    std::error_code ec;
    fs::remove_all(incoming, ec);

    const auto hidden = hiddenItems(apps);
    ASSERT_EQ(hidden.size(), 1u) << testing::PrintToString(hidden);
    EXPECT_TRUE(BundleSwap::isStagingName(hidden[0], bundle));
    EXPECT_EQ(read(hidden[0] / "bin/vu-app"), "old");
    sweepInAnotherProcess(bundle);
    EXPECT_EQ(read(hidden[0] / "bin/vu-app"), "old");

    running.end();
    sweepInAnotherProcess(bundle);
    EXPECT_TRUE(hiddenItems(apps).empty());
    EXPECT_EQ(read(bundle / "bin/vu-app"), "new");
}

TEST_F(BundleSwapTest, TheOldTreeIsLeftAtTheIncomingNameWhenNoOtherSessionRunsIt)
{
    for (const auto inUse : { BundleSwap::OldInUse::keptAside, BundleSwap::OldInUse::atIncoming }) {
        fs::remove_all(apps);
        makeTree(bundle, "old");
        // This process's own hold does not keep its tree: it installs only as it quits.
        BundleSwap::holdRunning(bundle);
        const auto incoming = BundleSwap::stagingName(bundle);
        makeTree(incoming, "new");
        auto swapped = BundleSwap::exchange(incoming, bundle, inUse);
        ASSERT_TRUE(swapped && *swapped);
        EXPECT_EQ(read(bundle / "bin/vu-app"), "new");
        EXPECT_EQ(read(incoming / "bin/vu-app"), "old");
        EXPECT_EQ(hiddenItems(apps), (std::vector<fs::path> { incoming }));
    }
}

TEST_F(BundleSwapTest, AnotherSessionsRunningTreeUnderALeftoverNameIsNotSwept)
{
    // A tree that a session runs, moved to a staging name by an install elsewhere, by two holders at once.
    makeTree(bundle, "old");
    Session first("run", bundle);
    Session second("run", bundle);
    const auto hidden = unheldStagingName();
    fs::rename(bundle, hidden);
    makeTree(bundle, "new");

    BundleSwap::removeLeftovers(bundle);
    first.end();
    BundleSwap::removeLeftovers(bundle);
    EXPECT_EQ(read(hidden / "bin/vu-app"), "old");
    second.end();
    BundleSwap::removeLeftovers(bundle);
    EXPECT_FALSE(fs::exists(hidden));
}

} // namespace
} // namespace vu
