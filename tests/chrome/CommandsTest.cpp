// The app's and the windows' commands: what they do, when they are enabled, and the menu that lists them.

#include "chrome/AppCommands.h"

#include "chrome/ChromeFixtures.h"

#include "platform/fake/FakeCommands.h"
#include "platform/fake/FakeWebDownload.h"
#include "support/TestSupport.h"
#include "window/PageModel.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using Placement = OpenWindows::Placement;

// Builds the app's and a window's commands over fake command groups, a recording menu and defaults
// held in memory, then chooses commands by name and checks what happened. makeApp fills appGroup
// and sets the menu, while makeWindow fills the group the test passes in. The call to focused
// tells the app's commands which window is in front, and that decides both the server of a new
// window and the title of the downloads item. The commands go when their last shared pointer does,
// so each test keeps the pointers it needs.
class CommandsTest : public testing::Test {
protected:
    // Called without updates, it gives a menu with no update section. The setup's closures count
    // and record into the fixture, so the commands must not outlive it.
    std::shared_ptr<AppCommands> makeApp(std::optional<AppCommands::Updates> updates = std::nullopt)
    {
        // openWindow only records the value and leaves windows alone, so a test that wants a
        // window to count as open has to call windows->show itself.
        AppCommands::Setup setup {
            .background = {
                .loginItemNeedsApproval = [this] { return approval.get(); },
                .followApproval = [this](std::function<void(const bool&)> handler) { return approval.follow(std::move(handler)); },
                .unfollowApproval = [this](const Uuid& token) { approval.unfollow(token); },
                .openLoginItemsSettings = [this] { ++settingsOpened; },
                .quitChosen = [this] { ++quits; },
            },
            .defaults = defaults,
            .about = { .name = "Vu", .version = "1.2", .licenseTitle = "License", .licenseAddress = AppCommands::licenseAddress },
            .openVu = { .openWindow = [this](const VuWindow::Value& value) { opened.push_back(value); },
                        .windows = windows },
            .updates = std::move(updates),
        };
        return AppCommands::make(std::move(setup), appGroup, menu, about);
    }

    // Each call draws a random window id, so two windows on the same server are still told apart
    // by the shared downloads list. A null page means that no page is on screen.
    std::shared_ptr<WindowCommands> makeWindow(FakeCommandGroup& group, Vu::ID vu, std::shared_ptr<PageModel> page = nullptr)
    {
        return WindowCommands::make(
            { .window = Uuid::random(), .vu = [vu] { return vu; }, .page = [page] { return page; }, .downloads = downloads },
            group);
    }

    Observable<bool> approval { false };
    int settingsOpened = 0, quits = 0;
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::vector<VuWindow::Value> opened;
    std::shared_ptr<OpenWindows> windows = std::make_shared<OpenWindows>();
    FakeCommandGroup appGroup;
    FakeAppMenu menu;
    FakeAboutPanel about;
    test::TempDir temp;
    // Built from temp, so it has to stay declared below it.
    std::shared_ptr<Downloads> downloads = std::make_shared<Downloads>(temp / "Downloads", [](const std::filesystem::path&) { });
};

TEST_F(CommandsTest, TheAppsCommands)
{
    auto commands = makeApp();
    EXPECT_TRUE(appGroup.choose("about"));
    ASSERT_EQ(about.shown.size(), 1u);
    EXPECT_EQ(about.shown[0].licenseAddress, AppCommands::licenseAddress);

    // Quit only reports the choice; background mode decides.
    EXPECT_TRUE(appGroup.choose("quit"));
    EXPECT_EQ(quits, 1);

    // The login request is offered only while the desktop wants the user's approval, and follows it live.
    EXPECT_FALSE(appGroup.choose("allow-login"));
    // The item is in the menu even while its command is disabled; the flag on it is what asks for
    // it to be hidden.
    EXPECT_TRUE(menu.item("app.allow-login")->hiddenWhenDisabled);
    approval.set(true);
    EXPECT_TRUE(appGroup.choose("allow-login"));
    EXPECT_EQ(settingsOpened, 1);
    // Withdrawing the need disables the command again with no call in between, as the command
    // follows the observable.
    approval.set(false);
    EXPECT_FALSE(appGroup.enabled("allow-login"));

    // Show in Menu Bar is on at first, and only writes the user default.
    EXPECT_EQ(appGroup.on("show-in-menu-bar"), true);
    appGroup.choose("show-in-menu-bar");
    // Nothing was stored before, which reads as on, so one choice stores the opposite, false.
    EXPECT_EQ(defaults->value("showsMenuBarItem"), Json(false));
    EXPECT_FALSE(AppCommands::showsMenuBarItem(*defaults));
    defaults->set("showsMenuBarItem", "yes");
    EXPECT_TRUE(AppCommands::showsMenuBarItem(*defaults)) << "a value of the wrong type counts as absent";
}

TEST_F(CommandsTest, TheUpdateSectionSitsBelowAboutAndItsTitlesFollowTheUpdater)
{
    // Captured by reference in the closures below. It is declared before the commands so that it
    // is still there when they unfollow it.
    Observable<bool> downloading { false };
    auto commands = makeApp(AppCommands::Updates {
        .section = [&] {
            return MenuSection { { MenuItem { downloading.get() ? "Downloading Update…" : "Check for Updates…",
                                              "app.check-for-updates" } } };
        },
        .follow = [&](std::function<void()> handler) {
            // An Observable hands its handler the new value, but Updates wants a handler without
            // arguments. The wrapper drops the value, and section reads downloading again when the
            // menu is rebuilt.
            return downloading.follow([handler = std::move(handler)](const bool&) { handler(); });
        },
        .unfollow = [&](const Uuid& token) { downloading.unfollow(token); },
    });
    ASSERT_EQ(menu.menus.size(), 1u);
    // Refers into the last menu set, so it is used only before the next change adds another menu
    // to the list.
    const auto& sections = menu.menus.back().submenus.front().sections;
    ASSERT_GE(sections.size(), 2u);
    EXPECT_EQ(sections[1].items.front().title, "Check for Updates…");

    downloading.set(true);
    ASSERT_EQ(menu.menus.size(), 2u) << "the menu is set again";
    EXPECT_EQ(menu.item("app.check-for-updates")->title, "Downloading Update…");
    downloading.set(false);
    EXPECT_EQ(menu.item("app.check-for-updates")->title, "Check for Updates…");

    // Gone with the commands: a later change reaches nobody.
    commands.reset();
    downloading.set(true);
    // One menu from making the commands and one for each of the two changes while they lived; the
    // change after the reset adds none.
    EXPECT_EQ(menu.menus.size(), 3u);
}

TEST_F(CommandsTest, NewWindowOpensOneMoreWindowOnTheServerInFront)
{
    auto commands = makeApp();
    const Vu::ID kestro = Vu::ID::kestro("gw", "org", "alpha-1");
    const VuWindow::Value front { kestro }, local { Vu::ID::defaultVu() };
    // Both windows are open and the Kestro one was shown last, yet the first choice below opens
    // the default local server. Being shown is not enough: only a window passed to focused lends
    // its server to the new one.
    windows->show(local);
    windows->show(front);
    appGroup.choose("new-window");
    FakeCommandGroup group;
    auto window = makeWindow(group, kestro);
    commands->focused(window);
    appGroup.choose("new-window");
    // Null means that no window of the app is in front, so the choice falls back to the default
    // local server.
    commands->focused(nullptr);
    appGroup.choose("new-window");

    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].vu, Vu::ID::defaultVu()) << "no window in front: the default local server";
    EXPECT_EQ(opened[1].vu, kestro);
    EXPECT_EQ(opened[2].vu, Vu::ID::defaultVu());
    for (const auto& value : opened)
        EXPECT_TRUE(value.window != front.window && value.window != local.window) << "always one more window";
}

TEST_F(CommandsTest, EveryMenuItemHasACommandAndTheKeyTableCoversThem)
{
    auto commands = makeApp();
    ASSERT_EQ(menu.menus.size(), 1u);
    // Flattened submenu by submenu and section by section, so the comparison fixes the order of
    // the items as well as their presence.
    std::vector<std::string> titles;
    for (const auto& submenu : menu.menus[0].submenus)
        for (const auto& section : submenu.sections)
            for (const auto& item : section.items)
                titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string> { "About Vu", "Allow Vu to Open at Login…", "Show in Panel", "Quit Vu",
                                                  "New Window", "Reload", "Show Downloads", "Home", "Back", "Forward" }));
    EXPECT_EQ(menu.shortcuts.at("app.quit"), std::vector<std::string> { "<Control>q" });
    EXPECT_EQ(menu.shortcuts.at("win.downloads"), std::vector<std::string> { "<Control><Shift>l" });
    EXPECT_EQ(menu.shortcuts.at("win.back"), std::vector<std::string> { "<Alt>Left" });
    // The menu uses full names and the group bare ones, so the first four characters are cut:
    // "app.quit" is looked up as "quit".
    for (const char* app : { "app.about", "app.allow-login", "app.show-in-menu-bar", "app.quit", "app.new-window" })
        EXPECT_TRUE(appGroup.has(std::string(app).substr(4))) << app;
}

TEST_F(CommandsTest, ReloadFollowsThePageOnScreenAndItsState)
{
    FakeCommandGroup group;
    // The page closure reads this variable by reference, so assigning it swaps the window's page.
    // The command learns of the swap only through pageChanged.
    std::shared_ptr<PageModel> page;
    auto window = WindowCommands::make({ .window = Uuid::random(), .vu = [] { return Vu::ID::defaultVu(); },
                                         .page = [&] { return page; }, .downloads = downloads },
                                       group);
    EXPECT_FALSE(group.enabled("reload")) << "no page on screen";
    EXPECT_FALSE(group.choose("reload"));

    ManualClock clock;
    // The connection never yields an address, so the model moves on only by the events the test
    // applies.
    page = PageModel::make(WindowMachine("/"), std::make_shared<test::SilentConnection>(), Uuid::random(),
                           std::make_shared<BridgeOutbox>(), clock);
    window->pageChanged();
    EXPECT_FALSE(group.enabled("reload")) << "connecting offers no reload";

    // The state changes with no other event: the command follows.
    (void)page->apply(WindowState::Event::noVu());
    ASSERT_TRUE(page->state().is(WindowState::Kind::waitingForVu)) << page->state().describe();
    EXPECT_TRUE(group.enabled("reload"));
    // In the waiting state a reload means asking for the server again, as there is no loaded page
    // to refresh.
    EXPECT_EQ(window->reload(), WindowState::Reload::askAgain);
    EXPECT_TRUE(group.choose("reload"));

    // The model gone while the item is still shown: choosing it does nothing.
    page.reset();
    // Without pageChanged the command is still enabled, so choose reports true although the page
    // is gone. The handler therefore has to cope with a null page.
    EXPECT_TRUE(group.choose("reload"));
    window->pageChanged();
    EXPECT_FALSE(group.enabled("reload"));
    // Runs what is still queued on the main loop while the locals of this test exist.
    test::drainMainLoop();
}

TEST_F(CommandsTest, TheDownloadsCommandTogglesTheWindowsPopoverOnceAndNamesItself)
{
    auto commands = makeApp();
    FakeCommandGroup groupA, groupB;
    auto a = makeWindow(groupA, Vu::ID::defaultVu());
    auto b = makeWindow(groupB, Vu::ID::defaultVu());
    commands->focused(a);
    EXPECT_FALSE(groupA.enabled("downloads")) << "an empty list";
    EXPECT_EQ(menu.item("win.downloads")->title, "Show Downloads");

    // Both windows share this list, so a single download is enough to enable the command.
    downloads->take(std::make_shared<FakeWebDownload>());
    EXPECT_TRUE(groupA.enabled("downloads"));
    EXPECT_TRUE(groupA.choose("downloads"));
    EXPECT_TRUE(downloads->isShownIn(a->window()));
    EXPECT_EQ(menu.item("win.downloads")->title, "Hide Downloads");

    // Held down: the repeats do nothing.
    groupA.choose("downloads", CommandChoice { .keyRepeat = true });
    EXPECT_TRUE(downloads->isShownIn(a->window()));

    // The other window takes the popover; the menu names the command for the window in front.
    commands->focused(b);
    EXPECT_EQ(menu.item("win.downloads")->title, "Show Downloads");
    groupB.choose("downloads");
    EXPECT_TRUE(downloads->isShownIn(b->window()));
    EXPECT_EQ(menu.item("win.downloads")->title, "Hide Downloads");
    commands->focused(a);
    // The popover is still in the other window, so for this one the command would show it.
    EXPECT_EQ(menu.item("win.downloads")->title, "Show Downloads");

    b.reset();
    EXPECT_FALSE(groupB.has("downloads")) << "a window's commands go with it";
}

} // namespace
} // namespace vu
