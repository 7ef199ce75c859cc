// Alerts in GTK windows of their own: answered by pressing their buttons as a user would, the checkbox
// read, Escape pressing the button that cancels, and every alert ending exactly once.

#include "base/MainLoop.h"
#include "platform/gtk/GtkAppAlerts.h"
#include "support/Widgets.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace vu {
namespace {

using test::findWidget;
using test::isToplevel;

// Shows alerts through GtkAppAlerts and drives their real windows, looking up widgets by walking
// the window's tree. A press is a "clicked" signal or the activated action of an Escape shortcut,
// and what the alert answers is collected in answers_ by the callback that show() passes. Tests
// look a window up by its alert's id while the alert is open, because the lookup gives null once
// it has ended. Where an answer must not come, or not come twice, the main loop is run for a while
// before answers_ is checked.
GtkWidget* button(GtkWindow* window, const std::string& label)
{
    return findWidget(GTK_WIDGET(window), [&](GtkWidget* w) {
        // A button whose child is not a plain label has a null label, and comparing that with a
        // std::string would be undefined, so null is ruled out first.
        return GTK_IS_BUTTON(w) && !GTK_IS_CHECK_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
               gtk_button_get_label(GTK_BUTTON(w)) == label;
    });
}

// Null when the alert has no checkbox, which the tests use to check that one appears only when a
// suppression text was given.
GtkCheckButton* checkbox(GtkWindow* window)
{
    GtkWidget* found = findWidget(GTK_WIDGET(window), [](GtkWidget* w) { return GTK_IS_CHECK_BUTTON(w); });
    return found ? GTK_CHECK_BUTTON(found) : nullptr;
}

// Runs what some widget's own shortcuts in the window bind to the Escape key, as a key press would.
bool pressEscape(GtkWindow* window)
{
    bool ran = false;
    findWidget(GTK_WIDGET(window), [&](GtkWidget* widget) {
        GListModel* controllers = gtk_widget_observe_controllers(widget);
        for (guint i = 0; i < g_list_model_get_n_items(controllers) && !ran; ++i) {
            // Items come out of a GListModel with a reference of their own, released at the end of
            // each pass. Holding them, and the list itself, matters because the action may end the
            // alert while the loops still read from both.
            auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
            if (GTK_IS_SHORTCUT_CONTROLLER(controller)) {
                // A shortcut controller is itself a list model of its shortcuts.
                GListModel* shortcuts = G_LIST_MODEL(controller);
                for (guint j = 0; j < g_list_model_get_n_items(shortcuts) && !ran; ++j) {
                    auto* shortcut = static_cast<GtkShortcut*>(g_list_model_get_item(shortcuts, j));
                    GtkShortcutTrigger* trigger = gtk_shortcut_get_trigger(shortcut);
                    if (GTK_IS_KEYVAL_TRIGGER(trigger) &&
                        gtk_keyval_trigger_get_keyval(GTK_KEYVAL_TRIGGER(trigger)) == GDK_KEY_Escape)
                        ran = gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut),
                                                           GTK_SHORTCUT_ACTION_EXCLUSIVE, widget, nullptr);
                    g_object_unref(shortcut);
                }
            }
            g_object_unref(controller);
        }
        g_object_unref(controllers);
        // True ends the search at the first widget whose Escape action reports that it ran; an
        // action that declines leaves it false and the walk goes on.
        return ran;
    });
    return ran;
}

// The condition never holds, so the loop runs for the whole 100 ms and late answers get their
// chance to arrive.
void settle() { runMainLoopUntil([] { return false; }, 100ms); }

class GtkAppAlertsTest : public testing::Test {
protected:
    // Runs before the first fixture is built, so GTK is ready when the initializer of alerts_
    // runs.
    static void SetUpTestSuite() { gtk_init(); }

    void TearDown() override
    {
        // Alerts still open answer as alerts_ goes away, and their callbacks write to answers_.
        // Members are destroyed in reverse order, answers_ first, so alerts_ has to go here, while
        // the vector still exists.
        alerts_.reset();
        settle();
    }

    AppAlertId show(AppAlert alert)
    {
        // Appends rather than overwrites, so an alert that answered twice would show as two
        // entries.
        return alerts_->show(std::move(alert), [this](AppAlertAnswer answer) { answers_.push_back(answer); });
    }

    std::unique_ptr<GtkAppAlerts> alerts_ = std::make_unique<GtkAppAlerts>();
    std::vector<AppAlertAnswer> answers_;
};

TEST_F(GtkAppAlertsTest, PressingAButtonAnswersItsIndexAndTheCheckbox)
{
    const AlertButton keep { .title = "Keep Running" }, stop { .title = "Stop" };
    struct Case {
        std::vector<AlertButton> buttons;
        std::optional<std::string> suppression;
        std::string pressed;
        bool tick;
        // The index of the pressed button, then whether the box was ticked: "Stop" in { keep, stop
        // } gives { 1, false }. With no buttons given, the alert offers "OK", which answers index
        // 0.
        AppAlertAnswer expected;
    } cases[] = {
        { { keep, stop }, std::nullopt, "Stop", false, { 1, false } },
        { { keep, stop }, "Don't ask again", "Keep Running", true, { 0, true } },
        { { keep, stop }, "Don't ask again", "Stop", false, { 1, false } },
        { { keep, stop, AlertButton { .title = "Third" } }, std::nullopt, "Third", false, { 2, false } },
        { {}, std::nullopt, "OK", false, { 0, false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressed);
        answers_.clear();
        const AppAlertId id = show(AppAlert { "Keep Vu servers running?", "Your agents keep working.", c.buttons,
                                              c.suppression });
        GtkWindow* window = alerts_->window(id);
        ASSERT_TRUE(window);
        EXPECT_EQ(gtk_window_get_transient_for(window), nullptr);
        EXPECT_FALSE(gtk_window_get_modal(window));
        EXPECT_FALSE(gtk_window_get_deletable(window));
        // Fatal on a mismatch, so the tick below cannot reach a null checkbox: the one case that
        // ticks also has a suppression text.
        ASSERT_EQ(checkbox(window) != nullptr, c.suppression.has_value());
        if (c.tick)
            gtk_check_button_set_active(checkbox(window), TRUE);
        GtkWidget* pressed = button(window, c.pressed);
        ASSERT_TRUE(pressed);
        EXPECT_TRUE(answers_.empty());
        // Signal emission is synchronous, so the answer is expected at once, without running the
        // main loop.
        g_signal_emit_by_name(pressed, "clicked");

        ASSERT_EQ(answers_.size(), 1u);
        EXPECT_EQ(answers_[0], c.expected);
        EXPECT_EQ(alerts_->window(id), nullptr);
        EXPECT_FALSE(isToplevel(window));
        alerts_->close(id); // ended already: nothing
        EXPECT_EQ(answers_.size(), 1u);
    }
}

TEST_F(GtkAppAlertsTest, TheFirstButtonIsTheDefaultAndADestructiveOneIsMarked)
{
    const AppAlertId id = show(AppAlert { "Sign Vu out of Kestro?", std::nullopt,
                                          { AlertButton { .title = "Cancel", .cancels = true },
                                            AlertButton { .title = "Sign Out", .destructive = true } } });
    GtkWindow* window = alerts_->window(id);
    ASSERT_TRUE(window);
    EXPECT_EQ(gtk_window_get_default_widget(window), button(window, "Cancel"));
    EXPECT_TRUE(gtk_widget_has_css_class(button(window, "Sign Out"), "destructive-action"));
    EXPECT_FALSE(gtk_widget_has_css_class(button(window, "Cancel"), "destructive-action"));
}

TEST_F(GtkAppAlertsTest, TheWindowManagersCloseIsRefusedAndEscapePressesTheButtonThatCancels)
{
    const AppAlertId id = show(AppAlert { "Sign Vu out of Kestro?", std::nullopt,
                                          { AlertButton { .title = "Cancel", .cancels = true },
                                            AlertButton { .title = "Sign Out", .destructive = true } } });
    GtkWindow* window = alerts_->window(id);
    ASSERT_TRUE(window);
    gtk_window_close(window);
    settle();
    EXPECT_TRUE(answers_.empty());
    EXPECT_EQ(alerts_->window(id), window);

    ASSERT_TRUE(pressEscape(window));
    ASSERT_EQ(answers_.size(), 1u);
    // "Cancel" is the first button, hence 0; an alert without a checkbox answers false.
    EXPECT_EQ(answers_[0], (AppAlertAnswer { 0, false }));

    // Without a button that cancels, Escape does nothing.
    const AppAlertId other = show(AppAlert { "Keep Vu servers running?", std::nullopt,
                                             { AlertButton { .title = "Keep Running" }, AlertButton { .title = "Stop" } } });
    // This alert stays open until TearDown, so the count below is still the single answer of the
    // first one.
    EXPECT_FALSE(pressEscape(alerts_->window(other)));
    EXPECT_EQ(answers_.size(), 1u);
}

TEST_F(GtkAppAlertsTest, CloseDestroyedElsewhereAndGoingAwayEachEndAnAlertOnceWithoutAButton)
{
    const std::vector<std::pair<std::string, std::function<void(AppAlertId)>>> endings {
        { "close", [this](AppAlertId id) { alerts_->close(id); } },
        { "destroyed elsewhere", [this](AppAlertId id) { gtk_window_destroy(alerts_->window(id)); } },
        { "going away", [this](AppAlertId) { alerts_.reset(); } },
    };
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        // Rebuilt after an ending that destroyed alerts_, so the endings may stand in any order.
        if (!alerts_)
            alerts_ = std::make_unique<GtkAppAlerts>();
        answers_.clear();
        const AppAlertId id = show(AppAlert { "Message", std::nullopt, {}, "Don't ask again" });
        GtkWindow* window = alerts_->window(id);
        ASSERT_TRUE(window);
        // Ticked although no button will be pressed: the answer must still equal a
        // default-constructed one.
        gtk_check_button_set_active(checkbox(window), TRUE);
        ending(id);
        settle();
        // Comparing whole vectors checks the count and the value together: no answer fails, and so
        // do two.
        EXPECT_EQ(answers_, std::vector<AppAlertAnswer> { AppAlertAnswer {} });
        EXPECT_FALSE(isToplevel(window));
    }
}

} // namespace
} // namespace vu
