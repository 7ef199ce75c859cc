// The delegate's windows over the real window scenes on the fake window platform: opening, bringing forward,
// counting, and hearing of a window only when one has gone.

#include "shell/SceneWindows.h"

#include "base/Log.h"
#include "chrome/ChromeFixtures.h"
#include "platform/fake/FakeWebEngine.h"
#include "platform/fake/FakeWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vu {
namespace {

// Runs the real scenes over a fake platform, engine and clock. Members are initialised in the
// order declared, so what `services` is built from exists before it, and `windows` comes last
// because it is made from `services`.
class SceneWindowsTest : public testing::Test {
protected:
    SceneWindowsTest()
        : services {
            platform,
            VuWindowModel::Services {
                engine,
                [this](const Vu::Route&) { return RouteConnection { connection, store }; },
                [this] { return platform.active; },
                [](const Url&) {},
                clock,
                {},
            },
        }
    {
        services.home = "/home/someone";
        services.appName = "Vu";
    }
    ~SceneWindowsTest() override
    {
        // The windows go first, and the drain then runs what they left queued while the platform
        // and engine still exist.
        windows.reset();
        test::drainMainLoop();
    }

    LogCapture logs;
    ManualClock clock;
    FakeWindowPlatform platform;
    FakeWebEngine engine;
    Uuid store = Uuid::random();
    std::shared_ptr<test::SilentConnection> connection = std::make_shared<test::SilentConnection>();
    WindowServices services;
    std::unique_ptr<SceneWindows> windows = std::make_unique<SceneWindows>(WindowScenes::make(services));
};

TEST_F(SceneWindowsTest, OpensBringsForwardCountsAndHearsOnlyOfWindowsGone)
{
    int closed = 0;
    windows->onClosed([&] { ++closed; });
    EXPECT_FALSE(windows->presentLatest());

    const VuWindow::Value first(Vu::ID::defaultVu());
    windows->open(first);
    windows->open(VuWindow::Value(Vu::ID::local("work")));
    test::drainMainLoop();
    ASSERT_EQ(windows->count(), 2u);
    ASSERT_EQ(platform.open().size(), 2u);
    auto firstWindow = platform.open().front();
    auto secondWindow = platform.open().back();

    // An equal value brings its window forward; the latest is the one opened last.
    const int before = firstWindow->presented;
    windows->open(first);
    EXPECT_EQ(windows->count(), 2u);
    EXPECT_EQ(firstWindow->presented, before + 1);
    // Bringing the first window forward again did not make it the latest, so presentLatest() has
    // to raise the second one.
    const int latestBefore = secondWindow->presented;
    EXPECT_TRUE(windows->presentLatest());
    EXPECT_EQ(secondWindow->presented, latestBefore + 1);
    EXPECT_EQ(closed, 0);

    firstWindow->close();
    // The count and the notice are read after the main loop has run, so the test does not require
    // them to change inside close().
    test::drainMainLoop();
    EXPECT_EQ(windows->count(), 1u);
    EXPECT_EQ(closed, 1);

    // The first value's window has gone, so this opens a new one, and opening must not count as a
    // closing.
    windows->open(first);
    test::drainMainLoop();
    EXPECT_EQ(closed, 1);
    windows->closeAll();
    test::drainMainLoop();
    EXPECT_EQ(windows->count(), 0u);
    // One closing by hand and two from closeAll() make three, so the handler hears of windows
    // closed by the app as well.
    EXPECT_EQ(closed, 3);
    EXPECT_EQ(windows->restore(), 0u);
}

} // namespace
} // namespace vu
