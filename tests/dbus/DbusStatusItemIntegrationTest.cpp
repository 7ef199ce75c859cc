/*
 * Puts a status item on a session bus and checks what a panel reads back: its registration, its
 * look, its menu and the signals sent when these change. TestPanel plays the other side, with the
 * watcher that items register with and a client that reads menus and sends clicks. A test calls
 * watch(), shows the item, waits for the registration and then uses the registered service name
 * for its reads. Answers and signals arrive through the main loop, so checks wait for a condition
 * with a time limit instead of looking once. Item ids matter throughout: an entry with the same
 * key has to keep its id from one menu to the next.
 */
#include "TestPanel.h"

#include "base/Log.h"
#include "platform/gtk/DbusStatusItem.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vu {
namespace {

using test::PanelMenuItem;
using test::TestPanel;
using ::testing::ElementsAre;

// Compared with whole log messages, so a change to the wording of the log line has to be made here
// too.
const std::string noWatcherLine = "menu bar item: no status notifier watcher on the session bus, so none is shown";

// The two callbacks add different amounts, so one number tells which of them ran: 1 is a single
// click on "default", and 101 would mean that the disabled entry ran as well. `chosen` must
// outlive the entries. The tests address these entries by index, so their order matters.
std::vector<StatusMenuEntry> sampleMenu(int* chosen)
{
    using Kind = StatusMenuEntry::Kind;
    return {
        { .kind = Kind::header, .label = "This Computer" },
        { .kind = Kind::action, .key = "local:default", .label = "default", .description = "Running",
          .chosen = [chosen] { ++*chosen; } },
        { .kind = Kind::toggle, .key = "switch:default", .label = "Running", .on = true },
        { .kind = Kind::action, .label = "off", .enabled = false, .chosen = [chosen] { *chosen += 100; } },
        StatusMenuEntry::separatorEntry(),
        { .kind = Kind::action, .label = "Quit Vu" },
    };
}

// Separators have no text to compare, so they are given a visible mark, which lets one list check
// the order of the whole menu.
std::vector<std::string> labels(const std::vector<PanelMenuItem>& items)
{
    std::vector<std::string> out;
    for (auto& item : items)
        out.push_back(item.type == "separator" ? "---" : item.label);
    return out;
}

TEST(DbusStatusItemIntegrationTest, RegistersWithThePanelAndExportsItsLookAndMenu)
{
    TestPanel panel;
    panel.watch();
    DbusStatusItem item("com.mollwick.vu-drem", "/icons");
    int chosen = 0;
    // Look and menu are set before the item is shown, so both are ready when the panel first reads
    // them.
    item.setLook({ "vu-app-symbolic", "Vu", "default: Running" });
    item.setMenu(sampleMenu(&chosen));
    item.setShown(true);
    ASSERT_TRUE(panel.waitForRegistration());
    std::string service = panel.registered.front();
    EXPECT_EQ(service, item.busName());

    EXPECT_EQ(panel.itemString(service, "Id"), "com.mollwick.vu-drem");
    EXPECT_EQ(panel.itemString(service, "IconName"), "vu-app-symbolic");
    EXPECT_EQ(panel.itemString(service, "IconThemePath"), "/icons");
    EXPECT_EQ(panel.tooltip(service), std::make_pair(std::string("Vu"), std::string("default: Running")));

    // The menu is exported once its server has the bus, which it asks for on its own.
    std::vector<PanelMenuItem> menu;
    // The predicate reads the menu anew each round and leaves the last reading in `menu` for the
    // checks that follow.
    ASSERT_TRUE(runMainLoopUntil([&] { return (menu = panel.menu(service)).size() == 6; }, std::chrono::seconds(10)));
    EXPECT_THAT(labels(menu), ElementsAre("This Computer", "default", "Running", "off", "---", "Quit Vu"));
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_FALSE(menu[0].enabled); // a header is never chosen
    EXPECT_EQ(menu[1].description, "Running");
    EXPECT_EQ(menu[2].toggleType, "checkmark");
    EXPECT_EQ(menu[2].toggleState, 1);
    EXPECT_FALSE(menu[3].enabled);

    panel.event(service, menu[1].id, "clicked");
    panel.event(service, menu[3].id, "clicked"); // disabled: nothing runs
    runMainLoopUntil([&] { return chosen > 0; }, std::chrono::seconds(5));
    EXPECT_EQ(chosen, 1);

    // A new look is announced; a new menu is a new layout, and a keyed entry keeps its item.
    item.setLook({ "vu-app-running-symbolic", "Vu", "default: Stopped" });
    // Taken before setMenu(), so that the wait below is met by a layout sent after this point and
    // not by an earlier one.
    int updates = panel.layoutUpdates;
    auto changed = sampleMenu(&chosen);
    changed[2].on = false;
    // Takes out "off", which has no key, and leaves five entries. The keyed ones stand before it,
    // so they stay at 1 and 2 and can be compared with the old menu by index.
    changed.erase(changed.begin() + 3);
    item.setMenu(std::move(changed));
    ASSERT_TRUE(runMainLoopUntil([&] { return panel.layoutUpdates > updates; }, std::chrono::seconds(5)));
    // Exactly one of each over the whole test: the look set before the item was shown must not be
    // announced as a change.
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            return std::count(panel.itemSignals.begin(), panel.itemSignals.end(), "NewIcon") == 1
                && std::count(panel.itemSignals.begin(), panel.itemSignals.end(), "NewToolTip") == 1;
        },
        std::chrono::seconds(5)));
    std::vector<PanelMenuItem> after;
    ASSERT_TRUE(runMainLoopUntil([&] { return (after = panel.menu(service)).size() == 5; }, std::chrono::seconds(10)));
    EXPECT_EQ(after[1].id, menu[1].id);
    EXPECT_EQ(after[2].id, menu[2].id);
    EXPECT_EQ(after[2].toggleState, 0);
    EXPECT_EQ(panel.itemString(service, "IconName"), "vu-app-running-symbolic");
}

// The panel menu's rows for servers (name, then state: "Running" or "Stopped").
using Servers = std::vector<std::pair<std::string, std::string>>;

// Builds a header, two entries for each server, a separator and Quit: 2n + 3 entries, so four
// servers give 11 and three give 9. Server i has its row at 1 + 2i and its switch at 2 + 2i, which
// puts "vu1" at 3 and 4. The keys hold the name and not the state, so a change of state alters the
// properties of an entry but not which entry it is.
std::vector<StatusMenuEntry> serverMenu(const Servers& servers)
{
    using Kind = StatusMenuEntry::Kind;
    std::vector<StatusMenuEntry> menu { { .kind = Kind::header, .label = "This Computer" } };
    for (const auto& [name, state] : servers) {
        menu.push_back({ .kind = Kind::action, .key = "row " + name, .label = name, .description = state,
                         .chosen = [] { } });
        menu.push_back({ .kind = Kind::toggle, .key = "switch " + name, .label = state, .on = state == "Running",
                         .chosen = [] { } });
    }
    menu.push_back(StatusMenuEntry::separatorEntry());
    menu.push_back({ .kind = Kind::action, .label = "Quit Vu", .chosen = [] { } });
    return menu;
}

// The condition never holds, so the loop runs for the full 300 ms. That gives late signals time to
// arrive before a count is taken or compared, which is how the tests show that nothing more was
// sent.
void settleSignals() { runMainLoopUntil([] { return false; }, std::chrono::milliseconds(300)); }

// One server's change is sent as that server's properties in one signal: every item keeps its id, the
// layout stays, and a menu that did not change sends nothing at all.
TEST(DbusStatusItemIntegrationTest, AServersChangeSendsOnlyItsPropertiesOnce)
{
    TestPanel panel;
    panel.watch();
    DbusStatusItem item("com.mollwick.vu-drem", "/icons");
    Servers states { { "vu0", "Stopped" }, { "vu1", "Stopped" }, { "vu2", "Stopped" }, { "vu3", "Running" } };
    item.setMenu(serverMenu(states));
    item.setShown(true);
    ASSERT_TRUE(panel.waitForRegistration());
    const std::string service = panel.registered.front();
    std::vector<PanelMenuItem> before;
    ASSERT_TRUE(runMainLoopUntil([&] { return (before = panel.menu(service)).size() == 11; },
                                 std::chrono::seconds(10)));
    // The signals of the first export have to be over before the base counts are taken, or they
    // would be counted as changes.
    settleSignals();

    const int layouts = panel.layoutUpdates;
    const int properties = panel.propertyUpdates;
    item.setMenu(serverMenu(states));
    settleSignals();
    EXPECT_EQ(panel.layoutUpdates, layouts);
    EXPECT_EQ(panel.propertyUpdates, properties);

    // This one change touches two entries: the description of the row, and the label and check
    // mark of the switch.
    states[1].second = "Running";
    item.setMenu(serverMenu(states));
    ASSERT_TRUE(runMainLoopUntil([&] { return panel.propertyUpdates > properties; }, std::chrono::seconds(5)));
    // The wait above ends at the first signal. Waiting on catches a second one, so the count below
    // can demand exactly one for both entries.
    settleSignals();
    EXPECT_EQ(panel.propertyUpdates, properties + 1);
    EXPECT_EQ(panel.layoutUpdates, layouts);

    auto after = panel.menu(service);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].id, before[i].id) << after[i].label;
    EXPECT_EQ(after[3].label, "vu1");
    EXPECT_EQ(after[3].description, "Running");
    EXPECT_EQ(after[4].label, "Running");
    EXPECT_EQ(after[4].toggleState, 1);
    // Index 2 is the switch of "vu0", the neighbour, which must not have taken on the new state.
    EXPECT_EQ(after[2].label, "Stopped");

    // A server that goes away takes its two items; the others stay where they were, under one new layout;
    // when it comes back it has its old items again.
    states.erase(states.begin() + 1);
    item.setMenu(serverMenu(states));
    ASSERT_TRUE(runMainLoopUntil([&] { return panel.layoutUpdates > layouts; }, std::chrono::seconds(5)));
    settleSignals();
    EXPECT_EQ(panel.layoutUpdates, layouts + 1);
    auto fewer = panel.menu(service);
    ASSERT_EQ(fewer.size(), 9u);
    std::vector<int> ids, expected;
    for (auto& entry : fewer)
        ids.push_back(entry.id);
    // Indexes 3 and 4 are the row and the switch of "vu1". The other nine ids are expected in
    // their old order, so the comparison covers position as well as identity.
    for (std::size_t i = 0; i < before.size(); ++i)
        if (i != 3 && i != 4)
            expected.push_back(before[i].id);
    EXPECT_EQ(ids, expected);

    // Put back at its old place, so the ids can be compared index by index with the first menu.
    // The two entries of "vu1" must get their former ids, although the menu in between did not
    // have them.
    states.insert(states.begin() + 1, { "vu1", "Stopped" });
    item.setMenu(serverMenu(states));
    std::vector<PanelMenuItem> back;
    ASSERT_TRUE(runMainLoopUntil([&] { return (back = panel.menu(service)).size() == 11; },
                                 std::chrono::seconds(5)));
    for (std::size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i].id, before[i].id) << back[i].label;
}

TEST(DbusStatusItemIntegrationTest, WithoutAWatcherSaysSoOnceAndRegistersWhenOneAppears)
{
    // The capture starts before the item exists, so that the line is caught however early it is
    // logged.
    LogCapture log;
    // watch() is left out on purpose: the bus is there, but it has no watcher yet.
    TestPanel panel;
    DbusStatusItem item("com.mollwick.vu-drem", "/icons");
    item.setShown(true);
    auto said = [&] {
        auto lines = log.messages();
        return std::count(lines.begin(), lines.end(), noWatcherLine);
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return said() > 0; }, std::chrono::seconds(10)));
    // Hiding and showing runs into the missing watcher again, which must not log the line a second
    // time.
    item.setShown(false);
    item.setShown(true);
    test::drainMainLoop();
    EXPECT_EQ(said(), 1);
    EXPECT_TRUE(item.busName().empty());

    // The item is already shown and is not touched again: the watcher's appearance alone has to
    // make it register.
    panel.watch();
    ASSERT_TRUE(panel.waitForRegistration());
    EXPECT_EQ(panel.registered.front(), item.busName());
}

TEST(DbusStatusItemIntegrationTest, HidingAndEndingLeaveNothingOnTheBus)
{
    TestPanel panel;
    panel.watch();
    {
        // The item lives in a block of its own, so its destructor runs while the panel is still
        // there to look at the bus.
        DbusStatusItem item("com.mollwick.vu-drem", "/icons");
        item.setShown(true);
        ASSERT_TRUE(panel.waitForRegistration());
        std::string service = panel.registered.back();
        item.setShown(false);
        EXPECT_TRUE(runMainLoopUntil([&] { return !panel.hasOwner(service); }, std::chrono::seconds(5)));

        item.setShown(true);
        // The count covers the registrations since the panel began, so showing the item again has
        // to bring the second. The newest name is at the back.
        ASSERT_TRUE(panel.waitForRegistration(2));
        EXPECT_TRUE(panel.hasOwner(panel.registered.back()));
    }
    // The whole list is compared, so any name the item left behind would fail this. What remains
    // is the watcher's own name.
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return panel.wellKnownNames() == std::vector<std::string> { "org.kde.StatusNotifierWatcher" }; },
        std::chrono::seconds(5)));
}

} // namespace
} // namespace vu
