#pragma once
// Finding widgets in a test's windows.

#include <gtk/gtk.h>

#include <functional>

namespace vu::test {

// The first widget under `root` (itself included, depth first) that `match` accepts.
inline GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match)
{
    if (match(root))
        return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = findWidget(child, match))
            return found;
    return nullptr;
}

// Whether the window is still one of GTK's toplevels (it leaves the list when destroyed).
inline bool isToplevel(GtkWindow* window)
{
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        GObject* item = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
        g_object_unref(item);
        if (item == G_OBJECT(window))
            return true;
    }
    return false;
}

} // namespace vu::test
