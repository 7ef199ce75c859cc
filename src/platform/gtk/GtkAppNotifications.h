#pragma once
// Posts the app-wide notifications from GTK: didBecomeActive / didResignActive as the app gains or loses
// the desktop's focus, menuDidBeginTracking / menuDidEndTracking as an attached menu opens and closes.
//
// The app is active while any of its toplevel windows is, sheets and dialogs included (focus moving to a
// sheet keeps the app active). Every toplevel of the process is followed, from its creation to its
// destruction; a change is judged once pending events are handled, so focus passing between two windows of
// the app posts nothing. One per app: a second would post everything twice.

#include <gtk/gtk.h>

#include <vector>

namespace vu {

class GtkAppNotifications {
public:
    GtkAppNotifications();
    // Stops following; posts nothing more, not even for menus still open.
    ~GtkAppNotifications();
    GtkAppNotifications(const GtkAppNotifications&) = delete;
    GtkAppNotifications& operator=(const GtkAppNotifications&) = delete;

    // Posts menuDidBeginTracking each time the menu (a GtkPopoverMenu or any other popover used as a menu)
    // comes on screen and menuDidEndTracking when it leaves it (hidden, taken off its parent, destroyed),
    // until the menu is destroyed. A menu on screen already counts as opening now. Attaching a menu twice
    // does nothing more.
    void attachMenu(GtkPopover* menu);

    // Whether the app counted as active at the last post.
    bool isActive() const { return active_; }

private:
    struct Menu {
        GtkPopover* popover;
        bool shown;
    };

    void follow(GtkWindow* window);
    void syncToplevels();
    void judgeSoon();
    void judge();
    Menu* menu(GtkPopover* popover);

    static void toplevelsChanged(GListModel*, guint, guint, guint, gpointer self);
    static void activityChanged(GObject*, GParamSpec*, gpointer self);
    static gboolean judgeIdle(gpointer self);
    static void menuShown(GtkWidget* menu, gpointer self);
    static void menuHidden(GtkWidget* menu, gpointer self);
    static void menuDestroyed(GtkWidget* menu, gpointer self);

    GListModel* toplevels_;
    std::vector<GtkWindow*> windows_; // followed; alive while in the toplevel list
    std::vector<Menu> menus_;
    guint judging_ = 0; // the idle source that judges activity, when one is queued
    bool active_ = false;
};

} // namespace vu
