// The window's commands, menu, switcher, state dot and downloads list on GTK: actions driven as the menu
// and shortcuts drive them, their enabled state read back, the popovers filled and chosen from, and
// screenshots of the switcher, the menu and the downloads list.

#include "base/Log.h"
#include "chrome/AppCommands.h"
#include "chrome/ChromeFixtures.h"
#include "chrome/DownloadsList.h"
#include "chrome/VuSwitcher.h"
#include "chrome/WindowChrome.h"
#include "platform/fake/FakeCommands.h"
#include "platform/fake/FakeToolbarViews.h"
#include "platform/fake/FakeWebDownload.h"
#include "base/AppNotifications.h"
#include "platform/gtk/GtkAppNotifications.h"
#include "platform/gtk/GtkCommands.h"
#include "platform/gtk/GtkPageWindow.h"
#include "platform/gtk/GtkStateDot.h"
#include "platform/gtk/GtkToolbarViews.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"
#include "support/Widgets.h"
#include "support/WindowManager.h"
#include "support/XScreen.h"
#include "window/ChromeTracker.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>

using namespace std::chrono_literals;

namespace vu {
namespace {

using test::cloud;
using test::findWidget;
using test::local;

// The condition is never true, so this runs the main loop for the whole of `time`. It suits waits
// that have no state to poll for, such as layout, drawing or showing nothing new; where there is a
// state, the tests call runMainLoopUntil with it.
void settle(std::chrono::milliseconds time = 150ms) { runMainLoopUntil([] { return false; }, time); }

// Walks the widget tree depth first, parent before children, and joins the label texts with single
// spaces. A row with the labels "dataset.csv" and "1.2 MB of 3.4 MB" gives "dataset.csv 1.2 MB of
// 3.4 MB". Visibility is not looked at, so hidden labels count too.
std::string labelText(GtkWidget* root)
{
    std::string text;
    for (GtkWidget* w = root; w;) {
        if (GTK_IS_LABEL(w))
            text += std::string(text.empty() ? "" : " ") + gtk_label_get_text(GTK_LABEL(w));
        GtkWidget* child = gtk_widget_get_first_child(w);
        if (child) {
            w = child;
            continue;
        }
        // A leaf has been reached: climb until a widget has a next sibling, or until the root.
        while (w && w != root && !gtk_widget_get_next_sibling(w))
            w = gtk_widget_get_parent(w);
        // Stopping at the root keeps the walk inside the subtree; otherwise the text of the root's
        // own siblings, such as the next rows of a list, would be added.
        w = (w && w != root) ? gtk_widget_get_next_sibling(w) : nullptr;
    }
    return text;
}

// The list rows that carry a label whose text starts with `title`.
GtkListBoxRow* rowTitled(GtkListBox* list, const std::string& title)
{
    // The first match wins, and a prefix is enough because a row's text goes on with its other
    // labels. The type check comes first since a list box can have children that are not rows.
    // Callers get null when nothing matches.
    for (GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(list)); row; row = gtk_widget_get_next_sibling(row))
        if (GTK_IS_LIST_BOX_ROW(row) && labelText(row).starts_with(title))
            return GTK_LIST_BOX_ROW(row);
    return nullptr;
}

// Counts direct children with no check of their type, unlike rowTitled.
int countRows(GtkListBox* list)
{
    int n = 0;
    for (GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(list)); row; row = gtk_widget_get_next_sibling(row))
        ++n;
    return n;
}

// Lists the labels in reading order, descending into sections and submenus. A submenu's own title
// comes just before its items, while a section without a label adds only its items; this is why
// the menu bar and the primary menu give different lists for the same commands.
std::vector<std::string> menuLabels(GMenuModel* model)
{
    std::vector<std::string> out;
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        gchar* label = nullptr;
        // The "s" format hands back a newly allocated copy, which is freed once the vector holds
        // its own.
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
            out.push_back(label);
            g_free(label);
        }
        for (const char* link : { G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU }) {
            if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
                auto more = menuLabels(inner);
                out.insert(out.end(), more.begin(), more.end());
                // The link was returned with a reference of its own, which ends here after the
                // recursion.
                g_object_unref(inner);
            }
        }
    }
    return out;
}

// One registered application serves the whole suite, while windows, the temporary folder and the
// downloads are made anew for each test. Tests that build a GtkPageWindow hold it themselves and
// do not go through `windows_`.
class ChromeControlsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gtk_init();
        // Non-unique, so that a second process with the same id runs as its own instance and does
        // not hand its work to the first.
        application_ = gtk_application_new("com.mollwick.vu-drem.chrome-test", G_APPLICATION_NON_UNIQUE);
        // Registering emits the application's startup, which GTK requires before application
        // windows are added to it.
        ASSERT_TRUE(g_application_register(G_APPLICATION(application_), nullptr, nullptr));
    }
    static void TearDownTestSuite() { g_clear_object(&application_); }

    // Runs after the test body's locals are gone, so the views and controls under test are
    // destroyed while their windows still exist. Settling then lets GTK finish the teardown before
    // the next test.
    void TearDown() override
    {
        for (GtkWindow* window : windows_)
            gtk_window_destroy(window);
        settle();
    }

    // Shows a single widget in a window of its own and returns once it has had time to be mapped
    // and laid out. The strip is aligned to the top, so the child keeps its natural height and is
    // not stretched over 420 pixels.
    GtkWindow* window(GtkWidget* child)
    {
        GtkWindow* window = GTK_WINDOW(gtk_application_window_new(application_));
        // A test may have set a menu bar on the shared application, which the window would
        // otherwise be free to draw above the child.
        gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
        gtk_window_set_default_size(window, 640, 420);
        GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_widget_set_valign(strip, GTK_ALIGN_START);
        gtk_box_append(GTK_BOX(strip), child);
        gtk_window_set_child(window, strip);
        gtk_window_present(window);
        // GTK itself holds a toplevel until it is destroyed, so the window is remembered for
        // TearDown.
        windows_.push_back(window);
        settle(300ms);
        return window;
    }

    static inline GtkApplication* application_ = nullptr;
    std::vector<GtkWindow*> windows_;
    test::TempDir temp;
    // Declared after `temp`, because members are initialised in order and this one's folder is
    // built from it. The callback given here does nothing.
    std::shared_ptr<Downloads> downloads = std::make_shared<Downloads>(temp / "Downloads", [](const std::filesystem::path&) { });
};

TEST_F(ChromeControlsTest, CommandsAreActionsOfTheAppAndTheWindowEnabledAsTheirRulesSay)
{
    GtkAppMenu menu(application_);
    // The action map decides the prefix: actions put on the application are reached as "app.…",
    // those on a window as "win.…".
    GtkCommandGroup appGroup(G_ACTION_MAP(application_));
    FakeAboutPanel about;
    Observable<bool> approval { false };
    int quits = 0;
    auto defaults = std::make_shared<MemoryDefaults>();
    std::vector<VuWindow::Value> opened;
    auto commands = AppCommands::make(
        AppCommands::Setup {
            .background = { .loginItemNeedsApproval = [&] { return approval.get(); },
                            .followApproval = [&](auto handler) { return approval.follow(std::move(handler)); },
                            .unfollowApproval = [&](const Uuid& token) { approval.unfollow(token); },
                            .quitChosen = [&] { ++quits; } },
            .defaults = defaults,
            .about = { .name = "Vu" },
            .openVu = { .openWindow = [&](const VuWindow::Value& value) { opened.push_back(value); },
                        .windows = std::make_shared<OpenWindows>() },
        },
        appGroup, menu, about);

    GtkMenuButton* button = GTK_MENU_BUTTON(menu.primaryMenuButton());
    GtkWindow* win = window(GTK_WIDGET(button));
    GtkCommandGroup windowGroup(G_ACTION_MAP(win));
    const Uuid id = Uuid::random();
    // `page` answers null throughout this test, which is what keeps "reload" disabled below, and
    // `vu` names the server that a new window is expected to open on.
    auto windowCommands = WindowCommands::make(
        { .window = id, .vu = [] { return Vu::ID::local("work"); }, .page = [] { return nullptr; }, .downloads = downloads },
        windowGroup);
    // From here the app's commands know which window is in front; "app.new-window" below depends
    // on it.
    commands->focused(windowCommands);
    GActionGroup* appActions = G_ACTION_GROUP(application_);
    GActionGroup* winActions = G_ACTION_GROUP(win);

    // The one menu: the menu bar's submenus and the primary menu's sections hold the same items.
    EXPECT_EQ(gtk_application_get_menubar(application_), menu.menuBar());
    // The order matters beyond this comparison: index 6, "Show Downloads", is read again after the
    // list has been opened.
    const std::vector<std::string> items { "About Vu", "Allow Vu to Open at Login…", "Show in Panel", "Quit Vu",
                                           "New Window", "Reload", "Show Downloads", "Home", "Back", "Forward" };
    EXPECT_EQ(menuLabels(menu.primaryMenu()), items);
    // The same ten items, with the four submenu titles Vu, File, View and History each in front of
    // its own.
    EXPECT_EQ(menuLabels(menu.menuBar()), (std::vector<std::string> { "Vu", items[0], items[1], items[2], items[3], "File",
                                                                       items[4], "View", items[5], items[6], "History",
                                                                       items[7], items[8], items[9] }));
    for (const auto& shortcut : AppCommands::shortcuts()) {
        gchar** accels = gtk_application_get_accels_for_action(application_, shortcut.action.c_str());
        ASSERT_TRUE(accels && accels[0]) << shortcut.action;
        guint key = 0, wantedKey = 0;
        GdkModifierType mods {}, wantedMods {};
        // Accelerators are compared as parsed key and modifiers, since GTK accepts several
        // spellings of one shortcut: "<Ctrl>r" and "<Control>r" parse alike.
        ASSERT_TRUE(gtk_accelerator_parse(accels[0], &key, &mods));
        ASSERT_TRUE(gtk_accelerator_parse(shortcut.keys[0].c_str(), &wantedKey, &wantedMods)) << shortcut.keys[0];
        EXPECT_EQ(key, wantedKey) << shortcut.action;
        EXPECT_EQ(mods, wantedMods) << shortcut.action;
        // The array of accelerators belongs to the caller, strings included.
        g_strfreev(accels);
    }

    // Enabled exactly by the rules, and followed live.
    EXPECT_FALSE(g_action_group_get_action_enabled(winActions, "reload")) << "no page on screen";
    EXPECT_FALSE(g_action_group_get_action_enabled(winActions, "downloads")) << "no downloads";
    EXPECT_FALSE(g_action_group_get_action_enabled(appActions, "allow-login"));
    // No main loop runs between the change and the check, so the action has to be updated within
    // the call to `set`.
    approval.set(true);
    EXPECT_TRUE(g_action_group_get_action_enabled(appActions, "allow-login"));
    downloads->take(std::make_shared<FakeWebDownload>());
    EXPECT_TRUE(g_action_group_get_action_enabled(winActions, "downloads"));

    // Chosen as the menu and the shortcuts choose them.
    EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(win), "win.downloads", nullptr));
    EXPECT_TRUE(downloads->isShownIn(id));
    EXPECT_EQ(menuLabels(menu.primaryMenu())[6], "Hide Downloads");
    gtk_widget_activate_action(GTK_WIDGET(win), "app.new-window", nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].vu, Vu::ID::local("work")) << "on the server of the window in front";
    g_action_group_activate_action(appActions, "quit", nullptr);
    EXPECT_EQ(quits, 1);
    // The state comes back as a reference of the caller's, so it is released after each read.
    GVariant* state = g_action_group_get_action_state(appActions, "show-in-menu-bar");
    EXPECT_TRUE(g_variant_get_boolean(state));
    g_variant_unref(state);
    // Activating without a parameter flips the boolean: it starts true with nothing stored in the
    // defaults, becomes false, and the new value must also reach the defaults.
    g_action_group_activate_action(appActions, "show-in-menu-bar", nullptr);
    state = g_action_group_get_action_state(appActions, "show-in-menu-bar");
    EXPECT_FALSE(g_variant_get_boolean(state));
    g_variant_unref(state);
    EXPECT_EQ(defaults->value(AppCommands::showsMenuBarItemKey), Json(false));
    g_action_group_activate_action(appActions, "about", nullptr);
    EXPECT_EQ(about.shown.size(), 1u);

    // The primary menu, open.
    gtk_menu_button_popup(button);
    settle(400ms);
    GtkPopover* popover = gtk_menu_button_get_popover(button);
    // An assertion and not an expectation, because the screenshot below needs a popover that
    // exists and is on screen.
    ASSERT_TRUE(popover && gtk_widget_get_mapped(GTK_WIDGET(popover)));
    EXPECT_FALSE(test::screenshot(GTK_WIDGET(popover), "chrome-primary-menu").empty());
    gtk_menu_button_popdown(button);

    // Dropping the test's handle has to be enough: having been given to `focused` above must not
    // keep a closed window's commands alive.
    windowCommands.reset();
    EXPECT_FALSE(g_action_group_has_action(winActions, "reload")) << "a window's commands go with it";
}

TEST_F(ChromeControlsTest, TheSwitcherListsTheServersAndSwitchesOrOpensWindows)
{
    test::Directory world;
    // The four local servers cover the cases: running, starting and so pulsing, stopped, and one
    // whose last argument is false and whose row is expected to be greyed.
    world.mac->publish(VuListing::loaded({ local("default", Vu::State::running), local("work", Vu::State::starting),
                                           local("spare", Vu::State::stopped), local("odd", Vu::State::running, false) }));
    world.kestro->retitle("Acme");
    // A name from the account as a hostile listing could give it: markup and entities stay text.
    Vu hostile = cloud("beta", Vu::State::running, true);
    hostile.name = "<b>beta</b> &amp; <span foreground='red'>x</span>";
    // One whose name breaks lines and holds controls: shown on one line, with spaces for them.
    Vu broken = cloud("gamma", Vu::State::running, true);
    broken.name = "Lab\nTwo\xE2\x80\xA8x\x01\xC2\x9B";
    world.kestro->publish(VuListing::loaded({ cloud("alpha", Vu::State::notAnswering), hostile, broken }));
    VuWindow::Value value { Vu::ID::local("work") };
    std::vector<VuWindow::Value> opened;
    GtkSwitcherView view;
    // The switcher reads and writes the window's value through these two functions, so `value`
    // shows a switch made in this window and `opened` one that asked for another window.
    auto switcher = VuSwitcher::make(
        { .value = { .get = [&] { return value; }, .set = [&](const VuWindow::Value& v) { value = v; } },
          .directory = world.directory,
          .openVu = OpenVuAction { .openWindow = [&](const VuWindow::Value& v) { opened.push_back(v); },
                                   .windows = std::make_shared<OpenWindows>() } },
        view);
    window(view.widget());

    EXPECT_EQ(labelText(gtk_menu_button_get_child(GTK_MENU_BUTTON(view.widget()))), "work");
    EXPECT_TRUE(GtkStateDot::dot(view.dot()).pulsing) << "a starting server's dot pulses in the switcher";

    gtk_menu_button_popup(GTK_MENU_BUTTON(view.widget()));
    settle(400ms);
    ASSERT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(view.popover())));
    // The row must exist before its sensitivity is asked for on the next line.
    ASSERT_TRUE(rowTitled(view.rows(), "odd"));
    EXPECT_FALSE(gtk_widget_is_sensitive(GTK_WIDGET(rowTitled(view.rows(), "odd")))) << "cannot be shown here";
    EXPECT_TRUE(rowTitled(view.rows(), "Shared with you"));
    EXPECT_TRUE(rowTitled(view.rows(), hostile.name)) << "shown verbatim, not as markup";
    // Each line break and control character becomes one space and none are merged or trimmed, so
    // the two controls at the end of the name leave two trailing spaces.
    EXPECT_TRUE(rowTitled(view.rows(), "Lab Two x  ")) << labelText(GTK_WIDGET(view.rows()));
    EXPECT_FALSE(test::screenshot(GTK_WIDGET(view.popover()), "chrome-switcher").empty());

    // Live: a listing change reaches the open list and the label.
    world.mac->publish(VuListing::loaded({ local("default"), local("work"), local("spare", Vu::State::stopped) }));
    EXPECT_FALSE(rowTitled(view.rows(), "odd"));
    EXPECT_FALSE(GtkStateDot::dot(view.dot()).pulsing);

    // Taken before the switch, which writes a whole new value; the window's id has to survive it.
    const Uuid window = value.window;
    // The second argument chooses where the server opens: false switches this window, true, as
    // used for "alpha" below, asks for another and leaves this one alone.
    view.activate(rowTitled(view.rows(), "spare"), false);
    EXPECT_EQ(value, VuWindow::Value(window, Vu::ID::local("spare"))) << "this window, the chosen server";
    EXPECT_EQ(labelText(gtk_menu_button_get_child(GTK_MENU_BUTTON(view.widget()))), "spare");
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(view.popover()))) << "choosing closes the popover";
    // Spare was published as stopped, so choosing it must also switch it on.
    EXPECT_TRUE(world.localVus->isSwitchedOn("spare"));

    view.activate(rowTitled(view.rows(), "alpha"), true);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].vu, cloud("alpha").id);
    EXPECT_EQ(value.vu, Vu::ID::local("spare"));

    // The row is found by its displayed text, but the switch must go by the server's id, which the
    // cleaning of the name does not touch.
    view.activate(rowTitled(view.rows(), "Lab Two x  "), false);
    EXPECT_EQ(value.vu, broken.id);
    EXPECT_EQ(labelText(gtk_menu_button_get_child(GTK_MENU_BUTTON(view.widget()))), "Lab Two x  ");
}

TEST_F(ChromeControlsTest, TheStateDotPulsesOnTheFrameClockAndHoldsStillOtherwise)
{
    GtkWidget* dot = GtkStateDot::make({ StatusDot::Color::green, true, "Starting" });
    window(dot);
    ASSERT_TRUE(GtkStateDot::animating(dot));
    double lowest = 1;
    // The condition serves as a sampler: it records the lowest opacity at each check and answers
    // false, so the loop runs its full 1.2 seconds and has time to catch the dim part of the
    // pulse.
    runMainLoopUntil([&] {
        lowest = std::min(lowest, GtkStateDot::opacity(dot));
        return false;
    }, 1200ms);
    EXPECT_LT(lowest, 0.6) << "it dims towards a third";
    // The small margin allows for rounding in the animated value; the dot must not dim further
    // than its lower limit.
    EXPECT_GE(lowest, StatusDot::dimmedOpacity - 0.01);

    GtkStateDot::set(dot, { StatusDot::Color::green, false, "Running" });
    EXPECT_FALSE(GtkStateDot::animating(dot));
    // Compared exactly, because a dot that stops pulsing must return to full opacity and not stay
    // at the value the animation had reached.
    EXPECT_EQ(GtkStateDot::opacity(dot), 1.0);

    // The desktop's no-animations setting holds it still.
    g_object_set(gtk_widget_get_settings(dot), "gtk-enable-animations", FALSE, nullptr);
    // Set again after the setting has changed, so what is checked is that a pulsing state does not
    // start the animation while the setting is off.
    GtkStateDot::set(dot, { StatusDot::Color::green, true, "Starting" });
    EXPECT_FALSE(GtkStateDot::animating(dot));
    // The settings object is shared by the whole display, so it is put back for the tests that
    // follow.
    g_object_set(gtk_widget_get_settings(dot), "gtk-enable-animations", TRUE, nullptr);
}

TEST_F(ChromeControlsTest, TheDownloadsListShowsProgressFinishedAndFailedDownloads)
{
    GtkDownloadsView view;
    FakeFileManager files;
    const Uuid id = Uuid::random();
    auto control = DownloadsControl::make(downloads, id, view, files);
    window(view.widget());
    EXPECT_FALSE(gtk_widget_get_visible(view.widget())) << "no downloads, no button";

    // Takes a download through its first steps and returns it with its list item. The item is read
    // from the front at once, because new downloads go in first and the next call would put
    // another there.
    const auto add = [&](const std::string& name) {
        auto download = std::make_shared<FakeWebDownload>();
        downloads->take(download);
        (void)test::runTask(download->askDestination({}, name));
        return std::pair { download, downloads->items().front() };
    };
    auto [failing, failed] = add("broken.zip");
    failing->fail(DownloadError { DownloadErrorKind::network });
    auto [done, finished] = add("report.pdf");
    // Writes a real file where the item says it lies, so that there is something at that path to
    // reveal and open.
    std::ofstream(*finished->file()) << "%PDF-1.4\n";
    done->progress(2'400'000, 2'400'000);
    done->finish();
    auto [running, item] = add("dataset.csv");
    running->progress(1'200'000, 3'400'000);
    EXPECT_TRUE(gtk_widget_get_visible(view.widget()));

    // Emitting the signal runs the button's handlers as a click would, without pointer input.
    g_signal_emit_by_name(view.widget(), "clicked");
    settle(400ms);
    EXPECT_TRUE(downloads->isShownIn(id));
    ASSERT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(view.popover())));
    EXPECT_EQ(countRows(view.rows()), 3);
    // The newest comes first, so the rows are dataset.csv, report.pdf and broken.zip. The
    // 1,200,000 of 3,400,000 bytes are shown in decimal megabytes, as 1.2 MB of 3.4 MB.
    EXPECT_EQ(labelText(gtk_widget_get_first_child(GTK_WIDGET(view.rows()))), "dataset.csv 1.2 MB of 3.4 MB");
    EXPECT_TRUE(gtk_widget_is_sensitive(view.clearButton()));
    EXPECT_FALSE(test::screenshot(GTK_WIDGET(view.popover()), "chrome-downloads").empty());

    // The finished row's button shows the file in its folder.
    GtkWidget* second = gtk_widget_get_next_sibling(gtk_widget_get_first_child(GTK_WIDGET(view.rows())));
    GtkWidget* reveal = findWidget(second, [](GtkWidget* w) { return GTK_IS_BUTTON(w); });
    ASSERT_TRUE(reveal);
    g_signal_emit_by_name(reveal, "clicked");
    EXPECT_EQ(files.revealed, std::vector<std::filesystem::path> { *finished->file() });
    // A double click anywhere on the row opens the file; on the failed row it does nothing.
    const auto doubleClick = [](GtkWidget* row) {
        GListModel* controllers = gtk_widget_observe_controllers(row);
        for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
            auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
            if (GTK_IS_GESTURE_CLICK(controller))
                g_signal_emit_by_name(controller, "pressed", 2, 200.0, 20.0);
            // Both the items and the list of controllers come with a reference that the caller has
            // to release.
            g_object_unref(controller);
        }
        g_object_unref(controllers);
    };
    doubleClick(second);
    doubleClick(gtk_widget_get_next_sibling(second));
    // One entry after two double clicks: the finished row opened its file and the failed row added
    // nothing.
    EXPECT_EQ(files.opened, std::vector<std::filesystem::path> { *finished->file() });

    // Closing the popover as the desktop does tells the list; Clear keeps only the running download.
    gtk_popover_popdown(view.popover());
    settle();
    EXPECT_FALSE(downloads->shownIn());
    // Of the three rows the finished and the failed one go. The one still running stays, and with
    // nothing left to clear the button is greyed.
    g_signal_emit_by_name(view.clearButton(), "clicked");
    EXPECT_EQ(countRows(view.rows()), 1);
    EXPECT_FALSE(gtk_widget_is_sensitive(view.clearButton()));
}

// Empty both when nothing has been measured yet and when no region has that id, so it can be
// polled while the window is still coming up. Where its result is dereferenced directly, the
// region has to be there already.
std::optional<Rect> region(const std::optional<SafeAreas>& areas, const std::string& id)
{
    if (areas)
        for (const auto& region : areas->regions)
            if (region.id == id)
                return region.rect;
    return std::nullopt;
}

TEST_F(ChromeControlsTest, TheWindowsStripHoldsTheControlsWhereTheTrackerMeasuresThem)
{
    test::Directory world;
    world.mac->publish(VuListing::loaded({ local("default"), local("work") }));
    GtkAppMenu menu(application_);
    // Not made through the fixture's helper: the strip under test is the page window's own, and
    // the tracker needs that window.
    auto window = std::make_shared<GtkPageWindow>(application_, 900, 520);
    auto* gtkWindow = GtkPageWindow::of(*window);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(gtkWindow->window()), FALSE);
    int homes = 0;
    window->addAction("back", [] { });
    window->addAction("forward", [] { });
    window->addAction("home", [&] { ++homes; });
    // Disabled before the toolbar exists, so the button has to pick up the action's state when it
    // is made and not only follow later changes.
    window->setActionEnabled("back", false);

    GtkToolbarPlatform platform(&menu);
    auto toolbar = platform.toolbar(window);
    ASSERT_TRUE(toolbar);
    auto& gtkToolbar = static_cast<GtkWindowToolbar&>(*toolbar);
    VuWindow::Value value { Vu::ID::defaultVu() };
    // Optional so that it can be ended by hand below, before the toolbar whose views it was given.
    std::optional<WindowChrome> chrome;
    chrome.emplace(WindowChrome::Setup { .value = { .get = [&] { return value; },
                                                    .set = [&](const VuWindow::Value& v) { value = v; } },
                                         .directory = world.directory,
                                         .downloads = downloads,
                                         .page = [] { return nullptr; } },
                   WindowChrome::Views { toolbar->switcher(), toolbar->downloads(), toolbar->commands(), platform.files() });
    ChromeTracker tracker;
    int reports = 0;
    tracker.onChange = [&](const SafeAreas&) { ++reports; };
    // Attached before the window is presented, so the first layout is measured as well.
    tracker.attach(window);
    window->present();
    settle(400ms);

    // The leading controls beside the window buttons, the menu at the far end; no downloads yet.
    const auto& areas = tracker.current();
    ASSERT_TRUE(areas);
    for (const char* id : { "back-forward", "home", "vu-switcher", "menu" })
        EXPECT_TRUE(region(areas, id)) << id;
    EXPECT_FALSE(region(areas, "downloads"));
    EXPECT_LT(region(areas, "back-forward")->x, region(areas, "home")->x);
    EXPECT_LT(region(areas, "home")->x, region(areas, "vu-switcher")->x);

    // The history buttons act through the window's actions and are greyed with them.
    GtkWidget* back = gtk_widget_get_first_child(gtkToolbar.backForward());
    EXPECT_FALSE(gtk_widget_is_sensitive(back));
    window->setActionEnabled("back", true);
    EXPECT_TRUE(gtk_widget_is_sensitive(back));
    g_signal_emit_by_name(gtkToolbar.home(), "clicked");
    EXPECT_EQ(homes, 1);
    GActionGroup* actions = G_ACTION_GROUP(gtkWindow->actions());
    EXPECT_TRUE(g_action_group_has_action(actions, "reload")) << "the window's commands are its own actions";
    EXPECT_FALSE(g_action_group_get_action_enabled(actions, "reload")) << "no page on screen";

    // A control that comes or grows is measured on the next frames, with no resize of the window.
    const int before = reports;
    const double switcherWidth = region(areas, "vu-switcher")->width;
    downloads->take(std::make_shared<FakeWebDownload>());
    runMainLoopUntil([&] { return region(tracker.current(), "downloads").has_value(); }, 2s);
    // Asked again, because the loop above also ends when its two seconds run out.
    EXPECT_TRUE(region(tracker.current(), "downloads")) << "the downloads button came";
    // The same server with a longer name, so the switcher's label grows while the window keeps its
    // size.
    world.mac->publish(VuListing::loaded({ [] {
        Vu vu = local("default");
        vu.name = "default with a much longer name";
        return vu;
    }() }));
    runMainLoopUntil([&] { return region(tracker.current(), "vu-switcher")->width > switcherWidth; }, 2s);
    EXPECT_GT(region(tracker.current(), "vu-switcher")->width, switcherWidth);
    EXPECT_GT(reports, before);
    EXPECT_FALSE(test::screenshot(GTK_WIDGET(gtkWindow->window()), "chrome-strip").empty());

    // The toolbar taken out leaves the strip empty.
    tracker.detach();
    chrome.reset();
    toolbar.reset();
    settle();
    auto frames = window->chrome();
    ASSERT_TRUE(frames);
    EXPECT_TRUE(frames->controls.empty());
    EXPECT_TRUE(frames->trailing.empty());
}

// The desktop's file manager as the session bus offers it: records the items it is asked to show.
// Every menu of the strip counts as a menu of the app: opening one is when the account and the servers are
// read afresh.
TEST_F(ChromeControlsTest, TheStripsMenusTellTheAppWhenTheyOpenAndClose)
{
    GtkAppNotifications notifications;
    std::vector<std::string> posted;
    std::vector<appNotifications::Registration> registrations;
    // Each callback keeps its own copy of the notification but writes to the shared `posted`, so
    // the vector shows the order in which they arrive.
    for (auto notification : { AppNotification::menuDidBeginTracking, AppNotification::menuDidEndTracking })
        registrations.push_back(appNotifications::add(
            notification, [&posted, notification] { posted.emplace_back(describe(notification)); }));

    GtkAppMenu menu(application_);
    auto window = std::make_shared<GtkPageWindow>(application_, 900, 520);
    auto* gtkWindow = GtkPageWindow::of(*window);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(gtkWindow->window()), FALSE);
    // Here the platform is also given the notifications; the other tests leave them out.
    GtkToolbarPlatform platform(&menu, &notifications);
    auto toolbar = platform.toolbar(window);
    ASSERT_TRUE(toolbar);
    auto& gtkToolbar = static_cast<GtkWindowToolbar&>(*toolbar);
    // Nothing controls the downloads button in this test, so it is made present by hand; its
    // popover is one of the three opened below.
    toolbar->downloads().setPresent(true);
    window->present();
    ASSERT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_mapped(gtkToolbar.menuButton()); }, 10s));
    settle();

    struct Case {
        const char* what;
        GtkPopover* popover;
    };
    // The three menus take the same path: open, wait for the first notification, close, wait for
    // the second. `posted` is emptied for each, so every menu has to tell both by itself, once and
    // in order.
    for (auto [what, popover] :
         { Case { "switcher", gtkToolbar.switcherView().popover() },
           Case { "downloads", gtkToolbar.downloadsView().popover() },
           Case { "menu", gtk_menu_button_get_popover(GTK_MENU_BUTTON(gtkToolbar.menuButton())) } }) {
        ASSERT_TRUE(popover) << what;
        posted.clear();
        gtk_popover_popup(popover);
        ASSERT_TRUE(runMainLoopUntil([&] { return !posted.empty(); }, 5s)) << what;
        EXPECT_EQ(posted, std::vector<std::string> { "menuDidBeginTracking" }) << what;
        gtk_popover_popdown(popover);
        // The result is not checked here, since the comparison below fails anyway if the second
        // notification never came.
        runMainLoopUntil([&] { return posted.size() > 1; }, 5s);
        EXPECT_EQ(posted, (std::vector<std::string> { "menuDidBeginTracking", "menuDidEndTracking" })) << what;
    }

    toolbar.reset();
    window.reset();
    settle();
    // The callbacks refer to `posted`, which ends with this test, so they must be removed before
    // it goes.
    for (auto registration : registrations)
        appNotifications::remove(registration);
}

// The strip is drawn as the theme's title bar: every control flat, as a header bar's are, and the controls
// as far from the edge in full screen (under a real window manager) as in the window.
TEST_F(ChromeControlsTest, TheStripsControlsAreFlatAndKeepTheirMarginInFullScreen)
{
    test::WindowManager windowManager;
    // Full screen depends on a window manager answering the request, so without one the test is
    // skipped and not failed.
    if (!windowManager.running())
        GTEST_SKIP() << "openbox could not manage the display: " << windowManager.problem();
    test::Directory world;
    world.mac->publish(VuListing::loaded({ local("default", Vu::State::starting) }));
    GtkAppMenu menu(application_);
    auto window = std::make_shared<GtkPageWindow>(application_, 900, 520);
    auto* gtkWindow = GtkPageWindow::of(*window);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(gtkWindow->window()), FALSE);
    GtkToolbarPlatform platform(&menu);
    auto toolbar = platform.toolbar(window);
    ASSERT_TRUE(toolbar);
    VuWindow::Value value { Vu::ID::defaultVu() };
    WindowChrome chrome(WindowChrome::Setup { .value = { .get = [&] { return value; }, .set = [](const VuWindow::Value&) { } },
                                              .directory = world.directory,
                                              .downloads = downloads,
                                              .page = [] { return nullptr; } },
                        WindowChrome::Views { toolbar->switcher(), toolbar->downloads(), toolbar->commands(),
                                              platform.files() });
    // Brings the downloads button into the strip, so that it is checked for a frame along with the
    // others.
    downloads->take(std::make_shared<FakeWebDownload>());
    ChromeTracker tracker;
    tracker.attach(window);
    window->present();
    ASSERT_TRUE(runMainLoopUntil([&] { return region(tracker.current(), "downloads").has_value(); }, 10s));
    settle(500ms);

    EXPECT_TRUE(gtk_widget_has_css_class(gtkWindow->strip(), "titlebar"));
    // A framed button draws a border; a flat one in a title bar draws none until the pointer is over it.
    std::vector<std::string> framed;
    // Used to visit the whole strip: the callback answers false for every widget, so the search
    // never stops early, and it collects the framed buttons as it goes.
    test::findWidget(gtkWindow->strip(), [&](GtkWidget* widget) {
        // Left out are buttons that are not on screen, those already flat, and the window's own
        // buttons, which are not controls of the strip.
        if (GTK_IS_BUTTON(widget) && gtk_widget_get_mapped(widget) && !gtk_widget_has_css_class(widget, "flat")
            && !GTK_IS_WINDOW_CONTROLS(gtk_widget_get_parent(widget))) {
            GtkWidget* parent = gtk_widget_get_parent(widget);
            // The button inside a GtkMenuButton is judged by the menu button's frame property,
            // since that is where the frame is set.
            if (!(GTK_IS_MENU_BUTTON(parent) && !gtk_menu_button_get_has_frame(GTK_MENU_BUTTON(parent))))
                framed.push_back(gtk_widget_get_name(parent ? parent : widget));
        }
        return false;
    });
    EXPECT_TRUE(framed.empty()) << framed.size() << " framed, the first in " << (framed.empty() ? "" : framed[0]);

    // The leftmost measured point: the smallest x among the title bar area and all regions. For x
    // values of 12, 12 and 60 it gives 12. With nothing measured it gives -1, which fails the
    // check for a positive margin.
    const auto leadingEdge = [&] {
        const auto& areas = tracker.current();
        double edge = areas ? areas->titlebarArea.x : -1;
        if (areas)
            for (const auto& region : areas->regions)
                edge = std::min(edge, region.rect.x);
        return edge;
    };
    const double windowed = leadingEdge();
    EXPECT_GT(windowed, 0) << "the first control keeps off the window's edge";
    EXPECT_FALSE(test::screenshot(GTK_WIDGET(gtkWindow->window()), "chrome-strip-window").empty());

    gtkWindow->setFullScreen(true);
    // Waits for both: the window being in full screen and the tracker having measured it without
    // the window buttons. With the first alone, the edge could still be read from the windowed
    // layout.
    ASSERT_TRUE(runMainLoopUntil([&] { return gtkWindow->isFullScreen() && !region(tracker.current(), "window-controls"); }, 10s));
    settle(500ms);
    EXPECT_EQ(leadingEdge(), windowed) << "the same margin in full screen";
    EXPECT_FALSE(test::screenshot(GTK_WIDGET(gtkWindow->window()), "chrome-strip-full-screen").empty());
    gtk_popover_popup(static_cast<GtkWindowToolbar&>(*toolbar).switcherView().popover());
    settle(500ms);
    // Takes the whole screen, because an open popover has a surface of its own and would not be
    // part of a picture of the window.
    EXPECT_TRUE(test::screenshotScreen("chrome-switcher-full-screen"));
    gtk_popover_popdown(static_cast<GtkWindowToolbar&>(*toolbar).switcherView().popover());
    // Leaves full screen and waits for it, so the window is back in its normal state before it is
    // taken down.
    gtkWindow->setFullScreen(false);
    runMainLoopUntil([&] { return !gtkWindow->isFullScreen(); }, 10s);
    tracker.detach();
}

// Stands in for the desktop's file manager on the session bus. Calls arrive through the main loop,
// so a test has to run it before anything appears in `shown`.
class FileManagerService {
public:
    FileManagerService()
    {
        static const char* xml = "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
                                 "<arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
                                 "</interface></node>";
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable table { &FileManagerService::call, nullptr, nullptr, {} };
        // `this` is handed over as the data for `call`, so the object must stay at its address
        // until the destructor unregisters it.
        object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", node->interfaces[0], &table,
                                                    this, nullptr, nullptr);
        // The connection keeps its own reference to the interface description, so the parsed node
        // can go.
        g_dbus_node_info_unref(node);
        // The name is asked for only after the object is registered, so that whoever finds the
        // name finds the method behind it.
        name_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                             nullptr, nullptr, nullptr, nullptr);
        // Owning a name is asynchronous; this gives the bus time to grant it before a test calls
        // the service.
        settle();
    }
    // Undone in reverse: the name goes first, then the object behind it, then the connection both
    // were made on.
    ~FileManagerService()
    {
        g_bus_unown_name(name_);
        g_dbus_connection_unregister_object(bus_, object_);
        g_object_unref(bus_);
    }

    // The uris as received, in order and still escaped.
    std::vector<std::string> shown;

private:
    static void call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer data)
    {
        GVariantIter* items = nullptr;
        const char* startup = nullptr;
        // The array comes back as an iterator that has to be freed, while the startup id only
        // points into the parameters.
        g_variant_get(parameters, "(as&s)", &items, &startup);
        const char* item = nullptr;
        // Each item is borrowed from the message, and emplace_back makes the copy that outlives
        // it.
        while (g_variant_iter_loop(items, "&s", &item))
            static_cast<FileManagerService*>(data)->shown.emplace_back(item);
        g_variant_iter_free(items);
        // ShowItems returns nothing, so the reply is empty, but it still has to be sent for the
        // caller's request to finish.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* bus_ = nullptr;
    guint object_ = 0;
    guint name_ = 0;
};

TEST_F(ChromeControlsTest, AFileWithAHostileNameIsShownInTheFileManagerAsItselfAndNothingElse)
{
    FileManagerService service;
    // A name a page chose: spaces, a hash, a query, percent signs, a newline and a comma.
    const auto file = temp / "a b#c?d=%41%2F\nx,y.pdf";
    std::ofstream(file) << "x";
    GtkFileManager files;
    files.reveal(file);
    runMainLoopUntil([&] { return !service.shown.empty(); }, 5s);
    // Exactly one entry: neither the newline nor the comma may split the name into several items.
    ASSERT_EQ(service.shown.size(), 1u);
    // Turning the uri back into a path shows whether it was escaped in full. The "%41" in the name
    // has to travel as "%2541"; sent as it stands it would come back as "A", and a bare "#" would
    // start a fragment.
    gchar* path = g_filename_from_uri(service.shown[0].c_str(), nullptr, nullptr);
    ASSERT_TRUE(path) << service.shown[0];
    EXPECT_EQ(std::filesystem::path(path), file) << "the uri names that very file";
    g_free(path);
}

TEST_F(ChromeControlsTest, ADownloadedFileThatOpensInNothingIsLoggedByItsNameWithTheReason)
{
    // In place before the file is opened, so that the message cannot be missed.
    LogCapture log;
    // Of a type no program on this machine opens.
    const auto file = temp / "Downloads/report 2027.vu-nothing";
    std::filesystem::create_directories(file.parent_path());
    // The length is given because the content starts with a zero byte, which would otherwise end
    // the string at once: two bytes and the six letters of "binary" make 8.
    std::ofstream(file, std::ios::binary) << std::string("\0\1binary", 8);
    GtkFileManager files;
    files.open(file);
    // The failure is reported later from the main loop, so the test waits for the log line and not
    // for the return of `open`.
    ASSERT_TRUE(runMainLoopUntil([&] { return !log.messages(LogCategory::window).empty(); }, 10s));
    const auto line = log.messages(LogCategory::window).front();
    EXPECT_TRUE(line.starts_with("could not open the downloaded file report 2027.vu-nothing: ")) << line;
    // The line must be longer than its fixed beginning, which proves that some reason follows
    // without tying the test to its wording.
    EXPECT_GT(line.size(), std::string("could not open the downloaded file report 2027.vu-nothing: ").size())
        << "and why";
    EXPECT_EQ(line.find(temp.path().string()), std::string::npos) << "not where it lies: " << line;
}

TEST(KeyRepeat, APressOfAKeyAlreadyHeldIsARepeatUntilItIsReleased)
{
    KeyRepeat keys;
    // The first press of a key that is not held is no repeat; the second, with no release between,
    // is.
    keys.press(27);
    EXPECT_FALSE(keys.repeating());
    keys.press(27);
    EXPECT_TRUE(keys.repeating());
    keys.press(27);
    EXPECT_TRUE(keys.repeating());
    keys.other(); // a click while the key is still held
    EXPECT_FALSE(keys.repeating());
    keys.release(27);
    // After the release the same key counts as newly pressed.
    keys.press(27);
    EXPECT_FALSE(keys.repeating());
    keys.focusLost(); // the release went to another window
    // The press before was never released here, so without `focusLost` having cleared the held key
    // this one would count as a repeat.
    keys.press(27);
    EXPECT_FALSE(keys.repeating());
}

} // namespace
} // namespace vu
