// The open-windows register, window links, the open-server action, and the stored windows of a launch.

#include "window/OpenWindows.h"
#include "window/WindowRestoration.h"

#include "base/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace vu {
namespace {

const Vu::ID work = Vu::ID::local("work");
// The test below builds a second identity that differs from this one in the first part alone and
// expects no match.
const Vu::ID cloud = Vu::ID::kestro("https://relay", "acme", "atlas-1");

// Entries are kept by window, not by server. Showing window a again with another server replaces
// its entry and moves it to the end, so the list goes from [a, b] to [b, a] and still has two
// values.
TEST(OpenWindowsTest, RegistersEachWindowOnceMostRecentLast)
{
    OpenWindows windows;
    // A value made from a server alone gets a window id of its own, which is why a and b differ
    // although both show the same server.
    const VuWindow::Value a(work), b(work);
    windows.show(a);
    windows.show(b);
    EXPECT_EQ(windows.showing(work), b);
    windows.show(VuWindow::Value(a.window, cloud)); // a switched to another server
    ASSERT_EQ(windows.values().size(), 2u);
    EXPECT_EQ(windows.values().back(), VuWindow::Value(a.window, cloud));
    EXPECT_EQ(windows.showing(work), b);
    EXPECT_EQ(windows.showing(Vu::ID::kestro("https://other", "acme", "atlas-1")), std::nullopt)
        << "identities compare exactly";

    // An existing window is reused when it shows the server, here b. Asking for a new window, or
    // for a server that no window shows, yields a fresh window id.
    EXPECT_EQ(windows.window(work, OpenWindows::Placement::existingOrNew), b);
    EXPECT_NE(windows.window(work, OpenWindows::Placement::newWindow).window, b.window);
    EXPECT_NE(windows.window(Vu::ID::local("none"), OpenWindows::Placement::existingOrNew).window, a.window);
}

// A window's link stays the same object until close(). take() empties it whatever the outcome, so
// a request for another server cannot turn up later if the window switches to that server.
TEST(OpenWindowsTest, ALinkHandsItsRequestOnlyToTheWindowOfItsServerAndGoesWithTheWindow)
{
    OpenWindows windows;
    const VuWindow::Value value(work);
    auto link = windows.link(value.window);
    EXPECT_EQ(windows.link(value.window), link);
    int told = 0;
    link->follow([&told] { ++told; });

    EXPECT_EQ(link->take(work, nullptr), std::nullopt);
    EXPECT_EQ(told, 0) << "nothing waiting: nobody told";
    link->ask({ work, "/files" });
    link->ask({ work, "/files" });
    EXPECT_EQ(told, 1) << "an equal request tells nobody";
    EXPECT_EQ(link->take(work, nullptr), (LinkedPage { work, "/files" }));
    link->ask({ cloud, "/x" });
    EXPECT_EQ(link->take(work, nullptr), std::nullopt) << "another server's request is dropped";
    EXPECT_EQ(link->waiting(), std::nullopt);

    link->ask({ work, "/y" });
    windows.close(value);
    EXPECT_NE(windows.link(value.window), link) << "closing drops the link and its request";
    EXPECT_EQ(windows.link(value.window)->waiting(), std::nullopt);
}

TEST(OpenWindowsTest, TheOpenServerActionLeavesTheRouteInTheChosenWindowsLinkBeforeOpeningIt)
{
    auto windows = std::make_shared<OpenWindows>();
    const VuWindow::Value shown(work);
    windows->show(shown);
    std::vector<std::string> calls;
    OpenVuAction open {
        [&](const VuWindow::Value& value) {
            // Read inside the callback, at the moment of opening: a route put into the link
            // afterwards would show up here as "no route".
            auto waiting = windows->link(value.window)->waiting();
            calls.push_back(value.window == shown.window ? "existing" : "new");
            calls.push_back(waiting ? waiting->route : "no route");
        },
        windows,
        [&] { calls.push_back("opening"); },
    };
    open(work, OpenWindows::Placement::existingOrNew, "/files");
    open(work, OpenWindows::Placement::newWindow);
    EXPECT_EQ(calls, (std::vector<std::string> { "opening", "existing", "/files", "opening", "new", "no route" }));
}

// write() also has to create the state folder, and must leave no file with the .new ending beside
// the result.
TEST(WindowRestorationTest, StoresTheWindowsAndSkipsWhatDoesNotDecodeWithOneLineEach)
{
    test::TempDir home;
    WindowRestoration restoration(home / "state/windows.json");
    EXPECT_TRUE(restoration.read().empty()) << "no file, nothing restored";
    const std::vector<VuWindow::Value> values { VuWindow::Value(work), VuWindow::Value(cloud) };
    ASSERT_TRUE(restoration.write(values));
    EXPECT_EQ(restoration.read(), values);
    EXPECT_FALSE(std::filesystem::exists(home / "state/windows.json.new"));

    const auto good = values[0].encoded();
    {
        // The block closes the stream before read() opens the file; otherwise the text might still
        // sit in the buffer.
        std::ofstream out(restoration.file(), std::ios::trunc);
        out << "[" << good << R"(,{"vu":{"local":{"name":"x"}}},{"window":"nope","vu":{}},17,)"
            << R"({"window":"0F0F0F0F-0000-4000-8000-000000000000","vu":{"local":{"name":"a"},"kestro":{}}},)" << good
            << R"(,{"window":"0F0F0F0F-0000-4000-8000-000000000001","vu":{"local":{"name":"../../x"}},"extra":1}])";
    }
    LogCapture logs;
    auto read = restoration.read();
    ASSERT_EQ(read.size(), 2u) << "the good entry once, and the one with an unknown key beside the two";
    EXPECT_EQ(read[0], values[0]);
    EXPECT_EQ(read[1].vu, Vu::ID::local("../../x")) << "a name that is no server's is kept; it never reaches a path";
    // Of the seven entries two are kept and four are logged: the one without a window, the window
    // "nope", the number 17, and the server that is both local and kestro. The repeated good entry
    // is dropped without a line.
    EXPECT_EQ(logs.messages(LogCategory::window).size(), 4u);

    {
        std::ofstream out(restoration.file(), std::ios::trunc);
        out << "{not json";
    }
    // A file that is no JSON as a whole restores nothing, rather than failing the launch.
    EXPECT_TRUE(restoration.read().empty());
}

TEST(WindowRestorationTest, RestoresAtMostTheFirstTwentyWindowsAndLogsTheRest)
{
    test::TempDir home;
    WindowRestoration restoration(home / "windows.json");
    std::vector<VuWindow::Value> values;
    for (int i = 0; i < 25; ++i)
        values.emplace_back(Vu::ID::local("vu-" + std::to_string(i)));
    // Storing has no limit: the 25 windows are written, and the cut to 20 happens on reading,
    // where it is logged.
    ASSERT_TRUE(restoration.write(values));
    LogCapture logs;
    const auto read = restoration.read();
    ASSERT_EQ(read.size(), WindowRestoration::maxWindows);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), values.begin())) << "the first ones stored";
    EXPECT_EQ(logs.messages(LogCategory::window),
              (std::vector<std::string> { "windows: 25 windows stored; 20 restored, 5 dropped" }));
}

// Two instances that run apart (no session bus) save one file at the same time: every save lands whole and
// none fails for the other.
TEST(WindowRestorationTest, TwoProcessesSavingAtOnceEachWriteAWholeList)
{
    test::TempDir home;
    const auto file = home / "state/windows.json";
    // The lists hold one and three entries, so a file torn or mixed from both would equal neither.
    const std::vector<VuWindow::Value> lists[] = {
        { VuWindow::Value(work) },
        { VuWindow::Value(cloud), VuWindow::Value(work), VuWindow::Value(Vu::ID::local("play")) },
    };
    std::vector<pid_t> children;
    for (const auto& list : lists) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit and does not return into the test; otherwise it would
        // carry on with the remaining tests and flush output buffers copied from the parent.
        if (child == 0) {
            WindowRestoration restoration(file);
            int failed = 0;
            for (int i = 0; i < 300; ++i)
                failed += restoration.write(list) ? 0 : 1;
            ::_exit(failed == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        // With -1 as the start value a waitpid that fails counts as a failed save, because
        // WIFEXITED(-1) is false.
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
    }
    const auto read = WindowRestoration(file).read();
    EXPECT_TRUE(read == lists[0] || read == lists[1]) << read.size();
    std::vector<std::string> left;
    // Temporary files of either process would be listed here as well, so the comparison shows that
    // the 600 saves left none behind.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string> { "windows.json" }));
}

} // namespace
} // namespace vu
