// The menu bar item's menu: sections by source with the Kestro account's sign-in state, the switches of
// local servers, the update, login-item and quit commands, what choosing does, and when it is published.

#include "chrome/MenuBarItem.h"

#include "chrome/ChromeFixtures.h"
#include "platform/fake/FakeStatusItem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vu {
namespace {

using test::cloud;
using test::local;
using ::testing::ElementsAre;
using Kind = StatusMenuEntry::Kind;
using Placement = OpenWindows::Placement;

// Feeds server listings and account states to a MenuBarItem over a fake status item and compares
// the resulting menu as plain strings. A test publishes listings on the two sources of world,
// calls make, and reads the menu through menu(), which drains the main loop first because changes
// are published from there. The account's state comes from answer, which returns what account
// holds at that time, so a new value shows only after the sign-in reads again. Choices end up as
// words in chosen or as switches in localVus.
const CommandChannel accountChannel("/nowhere/default");

// One entry as the panel shows it: "[header]", "---", "( ) label" for a switch, "label" otherwise, with a
// trailing "(off)" when it cannot be chosen.
std::string shown(const StatusMenuEntry& entry)
{
    // A switch that is on reads "(x) Running", and a disabled command reads "Check for Updates…
    // (off)". Separators and headers never get the "(off)" ending.
    switch (entry.kind) {
    case Kind::separator:
        return "---";
    case Kind::header:
        return "[" + entry.label + "]";
    case Kind::toggle:
        return std::string(entry.on ? "(x) " : "( ) ") + entry.label + (entry.enabled ? "" : " (off)");
    case Kind::action:
        return entry.label + (entry.enabled ? "" : " (off)");
    }
    // Each kind above returns by itself; this only serves a value outside the enumeration.
    return {};
}

class MenuBarItemTest : public testing::Test {
protected:
    ~MenuBarItemTest() override
    {
        // The item goes first, and then the work still queued runs while the other members, which
        // its closures use, are alive.
        item.reset();
        test::drainMainLoop();
    }

    void make(std::optional<MenuBarItem::Updates> updates = std::nullopt)
    {
        // Passes the fixture on as an ordinary argument, so the coroutine started here does not
        // depend on this closure's captures.
        auto run = [this](std::string command) { return answer(this, std::move(command)); };
        kestro = KestroAccountSignIn::make(accountChannel, [](std::function<void(bool)> done) { done(true); }, run);
        // The Kestro source's identity is given as the account's. That is why its section stays in
        // the menu with a sign-in line even when it has no servers to list, while another source
        // can vanish.
        MenuBarItem::Models models {
            .directory = world.directory,
            .localVus = world.localVus,
            .background = {
                .loginItemNeedsApproval = [this] { return needsApproval; },
                .openLoginItemsSettings = [this] { chosen.push_back("login items"); },
                .quitChosen = [this] { chosen.push_back("quit"); },
            },
            .kestro = kestro,
            .account = world.kestro->identity(),
            .updates = std::move(updates),
            .defaults = defaults,
        };
        item = MenuBarItem::make(
            std::move(models),
            [this](const Vu::ID& id, Placement placement) {
                // Joins the server's name and the placement, as in "open lab existingOrNew".
                chosen.push_back("open " + id.name() + " " + std::string(describe(placement)));
            },
            [this](KestroSignIn) { chosen.push_back("sign in"); }, status, "Vu");
    }

    // Static, with the fixture as a parameter: a coroutine keeps copies of its parameters in its
    // own frame, so the pointer is still there if it resumes later.
    static Task<CommandChannel::Result<KestroAccountState>> answer(MenuBarItemTest* self, std::string)
    {
        co_return self->account;
    }

    void signIn(std::string organization)
    {
        // Set before the call below, which makes the sign-in read the account; the other way round
        // the read could still see the old state. Draining then lets the read finish.
        account = KestroAccountState::signedIn(std::move(organization));
        kestro->defaultVuCameUp();
        test::drainMainLoop();
    }

    std::vector<std::string> menu()
    {
        // Without this the entries could be those from before the last change, as publishing waits
        // for the main loop.
        test::drainMainLoop();
        std::vector<std::string> out;
        for (auto& entry : status.entries)
            out.push_back(shown(entry));
        return out;
    }

    test::Directory world;
    // Wraps the plain defaults so that the item hears of each change to a setting.
    std::shared_ptr<ObservedDefaults> defaults = std::make_shared<ObservedDefaults>(std::make_shared<MemoryDefaults>());
    FakeStatusItem status;
    std::shared_ptr<KestroAccountSignIn> kestro;
    // Signed out from the start, but the menu does not know it until the first read and shows the
    // sign-in command disabled.
    CommandChannel::Result<KestroAccountState> account = KestroAccountState::signedOut();
    bool needsApproval = false;
    std::vector<std::string> chosen;
    std::shared_ptr<MenuBarItem> item;
};

TEST_F(MenuBarItemTest, ListsEachSourceWithTheAccountsStateAndEndsWithQuit)
{
    // The third server cannot be shown by this app, so its row is disabled and says why. Its
    // switch still works, as running and being shown are separate matters.
    world.mac->publish(VuListing::loaded({ local("default"), local("lab", Vu::State::stopped),
                                           local("web", Vu::State::running, false) }));
    make();
    // Nothing read yet: signing in cannot be offered.
    EXPECT_THAT(menu(), ElementsAre("[This Computer]", "default", "(x) Running", "lab", "( ) Stopped",
                                    "web — This app can't show this Vu. (off)", "(x) Running", "---", "[Kestro]",
                                    "Sign In to Kestro… (off)", "---", "Quit Vu"));

    account = KestroAccountState::signedOut();
    // The account already had this value; what enables the sign-in command is that it has now been
    // read.
    kestro->defaultVuCameUp();
    EXPECT_THAT(menu(), ::testing::Contains("Sign In to Kestro…"));
    status.choose("Sign In to Kestro…");
    EXPECT_THAT(chosen, ElementsAre("sign in"));

    // The shared server is published between the other two but is listed after them, under its own
    // header. The stopped one is disabled because the app has no switch for a cloud server.
    world.kestro->publish(VuListing::loaded({ cloud("mine"), cloud("theirs", Vu::State::running, true),
                                              cloud("asleep", Vu::State::stopped) }));
    signIn("org-1");
    EXPECT_THAT(menu(), ElementsAre("[This Computer]", "default", "(x) Running", "lab", "( ) Stopped",
                                    "web — This app can't show this Vu. (off)", "(x) Running", "---", "[Kestro]",
                                    "Signed in to Kestro · org-1 (off)", "mine in the cloud",
                                    "asleep in the cloud (off)", "[Shared with you]", "theirs in the cloud",
                                    "Sign Out of Kestro", "---", "Quit Vu"));
}

TEST_F(MenuBarItemTest, StatusLinesAndSourcesThatShowNothing)
{
    // A failed listing still carries the servers known before, so they stay in the menu below the
    // line about the failure.
    world.mac->publish(VuListing::failed("gone", { local("default") }));
    // For the account's source the sign-in line takes the place of "Looking for Vus…" while no
    // sign-in is known.
    world.kestro->publish(VuListing::loading());
    make();
    EXPECT_THAT(menu(), ElementsAre("[This Computer]", "Couldn't list the Vus. (off)", "default", "(x) Running", "---",
                                    "[Kestro]", "Sign In to Kestro… (off)", "---", "Quit Vu"));

    // A source other than the account's that is signed out, not enabled or unavailable leaves no trace.
    world.mac->publish(VuListing::unavailable());
    // The separator goes with the section, so the menu does not begin with a line.
    EXPECT_THAT(menu(), ElementsAre("[Kestro]", "Sign In to Kestro… (off)", "---", "Quit Vu"));
    world.mac->publish(VuListing::loading());
    EXPECT_THAT(menu(), ElementsAre("[This Computer]", "Looking for Vus… (off)", "---", "[Kestro]",
                                    "Sign In to Kestro… (off)", "---", "Quit Vu"));
}

TEST_F(MenuBarItemTest, TheTailHoldsTheUpdateAndLoginItemCommandsOnlyWhenThereAreAny)
{
    bool canCheck = false, ready = false;
    // Keeps the handler the item registers through follow, so that the test can announce a change
    // itself.
    std::function<void()> updatesChanged;
    MenuBarItem::Updates updates {
        .canCheck = [&] { return canCheck; },
        .ready = [&] { return ready; },
        .follow = [&](std::function<void()> handler) { updatesChanged = handler; return Uuid::random(); },
        .unfollow = [](const Uuid&) { },
        .check = [this] { chosen.push_back("check"); },
        .restart = [this] { chosen.push_back("restart"); },
    };
    world.mac->publish(VuListing::notEnabled());
    make(updates);
    EXPECT_THAT(menu(), ElementsAre("[Kestro]", "Sign In to Kestro… (off)", "---", "Check for Updates… (off)",
                                    "---", "Quit Vu"));

    canCheck = ready = true;
    needsApproval = true;
    // Changing the three flags tells the item nothing. This call makes it build the menu again,
    // and needsApproval is read afresh along with the two update flags.
    updatesChanged();
    EXPECT_THAT(menu(), ElementsAre("[Kestro]", "Sign In to Kestro… (off)", "---", "Check for Updates…",
                                    "Restart to Update", "Allow Vu to Open at Login…", "---", "Quit Vu"));
    status.choose("Check for Updates…");
    status.choose("Restart to Update");
    status.choose("Allow Vu to Open at Login…");
    status.choose("Quit Vu");
    EXPECT_THAT(chosen, ElementsAre("check", "restart", "login items", "quit"));
}

TEST_F(MenuBarItemTest, QuitHasTheQuitShortcut)
{
    make();
    test::drainMainLoop();
    // The checks below use back(), which needs at least one entry.
    ASSERT_FALSE(status.entries.empty());
    EXPECT_EQ(status.entries.back().label, "Quit Vu");
    EXPECT_THAT(status.entries.back().shortcut, ElementsAre("Control", "q"));
    // Runs over all entries but the last. Written with i + 1 because size() - 1 would wrap around
    // for an empty list.
    for (std::size_t i = 0; i + 1 < status.entries.size(); ++i)
        EXPECT_TRUE(status.entries[i].shortcut.empty()) << status.entries[i].label;
}

TEST_F(MenuBarItemTest, OpeningTheMenuReadsTheAccountAgain)
{
    world.kestro->publish(VuListing::loaded({ cloud("mine") }));
    make();
    account = KestroAccountState::signedOut();
    // Gives the item a first, signed-out reading, so that the change after the opening can only
    // come from a second one.
    kestro->defaultVuCameUp();
    EXPECT_THAT(menu(), ::testing::Contains("Sign In to Kestro…"));

    // The sign-in finished in the browser; the app is told nothing until it looks again.
    account = KestroAccountState::signedIn("org-1");
    // Opening starts the read, and menu() below drains the loop so that its answer reaches the
    // entries.
    status.open();
    EXPECT_THAT(menu(), ::testing::Contains("Signed in to Kestro · org-1 (off)"));
    // Closed so that the next open is a new opening, which has to read the account once more.
    status.close();

    account = KestroAccountState::signedOut();
    status.open();
    EXPECT_THAT(menu(), ::testing::Contains("Sign In to Kestro…")) << "every opening reads it";
}

TEST_F(MenuBarItemTest, ChoosingARowOpensItsServerAndSwitchesOnAStoppedOne)
{
    world.mac->publish(VuListing::loaded({ local("lab", Vu::State::stopped), local("web", Vu::State::running, false) }));
    world.kestro->publish(VuListing::loaded({ cloud("asleep", Vu::State::stopped) }));
    make();
    signIn("org-1");
    // Called for its draining only: the entries must be published before a label can be chosen.
    menu();
    status.choose("web — This app can't show this Vu."); // cannot be shown: nothing
    status.choose("asleep in the cloud");                // stopped and cannot be switched on: nothing
    EXPECT_THAT(chosen, ElementsAre());

    // Choosing the row of a stopped local server does two things: it asks for a window and
    // switches the server on.
    status.choose("lab");
    EXPECT_THAT(chosen, ElementsAre("open lab existingOrNew"));
    EXPECT_TRUE(world.localVus->isSwitchedOn("lab"));
}

TEST_F(MenuBarItemTest, ASwitchStartsAndStopsItsServer)
{
    world.mac->publish(VuListing::loaded({ local("lab", Vu::State::stopped) }));
    make();
    menu();
    // A switch is labelled with its server's state, so this finds the right one only because a
    // single server is listed.
    status.choose("Stopped");
    EXPECT_TRUE(world.localVus->isSwitchedOn("lab"));

    // Switching on does not change the published listing, so the test publishes the running state
    // itself before it looks for "Running".
    world.mac->publish(VuListing::loaded({ local("lab", Vu::State::running) }));
    menu();
    status.choose("Running");
    EXPECT_FALSE(world.localVus->isSwitchedOn("lab"));
}

TEST_F(MenuBarItemTest, ChangesArePublishedOncePerTurnAndTheLookFollowsTheServers)
{
    world.mac->publish(VuListing::loaded({ local("lab", Vu::State::stopped) }));
    make();
    menu();
    EXPECT_EQ(status.look.iconName, "com.mollwick.vu-drem-symbolic");
    EXPECT_EQ(status.look.tooltipTitle, "Vu");
    EXPECT_EQ(status.look.tooltipText, "No Vu is running.");

    // Taken after the first menu is out, so that only the menus set from here on are counted.
    int before = status.menusSet;
    world.mac->publish(VuListing::loaded({ local("lab", Vu::State::starting) }));
    // Follows the publication above with no turn of the main loop in between, so both end in a
    // single new menu and the starting state is never shown.
    world.mac->publish(VuListing::loaded({ local("lab", Vu::State::running), local("default") }));
    menu();
    EXPECT_EQ(status.menusSet, before + 1);
    EXPECT_EQ(status.look.iconName, "com.mollwick.vu-drem-running-symbolic");
    // One line for each server, in the order of the listing.
    EXPECT_EQ(status.look.tooltipText, "lab: Running\ndefault: Running");

    // The row of a server keeps its identity across publications.
    std::string key = status.entries[1].key;
    world.mac->publish(VuListing::loaded({ local("lab", Vu::State::stopped), local("default") }));
    menu();
    EXPECT_EQ(status.entries[1].key, key);
}

TEST_F(MenuBarItemTest, ShowsUnlessSwitchedOffAndFollowsTheSetting)
{
    make();
    // With nothing stored, the setting counts as on.
    EXPECT_TRUE(status.shown);
    defaults->set("showsMenuBarItem", false);
    // The setting takes effect at once; unlike the menu's contents, it does not wait for the main
    // loop.
    EXPECT_FALSE(status.shown);
    defaults->set("showsMenuBarItem", true);
    EXPECT_TRUE(status.shown);
    defaults->set("showsMenuBarItem", false);
    item.reset();
    EXPECT_FALSE(status.shown);

    // Makes a second item over the same defaults and status item, so it has to start from the
    // stored false.
    MenuBarItemTest::make();
    EXPECT_FALSE(status.shown); // stored off before the item was made
}

} // namespace
} // namespace vu
