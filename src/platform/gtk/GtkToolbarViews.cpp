/*
 * Builds the GTK widgets of a window's strip and turns clicks on them into callbacks that the
 * model supplied. The switcher and the downloads list work alike: a list of row data is turned
 * into list box rows, an index is stored on the GTK objects, and a signal handler uses that index
 * to find the data and call its function. Those functions are copied before they run, since they
 * may replace the very rows they came from. The signal handlers receive raw pointers to the views,
 * so each view cuts them off before it goes. The file manager part starts its work asynchronously
 * and hands a heap object to the completion callback, which frees it. The toolbar places all
 * controls in the page window and takes them out again when it is destroyed.
 */
#include "platform/gtk/GtkToolbarViews.h"

#include "base/Log.h"
#include "base/Tr.h"
#include "platform/gtk/GtkStateDot.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace vu {

namespace {

// The key under which rows, buttons and gestures carry their index. Header rows never get it, and
// choose() tells them from real rows by that.
constexpr const char* indexKey = "vu-row-index";

// Asks for the first child anew on each turn, because a removed row no longer has a place among
// its siblings. Row widgets must not be used after this unless something else holds a reference.
void clear(GtkListBox* list)
{
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(list)))
        gtk_list_box_remove(list, child);
}

// An object without the key reads as 0, and 0 - 1 wraps to the largest size_t. The callers' test
// against rows_.size() then rejects it.
std::size_t indexOf(gpointer object) { return GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(object), indexKey)) - 1; }
// Stores index + 1, since a stored 0 would be a null pointer and look the same as no index. Row 0
// is kept as 1 and read back as 0, row 4 as 5 and back as 4.
void setIndex(gpointer object, std::size_t index) { g_object_set_data(G_OBJECT(object), indexKey, GSIZE_TO_POINTER(index + 1)); }

GtkWidget* label(const std::string& text, const char* css = nullptr)
{
    GtkWidget* label = gtk_label_new(text.c_str());
    // A label centres its text in the width it is given; 0 puts the text at the start, so the rows
    // line up.
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    if (css)
        gtk_widget_add_css_class(label, css);
    return label;
}

// Alt, or Ctrl as most desktops take Alt with a click for moving windows.
bool asksForNewWindow(GtkWidget* widget)
{
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    if (!keyboard)
        return false;
    // The row-activated signal carries no event, so the modifiers are read from the keyboard as
    // they are now. This also serves a row activated with the Enter key.
    const GdkModifierType held = gdk_device_get_modifier_state(keyboard);
    return (held & (GDK_ALT_MASK | GDK_CONTROL_MASK)) != 0;
}

} // namespace

// GtkSwitcherView

GtkSwitcherView::GtkSwitcherView()
{
    GtkWidget* button = gtk_menu_button_new();
    button_ = GObjectRef<GtkWidget>::retain(button);
    gtk_menu_button_set_has_frame(GTK_MENU_BUTTON(button), FALSE); // flat, as the strip's other controls
    gtk_widget_set_name(button, "vu-switcher");

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_margin_start(box, 4);
    // A placeholder state until the first show(). The dot, like the name label, is then changed in
    // place and never replaced, so the pointers kept here stay good as long as the button lives.
    dot_ = GtkStateDot::make(StatusDot {});
    name_ = GTK_LABEL(gtk_label_new(""));
    GtkWidget* chevron = gtk_image_new_from_icon_name("pan-down-symbolic");
    gtk_widget_add_css_class(chevron, "dim-label");
    gtk_box_append(GTK_BOX(box), dot_);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(name_));
    gtk_box_append(GTK_BOX(box), chevron);
    gtk_menu_button_set_child(GTK_MENU_BUTTON(button), box);

    popover_ = GTK_POPOVER(gtk_popover_new());
    list_ = GTK_LIST_BOX(gtk_list_box_new());
    gtk_list_box_set_selection_mode(list_, GTK_SELECTION_NONE);
    gtk_list_box_set_activate_on_single_click(list_, TRUE);
    gtk_widget_add_css_class(GTK_WIDGET(list_), "navigation-sidebar");
    GtkWidget* scroll = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    // The popover grows with its rows up to the height limit set below and scrolls beyond it.
    // Without this the scrolled window would ask for only a small height, whatever the list holds.
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), 480);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroll), GTK_WIDGET(list_));
    gtk_widget_set_size_request(scroll, 260, -1);
    gtk_popover_set_child(popover_, scroll);
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(button), GTK_WIDGET(popover_));
    activatedHandler_ = g_signal_connect(list_, "row-activated", G_CALLBACK(rowActivated), this);
}

GtkSwitcherView::~GtkSwitcherView()
{
    // The strip may still hold the button after this object is gone, so the handler with its
    // pointer to this must be cut. list_ is still alive here, because button_ is released only
    // after the destructor's body.
    g_signal_handler_disconnect(list_, activatedHandler_);
}

// The visible label shows only the name and the dot; the fuller texts go to assistive technology,
// and the value doubles as the tooltip.
void GtkSwitcherView::show(const Label& label)
{
    GtkStateDot::set(dot_, label.dot);
    gtk_label_set_text(name_, label.name.c_str());
    GtkWidget* button = widget();
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.accessibilityLabel.c_str(), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   label.accessibilityValue.c_str(), -1);
    gtk_widget_set_tooltip_text(button, label.accessibilityValue.c_str());
    // Comes last, so that whoever measures the button finds the new text already in it.
    if (relabelled)
        relabelled();
}

// Replaces everything in the popover. Headers take a place in the list box but none in rows_, so a
// row's position in the list box is not its index. With sections of two rows and one row, the list
// box holds header, row, row, header, row, while the stored indices are 0, 1 and 2.
void GtkSwitcherView::list(std::vector<ListSection> sections)
{
    clear(list_);
    rows_.clear();
    bool first = true;
    for (ListSection& section : sections) {
        GtkWidget* header = gtk_list_box_row_new();
        GtkWidget* title = label(section.header, "heading");
        gtk_widget_set_margin_start(title, 6);
        if (!first)
            gtk_widget_set_margin_top(title, 8);
        first = false;
        gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(header), title);
        // A click on a header must do nothing, so it cannot be activated; it also gets no index,
        // which stops it in choose().
        gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(header), FALSE);
        gtk_list_box_append(list_, header);

        for (ListRow& row : section.rows) {
            GtkWidget* item = gtk_list_box_row_new();
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
            gtk_widget_set_margin_start(box, 6);
            gtk_widget_set_margin_end(box, 6);
            switch (row.kind) {
            case ListRow::Kind::status:
                gtk_box_append(GTK_BOX(box), label(row.title, "dim-label"));
                gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(item), FALSE);
                break;
            case ListRow::Kind::action:
                gtk_box_append(GTK_BOX(box), label(row.title, "accent"));
                break;
            case ListRow::Kind::item: {
                if (row.dot)
                    gtk_box_append(GTK_BOX(box), GtkStateDot::make(*row.dot));
                GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
                gtk_widget_set_hexpand(texts, TRUE);
                gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
                GtkWidget* name = label(row.title);
                gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
                gtk_box_append(GTK_BOX(texts), name);
                if (row.subtitle)
                    gtk_box_append(GTK_BOX(texts), label(*row.subtitle, "caption"));
                gtk_box_append(GTK_BOX(box), texts);
                GtkWidget* check = gtk_image_new_from_icon_name("object-select-symbolic");
                // An unchecked row keeps the check mark's image, only fully transparent. It still
                // takes up its width, so the texts of checked and unchecked rows get the same
                // room.
                gtk_widget_set_opacity(check, row.checked ? 1 : 0);
                gtk_box_append(GTK_BOX(box), check);
                // The opacity says nothing to a screen reader, so the checked row is also marked
                // as selected.
                if (row.checked)
                    gtk_accessible_update_state(GTK_ACCESSIBLE(item), GTK_ACCESSIBLE_STATE_SELECTED, TRUE, -1);
                break;
            }
            }
            if (row.tooltip)
                gtk_widget_set_tooltip_text(item, row.tooltip->c_str());
            gtk_widget_set_sensitive(item, row.enabled);
            gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(item), box);
            // The size before the push is the index the row is about to get. The row is moved into
            // rows_ on the next line, so anything read from it must be read above.
            setIndex(item, rows_.size());
            rows_.push_back(std::move(row));
            gtk_list_box_append(list_, item);
        }
    }
}

void GtkSwitcherView::rowActivated(GtkListBox*, GtkListBoxRow* row, gpointer self)
{
    auto* view = static_cast<GtkSwitcherView*>(self);
    view->choose(row, asksForNewWindow(GTK_WIDGET(row)));
}

// Leaves the keyboard out: the caller says outright whether a new window is wanted. The checks in
// choose() still apply.
void GtkSwitcherView::activate(GtkListBoxRow* row, bool newWindow) { choose(row, newWindow); }

// The common end of a click and of activate(). Headers, insensitive rows and rows without a chosen
// function are ignored, and the popover then stays open.
void GtkSwitcherView::choose(GtkListBoxRow* row, bool newWindow)
{
    if (!g_object_get_data(G_OBJECT(row), indexKey) || !gtk_widget_is_sensitive(GTK_WIDGET(row)))
        return;
    const std::size_t index = indexOf(row);
    if (index >= rows_.size() || !rows_[index].chosen)
        return;
    // A copy: the choice may list the rows anew.
    auto chosen = rows_[index].chosen;
    // The popover closes before the choice runs, and nothing of this object is touched after the
    // call, so the choice is free to change the switcher.
    gtk_popover_popdown(popover_);
    chosen(RowChoice { .newWindow = newWindow });
}

// GtkDownloadsView

GtkDownloadsView::GtkDownloadsView()
{
    GtkWidget* button = gtk_button_new_from_icon_name("folder-download-symbolic");
    button_ = GObjectRef<GtkWidget>::retain(button);
    gtk_widget_add_css_class(button, "flat");
    gtk_widget_set_name(button, "downloads");
    gtk_widget_set_tooltip_text(button, tr("Downloads").c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, tr("Downloads").c_str(), -1);
    // Hidden until setPresent(true). While it is hidden, setShown(true) does not open the popover
    // either.
    gtk_widget_set_visible(button, FALSE);

    popover_ = GTK_POPOVER(gtk_popover_new());
    // A plain button does not manage a popover as a menu button does. The popover is made its
    // child by hand, and the destructor has to unparent it by hand.
    gtk_widget_set_parent(GTK_WIDGET(popover_), button);
    gtk_popover_set_position(popover_, GTK_POS_BOTTOM);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(content, 360, -1);
    GtkWidget* header = gtk_center_box_new();
    gtk_widget_set_margin_start(header, 12);
    gtk_widget_set_margin_end(header, 12);
    gtk_widget_set_margin_top(header, 12);
    gtk_widget_set_margin_bottom(header, 12);
    GtkWidget* title = gtk_label_new(tr("Downloads").c_str());
    gtk_widget_add_css_class(title, "heading");
    clear_ = gtk_button_new_with_label(tr("Clear").c_str());
    gtk_widget_set_sensitive(clear_, FALSE);
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(header), title);
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(header), clear_);
    gtk_box_append(GTK_BOX(content), header);

    list_ = GTK_LIST_BOX(gtk_list_box_new());
    gtk_list_box_set_selection_mode(list_, GTK_SELECTION_NONE);
    GtkWidget* scroll = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), 400);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroll), GTK_WIDGET(list_));
    gtk_box_append(GTK_BOX(content), scroll);
    gtk_popover_set_child(popover_, content);

    // These objects last as long as the view, so their handlers are recorded for the destructor.
    // Handlers on rows are not, as they go with their rows.
    handlers_.emplace_back(G_OBJECT(button), g_signal_connect(button, "clicked", G_CALLBACK(buttonClicked), this));
    handlers_.emplace_back(G_OBJECT(popover_), g_signal_connect(popover_, "closed", G_CALLBACK(popoverClosed), this));
    handlers_.emplace_back(G_OBJECT(clear_), g_signal_connect(clear_, "clicked", G_CALLBACK(clearClicked), this));
}

GtkDownloadsView::~GtkDownloadsView()
{
    // The timer holds a bare pointer to this object and would go on firing after it is gone. A
    // zero id means that no timer runs, and removing it would be an error.
    if (pulseSource_)
        g_source_remove(pulseSource_);
    // The handlers go before the rows and the popover are taken apart, so nothing that the
    // teardown sets off can be reported as the user's doing.
    for (auto& [object, handler] : handlers_)
        g_signal_handler_disconnect(object, handler);
    // Rows' handlers point here too: the rows go first.
    clear(list_);
    gtk_widget_unparent(GTK_WIDGET(popover_));
}

void GtkDownloadsView::setPresent(bool present) { gtk_widget_set_visible(widget(), present); }

void GtkDownloadsView::setShown(bool shown)
{
    // Set before the popover is touched: popoverClosed() reads it to tell a close asked for here,
    // where it is already false, from one by the user, where it is still true.
    shown_ = shown;
    // A popover can only pop up from a button that is visible and stands in a window. Otherwise
    // only the wish is recorded in shown_.
    if (shown && gtk_widget_get_visible(widget()) && gtk_widget_get_root(widget()))
        gtk_popover_popup(popover_);
    else if (!shown)
        gtk_popover_popdown(popover_);
}

void GtkDownloadsView::setCanClear(bool canClear) { gtk_widget_set_sensitive(clear_, canClear); }

// Rebuilds the whole list. The data goes into rows_ first, because build() reads its row from
// there by index.
void GtkDownloadsView::setRows(std::vector<DownloadRowView> rows)
{
    clear(list_);
    rows_.clear();
    for (auto& row : rows)
        rows_.push_back(Row { std::move(row) });
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].row = build(i);
        gtk_list_box_append(list_, rows_[i].row);
    }
    // progress is an optional within an optional. An empty outer one means no bar, an empty inner
    // one a bar of unknown length, and a number the fraction done. Only the middle case needs the
    // timer.
    const bool indeterminate = std::any_of(rows_.begin(), rows_.end(), [](const Row& r) {
        return r.view.progress && !r.view.progress->has_value();
    });
    // One timer serves all rows, hence the test for a running one. It is not stopped here when no
    // row needs it, since pulse() ends itself at its next tick.
    if (indeterminate && !pulseSource_)
        pulseSource_ = g_timeout_add(150, pulse, this);
}

// Swaps one row for a freshly built one and leaves the others alone. An index past the end is
// ignored.
void GtkDownloadsView::setRow(std::size_t index, DownloadRowView row)
{
    if (index >= rows_.size())
        return;
    rows_[index].view = std::move(row);
    GtkWidget* fresh = build(index);
    // The new row takes the old one's position and pushes it down by one, so the old one is
    // removed by its pointer and not by position. With index 1 of three rows, the old row stands
    // at 2 for a moment.
    gtk_list_box_insert(list_, fresh, int(index));
    gtk_list_box_remove(list_, rows_[index].row);
    rows_[index].row = fresh;
    if (rows_[index].view.progress && !rows_[index].view.progress->has_value() && !pulseSource_)
        pulseSource_ = g_timeout_add(150, pulse, this);
}

// Makes the widget for rows_[index], whose view must already be filled in. It neither inserts the
// widget nor stores it in rows_; the caller does both. The index is baked into the divider and the
// handlers, so a row built for one position cannot be moved to another.
GtkWidget* GtkDownloadsView::build(std::size_t index)
{
    const DownloadRowView& view = rows_[index].view;
    GtkWidget* row = gtk_list_box_row_new();
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    if (index > 0) // a line between rows, none above the newest
        gtk_widget_add_css_class(row, "vu-download-divided");
    GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (index > 0) {
        GtkWidget* divider = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
        gtk_widget_set_margin_start(divider, 12);
        gtk_widget_set_margin_end(divider, 12);
        gtk_box_append(GTK_BOX(outer), divider);
    }
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_widget_set_margin_start(box, 12);
    gtk_widget_set_margin_end(box, 12);
    gtk_widget_set_margin_top(box, 8);
    gtk_widget_set_margin_bottom(box, 8);

    // Holds one owned reference whichever way the icon is found: the file's own icon first, else
    // one guessed from the name. A file that cannot be queried falls through to the guess.
    GIcon* icon = nullptr;
    if (view.iconFile) {
        GFile* file = g_file_new_for_path(view.iconFile->c_str());
        if (GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, nullptr)) {
            // The info only lends its icon, so a reference is taken before the info is released.
            if (GIcon* found = g_file_info_get_icon(info))
                icon = G_ICON(g_object_ref(found));
            g_object_unref(info);
        }
        g_object_unref(file);
    }
    if (!icon) {
        gchar* type = g_content_type_guess(view.name.empty() ? nullptr : view.name.c_str(), nullptr, 0, nullptr);
        icon = g_content_type_get_icon(type);
        g_free(type);
    }
    GtkWidget* image = gtk_image_new_from_gicon(icon);
    // The image holds its own reference by now, so this one can go.
    g_object_unref(icon);
    gtk_image_set_pixel_size(GTK_IMAGE(image), 32);
    gtk_box_append(GTK_BOX(box), image);

    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_hexpand(texts, TRUE);
    GtkWidget* name = label(view.name);
    // Shortened in the middle, so that both the start of a long name and its extension stay
    // readable.
    gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_single_line_mode(GTK_LABEL(name), TRUE);
    gtk_box_append(GTK_BOX(texts), name);
    GtkWidget* state = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    if (view.progress) {
        GtkWidget* bar = gtk_progress_bar_new();
        // Tests the inner optional. A known fraction is clamped, so 1.2 shows as a full bar; an
        // unknown one gets a first pulse at once and does not wait for the timer.
        if (*view.progress)
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), std::clamp(**view.progress, 0.0, 1.0));
        else
            gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
        gtk_widget_set_name(bar, "progress");
        gtk_box_append(GTK_BOX(state), bar);
    }
    if (view.line) {
        GtkWidget* line = label(*view.line, "caption");
        gtk_widget_add_css_class(line, "dim-label");
        gtk_box_append(GTK_BOX(state), line);
    }
    gtk_box_append(GTK_BOX(texts), state);
    gtk_box_append(GTK_BOX(box), texts);

    if (view.button != DownloadRowView::Button::none) {
        const char* iconName = view.button == DownloadRowView::Button::stop ? "process-stop-symbolic" : "folder-open-symbolic";
        GtkWidget* button = gtk_button_new_from_icon_name(iconName);
        gtk_widget_add_css_class(button, "flat");
        gtk_widget_add_css_class(button, "circular");
        gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
        gtk_widget_set_tooltip_text(button, view.buttonTitle.c_str());
        gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, view.buttonTitle.c_str(), -1);
        setIndex(button, index);
        // Not kept: the button goes with its row, which this object removes before it goes.
        g_signal_connect(button, "clicked", G_CALLBACK(rowButtonClicked), this);
        gtk_box_append(GTK_BOX(box), button);
    }
    gtk_box_append(GTK_BOX(outer), box);
    gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), outer);

    // The whole row, gaps included, takes the double click.
    GtkGesture* click = gtk_gesture_click_new();
    // The gesture carries its own index, because rowPressed() is handed the gesture and not the
    // row.
    setIndex(click, index);
    g_signal_connect(click, "pressed", G_CALLBACK(rowPressed), this);
    // The row takes ownership of the gesture, which therefore goes with it, handler included.
    gtk_widget_add_controller(row, GTK_EVENT_CONTROLLER(click));
    return row;
}

// Only reports the click. The popover is not opened here but through setShown().
void GtkDownloadsView::buttonClicked(GtkButton*, gpointer self)
{
    if (auto clicked = static_cast<GtkDownloadsView*>(self)->clicked)
        clicked();
}

void GtkDownloadsView::popoverClosed(GtkPopover*, gpointer data)
{
    auto* self = static_cast<GtkDownloadsView*>(data);
    // Only a close the model did not ask for is reported.
    if (self->shown_ && self->closed) {
        // Cleared before the call, so that a setShown() made from within it works on the true
        // state and is not overwritten afterwards.
        self->shown_ = false;
        auto closed = self->closed;
        closed();
    }
}

void GtkDownloadsView::clearClicked(GtkButton*, gpointer self)
{
    if (auto cleared = static_cast<GtkDownloadsView*>(self)->cleared)
        cleared();
}

void GtkDownloadsView::rowButtonClicked(GtkButton* button, gpointer data)
{
    auto* self = static_cast<GtkDownloadsView*>(data);
    const std::size_t index = indexOf(button);
    if (index < self->rows_.size() && self->rows_[index].view.pressed) {
        auto pressed = self->rows_[index].view.pressed; // may change the rows
        pressed();
    }
}

void GtkDownloadsView::rowPressed(GtkGestureClick* gesture, int presses, double, double, gpointer data)
{
    auto* self = static_cast<GtkDownloadsView*>(data);
    const std::size_t index = indexOf(gesture);
    // Only the second press counts: a single click does nothing, and a third quick press does not
    // open the file again.
    if (presses != 2 || index >= self->rows_.size() || !self->rows_[index].view.opened)
        return;
    auto opened = self->rows_[index].view.opened;
    opened();
}

// The timer's tick: moves the bar of each row whose progress is unknown and ends the timer once
// there is no such row.
gboolean GtkDownloadsView::pulse(gpointer data)
{
    auto* self = static_cast<GtkDownloadsView*>(data);
    bool any = false;
    for (const Row& row : self->rows_) {
        if (!row.view.progress || row.view.progress->has_value())
            continue;
        any = true;
        GtkWidget* bar = nullptr;
        // The bar is the only progress bar of its row.
        std::vector<GtkWidget*> stack { row.row };
        // Walks the row's widgets depth first from a stack and stops at the first progress bar.
        // Finding the bar this way saves keeping a pointer to it in step with rebuilt rows.
        while (!stack.empty() && !bar) {
            GtkWidget* widget = stack.back();
            stack.pop_back();
            if (GTK_IS_PROGRESS_BAR(widget))
                bar = widget;
            for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
                stack.push_back(child);
        }
        if (bar)
            gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
    }
    // Returning G_SOURCE_REMOVE destroys the source, so its id must be forgotten too. Otherwise
    // setRows() and setRow() would think a timer still runs, and the destructor would remove one
    // that is gone.
    if (!any)
        self->pulseSource_ = 0;
    return any ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// GtkFileManager

namespace {

void launched(GObject*, GAsyncResult* result, gpointer data)
{
    // Takes back the string that openUri() allocated, so it is freed on success and on failure.
    std::unique_ptr<std::string> name(static_cast<std::string*>(data));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        log::error(LogCategory::window, "could not open the downloaded file {}: {}", *name, error->message);
        g_error_free(error);
    }
}

// `name` is what the log calls it when it does not open: the file's name, never its whole path.
void openUri(const std::string& uri, std::string name)
{
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, launched, new std::string(std::move(name)));
}

// Escapes the path as a URI needs it. A path that is not absolute has no URI and gives an empty
// string. GLib's string is copied and freed here.
std::string uriOf(const std::filesystem::path& path)
{
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

// The folder to open when no file manager shows the item: its address and its name.
struct Reveal {
    std::string folder;
    std::string name;
};

// Ends the ShowItems call started by reveal(). Any reply counts as success and its content is not
// looked at; an error, a timeout included, leads to opening the folder.
void shown(GObject* bus, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    g_error_free(error);
    // No file manager answers for showing items: the folder opened as a folder is the nearest.
    openUri(reveal->folder, std::move(reveal->name));
}

} // namespace

// Returns before the program has started. A failure is not reported to the caller but only logged.
void GtkFileManager::open(const std::filesystem::path& file) { openUri(uriOf(file), file.filename().string()); }

// Asks the file manager to show the file selected in its folder. The fallback is prepared
// beforehand, as the answer comes after this method has returned: for /tmp/a/b.pdf it is the
// folder /tmp/a, called "a" in the log.
void GtkFileManager::reveal(const std::filesystem::path& file)
{
    const std::string uri = uriOf(file);
    const std::string folder = uriOf(file.parent_path());
    const std::string folderName = file.parent_path().filename().string();
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        openUri(folder, folderName);
        return;
    }
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri.c_str());
    // Waits up to 5000 ms for an answer without blocking this thread. The arguments use up the
    // builder, so it needs no clearing, and the Reveal belongs to shown() from here on.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, shown, new Reveal { folder, folderName });
    // Drops only this method's reference; the pending call keeps the connection alive.
    g_object_unref(bus);
}

// GtkWindowToolbar

namespace {

GtkWidget* actionButton(const char* icon, const char* action, const std::string& title)
{
    GtkWidget* button = gtk_button_new_from_icon_name(icon);
    gtk_widget_add_css_class(button, "flat");
    // The action name does all the work: GTK runs the action on a click and greys the button while
    // the action is disabled, so no click handler is needed.
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button), action);
    gtk_widget_set_tooltip_text(button, title.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
    return button;
}

} // namespace

GtkWindowToolbar::GtkWindowToolbar(std::shared_ptr<Window> window, GtkPageWindow& gtkWindow, const GtkAppMenu* menu,
                                   GtkAppNotifications* notifications)
    : window_(std::move(window))
    , gtkWindow_(gtkWindow)
    , commands_(gtkWindow.actions())
{
    GtkWidget* pair = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_append(GTK_BOX(pair), actionButton("go-previous-symbolic", "win.back", tr("Back")));
    gtk_box_append(GTK_BOX(pair), actionButton("go-next-symbolic", "win.forward", tr("Forward")));
    backForward_ = GObjectRef<GtkWidget>::retain(pair);
    home_ = GObjectRef<GtkWidget>::retain(actionButton("go-home-symbolic", "win.home", tr("Home")));

    gtkWindow_.addControl(backForward_.get(), "back-forward", false);
    gtkWindow_.addControl(home_.get(), "home", false);
    gtkWindow_.addControl(switcher_.widget(), "vu-switcher", false);
    gtkWindow_.addControl(downloads_.widget(), "downloads", true);
    // A longer or shorter name changes the switcher's width, so the strip is told each time. The
    // function captures this, which is why the destructor clears it.
    switcher_.relabelled = [this] { gtkWindow_.stripChanged(); };
    if (menu) {
        GtkWidget* button = menu->primaryMenuButton();
        gtk_menu_button_set_has_frame(GTK_MENU_BUTTON(button), FALSE);
        menuButton_ = GObjectRef<GtkWidget>::retain(button);
        gtkWindow_.addControl(button, "menu", true);
    }
    // Each menu opening is when the account and the servers are read afresh.
    if (notifications) {
        notifications->attachMenu(switcher_.popover());
        notifications->attachMenu(downloads_.popover());
        // There is no menu button without a menu, and a button may have no popover, so both are
        // checked.
        if (menuButton_)
            if (GtkPopover* popover = gtk_menu_button_get_popover(GTK_MENU_BUTTON(menuButton_.get())))
                notifications->attachMenu(popover);
    }
}

// Takes the controls out of the strip while the page window is sure to exist: window_ is declared
// first and so released last. The references held here keep the widgets valid through the removal.
GtkWindowToolbar::~GtkWindowToolbar()
{
    switcher_.relabelled = nullptr;
    // The menu button is null when no menu was given; the test in the loop skips it.
    for (GtkWidget* control : { backForward_.get(), home_.get(), switcher_.widget(), downloads_.widget(), menuButton_.get() })
        if (control)
            gtkWindow_.removeControl(control);
}

// Gives no toolbar for a null window, for one that is not a GtkPageWindow, or for one whose
// window() is null. Otherwise the toolbar shares ownership of the window, which keeps the
// reference to the page window good.
std::unique_ptr<WindowToolbar> GtkToolbarPlatform::toolbar(const std::shared_ptr<Window>& window)
{
    GtkPageWindow* gtkWindow = window ? GtkPageWindow::of(*window) : nullptr;
    if (!gtkWindow || !gtkWindow->window())
        return nullptr;
    return std::make_unique<GtkWindowToolbar>(window, *gtkWindow, menu_, notifications_);
}

} // namespace vu
