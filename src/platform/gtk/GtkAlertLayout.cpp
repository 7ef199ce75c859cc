/*
 * Builds the parts of an alert for a caller to assemble: styleAsAlert() prepares the window,
 * alertContent() makes the column of texts, and alertButtonRow() makes an empty row that the
 * caller fills and places.
 */
#include "platform/gtk/GtkAlertLayout.h"

namespace vu {

namespace {

GtkWidget* wrappedLabel(const std::string& text, bool heading)
{
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    // Breaks between words where possible and inside a word too long for the line, such as a link.
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    // A selectable label can take the keyboard focus, which would otherwise land on the text
    // before the buttons.
    gtk_widget_set_can_focus(label, FALSE);
    if (heading) {
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        pango_attr_list_insert(attributes, pango_attr_scale_new(1.15));
        gtk_label_set_attributes(GTK_LABEL(label), attributes);
        // The label holds its own reference to the list.
        pango_attr_list_unref(attributes);
    }
    return label;
}

} // namespace

void styleAsAlert(GtkWindow* window, const std::string& title)
{
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_title(window, title.c_str());
    gtk_widget_add_css_class(GTK_WIDGET(window), "dialog");
    gtk_widget_add_css_class(GTK_WIDGET(window), "message");
}

GtkWidget* alertContent(const std::string& messageText, const std::optional<std::string>& informativeText)
{
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(content, 24);
    gtk_widget_set_margin_bottom(content, 18);
    gtk_widget_set_margin_start(content, 24);
    gtk_widget_set_margin_end(content, 24);
    gtk_box_append(GTK_BOX(content), wrappedLabel(messageText, true));
    // Only a missing text leaves the label out; an empty string still adds one, with the box's
    // spacing.
    if (informativeText)
        gtk_box_append(GTK_BOX(content), wrappedLabel(*informativeText, false));
    return content;
}

GtkWidget* alertButtonRow()
{
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    // All buttons get the width of the widest.
    gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    gtk_widget_set_margin_top(row, 6);
    return row;
}

} // namespace vu
