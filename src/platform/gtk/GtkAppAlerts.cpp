#include "platform/gtk/GtkAppAlerts.h"

#include "platform/gtk/GtkAlertLayout.h"

#include "base/Tr.h"

#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>

#include <algorithm>

namespace vu {

namespace {

constexpr const char* buttonIndexKey = "vu-alert-button";

// X11 window managers put a plain window with no parent wherever they like, often in a corner, and a dialog
// in the middle of the screen; GTK marks only a window with a parent as one. Wayland compositors centre
// such a window of their own accord.
void markAsDialog(GtkWidget* window, gpointer)
{
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface))
        return;
    GdkDisplay* display = gdk_surface_get_display(surface);
    const Atom dialog = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface),
                    gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
}

void placeInScreenCentre(GtkWindow* window)
{
    // After GTK's own realize has made the X window, before the window is mapped.
    g_signal_connect_after(window, "realize", G_CALLBACK(markAsDialog), nullptr);
}

} // namespace

GtkAppAlerts::GtkAppAlerts(std::string title, GtkApplication* application)
    : title_(std::move(title))
    , application_(application)
{
}

GtkAppAlerts::~GtkAppAlerts()
{
    auto taken = std::move(open_);
    open_.clear();
    for (auto& open : taken)
        end(std::move(open), std::nullopt);
}

AppAlertId GtkAppAlerts::show(AppAlert alert, std::function<void(AppAlertAnswer)> done)
{
    if (alert.buttons.empty())
        alert.buttons.push_back(AlertButton { .title = tr("OK") });

    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    styleAsAlert(window, title_);
    gtk_window_set_deletable(window, FALSE);
    GtkWidget* content = alertContent(alert.messageText, alert.informativeText);

    GtkCheckButton* checkbox = nullptr;
    if (alert.suppressionButton) {
        checkbox = GTK_CHECK_BUTTON(gtk_check_button_new_with_label(alert.suppressionButton->c_str()));
        gtk_widget_set_halign(GTK_WIDGET(checkbox), GTK_ALIGN_START);
        gtk_box_append(GTK_BOX(content), GTK_WIDGET(checkbox));
    }

    std::vector<std::pair<GObject*, gulong>> handlers;
    GtkWidget* row = alertButtonRow();
    GtkWidget* first = nullptr;
    GtkWidget* cancels = nullptr;
    // The first button is the default and sits at the trailing end, as the desktop's dialogs have it.
    for (std::size_t i = alert.buttons.size(); i-- > 0;) {
        const AlertButton& wanted = alert.buttons[i];
        GtkWidget* button = gtk_button_new_with_label(wanted.title.c_str());
        g_object_set_data(G_OBJECT(button), buttonIndexKey, GSIZE_TO_POINTER(i + 1));
        // Not kept for disconnecting: a button goes with its window, which this object always destroys
        // before it goes, and by the window's "destroy" its children are gone already.
        g_signal_connect(button, "clicked", G_CALLBACK(buttonClicked), this);
        if (wanted.destructive)
            gtk_widget_add_css_class(button, "destructive-action");
        gtk_box_append(GTK_BOX(row), button);
        if (i == 0)
            first = button;
        if (wanted.cancels && !cancels)
            cancels = button;
    }
    gtk_box_append(GTK_BOX(content), row);
    gtk_window_set_child(window, content);

    if (!alert.buttons.front().destructive)
        gtk_widget_add_css_class(first, "suggested-action");
    gtk_window_set_default_widget(window, first);
    gtk_window_set_focus(window, first);

    if (cancels) {
        GtkEventController* keys = gtk_shortcut_controller_new();
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(keys),
            gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                             gtk_callback_action_new(escapePressed, cancels, nullptr)));
        gtk_widget_add_controller(GTK_WIDGET(window), keys);
    }

    handlers.emplace_back(G_OBJECT(window),
                          g_signal_connect(window, "close-request", G_CALLBACK(closeRequested), this));
    handlers.emplace_back(G_OBJECT(window), g_signal_connect(window, "destroy", G_CALLBACK(windowDestroyed), this));
    const AppAlertId id = next_++;
    // Placed and presented once the event that asked has run its course: a window that closes, whose close
    // asks the question, has gone by then and is no parent for it.
    auto* later = new Later { this, id };
    const guint presenting = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, presentLater, later,
                                             [](gpointer data) { delete static_cast<Later*>(data); });
    open_.push_back(Open { id, window, checkbox, alert.modal, presenting, std::move(done), std::move(handlers) });
    return id;
}

gboolean GtkAppAlerts::presentLater(gpointer data)
{
    const auto* later = static_cast<const Later*>(data);
    auto it = std::find_if(later->alerts->open_.begin(), later->alerts->open_.end(),
                           [&](const Open& o) { return o.id == later->id; });
    if (it == later->alerts->open_.end())
        return G_SOURCE_REMOVE;
    it->presenting = 0;
    later->alerts->place(*it);
    gtk_window_present(it->window);
    return G_SOURCE_REMOVE;
}

void GtkAppAlerts::place(const Open& open) const
{
    GtkWindow* window = open.window;
    // Modal to the window in front; with none there is nothing to block.
    GtkWindow* parent = windowInFront();
    const bool modal = open.modal && parent;
    if (parent)
        gtk_window_set_transient_for(window, parent);
    else
        placeInScreenCentre(window);
    gtk_window_set_modal(window, modal);
    if (modal) {
        // In its window's group, where its grab blocks that window and no other; a window still in the
        // default group gets a group of its own first, as a window that shows sheets has.
        if (!gtk_window_has_group(parent)) {
            GtkWindowGroup* own = gtk_window_group_new();
            gtk_window_group_add_window(own, parent);
            g_object_unref(own);
        }
        gtk_window_group_add_window(gtk_window_get_group(parent), window);
    } else {
        // A group of its own: a sheet that is modal within another window's group never blocks the alert.
        GtkWindowGroup* group = gtk_window_group_new();
        gtk_window_group_add_window(group, window);
        g_object_unref(group);
    }
}

void GtkAppAlerts::close(AppAlertId alert) { finish(alert, std::nullopt); }

GtkWindow* GtkAppAlerts::window(AppAlertId alert) const
{
    auto it = std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.id == alert; });
    return it == open_.end() ? nullptr : it->window;
}

GtkWindow* GtkAppAlerts::windowInFront() const
{
    GtkWindow* front = application_ ? gtk_application_get_active_window(application_) : nullptr;
    return front && gtk_widget_get_visible(GTK_WIDGET(front)) ? front : nullptr;
}

GtkAppAlerts::Open* GtkAppAlerts::find(GtkWindow* window)
{
    auto it = std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.window == window; });
    return it == open_.end() ? nullptr : &*it;
}

void GtkAppAlerts::finish(AppAlertId alert, std::optional<std::size_t> button)
{
    auto it = std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.id == alert; });
    if (it == open_.end())
        return;
    Open open = std::move(*it);
    open_.erase(it);
    end(std::move(open), button);
}

void GtkAppAlerts::end(Open open, std::optional<std::size_t> button)
{
    AppAlertAnswer answer { button, false };
    if (button && open.checkbox)
        answer.suppressed = gtk_check_button_get_active(open.checkbox);
    if (open.presenting)
        g_source_remove(open.presenting);
    for (const auto& [object, handler] : open.handlers)
        g_signal_handler_disconnect(object, handler);
    gtk_window_destroy(open.window);
    open.done(answer);
}

void GtkAppAlerts::buttonClicked(GtkButton* button, gpointer data)
{
    auto* self = static_cast<GtkAppAlerts*>(data);
    const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), buttonIndexKey));
    if (auto* open = self->find(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(button)))); open && index > 0)
        self->finish(open->id, std::size_t(index - 1));
}

gboolean GtkAppAlerts::escapePressed(GtkWidget*, GVariant*, gpointer cancels)
{
    g_signal_emit_by_name(cancels, "clicked");
    return TRUE;
}

gboolean GtkAppAlerts::closeRequested(GtkWindow*, gpointer) { return TRUE; }

void GtkAppAlerts::windowDestroyed(GtkWidget* window, gpointer data)
{
    auto* self = static_cast<GtkAppAlerts*>(data);
    if (auto* open = self->find(GTK_WINDOW(window)))
        self->finish(open->id, std::nullopt);
}

} // namespace vu
