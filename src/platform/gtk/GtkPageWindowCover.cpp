// The cover of a page window: its words and buttons over the page, and its unveiling once the page has drawn.
#include "platform/gtk/GtkPageWindow.h"

#include "base/Tr.h"
#include "platform/gtk/GtkWebPage.h"

namespace vu {

void GtkPageWindow::setCover(std::optional<CoverContent> cover)
{
    if (!window_)
        return;
    const bool up = cover.has_value();
    stopUnveiling();
    if (up)
        buildCover(*cover);
    const bool wasShown = gtk_widget_get_visible(coverBox_);
    cover_ = std::move(cover);
    auto* gtkPage = dynamic_cast<GtkWebPage*>(page_.get());
    if (!up && wasShown && gtkPage && gtk_widget_get_mapped(gtkPage->widget())) {
        unveil(*gtkPage);
        return;
    }
    showCover(up);
}

void GtkPageWindow::showCover(bool up)
{
    GtkWidget* focus = gtk_window_get_focus(window_);
    const bool coverHadFocus = !focus || focus == coverBox_ || gtk_widget_is_ancestor(focus, coverBox_);
    gtk_widget_set_visible(coverBox_, up);
    // While covered the page takes no input and says nothing to assistive technologies.
    if (auto* gtkPage = dynamic_cast<GtkWebPage*>(page_.get())) {
        gtk_widget_set_sensitive(gtkPage->widget(), !up);
        gtk_accessible_update_state(GTK_ACCESSIBLE(gtkPage->widget()), GTK_ACCESSIBLE_STATE_HIDDEN, up, -1);
        // The keyboard goes back to the page, unless the user took it to a control of the strip meanwhile.
        if (!up && coverHadFocus)
            gtk_widget_grab_focus(gtkPage->widget());
    }
}

namespace {

// What an unveiling's script answer needs: the window, unless the unveiling was called off meanwhile.
struct Unveiling {
    GtkPageWindow* window;
    GCancellable* cancellable;
};

// Resolves once the page has produced a frame: the second animation frame comes after the first was drawn.
constexpr const char* paintedScript
    = "await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done))); return true;";

} // namespace

void GtkPageWindow::unveil(GtkWebPage& page)
{
    // The cover stays until the page has drawn its first frame and the window has shown it, so that the
    // window never shows a blank page; a page that never draws is shown after a second all the same.
    unveilCancellable_ = g_cancellable_new();
    unveilTimeout_ = g_timeout_add(unveilLimitMs, unveilTimedOut, this);
    auto* pending = new Unveiling { this, G_CANCELLABLE(g_object_ref(unveilCancellable_)) };
    webkit_web_view_call_async_javascript_function(
        page.view(), paintedScript, -1, nullptr, "vu-unveil", nullptr, unveilCancellable_,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Unveiling> pending(static_cast<Unveiling*>(data));
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result,
                                                                                     nullptr))
                g_object_unref(value);
            const bool cancelled = g_cancellable_is_cancelled(pending->cancellable);
            g_object_unref(pending->cancellable);
            if (!cancelled)
                pending->window->pagePainted();
        },
        pending);
}

void GtkPageWindow::pagePainted()
{
    // The page's frame reaches the window with the window's next frame.
    if (!clock_) {
        finishUnveiling();
        return;
    }
    if (auto* gtkPage = dynamic_cast<GtkWebPage*>(page_.get()))
        gtk_widget_queue_draw(gtkPage->widget());
    if (!unveilPaintHandler_)
        unveilPaintHandler_ = g_signal_connect_swapped(clock_, "after-paint", G_CALLBACK(+[](gpointer self) {
                                                           static_cast<GtkPageWindow*>(self)->finishUnveiling();
                                                       }),
                                                       this);
}

gboolean GtkPageWindow::unveilTimedOut(gpointer self)
{
    auto* window = static_cast<GtkPageWindow*>(self);
    window->unveilTimeout_ = 0;
    window->finishUnveiling();
    return G_SOURCE_REMOVE;
}

void GtkPageWindow::finishUnveiling()
{
    stopUnveiling();
    showCover(cover_.has_value());
}

void GtkPageWindow::stopUnveiling()
{
    if (unveilCancellable_) {
        g_cancellable_cancel(unveilCancellable_);
        g_clear_object(&unveilCancellable_);
    }
    if (unveilTimeout_)
        g_source_remove(unveilTimeout_);
    unveilTimeout_ = 0;
    if (clock_ && unveilPaintHandler_)
        g_signal_handler_disconnect(clock_, unveilPaintHandler_);
    unveilPaintHandler_ = 0;
}

void GtkPageWindow::buildCover(const CoverContent& cover)
{
    while (GtkWidget* child = gtk_widget_get_first_child(column_))
        gtk_box_remove(GTK_BOX(column_), child);
    auto button = [this](const CoverRow::Button& shown) {
        GtkWidget* widget = gtk_button_new_with_label(shown.title.c_str());
        g_object_set_data_full(G_OBJECT(widget), "vu-action", g_strdup(shown.action.c_str()), g_free);
        g_signal_connect(widget, "clicked", G_CALLBACK(coverClicked), this);
        return widget;
    };
    for (const auto& row : cover.rows) {
        GtkWidget* widget = nullptr;
        switch (row.kind) {
        case CoverRow::Kind::spinner:
            widget = gtk_spinner_new();
            gtk_spinner_start(GTK_SPINNER(widget));
            break;
        case CoverRow::Kind::text:
            widget = gtk_label_new(row.text.c_str());
            gtk_label_set_wrap(GTK_LABEL(widget), TRUE);
            gtk_label_set_justify(GTK_LABEL(widget), GTK_JUSTIFY_CENTER);
            break;
        case CoverRow::Kind::detail:
            widget = gtk_label_new(row.text.c_str());
            gtk_label_set_wrap(GTK_LABEL(widget), TRUE);
            gtk_label_set_justify(GTK_LABEL(widget), GTK_JUSTIFY_CENTER);
            gtk_label_set_selectable(GTK_LABEL(widget), TRUE);
            gtk_label_set_max_width_chars(GTK_LABEL(widget), 60);
            gtk_widget_add_css_class(widget, "vu-detail");
            break;
        case CoverRow::Kind::status:
            widget = gtk_label_new(row.text.c_str());
            gtk_widget_add_css_class(widget, "vu-status");
            break;
        case CoverRow::Kind::command: {
            widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
            GtkWidget* text = gtk_label_new(row.text.c_str());
            gtk_label_set_selectable(GTK_LABEL(text), TRUE);
            gtk_widget_add_css_class(text, "vu-command");
            GtkWidget* copy = gtk_button_new_with_label(tr("Copy").c_str());
            g_object_set_data_full(G_OBJECT(copy), "vu-command", g_strdup(row.text.c_str()), g_free);
            g_signal_connect(copy, "clicked", G_CALLBACK(copyClicked), this);
            gtk_box_append(GTK_BOX(widget), text);
            gtk_box_append(GTK_BOX(widget), copy);
            break;
        }
        case CoverRow::Kind::buttons:
            widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
            gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
            for (const auto& shown : row.buttons)
                gtk_box_append(GTK_BOX(widget), button(shown));
            break;
        }
        gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(column_), widget);
    }
}

void GtkPageWindow::coverClicked(GtkButton* button, gpointer self)
{
    const char* action = static_cast<const char*>(g_object_get_data(G_OBJECT(button), "vu-action"));
    if (action)
        static_cast<GtkPageWindow*>(self)->coverPressed.notify(std::string(action));
}

void GtkPageWindow::copyClicked(GtkButton* button, gpointer)
{
    const char* command = static_cast<const char*>(g_object_get_data(G_OBJECT(button), "vu-command"));
    if (command)
        gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(button)), command);
}

} // namespace vu
