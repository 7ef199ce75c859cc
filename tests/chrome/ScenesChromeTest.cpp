// The chrome over the app's real window scenes on the fake platform: every window that opens gets its
// toolbar and commands, the switcher switches or opens windows through the scenes, and the app's menu
// follows the window in front.

#include "chrome/ScenesChrome.h"

#include "chrome/ChromeFixtures.h"
#include "platform/fake/FakeCommands.h"
#include "platform/fake/FakeToolbarViews.h"
#include "platform/fake/FakeWebDownload.h"
#include "platform/fake/FakeWebEngine.h"
#include "platform/fake/FakeWindow.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

class ScenesChromeTest : public testing::Test {
protected:
    ScenesChromeTest()
        : services {
            platform,
            VuWindowModel::Services {
                engine,
                [this](const Vu::Route&) { return RouteConnection { connection, Uuid::random() }; },
                [] { return true; },
                [](const Url&) {},
                clock,
                {},
            },
        }
    {
        world.mac->publish(VuListing::loaded({ test::local("default"), test::local("work") }));
        services.windows = windows;
        services.directory = world.directory;
        services.localVus = world.localVus;
        services.downloads = downloads;
        services.home = "/home/someone";
        services.appName = "Vu";
        scenes = WindowScenes::make(services);
        commands = AppCommands::make(
            { .defaults = std::make_shared<MemoryDefaults>(),
              .about = { .name = "Vu" },
              .openVu = { .openWindow = scenes->openWindow(), .windows = windows } },
            appGroup, menu, about);
        chrome = ScenesChrome::make(
            { .scenes = scenes, .directory = world.directory, .downloads = downloads, .windows = windows,
              .commands = commands },
            toolbars);
    }

    ~ScenesChromeTest() override
    {
        chrome.reset();
        scenes.reset();
        test::drainMainLoop();
    }

    FakeWindowToolbar& toolbar(const std::shared_ptr<WindowScene>& scene)
    {
        auto* found = toolbars.of(*scene->window());
        if (!found)
            throw std::runtime_error("no toolbar");
        return *found;
    }
    FakeWindow& fake(const std::shared_ptr<WindowScene>& scene) { return dynamic_cast<FakeWindow&>(*scene->window()); }

    test::Directory world;
    test::TempDir temp;
    ManualClock clock;
    FakeWebEngine engine;
    FakeWindowPlatform platform;
    std::shared_ptr<test::SilentConnection> connection = std::make_shared<test::SilentConnection>();
    std::shared_ptr<OpenWindows> windows = std::make_shared<OpenWindows>();
    std::shared_ptr<Downloads> downloads = std::make_shared<Downloads>(temp / "Downloads", [](const std::filesystem::path&) { });
    WindowServices services;
    std::shared_ptr<WindowScenes> scenes;
    FakeCommandGroup appGroup;
    FakeAppMenu menu;
    FakeAboutPanel about;
    std::shared_ptr<AppCommands> commands;
    FakeToolbarPlatform toolbars;
    std::shared_ptr<ScenesChrome> chrome;
};

TEST_F(ScenesChromeTest, EveryWindowGetsItsToolbarAndTheSwitcherSwitchesOrOpensThroughTheScenes)
{
    auto first = scenes->openDefault();
    test::drainMainLoop();
    auto& bar = toolbar(first);
    EXPECT_EQ(bar.switcherView.labels.back().name, "default");
    EXPECT_TRUE(bar.commandGroup.has("reload"));

    // Without a new window asked for: the same window, the same window id, now on the other server.
    const Uuid id = first->value().window;
    bar.switcherView.row("work").chosen(RowChoice {});
    test::drainMainLoop();
    EXPECT_EQ(first->value(), VuWindow::Value(id, Vu::ID::local("work")));
    EXPECT_EQ(bar.switcherView.labels.back().name, "work") << "the label follows the window's value";
    EXPECT_EQ(scenes->scenes().size(), 1u);

    // Asking for a new window: a second window with its own id and its own toolbar.
    bar.switcherView.row("default").chosen(RowChoice { .newWindow = true });
    test::drainMainLoop();
    ASSERT_EQ(scenes->scenes().size(), 2u);
    auto second = scenes->scenes().back();
    EXPECT_NE(second->value().window, id);
    EXPECT_EQ(second->value().vu, Vu::ID::defaultVu());
    EXPECT_EQ(toolbar(second).switcherView.labels.back().name, "default");
    EXPECT_EQ(toolbars.made, 2);

    // A closed window's toolbar goes with it; the other keeps its own.
    fake(second).close();
    test::drainMainLoop();
    EXPECT_EQ(toolbars.of(*second->window()), nullptr);
    EXPECT_NE(toolbars.of(*first->window()), nullptr);
}

TEST_F(ScenesChromeTest, TheAppsMenuFollowsTheWindowInFront)
{
    auto first = scenes->open(VuWindow::Value(Vu::ID::local("work")));
    auto second = scenes->openDefault();
    test::drainMainLoop();
    downloads->take(std::make_shared<FakeWebDownload>());

    fake(first).setKey(true);
    EXPECT_TRUE(toolbar(first).commandGroup.choose("downloads"));
    EXPECT_EQ(menu.item("win.downloads")->title, "Hide Downloads") << "the popover is open in the window in front";

    fake(first).setKey(false);
    fake(second).setKey(true);
    EXPECT_EQ(menu.item("win.downloads")->title, "Show Downloads") << "not in this one";

    // New Window opens on the server of the window in front; with that one closed, on the first's or the
    // default server.
    fake(first).setKey(false);
    ASSERT_TRUE(appGroup.choose("new-window"));
    test::drainMainLoop();
    ASSERT_EQ(scenes->scenes().size(), 3u);
    EXPECT_EQ(scenes->scenes().back()->value().vu, Vu::ID::defaultVu());
    fake(first).setKey(true);
    ASSERT_TRUE(appGroup.choose("new-window"));
    test::drainMainLoop();
    EXPECT_EQ(scenes->scenes().back()->value().vu, Vu::ID::local("work"));

    for (const auto& scene : scenes->scenes())
        fake(scene).close();
    test::drainMainLoop();
    ASSERT_TRUE(appGroup.choose("new-window"));
    test::drainMainLoop();
    ASSERT_EQ(scenes->scenes().size(), 1u);
    EXPECT_EQ(scenes->scenes().back()->value().vu, Vu::ID::defaultVu()) << "no window in front";
}

} // namespace
} // namespace vu
