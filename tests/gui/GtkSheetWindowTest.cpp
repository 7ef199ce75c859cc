// Sheets on a real GTK window: alerts answered by pressing their buttons as a user would, file panels
// confirmed and cancelled, and every sheet ending exactly once, also when its window goes.

#include "base/MainLoop.h"
#include "platform/gtk/GtkSheetWindow.h"
#include "support/TestSupport.h"
#include "support/Widgets.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <memory>

using namespace std::chrono_literals;

namespace vu {
namespace {

using test::findWidget;
using test::isToplevel;

GtkButton* button(GtkWindow* dialog, const std::string& label)
{
    return GTK_BUTTON(findWidget(GTK_WIDGET(dialog), [&](GtkWidget* w) {
        return GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) && gtk_button_get_label(GTK_BUTTON(w)) == label;
    }));
}

GtkEntry* entry(GtkWindow* dialog)
{
    GtkWidget* found = findWidget(GTK_WIDGET(dialog), [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
    return found ? GTK_ENTRY(found) : nullptr;
}

// Runs what the dialog's own shortcuts bind to the Escape key, as a key press would.
bool pressEscape(GtkWindow* dialog)
{
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(dialog));
    GtkShortcutAction* action = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !action; ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_SHORTCUT_CONTROLLER(controller)) {
            GListModel* shortcuts = G_LIST_MODEL(controller);
            for (guint j = 0; j < g_list_model_get_n_items(shortcuts) && !action; ++j) {
                auto* shortcut = static_cast<GtkShortcut*>(g_list_model_get_item(shortcuts, j));
                GtkShortcutTrigger* trigger = gtk_shortcut_get_trigger(shortcut);
                if (GTK_IS_KEYVAL_TRIGGER(trigger) &&
                    gtk_keyval_trigger_get_keyval(GTK_KEYVAL_TRIGGER(trigger)) == GDK_KEY_Escape &&
                    gtk_keyval_trigger_get_modifiers(GTK_KEYVAL_TRIGGER(trigger)) == 0)
                    action = GTK_SHORTCUT_ACTION(g_object_ref(gtk_shortcut_get_action(shortcut)));
                g_object_unref(shortcut);
            }
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    if (!action)
        return false;
    const bool ran = gtk_shortcut_action_activate(action, GTK_SHORTCUT_ACTION_EXCLUSIVE, GTK_WIDGET(dialog), nullptr);
    g_object_unref(action);
    return ran;
}

void settle() { runMainLoopUntil([] { return false; }, 100ms); }

class GtkSheetWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // What the file chooser keeps (settings, recent files) stays inside the test's folder.
        home_ = new test::TempDir;
        for (const char* name : { "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME" })
            setenv(name, (home_->path() / name).c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        gtk_init();
    }
    static void TearDownTestSuite() { delete home_; }

    void SetUp() override
    {
        window_ = GTK_WINDOW(g_object_ref_sink(gtk_window_new()));
        gtk_window_set_default_size(window_, 400, 300);
        gtk_window_present(window_);
        sheets_ = std::make_unique<GtkSheetWindow>(window_);
    }

    void TearDown() override
    {
        sheets_.reset();
        gtk_window_destroy(window_);
        g_object_unref(window_);
        settle();
    }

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
        EXPECT_TRUE(gtk_window_get_modal(dialog));
        EXPECT_EQ(entry(dialog) != nullptr, c.field.has_value());
        if (c.typed)
            gtk_editable_set_text(GTK_EDITABLE(entry(dialog)), c.typed->c_str());
        ASSERT_TRUE(button(dialog, c.pressed));
        g_signal_emit_by_name(button(dialog, c.pressed), "clicked");

        ASSERT_EQ(answers_.size(), 1u);
        EXPECT_EQ(answers_[0], c.expected);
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
    GtkWidget* focus = gtk_window_get_focus(dialog);
    EXPECT_TRUE(focus && (focus == GTK_WIDGET(field) || gtk_widget_is_ancestor(focus, GTK_WIDGET(field))));
    EXPECT_EQ(gtk_window_get_default_widget(dialog), GTK_WIDGET(button(dialog, "OK")));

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
        gtk_editable_set_text(GTK_EDITABLE(entry(dialog)), "edited");
        ending(id, dialog);
        settle();
        ASSERT_EQ(answers_.size(), 1u);
        EXPECT_EQ(answers_[0], (AlertAnswer { std::nullopt, "edited" }));
        EXPECT_EQ(sheets_->dialog(id), nullptr);
    }
}

TEST_F(GtkSheetWindowTest, TheWindowGoingEndsEveryOpenSheetOnce)
{
    const SheetId first = alert(AlertSheet { "One", std::nullopt, { "OK" }, std::nullopt });
    const SheetId second = alert(AlertSheet { "Two", std::nullopt, { "OK", "Cancel" }, "text" });
    panel(FilePanelSheet {});
    GtkWindow* dialog = sheets_->dialog(first);

    // The test still holds a reference, so this is the window leaving the app, not yet its disposal.
    gtk_window_destroy(window_);
    EXPECT_EQ(answers_, (std::vector<AlertAnswer> { { std::nullopt, "" }, { std::nullopt, "text" } }));
    EXPECT_EQ(files_, (std::vector<FilePanelAnswer> { std::nullopt }));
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
    EXPECT_EQ(answers_, (std::vector<AlertAnswer> { { std::nullopt, "left" } }));
}

TEST_F(GtkSheetWindowTest, AnAnswerMayEndTheSheetWindow)
{
    // The done of one sheet drops the sheet window, whose other sheets then end too, each once.
    std::vector<std::string> order;
    sheets_->beginAlert(AlertSheet { "Other", std::nullopt, { "OK" }, std::nullopt },
                        [&](AlertAnswer) { order.push_back("other"); });
    const SheetId id = sheets_->beginAlert(AlertSheet { "Quit", std::nullopt, { "OK" }, std::nullopt },
                                           [&](AlertAnswer) {
                                               order.push_back("quit");
                                               sheets_.reset();
                                           });
    g_signal_emit_by_name(button(sheets_->dialog(id), "OK"), "clicked");
    EXPECT_EQ(order, (std::vector<std::string> { "quit", "other" }));
}

TEST_F(GtkSheetWindowTest, FilePanelsChooseAsAskedAndAnswerTheChosenFiles)
{
    struct Case {
        FilePanelSheet sheet;
        GtkFileChooserAction action;
    } cases[] = {
        { { false, false, true }, GTK_FILE_CHOOSER_ACTION_OPEN },
        { { true, false, true }, GTK_FILE_CHOOSER_ACTION_OPEN },
        { { false, true, true }, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER },
        { { true, true, true }, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER },
    };
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    for (const auto& c : cases) {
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
        GFile* selected = gtk_file_chooser_get_file(chooser);
        if (selected)
            g_object_unref(selected);
        return selected != nullptr;
    }, 10s));
    files_.clear();
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_EQ(files_, (std::vector<FilePanelAnswer> { std::vector<std::filesystem::path> { file } }));
    EXPECT_EQ(sheets_->dialog(id), nullptr);
}

} // namespace
} // namespace vu
