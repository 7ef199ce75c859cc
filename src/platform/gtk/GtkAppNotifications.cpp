/*
 * Keeps a list of the process's toplevel windows in step with GTK's own and watches the focus of
 * each, to post when the app as a whole becomes active or stops being so. Window signals only
 * queue one idle judgement, which compares the windows with the state last posted. Menus take a
 * separate path: an attached popover's map, unmap and destroy signals post at once, and a flag per
 * menu keeps begin and end paired.
 */
#include "platform/gtk/GtkAppNotifications.h"

#include "base/AppNotifications.h"

#include <algorithm>

namespace vu {

GtkAppNotifications::GtkAppNotifications() : toplevels_(gtk_window_get_toplevels())
{
    g_signal_connect(toplevels_, "items-changed", G_CALLBACK(toplevelsChanged), this);
    // Windows made before this object cause no "items-changed", so they are picked up here.
    syncToplevels();
}

GtkAppNotifications::~GtkAppNotifications()
{
    // The idle source and all the handlers carry a bare pointer to this object, so none may
    // outlive it.
    if (judging_)
        g_source_remove(judging_);
    g_signal_handlers_disconnect_by_data(toplevels_, this);
    for (GtkWindow* window : windows_)
        g_signal_handlers_disconnect_by_data(window, this);
    for (const auto& m : menus_)
        g_signal_handlers_disconnect_by_data(m.popover, this);
}

void GtkAppNotifications::syncToplevels()
{
    // The list is read afresh rather than patched from the signal's positions. With A and B
    // followed and B and C listed now, A is let go, B keeps its one handler and C is followed.
    std::vector<GtkWindow*> now;
    const guint count = g_list_model_get_n_items(toplevels_);
    for (guint i = 0; i < count; ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels_, i));
        g_object_unref(window); // the list keeps its own reference
        now.push_back(window);
    }
    // A window leaves the list while gtk_window_destroy() still holds it, so it can be let go of here.
    std::erase_if(windows_, [&](GtkWindow* window) {
        if (std::find(now.begin(), now.end(), window) != now.end())
            return false;
        g_signal_handlers_disconnect_by_data(window, this);
        return true;
    });
    for (GtkWindow* window : now)
        if (std::find(windows_.begin(), windows_.end(), window) == windows_.end())
            follow(window);
    // The window that left may have been the active one, and a new one may be active before its
    // handler is connected.
    judgeSoon();
}

void GtkAppNotifications::follow(GtkWindow* window)
{
    g_signal_connect(window, "notify::is-active", G_CALLBACK(activityChanged), this);
    windows_.push_back(window);
}

void GtkAppNotifications::judgeSoon()
{
    // However many changes arrive, one source is queued. When focus goes from window A to B, both
    // notifications come before the idle runs, so judge() finds B active and nothing changed.
    if (!judging_)
        judging_ = g_idle_add(judgeIdle, this);
}

void GtkAppNotifications::judge()
{
    const bool active =
        std::any_of(windows_.begin(), windows_.end(), [](GtkWindow* w) { return gtk_window_is_active(w); });
    if (active == active_)
        return;
    // Set before posting, so isActive() already gives the new answer to code run by the post.
    active_ = active;
    post(active ? AppNotification::didBecomeActive : AppNotification::didResignActive);
}

void GtkAppNotifications::attachMenu(GtkPopover* popover)
{
    if (menu(popover))
        return;
    // Mapped is on screen: a popover taken off its parent while shown is unmapped but never hidden.
    g_signal_connect(popover, "map", G_CALLBACK(menuShown), this);
    g_signal_connect(popover, "unmap", G_CALLBACK(menuHidden), this);
    g_signal_connect(popover, "destroy", G_CALLBACK(menuDestroyed), this);
    // The entry must be in the list before menuShown() is called below, which looks it up and
    // ignores unknown popovers.
    menus_.push_back(Menu { popover, false });
    if (gtk_widget_get_mapped(GTK_WIDGET(popover)))
        menuShown(GTK_WIDGET(popover), this);
}

GtkAppNotifications::Menu* GtkAppNotifications::menu(GtkPopover* popover)
{
    auto it = std::find_if(menus_.begin(), menus_.end(), [&](const Menu& m) { return m.popover == popover; });
    return it == menus_.end() ? nullptr : &*it;
}

void GtkAppNotifications::toplevelsChanged(GListModel*, guint, guint, guint, gpointer self)
{
    static_cast<GtkAppNotifications*>(self)->syncToplevels();
}

void GtkAppNotifications::activityChanged(GObject*, GParamSpec*, gpointer self)
{
    static_cast<GtkAppNotifications*>(self)->judgeSoon();
}

gboolean GtkAppNotifications::judgeIdle(gpointer data)
{
    auto* self = static_cast<GtkAppNotifications*>(data);
    self->judging_ = 0;
    self->judge();
    return G_SOURCE_REMOVE;
}

void GtkAppNotifications::menuShown(GtkWidget* popover, gpointer data)
{
    auto* m = static_cast<GtkAppNotifications*>(data)->menu(GTK_POPOVER(popover));
    if (!m || m->shown)
        return;
    // The flag is set before the post and `m` is not used after it: an attachMenu() during the
    // post could move the vector's elements.
    m->shown = true;
    post(AppNotification::menuDidBeginTracking);
}

void GtkAppNotifications::menuHidden(GtkWidget* popover, gpointer data)
{
    auto* m = static_cast<GtkAppNotifications*>(data)->menu(GTK_POPOVER(popover));
    if (!m || !m->shown)
        return;
    m->shown = false;
    post(AppNotification::menuDidEndTracking);
}

void GtkAppNotifications::menuDestroyed(GtkWidget* popover, gpointer data)
{
    auto* self = static_cast<GtkAppNotifications*>(data);
    auto it = std::find_if(self->menus_.begin(), self->menus_.end(),
                           [&](const Menu& m) { return m.popover == GTK_POPOVER(popover); });
    if (it == self->menus_.end())
        return;
    // Copied because the erase ends the entry. If "unmap" came first the flag is already false, so
    // the end is posted once.
    const bool shown = it->shown;
    g_signal_handlers_disconnect_by_data(popover, self);
    self->menus_.erase(it);
    if (shown)
        post(AppNotification::menuDidEndTracking);
}

} // namespace vu
