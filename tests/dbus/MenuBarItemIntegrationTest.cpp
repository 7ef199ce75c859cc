// The menu bar item as a panel sees it over a private session bus, over the real local servers and the
// stand-in vu-drem: rows read through GetLayout, a switch clicked through Event, the layout following the
// server's state.

#include "TestPanel.h"

#include "base/AppIdentity.h"
#include "chrome/ChromeFixtures.h"
#include "chrome/MenuBarItem.h"
#include "platform/gtk/DbusStatusItem.h"
#include "directory/ThisMacSource.h"
#include "runtime/VuDremCommand.h"

#include "support/TestSupport.h"

#include <algorithm>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vu {
namespace {

using test::PanelMenuItem;

// The panel's item over the world's servers, with the Kestro account `kestro` reads.
std::shared_ptr<MenuBarItem> accountItem(test::Directory& world, std::shared_ptr<KestroAccountSignIn> kestro,
                                         DbusStatusItem& statusItem)
{
    // The models come from the fake world. The account's identity is that of the world's Kestro
    // source, which ties the sign-in rows to that source's servers.
    MenuBarItem::Models models {
        .directory = world.directory,
        .localVus = world.localVus,
        .background = { .quitChosen = [] { } },
        .kestro = std::move(kestro),
        .account = world.kestro->identity(),
    };
    return MenuBarItem::make(models, [](const Vu::ID&, OpenWindows::Placement) { }, [](KestroSignIn) { }, statusItem,
                             "Vu");
}

// Runs the item over real LocalVus and a real ThisMacSource, with HOME in a temporary directory
// and one defaults object shared by the servers, the source and the item. The order of the members
// counts: `home` comes before the variable that reads its path, and the panel comes before the
// item, so that it is destroyed after it.
class MenuBarItemIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* share = std::getenv("VU_SHARE_DIR");
        // Fatal, because building a path from a null pointer is undefined. googletest then skips
        // the test body but still calls TearDown().
        ASSERT_TRUE(share) << "VU_SHARE_DIR names the build's share/vu-app";
        payload = std::filesystem::path(share) / "runtime";
        // The watcher has to be on the bus before the item is shown, since the registration is
        // waited for below.
        panel.watch();
        copies = std::make_shared<RuntimeCopies>(home / "Library/Application Support/Vu/runtime");
        localVus = LocalVus::forApp(defaults, payload, copies);
        auto mac = std::make_shared<ThisMacSource>(VuDremCommand::forApp(payload, copies, appIdentity()),
                                                   home.path(), defaults, 10s);
        directory = VuDirectory::make({ mac }, localVus);
        statusItem = std::make_unique<DbusStatusItem>(kAppIdentifier, "/icons");
        MenuBarItem::Models models {
            .directory = directory,
            .localVus = localVus,
            .background = { .quitChosen = [] { } },
            .defaults = defaults,
        };
        item = MenuBarItem::make(models, [](const Vu::ID&, OpenWindows::Placement) { }, [](KestroSignIn) { },
                                 *statusItem, "Vu");
        directory->launched();
        ASSERT_TRUE(panel.waitForRegistration());
        service = panel.registered.front();
    }

    void TearDown() override
    {
        // A test that fails halfway can leave the server running, so it is stopped here while the
        // directory and the temporary home still exist. `localVus` is null when SetUp() gave up
        // early.
        if (localVus && !localVus->defaultVu()->state().is(LocalVuState::Kind::stopped))
            test::runTask(localVus->stop(directory->vus()));
        // The item was given a reference to the status item, so it has to go first.
        item.reset();
        statusItem.reset();
    }

    // The menu once `done` holds for it.
    std::vector<PanelMenuItem> menuWhen(const std::function<bool(const std::vector<PanelMenuItem>&)>& done)
    {
        // Reads the menu again each round until `done` accepts it. When the time runs out the last
        // menu read is returned all the same, so the caller has to check what it got.
        std::vector<PanelMenuItem> menu;
        runMainLoopUntil(
            [&] {
                menu = panel.menu(service);
                return done(menu);
            },
            60s);
        return menu;
    }

    // Gives the first entry with that label, or null. The pointer leads into `menu`, so it is good
    // only while that vector lives unchanged.
    static const PanelMenuItem* find(const std::vector<PanelMenuItem>& menu, const std::string& label)
    {
        for (auto& item : menu)
            if (item.label == label)
                return &item;
        return nullptr;
    }

    // A switch is labelled with the state and not with the server, so it is found by its place:
    // the checkmark entry right after the server's row. With "default" at 1 and its switch at 2,
    // the entry at 2 is returned, as a copy. The bound i + 1 < size also covers an empty menu,
    // where size - 1 would wrap around.
    static std::optional<PanelMenuItem> switchOf(const std::vector<PanelMenuItem>& menu, const std::string& row)
    {
        for (std::size_t i = 0; i + 1 < menu.size(); ++i)
            if (menu[i].label == row && menu[i + 1].toggleType == "checkmark")
                return menu[i + 1];
        return std::nullopt;
    }

    test::TempDir home;
    test::ScopedEnv homeVariable { "HOME", home.path().string() };
    test::TestPanel panel;
    std::filesystem::path payload;
    std::shared_ptr<ObservedDefaults> defaults = std::make_shared<ObservedDefaults>(std::make_shared<MemoryDefaults>());
    std::shared_ptr<RuntimeCopies> copies;
    std::shared_ptr<LocalVus> localVus;
    std::shared_ptr<VuDirectory> directory;
    std::unique_ptr<DbusStatusItem> statusItem;
    std::shared_ptr<MenuBarItem> item;
    std::string service;
};

TEST_F(MenuBarItemIntegrationTest, ASwitchClickedInThePanelStartsAndStopsTheServer)
{
    // The directory lists the server some time after launch, so the first menu may not have it
    // yet.
    auto menu = menuWhen([](auto& m) { return switchOf(m, "default").has_value(); });
    ASSERT_TRUE(find(menu, "This Computer")) << "the source's header";
    ASSERT_TRUE(find(menu, "Quit Vu"));
    auto toggle = switchOf(menu, "default");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->toggleState, 0);
    EXPECT_EQ(panel.tooltip(service).second, "No Vu is running.");

    // The two counts are added because the change may reach the panel as a new layout or as
    // changed properties, and either will do.
    int updates = panel.layoutUpdates + panel.propertyUpdates;
    panel.event(service, toggle->id, "clicked");
    // Waits for the server's own state before looking at the menu, so that a failed start is
    // reported with its description and not as a row that never changed.
    ASSERT_TRUE(runMainLoopUntil([&] { return localVus->defaultVu()->state() == LocalVuState::started(); }, 90s))
        << localVus->defaultVu()->state().description();
    menu = menuWhen([](auto& m) {
        auto s = switchOf(m, "default");
        return s && s->toggleState == 1 && s->label == "Running";
    });
    EXPECT_GT(panel.layoutUpdates + panel.propertyUpdates, updates) << "the panel heard of the change";
    EXPECT_EQ(switchOf(menu, "default")->label, "Running");
    EXPECT_TRUE(runMainLoopUntil([&] { return panel.tooltip(service).second == "default: Running"; }, 10s));
    EXPECT_EQ(panel.itemString(service, "IconName"), "com.mollwick.vu-drem-running-symbolic");

    // The id is taken from the menu read last, which is the one a user would click in now.
    panel.event(service, switchOf(menu, "default")->id, "clicked");
    ASSERT_TRUE(runMainLoopUntil([&] { return localVus->defaultVu()->state() == LocalVuState::stopped(); }, 60s))
        << localVus->defaultVu()->state().description();
    menu = menuWhen([](auto& m) {
        auto s = switchOf(m, "default");
        return s && s->toggleState == 0;
    });
    // Stopping has to take the socket file away as well, not only change the state.
    EXPECT_FALSE(std::filesystem::exists(home / "Library/Application Support/Vu/vus/default/server.sock"));
}

// The name is taken by value because a coroutine keeps its parameters in its frame; a reference
// could be dangling by the time the body runs.
Task<CommandChannel::Result<KestroAccountState>> signedInTo(std::string organization)
{
    co_return KestroAccountState::signedIn(std::move(organization));
}

// Names from listings and the account as a hostile or careless server could give them: line breaks and
// controls reach the panel as spaces, so that a row stays one line with nothing drawn as a box.
TEST(MenuBarItemNamesIntegrationTest, NamesFromListingsReachThePanelOnOneLine)
{
    test::TestPanel panel;
    panel.watch();
    test::Directory world;
    Vu local = test::local("default");
    local.name = "two\nlines";
    Vu cloud = test::cloud("beta");
    // Each control character becomes one space and the spaces beside it stay, hence two in a row
    // in the expected "bell  tab  nel  end". The bytes C2 85 are a single character in UTF-8,
    // U+0085, so they give one space and not two.
    cloud.name = "bell\a tab\t nel\xC2\x85 end";
    world.mac->publish(VuListing::loaded({ local }));
    // E2 80 A8 is U+2028, the line separator, which breaks a line without being a newline byte.
    world.kestro->retitle("Acme\xE2\x80\xA8Labs");
    world.kestro->publish(VuListing::loaded({ cloud }));
    // The account's answer comes from the last callback. In its organization name CR and LF become
    // a space each and the DEL at the end becomes a trailing one, which gives "org  wide ".
    auto kestro = KestroAccountSignIn::make(
        CommandChannel("/nowhere/default"), [](std::function<void(bool)> done) { done(true); },
        [](std::string) { return signedInTo("org\r\nwide\x7F"); });
    kestro->defaultVuCameUp();
    DbusStatusItem statusItem(kAppIdentifier, "/icons");
    auto item = accountItem(world, kestro, statusItem);
    ASSERT_TRUE(panel.waitForRegistration());
    const auto service = panel.registered.front();

    std::vector<std::string> labels;
    runMainLoopUntil(
        [&] {
            // The predicate runs many times, so the labels of the round before have to go first.
            labels.clear();
            for (const auto& entry : panel.menu(service))
                labels.push_back(entry.label);
            // Waits for the sign-out row too, since the account's answer comes from a task and a
            // menu with only Quit may be from before it.
            return std::ranges::find(labels, "Quit Vu") != labels.end()
                && std::ranges::find(labels, "Sign Out of Kestro") != labels.end();
        },
        10s);
    // A superset, because the menu also holds headers, switches and commands that are not at issue
    // here.
    EXPECT_THAT(labels, ::testing::IsSupersetOf<std::string>(
                            { "two lines", "Acme Labs", "Signed in to Kestro · org  wide ", "bell  tab  nel  end" }));
    // Looks for single bytes, so it does not cover U+0085 and U+2028, which take several; those
    // are covered by the exact labels above.
    for (const auto& label : labels)
        EXPECT_EQ(label.find_first_of("\n\r\a\t\x7F"), std::string::npos) << label;
    // The tooltip has a line for each server. Its one newline separates the two, so a break left
    // in a name would show up here as an extra line.
    const std::string tooltip = "two lines: Running\nbell  tab  nel  end: Running";
    EXPECT_TRUE(runMainLoopUntil([&] { return panel.tooltip(service).second == tooltip; }, 10s))
        << panel.tooltip(service).second;
}

// Takes a pointer so that the account is read when the task runs, and a change made between two
// reads shows in the second. The pointed-to state must outlive the sign-in that asks for it.
Task<CommandChannel::Result<KestroAccountState>> answerWith(const KestroAccountState* account)
{
    co_return *account;
}

// The panel's menu as text, one entry a line, for a reader of the test output.
std::string layoutText(const std::vector<PanelMenuItem>& menu)
{
    // A switch that is on gives "[x] Running", and an entry with a shortcut gives "Quit Vu
    // Control+q". The parts after the label appear only when they are set.
    std::string text;
    for (const auto& item : menu) {
        if (item.type == "separator") {
            text += "----\n";
            continue;
        }
        text += item.toggleType == "checkmark" ? (item.toggleState == 1 ? "[x] " : "[ ] ") : "";
        text += item.label;
        if (!item.enabled)
            text += "  (disabled)";
        if (!item.shortcut.empty())
            text += "  " + item.shortcut;
        if (!item.description.empty())
            text += "  \"" + item.description + "\"";
        text += '\n';
    }
    return text;
}

// Opening the menu in the panel reads the account again, so a sign-in finished in the browser shows; Quit
// carries its shortcut.
TEST(MenuBarItemPanelIntegrationTest, OpeningReadsTheAccountAndQuitHasItsShortcut)
{
    test::TestPanel panel;
    panel.watch();
    test::Directory world;
    world.mac->publish(VuListing::loaded({ test::local("default"), test::local("lab", Vu::State::stopped) }));
    world.kestro->publish(VuListing::loaded({ test::cloud("beta") }));
    KestroAccountState account = KestroAccountState::signedOut();
    auto kestro = KestroAccountSignIn::make(
        CommandChannel("/nowhere/default"), [](std::function<void(bool)> done) { done(true); },
        [&account](std::string) { return answerWith(&account); });
    kestro->defaultVuCameUp();
    DbusStatusItem statusItem(kAppIdentifier, "/icons");
    auto item = accountItem(world, kestro, statusItem);
    ASSERT_TRUE(panel.waitForRegistration());
    const auto service = panel.registered.front();
    const auto has = [](const std::vector<PanelMenuItem>& menu, const std::string& label) {
        return std::ranges::any_of(menu, [&](const PanelMenuItem& i) { return i.label == label; });
    };
    std::vector<PanelMenuItem> menu;
    // The assignment inside the predicate keeps the last menu read, which the checks below go on
    // to use.
    ASSERT_TRUE(runMainLoopUntil([&] { return has(menu = panel.menu(service), "Sign In to Kestro…"); }, 10s));
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.back().label, "Quit Vu");
    EXPECT_EQ(menu.back().shortcut, "Control+q");

    // Changing this variable announces nothing to the item. The row can change only because
    // aboutToShow() makes it read the account again.
    account = KestroAccountState::signedIn("org-1");
    panel.aboutToShow(service);
    EXPECT_TRUE(runMainLoopUntil([&] { return has(menu = panel.menu(service), "Signed in to Kestro · org-1"); }, 10s))
        << layoutText(menu);

    // The check above is not fatal, so the menu is written out even when that check fails, which
    // is when it is most useful to read.
    const std::filesystem::path folder = VU_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "panel-menu.txt") << layoutText(menu);
}

} // namespace
} // namespace vu
