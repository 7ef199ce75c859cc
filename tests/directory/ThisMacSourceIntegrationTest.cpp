// The This Mac source against the stand-in vu-drem payload, in a short temporary home: a real list run and
// real Kestro status questions to the servers it lists.

#include "directory/ThisMacSource.h"

#include "VuListingPrinting.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace vu {
namespace {

constexpr const char* server1 = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
constexpr const char* server2 = "00000000-0000-0000-0000-000000000000";

// Processes whose working directory lies inside `folder`.
std::vector<pid_t> processesIn(const fs::path& folder)
{
    // Linux shows each process in /proc as a folder named by its number, whose "cwd" link leads to
    // the working directory.
    std::vector<pid_t> found;
    for (auto& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        // Other entries of /proc, such as "self" or "meminfo", hold a character that is not a
        // digit and are passed over, so std::stoi below gets digits alone.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end during the scan, or its link may be unreadable for this user. With the
        // error code such a process is skipped, where the other overload would throw.
        std::error_code ec;
        auto cwd = fs::read_symlink(entry.path() / "cwd", ec);
        if (!ec && cwd.string().starts_with(folder.string()))
            found.push_back(std::stoi(name));
    }
    return found;
}

// Each test gets its own home and a command object that runs the payload there. TearDown stops the
// servers and then demands that no process outlives the test.
class ThisMacSourceStandIn : public testing::Test {
protected:
    void SetUp() override
    {
        const char* share = std::getenv("VU_SHARE_DIR");
        // A failed assertion leaves SetUp with `drem` still null. GoogleTest then skips the test
        // body but still calls TearDown, which therefore checks for null.
        ASSERT_TRUE(share) << "VU_SHARE_DIR names the build's share/vu-app";
        const auto payload = fs::path(share) / "runtime";
        ASSERT_TRUE(fs::exists(payload / "MANIFEST"));
        auto copies = std::make_shared<RuntimeCopies>(home / "Library/Application Support/Vu/runtime");
        drem = std::make_shared<VuDremCommand>(VuDremCommand::Program::runtime(payload, copies), home.path());
    }

    void TearDown() override
    {
        if (!drem)
            return;
        // These are the two servers that a test here may have started. The results are dropped,
        // since a test may also have started neither.
        for (auto arguments : { std::vector<std::string> { "stop" }, std::vector<std::string> { "--vu", "work", "stop" } })
            test::runTask(drem->run(std::move(arguments), 30s));
        // Nothing may be left running in the home.
        bool gone = runMainLoopUntil([&] { return processesIn(home.path()).empty(); }, 15s);
        // Stragglers are killed after `gone` was decided, so killing them cannot turn the failure
        // into a pass.
        for (pid_t pid : processesIn(home.path()))
            kill(pid, SIGKILL);
        EXPECT_TRUE(gone) << "processes were left behind";
    }

    // Replaces the whole file. The unnamed stream closes at the end of the statement, so the text
    // is written out before the next command runs.
    void settings(const Json& json) { std::ofstream(home / ".vu-standin.json") << compactJson(json); }

    // Checks both ways to fail: a command that could not be run, and one that ended badly. An
    // ASSERT here leaves only this helper, so the calling test goes on, marked as failed.
    void start(std::vector<std::string> arguments)
    {
        auto outcome = test::runTask(drem->run(std::move(arguments), 60s));
        ASSERT_TRUE(outcome) << outcome.error().describe();
        ASSERT_TRUE(outcome->end.succeeded()) << outcome->end.describe() << ": " << outcome->errors;
    }

    // The result is dereferenced unchecked, so `name` must be one that has a data directory.
    fs::path directoryOf(const std::string& name) const { return *Vu::dataDirectory(name, home.path()); }
    // fs::canonical throws when the path does not exist, so this is for servers whose folder has
    // been made.
    std::string keyOf(const std::string& name) const { return fs::canonical(directoryOf(name)).string(); }

    // `home` must stay first: the initialisers of `homeVariable` and `defaults` below read its
    // path.
    test::TempDir home;
    test::ScopedEnv homeVariable { "HOME", home.path().string() };
    std::shared_ptr<VuDremCommand> drem;
    std::shared_ptr<Defaults> defaults = std::make_shared<FileDefaults>(home / "defaults.json");
};

// Three servers cover three cases: "default" runs with a name of its own, "work" runs with a null
// name and so shows as "work", and "old" is a folder where nothing was started.
TEST_F(ThisMacSourceStandIn, ListsTheServersAsksTheRunningOnesAndKeepsThemWhenTheListFails)
{
    // The stand-in names a server only while its account is signed in.
    settings({ { "kestro", { { "account", { { "organization", "o1" }, { "organizationName", "Org" } } },
                             { "server", server1 },
                             { "name", "Home Box" } } },
               { "vus", { { "work", { { "kestro", { { "server", server2 }, { "name", nullptr } } } } } } } });
    start({ "start" });
    start({ "--vu", "work", "start" });
    fs::create_directories(directoryOf("old"));
    ::chmod(directoryOf("old").c_str(), 0700);

    // No status function is passed, so the questions go over the real sockets.
    ThisMacSource source(drem, home.path(), defaults, 10s);
    LogCapture logs;
    test::runTask(source.refresh());

    const std::vector<Vu> expected {
        { Vu::ID::local("default"), "Home Box", Vu::State::running, { Vu::Route::socket(directoryOf("default")) }, server1 },
        { Vu::ID::local("old"), "old", Vu::State::stopped, { Vu::Route::socket(directoryOf("old")) } },
        { Vu::ID::local("work"), "work", Vu::State::running, { Vu::Route::socket(directoryOf("work")) }, server2 },
    };
    ASSERT_EQ(source.listing(), VuListing::loaded(expected)) << source.listing().describe();
    EXPECT_EQ(logs.messages(LogCategory::vus), std::vector<std::string> { "This Mac: 3 Vus listed" });
    // A second FileDefaults reads the file afresh, which shows that the ids were written out and
    // not just held in memory. "old" gave no id and has no key.
    EXPECT_EQ(FileDefaults(home / "defaults.json").value("kestroServers"),
              (Json { { keyOf("default"), server1 }, { keyOf("work"), server2 } }));

    // Only the list command is made to fail, with status 4. The listing must then hold the failure
    // beside the same three servers, names and ids included.
    settings({ { "list", { { "failure", { { "mode", "exit" }, { "status", 4 }, { "line", "disk on fire" }, { "log", false } } } } } });
    logs.clear();
    test::runTask(source.refresh());
    EXPECT_EQ(source.listing(), VuListing::failed("ended(exited(4), line: disk on fire)", expected))
        << source.listing().describe();
    EXPECT_EQ(logs.messages(LogCategory::vus),
              std::vector<std::string> { "This Mac: vu-drem list failed: ended(exited(4), line: disk on fire)" });
}

TEST_F(ThisMacSourceStandIn, AServerListedInAFolderElsewhereIsShownButItsSocketIsNotTrusted)
{
    // A folder that others may write to could hold a socket that a stranger put there, and "/" is the
    // user's own on no desktop: both are listed, neither is asked.
    const auto shared = home / "shared";
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 0777);
    const auto listed = Json { { "v", 1 },
                               { "vus",
                                 { Json { { "name", "root" }, { "state", "running" }, { "dataDir", "/" } },
                                   Json { { "name", "shared" }, { "state", "running" }, { "dataDir", shared.string() } } } } };
    // The list output is given word for word, so the test chooses the directories. It omits
    // "default", which the source must add by itself in state unknown.
    settings({ { "list", { { "output", compactJson(listed) } } } });

    ThisMacSource source(drem, home.path(), defaults, 10s);
    LogCapture logs;
    test::runTask(source.refresh());

    const std::vector<Vu> expected {
        { Vu::ID::local("default"), "default", Vu::State::unknown, { Vu::Route::socket(directoryOf("default")) } },
        { Vu::ID::local("root"), "root", Vu::State::running, { Vu::Route::socket("/") } },
        { Vu::ID::local("shared"), "shared", Vu::State::running, { Vu::Route::socket(shared) } },
    };
    EXPECT_EQ(source.listing(), VuListing::loaded(expected)) << source.listing().describe();
    // The two questions run at once and end in either order.
    auto messages = logs.messages(LogCategory::vus);
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string> { "This Mac: 2 Vus listed", "This Mac: root said no server id: notOwners",
                                                    "This Mac: shared said no server id: notOwners" }));
    // Neither server gave an id, so the key must not even be created.
    EXPECT_EQ(defaults->value("kestroServers"), std::nullopt);
}

} // namespace
} // namespace vu
