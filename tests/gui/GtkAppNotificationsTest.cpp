// The app's activity and menu tracking as GTK reports them: windows gaining and losing the focus of the
// display server, popover menus shown and hidden.

#include "base/AppNotifications.h"
#include "base/MainLoop.h"
#include "platform/gtk/GtkAppNotifications.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace vu {
namespace {

void settle(std::chrono::milliseconds span = 300ms) { runMainLoopUntil([] { return false; }, span); }

class GtkAppNotificationsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init(); }

    void SetUp() override
    {
        for (auto notification : { AppNotification::didBecomeActive, AppNotification::didResignActive,
                                   AppNotification::menuDidBeginTracking, AppNotification::menuDidEndTracking })
            registrations_.push_back(appNotifications::add(
                notification, [this, notification] { posted_.emplace_back(describe(notification)); }));
    }

    void TearDown() override
    {
        for (auto registration : registrations_)
            appNotifications::remove(registration);
        for (GtkWindow* window : windows_) {
            gtk_window_destroy(window);
            g_object_unref(window);
        }
        settle(100ms);
    }

    GtkWindow* makeWindow()
    {
        auto* window = GTK_WINDOW(g_object_ref_sink(gtk_window_new()));
        gtk_window_set_default_size(window, 300, 200);
        windows_.push_back(window);
        return window;
    }

    // Gives the window the display's focus. Without a window manager a window takes the focus only once
    // it is mapped, so it is asked again until it has it.
    static bool activate(GtkWindow* window)
    {
        gtk_window_present(window);
        return runMainLoopUntil([&] {
            if (gtk_window_is_active(window))
                return true;
            if (gtk_widget_get_mapped(GTK_WIDGET(window)))
                gtk_window_present(window);
            return false;
        }, 10s);
    }

    std::vector<std::string> posted_;
    std::vector<appNotifications::Registration> registrations_;
    std::vector<GtkWindow*> windows_;
};

TEST_F(GtkAppNotificationsTest, TheAppIsActiveWhileAnyOfItsWindowsHasTheFocus)
{
    GtkAppNotifications notifications;
    GtkWindow* first = makeWindow();
    ASSERT_TRUE(activate(first));
    ASSERT_TRUE(runMainLoopUntil([&] { return !posted_.empty(); }, 5s));
    EXPECT_EQ(posted_, std::vector<std::string> { "didBecomeActive" });
    EXPECT_TRUE(notifications.isActive());

    // The focus moving to another window of the app, a sheet say, leaves the app active.
    posted_.clear();
    GtkWindow* second = makeWindow();
    gtk_window_set_transient_for(second, first);
    ASSERT_TRUE(activate(second));
    settle();
    EXPECT_FALSE(gtk_window_is_active(first));
    EXPECT_EQ(posted_, std::vector<std::string> {});

    // With the app's windows gone, nothing of the app has the focus.
    for (GtkWindow* window : windows_)
        gtk_window_destroy(window);
    ASSERT_TRUE(runMainLoopUntil([&] { return !posted_.empty(); }, 5s));
    settle();
    EXPECT_EQ(posted_, std::vector<std::string> { "didResignActive" });
    EXPECT_FALSE(notifications.isActive());
}

TEST_F(GtkAppNotificationsTest, AnAttachedMenuTracksWhileShown)
{
    GtkAppNotifications notifications;
    GtkWindow* window = makeWindow();
    GtkWidget* anchor = gtk_button_new_with_label("Menu");
    gtk_window_set_child(window, anchor);
    gtk_window_present(window);
    ASSERT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_mapped(anchor); }, 10s));
    settle();

    GMenu* model = g_menu_new();
    g_menu_append(model, "Item", "app.item");
    GtkWidget* menu = gtk_popover_menu_new_from_model(G_MENU_MODEL(model));
    g_object_unref(model);
    gtk_widget_set_parent(menu, anchor);
    notifications.attachMenu(GTK_POPOVER(menu));
    notifications.attachMenu(GTK_POPOVER(menu)); // once is enough
    posted_.clear();

    gtk_popover_popup(GTK_POPOVER(menu));
    EXPECT_EQ(posted_, std::vector<std::string> { "menuDidBeginTracking" });
    gtk_popover_popdown(GTK_POPOVER(menu));
    EXPECT_EQ(posted_, (std::vector<std::string> { "menuDidBeginTracking", "menuDidEndTracking" }));
    gtk_popover_popdown(GTK_POPOVER(menu)); // hidden already: nothing
    EXPECT_EQ(posted_.size(), 2u);

    // Taken away while shown, the menu ends its tracking; a popover that is not attached posts nothing.
    GtkWidget* other = gtk_popover_new();
    gtk_widget_set_parent(other, anchor);
    gtk_popover_popup(GTK_POPOVER(other));
    posted_.clear();
    gtk_popover_popup(GTK_POPOVER(menu));
    EXPECT_EQ(posted_, std::vector<std::string> { "menuDidBeginTracking" });
    posted_.clear();
    gtk_widget_unparent(menu);
    EXPECT_EQ(posted_, std::vector<std::string> { "menuDidEndTracking" });
    gtk_popover_popdown(GTK_POPOVER(other));
    gtk_widget_unparent(other);
    EXPECT_EQ(posted_.size(), 1u);
}

} // namespace
} // namespace vu
