// The move out of a real read-only image: an install tree made by `cmake --install`, packed with mksquashfs
// and mounted with `mount -o loop,ro`, moved by the app's own move into a temporary applications folder and
// relaunched by the real script, which waits for the old process, ejects the image and starts the moved
// app. Needs root and loop devices; skipped, saying why, without them. The relaunch script and the running
// check also run on their own, without root.

#include "shell/installation/AppMove.h"
#include "shell/installation/Relaunch.h"

#include "platform/fake/FakeAppAlerts.h"
#include "platform/fake/FakeFileTrash.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

using namespace std::chrono_literals;

namespace vu {
namespace {

namespace fs = std::filesystem;

int sh(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()); }

// Whole: the trees hold the entire app, and a read by characters is slow under the sanitizers.
std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// Every item under `root` by relative path: its type, mode and content (a link's target).
std::map<std::string, std::string> listing(const fs::path& root)
{
    std::map<std::string, std::string> items;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        std::string what = std::to_string(info.st_mode);
        if (S_ISLNK(info.st_mode))
            what += " -> " + fs::read_symlink(entry.path()).string();
        else if (S_ISREG(info.st_mode))
            what += " " + read(entry.path());
        items[fs::relative(entry.path(), root).string()] = what;
    }
    return items;
}

// A bundle whose bin/vu-app, when started, writes its own path into `marker`.
void makeRecordingApp(const fs::path& bundle, const fs::path& marker)
{
    fs::create_directories(bundle / "bin");
    std::ofstream(bundle / "bin/vu-app") << "#!/bin/sh\necho \"$0\" > '" << marker.string() << "'\n";
    fs::permissions(bundle / "bin/vu-app", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A child that runs until ended, standing in for the old app process.
class Sleeper {
public:
    explicit Sleeper(const std::string& program = "/bin/sleep")
    {
        pid_ = ChildProcess::spawn(program, { "60" }, ChildProcess::Leading::group, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt)
                   .value_or(-1);
    }
    ~Sleeper() { end(); }
    pid_t pid() const { return pid_; }
    void end()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0); // reaped at once: a zombie would still answer kill -0
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        usleep(20'000);
    }
    return true;
}

// The shell's end: waits for it (it is our child) within the limit.
std::optional<int> shellStatus(pid_t shell, std::chrono::milliseconds limit = 10s)
{
    int status = 0;
    if (!waitFor([&] { return waitpid(shell, &status, WNOHANG) == shell; }, limit))
        return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RelaunchTest, TheArgumentsCountPollsAndQuoteNothingAway)
{
    const auto arguments = Relaunch::arguments("/opt/My Apps/vu-app", std::nullopt, 42, 60s);
    EXPECT_EQ(arguments, (std::vector<std::string> { "-c", Relaunch::script(), "sh", "42", "/opt/My Apps/vu-app", "",
                                                     "300", "" }));
    const auto fromImage = Relaunch::arguments("/opt/vu-app", DiskImage { "/media/Vu 1", fs::path("/dev/loop3") },
                                               7, 1s);
    EXPECT_EQ(fromImage[5], "/media/Vu 1");
    EXPECT_EQ(fromImage[6], "5");
    EXPECT_EQ(fromImage[7], "/dev/loop3");
}

TEST(RelaunchTest, TheScriptStartsTheAppOnlyOnceTheOldProcessHasEnded)
{
    test::TempDir temp;
    const auto bundle = temp / "My Apps/vu-app";
    makeRecordingApp(bundle, temp / "started");
    Sleeper old;
    ASSERT_GT(old.pid(), 0);
    auto shell = Relaunch::arrange(bundle, std::nullopt, old.pid(), 60s);
    ASSERT_TRUE(shell) << shell.error().describe();
    usleep(500'000);
    EXPECT_FALSE(fs::exists(temp / "started")) << "started while the old process ran";
    old.end();
    EXPECT_EQ(shellStatus(*shell), 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(temp / "started") && !read(temp / "started").empty(); }));
    EXPECT_EQ(read(temp / "started"), (bundle / "bin/vu-app").string() + "\n"); // one argument, spaces and all
}

TEST(RelaunchTest, AnOldProcessAlreadyGoneStartsTheAppAtOnceAndOneThatStaysPastTheLimitStartsNothing)
{
    test::TempDir temp;
    makeRecordingApp(temp / "vu-app", temp / "started");
    Sleeper gone;
    const pid_t goneId = gone.pid();
    gone.end();
    auto shell = Relaunch::arrange(temp / "vu-app", std::nullopt, goneId, 60s);
    ASSERT_TRUE(shell);
    EXPECT_EQ(shellStatus(*shell, 3s), 0);
    EXPECT_TRUE(waitFor([&] { return fs::exists(temp / "started"); }, 3s));

    fs::remove(temp / "started");
    Sleeper staying;
    shell = Relaunch::arrange(temp / "vu-app", std::nullopt, staying.pid(), 400ms);
    ASSERT_TRUE(shell);
    EXPECT_EQ(shellStatus(*shell), 1);
    usleep(200'000);
    EXPECT_FALSE(fs::exists(temp / "started"));
}

TEST(AppRunningTest, AnAppStartedThroughASymbolicLinkIsSeenRunningAtEitherPath)
{
    test::TempDir temp;
    fs::create_directories(temp / "real/bin");
    fs::copy_file("/bin/sleep", temp / "real/bin/vu-app");
    fs::create_directory_symlink(temp / "real", temp / "link");
    EXPECT_FALSE(AppLocation::isRunningAt(temp / "link"));
    Sleeper app((temp / "link/bin/vu-app").string());
    ASSERT_GT(app.pid(), 0);
    ASSERT_TRUE(waitFor([&] { return AppLocation::isRunningAt(temp / "real"); }));
    EXPECT_TRUE(AppLocation::isRunningAt(temp / "link"));
    EXPECT_FALSE(AppLocation::isRunningAt(temp / "elsewhere"));
    app.end();
    EXPECT_FALSE(AppLocation::isRunningAt(temp / "link"));
}

// A real install tree in a squashfs image mounted read-only through a loop device.
class ImageMoveTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting an image needs root; run the integration tests as root to cover the move";
        if (sh("command -v mksquashfs") != 0)
            GTEST_SKIP() << "mksquashfs is missing (install squashfs-tools)";
        const auto tree = temp / "tree/vu-app";
        ASSERT_EQ(sh(std::string("'") + VU_CMAKE + "' --install '" + VU_BUILD_DIR + "' --prefix '" + tree.string()
                     + "'"),
                  0);
        ASSERT_TRUE(fs::exists(tree / "share/vu-app/bundle.json"));
        // The real executable would start servers and windows; one that records its start stands in for it.
        fs::rename(tree / "bin/vu-app", tree / "bin/vu-app.real");
        makeRecordingApp(tree, temp / "started");
        fs::create_directory_symlink("vu-app.real", tree / "bin/link");
        source = listing(tree);
        ASSERT_EQ(sh("mksquashfs '" + (temp / "tree").string() + "' '" + image.string() + "' -noappend -quiet"), 0);
        fs::create_directories(mountPoint);
        if (sh("mount -o loop,ro '" + image.string() + "' '" + mountPoint.string() + "'") != 0)
            GTEST_SKIP() << "mount -o loop,ro failed: no loop devices here";
        mounted = true;
        fs::create_directories(folder);
    }

    void TearDown() override
    {
        if (mounted)
            sh("umount '" + mountPoint.string() + "'");
    }

    bool isMounted() const
    {
        for (const auto& mount : AppLocation::parseMountInfo(read("/proc/self/mountinfo")))
            if (mount.mountPoint == mountPoint)
                return true;
        return false;
    }
    bool imageOnALoopDevice() const { return sh("losetup -j '" + image.string() + "' | grep -q .") == 0; }

    // The move at launch as the app makes it, with the old process standing in for this one.
    std::shared_ptr<AppMove> make(pid_t old)
    {
        auto actions = AppMove::Actions::app(alerts, [this] { ++quits; });
        actions.relaunch = [this, old](const fs::path& moved,
                                       const std::optional<DiskImage>& disk) -> std::expected<void, ChildStartError> {
            auto started = Relaunch::arrange(moved, disk, old, 60s);
            if (!started)
                return std::unexpected(started.error());
            shell = *started;
            return {};
        };
        return AppMove::make(std::move(actions), [this] { return std::expected<fs::path, FileError>(folder); },
                             AppLocation::Operations::system(trash));
    }

    std::optional<AppMove::Stay> launch(AppMove& move)
    {
        std::optional<AppMove::Stay> stayed;
        move.atLaunch(app, AppLocation::isReadOnly(app), [&](const AppMove::Stay& stay) { stayed = stay; });
        if (alerts.openAlerts().empty())
            return stayed;
        alerts.press(alerts.shown.back().id, 0); // "Move to" the folder
        runMainLoopUntil([&] { return quits > 0 || !alerts.openAlerts().empty(); }, 60s);
        if (!alerts.openAlerts().empty()) {
            failure = alerts.last().informativeText;
            alerts.press(alerts.openAlerts().front(), 0);
            runMainLoopUntil([&] { return stayed.has_value(); }, 10s);
        }
        return stayed;
    }

    test::TempDir temp;
    fs::path image = temp / "vu.sqfs";
    fs::path mountPoint = temp / "Vu Image";
    fs::path app = mountPoint / "vu-app";
    fs::path folder = temp / "apps";
    std::map<std::string, std::string> source;
    bool mounted = false;
    FakeAppAlerts alerts;
    FakeFileTrash trash { temp / "trash" };
    int quits = 0;
    std::optional<pid_t> shell;
    std::optional<std::string> failure;
};

TEST_F(ImageMoveTest, TheTreeArrivesWholeAndTheRelaunchEjectsTheImageAndStartsTheMovedApp)
{
    EXPECT_EQ(AppLocation::diskImage(app)->mountPoint, mountPoint);
    Sleeper old;
    auto move = make(old.pid());
    EXPECT_FALSE(launch(*move).has_value());
    EXPECT_EQ(alerts.shown.front().alert.messageText, "Move Vu to " + AppMove::appFolderWords() + "?");
    ASSERT_EQ(quits, 1) << failure.value_or("");
    EXPECT_EQ(listing(folder / "vu-app"), source);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "vu-app");

    // The script waits for the old process.
    usleep(600'000);
    EXPECT_FALSE(fs::exists(temp / "started"));
    EXPECT_TRUE(isMounted());
    old.end();
    ASSERT_TRUE(shell);
    // Unmounting and detaching can be slow on a busy machine; these are limits, not expectations.
    EXPECT_EQ(shellStatus(*shell, 60s), 0);
    ASSERT_TRUE(waitFor([&] { return !read(temp / "started").empty(); }, 60s));
    EXPECT_EQ(read(temp / "started"), (folder / "vu-app/bin/vu-app").string() + "\n");
    EXPECT_FALSE(isMounted());
    EXPECT_TRUE(waitFor([&] { return !imageOnALoopDevice(); }, 60s));
    mounted = false;
}

TEST_F(ImageMoveTest, AnOccupiedDestinationStopsTheMoveAndLeavesBothTreesAsTheyWere)
{
    // Another app of the same name.
    const auto other = folder / "vu-app";
    fs::create_directories(other / "share/vu-app");
    std::ofstream(other / "share/vu-app/bundle.json") << R"({"identifier":"org.example.other"})";
    const auto otherBefore = listing(other);
    Sleeper old;
    auto move = make(old.pid());
    auto stayed = launch(*move);
    ASSERT_TRUE(stayed && stayed->asFailed());
    EXPECT_EQ(failure, "Another app named “vu-app” is already in " + folder.string()
                           + ". Move it to the Trash or rename it, then open Vu again.");
    EXPECT_EQ(listing(other), otherBefore);
    EXPECT_EQ(listing(app), source);
    EXPECT_EQ(quits, 0);

    // The same app, running from there.
    fs::remove_all(other);
    ASSERT_EQ(sh("cp -a '" + app.string() + "' '" + other.string() + "'"), 0);
    fs::remove(other / "bin/vu-app");
    fs::copy_file("/bin/sleep", other / "bin/vu-app");
    const auto sameBefore = listing(other);
    Sleeper runningThere((other / "bin/vu-app").string());
    ASSERT_TRUE(waitFor([&] { return AppLocation::isRunningAt(other); }));
    alerts.shown.clear();
    failure.reset();
    auto again = make(old.pid());
    stayed = launch(*again);
    ASSERT_TRUE(stayed && stayed->asFailed());
    EXPECT_EQ(failure, "Quit the Vu app in " + folder.string() + " first.");
    EXPECT_EQ(listing(other), sameBefore);
    EXPECT_EQ(listing(app), source);
    EXPECT_TRUE(isMounted());
    EXPECT_EQ(quits, 0);
}

} // namespace
} // namespace vu
