// Sheets on a real GTK window: alerts answered by pressing their buttons as a user would, file panels
// confirmed and cancelled, and every sheet ending exactly once, also when its window goes.

#include "base/MainLoop.h"
#include "platform/gtk/GtkSheetWindow.h"
#include "support/TestSupport.h"
#include "support/Widgets.h"
#include "support/XPointer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <memory>

using namespace std::chrono_literals;

namespace vu {
namespace {

using test::findWidget;
using test::isToplevel;

// Matches the label exactly. The label is tested for null first because a button that shows
// something other than plain text has none, and comparing a null pointer with a string is
// undefined.
GtkButton* button(GtkWindow* dialog, const std::string& label)
{
    return GTK_BUTTON(findWidget(GTK_WIDGET(dialog), [&](GtkWidget* w) {
        return GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) && gtk_button_get_label(GTK_BUTTON(w)) == label;
    }));
}

// Null is a normal result here: the table of button cases uses it to tell an alert with a field
// from one without.
GtkEntry* entry(GtkWindow* dialog)
{
    GtkWidget* found = findWidget(GTK_WIDGET(dialog), [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
    return found ? GTK_ENTRY(found) : nullptr;
}

// Runs what the dialog's own shortcuts bind to the key, as a key press would.
bool pressKey(GtkWindow* dialog, guint keyval, GdkModifierType modifiers)
{
    // The returned list is a new reference that belongs to the caller, as is each item taken from
    // it below, so every one of them is released again.
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(dialog));
    GtkShortcutAction* action = nullptr;
    // Both loops test `action` in their condition rather than breaking out, so the item in hand is
    // still released in the round that finds the match.
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !action; ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_SHORTCUT_CONTROLLER(controller)) {
            // A shortcut controller is itself a list model of its shortcuts, so it can be walked
            // like the outer list.
            GListModel* shortcuts = G_LIST_MODEL(controller);
            for (guint j = 0; j < g_list_model_get_n_items(shortcuts) && !action; ++j) {
                auto* shortcut = static_cast<GtkShortcut*>(g_list_model_get_item(shortcuts, j));
                GtkShortcutTrigger* trigger = gtk_shortcut_get_trigger(shortcut);
                // Key and modifiers must both be equal: a plain Q binding does not pass for
                // Ctrl+Q. Triggers of another kind, such as a mnemonic, are passed over.
                if (GTK_IS_KEYVAL_TRIGGER(trigger) &&
                    gtk_keyval_trigger_get_keyval(GTK_KEYVAL_TRIGGER(trigger)) == keyval &&
                    gtk_keyval_trigger_get_modifiers(GTK_KEYVAL_TRIGGER(trigger)) == modifiers)
                    action = GTK_SHORTCUT_ACTION(g_object_ref(gtk_shortcut_get_action(shortcut)));
                // The action took a reference of its own above, so it outlives the shortcut and
                // the controller it came from.
                g_object_unref(shortcut);
            }
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    if (!action)
        return false;
    // Activates the action directly with the dialog as its widget, so no key event is sent and the
    // dialog needs no keyboard focus. A false result means that the action declined; a key without
    // a binding has already returned false above.
    const bool ran = gtk_shortcut_action_activate(action, GTK_SHORTCUT_ACTION_EXCLUSIVE, GTK_WIDGET(dialog), nullptr);
    g_object_unref(action);
    return ran;
}

bool pressEscape(GtkWindow* dialog) { return pressKey(dialog, GDK_KEY_Escape, GdkModifierType(0)); }

// The condition is never true, so the loop runs for the whole 100 ms. That gives queued work, and
// any unwanted second answer, time to show up.
void settle() { runMainLoopUntil([] { return false; }, 100ms); }

// Gives each test a fresh presented window with a sheet window on it. Answers are collected in
// vectors rather than single values, so a test can tell a sheet that ended twice from one that
// ended once.
class GtkSheetWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // What the file chooser keeps (settings, recent files) stays inside the test's folder.
        home_ = new test::TempDir;
        // Must come before gtk_init: GLib reads the user folders once per process and keeps what
        // it found.
        for (const char* name : { "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME" })
            setenv(name, (home_->path() / name).c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        gtk_init();
    }
    static void TearDownTestSuite() { delete home_; }

    void SetUp() override
    {
        // GTK drops its own reference when a window is destroyed. This extra one keeps `window_` a
        // valid pointer for tests that destroy the window and go on using it.
        window_ = GTK_WINDOW(g_object_ref_sink(gtk_window_new()));
        gtk_window_set_default_size(window_, 400, 300);
        gtk_window_present(window_);
        sheets_ = std::make_unique<GtkSheetWindow>(window_);
    }

    void TearDown() override
    {
        // The sheet window goes first, while the window and the answer vectors still exist. Left
        // to the destructor it would go after `answers_` and `files_`, which are declared later,
        // and sheets still open would answer into dead vectors.
        sheets_.reset();
        // Also reached by tests that have already destroyed the window. GTK returns at once for a
        // window it no longer lists, and the reference held since SetUp keeps the pointer valid
        // until the next line.
        gtk_window_destroy(window_);
        g_object_unref(window_);
        settle();
    }

    // The callback holds `this`, so a sheet begun here must end before the fixture does; TearDown
    // sees to that.
    SheetId alert(AlertSheet sheet)
    {
        return sheets_->beginAlert(std::move(sheet),
                                   [this](AlertAnswer answer) { answers_.push_back(std::move(answer)); });
    }
    SheetId panel(FilePanelSheet sheet)
    {
        return sheets_->beginFilePanel(sheet, [this](FilePanelAnswer files) { files_.push_back(std::move(files)); });
    }

    static inline test::TempDir* home_ = nullptr;
    GtkWindow* window_ = nullptr;
    std::unique_ptr<GtkSheetWindow> sheets_;
    std::vector<AlertAnswer> answers_;
    std::vector<FilePanelAnswer> files_;
};

TEST_F(GtkSheetWindowTest, PressingAButtonAnswersItsIndexAndTheFieldsText)
{
    // One alert per row. `field` is the text the entry starts with, or nullopt for no entry, and
    // `typed` replaces that text before the press. The third row leaves "first" untouched and
    // expects index 0 with "first"; the last types over it and presses Cancel, expecting index 1
    // with "typed", so the text is handed over whichever button is pressed.
    struct Case {
        std::vector<std::string> buttons;
        std::optional<std::string> field;
        std::string pressed;
        std::optional<std::string> typed;
        AlertAnswer expected;
    } cases[] = {
        { { "OK" }, std::nullopt, "OK", std::nullopt, { 0, "" } },
        { { "OK", "Cancel" }, std::nullopt, "Cancel", std::nullopt, { 1, "" } },
        { { "OK", "Cancel" }, "first", "OK", std::nullopt, { 0, "first" } },
        { { "OK", "Cancel" }, "", "OK", "typed <b>text</b>", { 0, "typed <b>text</b>" } },
        { { "OK", "Cancel" }, "first", "Cancel", "typed", { 1, "typed" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressed + " of " + std::to_string(c.buttons.size()));
        answers_.clear();
        const SheetId id = alert(AlertSheet { "Message", "Informative", c.buttons, c.field });
        GtkWindow* dialog = sheets_->dialog(id);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(gtk_window_get_transient_for(dialog), window_);
        // Above its window, which it leaves free to close.
        EXPECT_FALSE(gtk_window_get_modal(dialog));
        EXPECT_EQ(entry(dialog) != nullptr, c.field.has_value());
        if (c.typed)
            gtk_editable_set_text(GTK_EDITABLE(entry(dialog)), c.typed->c_str());
        ASSERT_TRUE(button(dialog, c.pressed));
        // Emitting the signal runs its handlers before the call returns. The checks below
        // therefore need no main loop, and they require the answer to come from inside the click.
        g_signal_emit_by_name(button(dialog, c.pressed), "clicked");

        ASSERT_EQ(answers_.size(), 1u);
        EXPECT_EQ(answers_[0], c.expected);
        // An ended sheet's id no longer leads to a dialog, which is also why the later endSheet
        // with the same id has nothing to end.
        EXPECT_EQ(sheets_->dialog(id), nullptr);
        EXPECT_FALSE(isToplevel(dialog));
        sheets_->endSheet(id); // ended already: nothing
        EXPECT_EQ(answers_.size(), 1u);
    }
}

TEST_F(GtkSheetWindowTest, TheFieldHasTheFocusAndReturnPressesTheFirstButton)
{
    const SheetId id = alert(AlertSheet { "Name?", std::nullopt, { "OK", "Cancel" }, "draft" });
    GtkWindow* dialog = sheets_->dialog(id);
    ASSERT_TRUE(dialog);
    GtkEntry* field = entry(dialog);
    ASSERT_TRUE(field);
    // A GtkEntry hands the focus to the text widget inside it, so a focus anywhere below the entry
    // counts as the entry having it.
    GtkWidget* focus = gtk_window_get_focus(dialog);
    EXPECT_TRUE(focus && (focus == GTK_WIDGET(field) || gtk_widget_is_ancestor(focus, GTK_WIDGET(field))));
    EXPECT_EQ(gtk_window_get_default_widget(dialog), GTK_WIDGET(button(dialog, "OK")));

    // Differs from the starting "draft", so the answer shows whether the text is read when the
    // sheet ends or was kept from its beginning.
    gtk_editable_set_text(GTK_EDITABLE(field), "final");
    // Return in the field: its text part activates, and with it the window's default.
    GtkWidget* text = findWidget(GTK_WIDGET(field), [](GtkWidget* w) { return GTK_IS_TEXT(w); });
    ASSERT_TRUE(text);
    g_signal_emit_by_name(text, "activate");
    // An activated button shows itself pressed for a moment before it clicks.
    ASSERT_TRUE(runMainLoopUntil([&] { return !answers_.empty(); }, 5s));
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0], (AlertAnswer { 0, "final" }));
}

TEST_F(GtkSheetWindowTest, ClosingEscapeAndEndSheetAnswerNoButton)
{
    // Four ways for a sheet to end without a button. Each function gets both the id and the dialog
    // and uses the one it needs; the expected answer is the same for all four.
    const std::vector<std::pair<std::string, std::function<void(SheetId, GtkWindow*)>>> endings {
        { "close", [](SheetId, GtkWindow* dialog) { gtk_window_close(dialog); } },
        { "escape", [](SheetId, GtkWindow* dialog) { ASSERT_TRUE(pressEscape(dialog)); } },
        { "endSheet", [this](SheetId id, GtkWindow*) { sheets_->endSheet(id); } },
        { "destroyed elsewhere", [](SheetId, GtkWindow* dialog) { gtk_window_destroy(dialog); } },
    };
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        answers_.clear();
        const SheetId id = alert(AlertSheet { "Message", std::nullopt, { "OK", "Cancel" }, "kept" });
        GtkWindow* dialog = sheets_->dialog(id);
        ASSERT_TRUE(dialog);
        // With "kept" replaced by "edited", the answer must carry the entry's current text even
        // where the dialog is destroyed from outside, so the text has to be read before the entry
        // is gone.
        gtk_editable_set_text(GTK_EDITABLE(entry(dialog)), "edited");
        ending(id, dialog);
        // An ending may be delivered later than the call that caused it, and a second one later
        // still; the wait lets both arrive before the count is taken.
        settle();
        ASSERT_EQ(answers_.size(), 1u);
        EXPECT_EQ(answers_[0], (AlertAnswer { std::nullopt, "edited" }));
        EXPECT_EQ(sheets_->dialog(id), nullptr);
    }
}

TEST_F(GtkSheetWindowTest, TheWindowGoingEndsEveryOpenSheetOnce)
{
    // Two alerts and a file panel are open together, so the window's end has to reach several
    // sheets of both kinds. The second alert has a field, whose text must survive into its answer.
    const SheetId first = alert(AlertSheet { "One", std::nullopt, { "OK" }, std::nullopt });
    const SheetId second = alert(AlertSheet { "Two", std::nullopt, { "OK", "Cancel" }, "text" });
    panel(FilePanelSheet {});
    GtkWindow* dialog = sheets_->dialog(first);

    // The test still holds a reference, so this is the window leaving the app, not yet its disposal.
    gtk_window_destroy(window_);
    // Compared without running the main loop: the sheets end inside gtk_window_destroy, and the
    // alerts in the order they were begun.
    EXPECT_EQ(answers_, (std::vector<AlertAnswer> { { std::nullopt, "" }, { std::nullopt, "text" } }));
    EXPECT_EQ(files_, (std::vector<FilePanelAnswer> { std::nullopt }));
    // The sheet window forgets its window once that is destroyed, although the object itself is
    // still alive through the test's reference.
    EXPECT_EQ(sheets_->window(), nullptr);
    EXPECT_EQ(sheets_->dialog(second), nullptr);
    EXPECT_FALSE(isToplevel(dialog));

    // A sheet begun on a window that is gone ends at once, though not inside the call.
    alert(AlertSheet { "Late", std::nullopt, { "OK" }, std::nullopt });
    EXPECT_EQ(answers_.size(), 2u);
    settle();
    EXPECT_EQ(answers_.size(), 3u);
    EXPECT_EQ(answers_.back(), AlertAnswer {});

    sheets_.reset();
    // Dropping the sheet window afterwards must add nothing: three alerts and one panel were
    // begun, and each has already had its answer.
    EXPECT_EQ(answers_.size(), 3u);
    EXPECT_EQ(files_.size(), 1u);

    // So does one on a sheet window made for the window after it went.
    sheets_ = std::make_unique<GtkSheetWindow>(window_);
    EXPECT_EQ(sheets_->window(), nullptr);
    panel(FilePanelSheet {});
    EXPECT_TRUE(runMainLoopUntil([&] { return files_.size() == 2; }, 5s));
    EXPECT_EQ(files_.back(), std::nullopt);
}

TEST_F(GtkSheetWindowTest, GoingAwayEndsOpenSheets)
{
    alert(AlertSheet { "One", std::nullopt, { "OK" }, "left" });
    sheets_.reset();
    // No main loop runs between the reset and this check, so the answer has to be delivered during
    // the destruction itself.
    EXPECT_EQ(answers_, (std::vector<AlertAnswer> { { std::nullopt, "left" } }));
}

TEST_F(GtkSheetWindowTest, AnAnswerMayEndTheSheetWindow)
{
    // The done of one sheet drops the sheet window, whose other sheets then end too, each once.
    std::vector<std::string> order;
    // Begun first and left open, so that it is still waiting when the second alert's answer
    // destroys the sheet window.
    sheets_->beginAlert(AlertSheet { "Other", std::nullopt, { "OK" }, std::nullopt },
                        [&](AlertAnswer) { order.push_back("other"); });
    const SheetId id = sheets_->beginAlert(AlertSheet { "Quit", std::nullopt, { "OK" }, std::nullopt },
                                           [&](AlertAnswer) {
                                               order.push_back("quit");
                                               // Destroys the sheet window from inside one of its
                                               // own callbacks, itself inside the button's signal.
                                               // Whatever runs after a done callback in
                                               // GtkSheetWindow must therefore not touch the object
                                               // any more.
                                               sheets_.reset();
                                           });
    g_signal_emit_by_name(button(sheets_->dialog(id), "OK"), "clicked");
    EXPECT_EQ(order, (std::vector<std::string> { "quit", "other" }));
}

TEST_F(GtkSheetWindowTest, FilePanelsChooseAsAskedAndAnswerTheChosenFiles)
{
    // The action follows the second flag of the sheet: set, the panel selects folders, otherwise
    // it opens files. Selecting several is checked separately, against the sheet's own field.
    struct Case {
        FilePanelSheet sheet;
        GtkFileChooserAction action;
    } cases[] = {
        { { false, false, true }, GTK_FILE_CHOOSER_ACTION_OPEN },
        { { true, false, true }, GTK_FILE_CHOOSER_ACTION_OPEN },
        { { false, true, true }, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER },
        { { true, true, true }, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER },
    };
    // The panel is driven through GtkFileChooser and GtkDialog calls that newer GTK 4 releases
    // mark as deprecated; without this the build would warn at each of them.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    for (const auto& c : cases) {
        // The booleans print as digits, so a failure with multiple selection on and directories
        // off is traced as "10".
        SCOPED_TRACE(std::to_string(c.sheet.allowsMultipleSelection) + std::to_string(c.sheet.canChooseDirectories));
        files_.clear();
        const SheetId id = panel(c.sheet);
        auto* chooser = GTK_FILE_CHOOSER(sheets_->dialog(id));
        ASSERT_TRUE(chooser);
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), window_);
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), c.action);
        EXPECT_EQ(bool(gtk_file_chooser_get_select_multiple(chooser)), c.sheet.allowsMultipleSelection);
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        EXPECT_EQ(files_, (std::vector<FilePanelAnswer> { std::nullopt }));
    }

    test::TempDir folder;
    const auto file = folder / "chosen.txt";
    std::ofstream(file) << "x";
    const SheetId id = panel(FilePanelSheet {});
    auto* chooser = GTK_FILE_CHOOSER(sheets_->dialog(id));
    GFile* chosen = g_file_new_for_path(file.c_str());
    gtk_file_chooser_set_file(chooser, chosen, nullptr);
    g_object_unref(chosen);
    // The chooser selects the file once it has read the folder.
    ASSERT_TRUE(runMainLoopUntil([&] {
        // The getter returns a new reference, or null while nothing is selected yet, so each poll
        // releases what it was given.
        GFile* selected = gtk_file_chooser_get_file(chooser);
        if (selected)
            g_object_unref(selected);
        return selected != nullptr;
    }, 10s));
    // Still holds the answer of the last cancelled panel; cleared so that the comparison sees the
    // accepted one alone.
    files_.clear();
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_EQ(files_, (std::vector<FilePanelAnswer> { std::vector<std::filesystem::path> { file } }));
    EXPECT_EQ(sheets_->dialog(id), nullptr);
}

// A page may raise alert after alert: while one is up, the window still answers its own close, its own
// controls and the app's shortcuts, so the user is never locked in.
TEST_F(GtkSheetWindowTest, WhileAnAlertIsUpTheWindowClosesAndItsControlsAndTheAppsShortcutsWork)
{
    if (!test::xpointer::available())
        GTEST_SKIP() << "needs X11 with XTest";
    // Aligned to the end both ways, the button keeps its natural size in the window's lower right
    // corner instead of filling the window.
    GtkWidget* control = gtk_button_new_with_label("Control");
    gtk_widget_set_halign(control, GTK_ALIGN_END);
    gtk_widget_set_valign(control, GTK_ALIGN_END);
    gtk_window_set_child(window_, control);
    // Apart, as a window manager would place them; Xvfb has none, and would stack them at one corner.
    test::xpointer::moveWindow(window_, 500, 400);
    // The handler gets this local's address as its data, so the count must outlive the button's
    // use. The plus sign turns the lambda into the plain function pointer that G_CALLBACK can
    // cast.
    int clicked = 0;
    g_signal_connect(control, "clicked", G_CALLBACK(+[](GtkButton*, gpointer n) { ++*static_cast<int*>(n); }),
                     &clicked);
    settle();

    const SheetId id = alert(AlertSheet { "Again", std::nullopt, { "OK" }, std::nullopt });
    GtkWindow* dialog = sheets_->dialog(id);
    ASSERT_TRUE(dialog);
    settle();
    test::xpointer::moveWindow(dialog, 0, 0);
    settle();
    // The window's own control under the real pointer, the way its close button is pressed.
    const auto at = test::xpointer::onScreen(control, 20, 10);
    ASSERT_TRUE(at);
    test::xpointer::moveTo(at->first, at->second);
    // Lets the pointer's motion reach GTK before the button goes down, so that the press lands on
    // the control and not where the pointer was before.
    settle();
    test::xpointer::press();
    test::xpointer::release();
    EXPECT_TRUE(runMainLoopUntil([&] { return clicked == 1; }, 5s)) << "the window took no click";
    EXPECT_TRUE(isToplevel(dialog)) << "the alert stays";

    // The desktop's close: the window goes, and its alert ends without a button.
    bool asked = false;
    // Returning FALSE lets the default handling go on and destroy the window; TRUE would keep it
    // open. `asked` proves that the window went by way of a close request.
    g_signal_connect(window_, "close-request",
                     G_CALLBACK(+[](GtkWindow*, gpointer flag) -> gboolean {
                         *static_cast<bool*>(flag) = true;
                         return FALSE;
                     }),
                     &asked);
    test::xpointer::closeWindow(window_);
    EXPECT_TRUE(runMainLoopUntil([&] { return asked && !answers_.empty(); }, 5s)) << "the close was not heard";
    EXPECT_EQ(answers_, (std::vector<AlertAnswer> { {} }));
    EXPECT_FALSE(isToplevel(GTK_WINDOW(window_)));
}

// An application of the test's own whose Ctrl+Q counts its quits, and a window of it; both go with the value.
class QuitCountingApp {
public:
    QuitCountingApp()
        : app_(gtk_application_new("com.mollwick.vu-drem.sheet-test", G_APPLICATION_NON_UNIQUE))
    {
        // The application is never run, so it is registered by hand. Registering emits its
        // startup, which GTK requires before windows are added to an application.
        registered_ = g_application_register(G_APPLICATION(app_), nullptr, nullptr);
        quit_ = g_simple_action_new("quit", nullptr);
        // The handler keeps the address of `quits`, so an object of this class must stay where it
        // was made; copying or moving it would leave the count behind.
        g_signal_connect(quit_, "activate",
                         G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer n) { ++*static_cast<int*>(n); }), &quits);
        g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(quit_));
        const char* keys[] = { "<Control>q", nullptr };
        // The "app." prefix names the application's own action map, where the action was added as
        // plain "quit".
        gtk_application_set_accels_for_action(app_, "app.quit", keys);
        window = GTK_WINDOW(gtk_application_window_new(app_));
        gtk_window_present(window);
    }
    ~QuitCountingApp()
    {
        // The window goes while its application still exists, and the wait lets its closing finish
        // before the last references here are dropped.
        gtk_window_destroy(window);
        settle();
        g_object_unref(quit_);
        g_object_unref(app_);
    }
    bool registered() const { return registered_; }

    GtkWindow* window = nullptr;
    int quits = 0;

private:
    GtkApplication* app_;
    GSimpleAction* quit_ = nullptr;
    bool registered_ = false;
};

TEST_F(GtkSheetWindowTest, TheAppsShortcutsWorkFromASheet)
{
    QuitCountingApp app;
    ASSERT_TRUE(app.registered());
    // Made before the sheets: ending them answers into it.
    std::vector<AlertAnswer> answers;
    // Declared after `app`, so it is destroyed first and ends its open alert while the
    // application's window still exists.
    GtkSheetWindow sheets(app.window);
    const SheetId id = sheets.beginAlert(AlertSheet { "Again", std::nullopt, { "OK" }, std::nullopt },
                                         [&](AlertAnswer a) { answers.push_back(std::move(a)); });
    GtkWindow* dialog = sheets.dialog(id);
    ASSERT_TRUE(dialog);
    // pressKey looks at the dialog's own controllers alone, so this passes only if the sheet
    // itself carries the application's shortcuts; a binding on the parent window would not be
    // found.
    EXPECT_TRUE(pressKey(dialog, GDK_KEY_q, GDK_CONTROL_MASK)) << "Ctrl+Q does nothing in the sheet";
    EXPECT_EQ(app.quits, 1);
}

TEST_F(GtkSheetWindowTest, TheAppsShortcutsWorkFromAFilePanel)
{
    QuitCountingApp app;
    ASSERT_TRUE(app.registered());
    GtkSheetWindow sheets(app.window);
    // The panel is still open when the test returns and ends with `sheets`; its answer is of no
    // interest here, hence the empty callback.
    const SheetId panel = sheets.beginFilePanel(FilePanelSheet {}, [](FilePanelAnswer) { });
    ASSERT_TRUE(sheets.dialog(panel));
    EXPECT_TRUE(pressKey(sheets.dialog(panel), GDK_KEY_q, GDK_CONTROL_MASK)) << "Ctrl+Q does nothing in the panel";
    EXPECT_EQ(app.quits, 1);
}

} // namespace
} // namespace vu
