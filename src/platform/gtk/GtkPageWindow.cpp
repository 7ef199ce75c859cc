#include "platform/gtk/GtkPageWindow.h"

#include "base/Tr.h"
#include "platform/gtk/GtkStripWindow.h"
#include "platform/gtk/GtkWebPage.h"

#include <algorithm>

namespace vu {

namespace {

const char* const css = R"(
.vu-cover { background-color: rgb(248, 248, 248); }
.vu-cover.vu-dark { background-color: rgb(22, 22, 22); color: rgb(235, 235, 235); }
.vu-cover .vu-status { font-family: monospace; font-size: smaller; opacity: 0.6; }
.vu-cover .vu-detail { font-size: smaller; opacity: 0.6; }
.vu-cover .vu-command { font-family: monospace; }
.vu-strip.titlebar { background: none; border-style: none; box-shadow: none; min-height: 0; margin: 0; }
)";

void installStyle()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

std::optional<ChromeFrames::Frame> frameOf(GtkWidget* widget, GtkWidget* in)
{
    if (!widget || !gtk_widget_get_mapped(widget))
        return std::nullopt;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget, in, &bounds) || bounds.size.width < 1 || bounds.size.height < 1)
        return std::nullopt;
    return ChromeFrames::Frame { bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height };
}

bool hasButtons(GtkWidget* controls)
{
    return controls && gtk_widget_get_mapped(controls) && !gtk_window_controls_get_empty(GTK_WINDOW_CONTROLS(controls));
}

} // namespace

GtkPageWindow::GtkPageWindow(GtkApplication* application, int width, int height)
{
    installStyle();
    GtkWidget* window = application ? gtk_application_window_new(application) : gtk_window_new();
    window_ = GTK_WINDOW(g_object_ref_sink(window));
    gtk_window_set_default_size(window_, width, height);
    // No system title bar: an empty one that is never shown; the strip stands in for it.
    GtkWidget* noTitlebar = gtk_label_new(nullptr);
    gtk_widget_set_visible(noTitlebar, FALSE);
    gtk_window_set_titlebar(window_, noTitlebar);

    overlay_ = gtk_overlay_new();
    gtk_widget_set_size_request(overlay_, 480, 360);
    gtk_window_set_child(window_, overlay_);
    // Held: it leaves the overlay whenever a page takes its place.
    background_ = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
    gtk_widget_add_css_class(background_, "vu-cover");
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), background_);

    // Reports every new size of the content: the strip is laid out anew with it.
    sizer_ = gtk_drawing_area_new();
    gtk_widget_set_can_target(sizer_, FALSE);
    gtk_widget_set_hexpand(sizer_, TRUE);
    gtk_widget_set_vexpand(sizer_, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), sizer_);
    g_signal_connect(sizer_, "resize", G_CALLBACK(resized), this);

    coverBox_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(coverBox_, "vu-cover");
    gtk_widget_set_visible(coverBox_, FALSE);
    column_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_halign(column_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(column_, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(column_, TRUE);
    gtk_box_append(GTK_BOX(coverBox_), column_);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), coverBox_);

    // Between its controls the strip lets the pointer through to the page. It is drawn as the theme draws
    // a title bar (its padding, its window buttons' look), but clear, so that the page shows through the
    // free band.
    strip_ = stripBoxNew(6);
    gtk_widget_add_css_class(strip_, "titlebar");
    gtk_widget_add_css_class(strip_, "vu-strip");
    gtk_widget_set_valign(strip_, GTK_ALIGN_START);
    gtk_widget_set_size_request(strip_, -1, stripHeight);
    controlsStart_ = gtk_window_controls_new(GTK_PACK_START);
    toolbarStart_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* band = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(band, TRUE);
    gtk_widget_set_can_target(band, FALSE);
    toolbarEnd_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    controlsEnd_ = gtk_window_controls_new(GTK_PACK_END);
    for (GtkWidget* part : { controlsStart_, toolbarStart_, band, toolbarEnd_, controlsEnd_ })
        gtk_box_append(GTK_BOX(strip_), part);
    for (GtkWidget* controls : { controlsStart_, controlsEnd_ })
        g_signal_connect(controls, "notify::empty", G_CALLBACK(controlsEmptied), this);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), strip_);

    if (application) {
        actions_ = G_ACTION_MAP(window_);
    } else {
        GSimpleActionGroup* group = g_simple_action_group_new();
        gtk_widget_insert_action_group(GTK_WIDGET(window_), "win", G_ACTION_GROUP(group));
        actions_ = G_ACTION_MAP(group);
        g_object_unref(group); // the window holds it
    }

    sheets_ = std::make_unique<GtkSheetWindow>(window_);
    g_signal_connect(window_, "close-request", G_CALLBACK(closeRequest), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(windowDestroyed), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(activeChanged), this);
    g_signal_connect(window_, "realize", G_CALLBACK(realized), this);
    g_signal_connect(window_, "unrealize", G_CALLBACK(unrealized), this);
    // The desktop's button layout moves the window buttons.
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-decoration-layout", G_CALLBACK(layoutChanged), this);
    g_signal_connect(window_, "notify::fullscreened", G_CALLBACK(fullScreenChanged), this);
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                         gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_F11, GdkModifierType(0)),
                                                          gtk_callback_action_new(toggleFullScreen, this, nullptr)));
    // Before the page: the engine would otherwise keep the key.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(GTK_WIDGET(window_), keys);
    applyLook();
    showControls();
}

GtkPageWindow::~GtkPageWindow()
{
    sheets_.reset();
    g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
    stopUnveiling();
    unfollowSurface();
    if (window_) {
        GtkWindow* window = window_;
        g_signal_handlers_disconnect_by_data(window, this);
        g_signal_handlers_disconnect_by_data(sizer_, this);
        g_signal_handlers_disconnect_by_data(controlsStart_, this);
        g_signal_handlers_disconnect_by_data(controlsEnd_, this);
        for (const Control& control : controls_)
            g_signal_handlers_disconnect_by_data(control.widget, this);
        if (layoutTick_)
            gtk_widget_remove_tick_callback(strip_, layoutTick_);
        layoutTick_ = 0;
        window_ = nullptr;
        // The page's widget outlives the window: take it out before the window goes.
        if (page_)
            gtk_overlay_set_child(GTK_OVERLAY(overlay_), nullptr);
        gtk_window_destroy(window);
        g_object_unref(window);
    }
    g_object_unref(background_);
}

void GtkPageWindow::setPage(std::shared_ptr<WebPage> page)
{
    if (page == page_ || !window_)
        return;
    auto* gtkPage = dynamic_cast<GtkWebPage*>(page.get());
    if (unveilCancellable_) // the page it waited for goes
        finishUnveiling();
    page_ = gtkPage ? std::move(page) : nullptr;
    GtkWidget* child = gtkPage ? gtkPage->widget() : background_;
    if (GtkWidget* parent = gtk_widget_get_parent(child); parent && parent != overlay_)
        gtk_widget_unparent(child);
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), child);
    if (gtkPage)
        gtk_widget_set_sensitive(child, !gtk_widget_get_visible(coverBox_));
}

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

void GtkPageWindow::setTitle(const std::string& title)
{
    if (window_)
        gtk_window_set_title(window_, title.c_str());
}

void GtkPageWindow::setLook(WindowLook look)
{
    look_ = look;
    applyLook();
}

void GtkPageWindow::applyLook()
{
    if (!window_)
        return;
    bool dark = look_ == WindowLook::dark;
    if (look_ == WindowLook::system) {
        gboolean prefersDark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefersDark, nullptr);
        dark = prefersDark;
    }
    for (GtkWidget* widget : { background_, coverBox_ }) {
        if (dark)
            gtk_widget_add_css_class(widget, "vu-dark");
        else
            gtk_widget_remove_css_class(widget, "vu-dark");
    }
}

void GtkPageWindow::present()
{
    if (window_)
        gtk_window_present(window_);
}

void GtkPageWindow::close()
{
    if (window_)
        gtk_window_close(window_);
}

bool GtkPageWindow::isVisible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool GtkPageWindow::isMinimized() const
{
    return surface_ && GDK_IS_TOPLEVEL(surface_)
        && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface_)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

bool GtkPageWindow::isKey() const { return window_ && gtk_window_is_active(window_); }

std::optional<ChromeFrames> GtkPageWindow::chrome() const
{
    if (!window_ || !gtk_widget_get_mapped(overlay_))
        return std::nullopt;
    ChromeFrames frames;
    frames.width = gtk_widget_get_width(overlay_);
    frames.height = gtk_widget_get_height(overlay_);
    if (frames.width < 1 || frames.height < 1)
        return std::nullopt;
    frames.bar = frameOf(strip_, overlay_);
    if (hasButtons(controlsStart_))
        frames.buttons = frameOf(controlsStart_, overlay_);
    if (hasButtons(controlsEnd_))
        frames.endButtons = frameOf(controlsEnd_, overlay_);
    for (const Control& control : controls_) {
        if (auto frame = frameOf(control.widget, overlay_))
            (control.trailing ? frames.trailing : frames.controls).emplace_back(control.id, *frame);
    }
    frames.rightToLeft = gtk_widget_get_direction(strip_) == GTK_TEXT_DIR_RTL;
    return frames;
}

void GtkPageWindow::addControl(GtkWidget* control, std::string id, bool trailing)
{
    if (!window_)
        return;
    gtk_widget_set_valign(control, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(trailing ? toolbarEnd_ : toolbarStart_), control);
    g_signal_connect(control, "notify::visible", G_CALLBACK(controlShown), this);
    controls_.push_back({ control, std::move(id), trailing });
    stripChanged();
}

void GtkPageWindow::removeControl(GtkWidget* control)
{
    auto found = std::find_if(controls_.begin(), controls_.end(), [&](const Control& c) { return c.widget == control; });
    if (found == controls_.end())
        return;
    controls_.erase(found);
    if (!window_)
        return;
    g_signal_handlers_disconnect_by_data(control, this);
    if (GtkWidget* parent = gtk_widget_get_parent(control))
        gtk_box_remove(GTK_BOX(parent), control);
    stripChanged();
}

void GtkPageWindow::stripChanged()
{
    settledFrames_ = 0;
    if (!layoutTick_ && window_)
        layoutTick_ = gtk_widget_add_tick_callback(strip_, layoutTick, this, nullptr);
}

// Keeps frames coming while the strip may move; each is measured once painted.
gboolean GtkPageWindow::layoutTick(GtkWidget*, GdkFrameClock*, gpointer data)
{
    auto* self = static_cast<GtkPageWindow*>(data);
    if (self->settledFrames_ < 2)
        return G_SOURCE_CONTINUE;
    self->layoutTick_ = 0;
    return G_SOURCE_REMOVE;
}

bool GtkPageWindow::sizeMatchesState() const
{
    if (!surface_ || !GDK_IS_TOPLEVEL(surface_))
        return true;
    GdkMonitor* monitor = gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface_), surface_);
    if (!monitor)
        return true;
    GdkRectangle screen;
    gdk_monitor_get_geometry(monitor, &screen);
    const bool screenSized = gdk_surface_get_width(surface_) == screen.width
        && gdk_surface_get_height(surface_) == screen.height;
    const GdkToplevelState state = gdk_toplevel_get_state(GDK_TOPLEVEL(surface_));
    if (state & GDK_TOPLEVEL_STATE_FULLSCREEN)
        return screenSized;
    // Screen-sized but neither full screen nor maximised: most likely the state is still on its way.
    return !screenSized || (state & GDK_TOPLEVEL_STATE_MAXIMIZED);
}

void GtkPageWindow::painted(GdkFrameClock*, gpointer data)
{
    auto* self = static_cast<GtkPageWindow*>(data);
    if (!self->layoutTick_)
        return;
    // A window manager tells a new state and the size that goes with it one after the other: a frame
    // laid out between the two is not the strip the page will see, so it is not reported (for a while).
    const gint64 now = g_get_monotonic_time();
    if (!self->sizeMatchesState()) {
        if (!self->unsettledSince_)
            self->unsettledSince_ = now;
        if (now - *self->unsettledSince_ < unsettledLimit) {
            self->settledFrames_ = 0;
            return;
        }
    } else {
        self->unsettledSince_.reset();
    }
    auto frames = self->chrome();
    if (frames == self->lastFrames_) {
        ++self->settledFrames_;
        return;
    }
    self->settledFrames_ = 0;
    self->lastFrames_ = std::move(frames);
    self->chromeChanged.notify();
}

void GtkPageWindow::controlShown(GObject*, GParamSpec*, gpointer self) { static_cast<GtkPageWindow*>(self)->stripChanged(); }

void GtkPageWindow::addAction(const std::string& name, std::function<void()> activate)
{
    activations_[name] = std::move(activate);
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(actionActivated), this);
    g_action_map_add_action(actions_, G_ACTION(action));
    g_object_unref(action);
}

void GtkPageWindow::setActionEnabled(const std::string& name, bool enabled)
{
    if (GAction* action = g_action_map_lookup_action(actions_, name.c_str()); action && G_IS_SIMPLE_ACTION(action))
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
}

bool GtkPageWindow::isActionEnabled(const std::string& name) const
{
    GAction* action = g_action_map_lookup_action(actions_, name.c_str());
    return action && g_action_get_enabled(action);
}

bool GtkPageWindow::activateAction(const std::string& name)
{
    GAction* action = g_action_map_lookup_action(actions_, name.c_str());
    if (!action || !g_action_get_enabled(action))
        return false;
    g_action_activate(action, nullptr);
    return true;
}

void GtkPageWindow::actionActivated(GSimpleAction* action, GVariant*, gpointer self)
{
    auto* window = static_cast<GtkPageWindow*>(self);
    auto found = window->activations_.find(g_action_get_name(G_ACTION(action)));
    if (found == window->activations_.end())
        return;
    auto activate = found->second; // the call may replace the entry
    activate();
}

SheetId GtkPageWindow::beginAlert(AlertSheet sheet, std::function<void(AlertAnswer)> done)
{
    return sheets_->beginAlert(std::move(sheet), std::move(done));
}

SheetId GtkPageWindow::beginFilePanel(FilePanelSheet panel, std::function<void(FilePanelAnswer)> done)
{
    return sheets_->beginFilePanel(std::move(panel), std::move(done));
}

void GtkPageWindow::endSheet(SheetId sheet) { sheets_->endSheet(sheet); }

gboolean GtkPageWindow::closeRequest(GtkWindow*, gpointer self)
{
    auto* window = static_cast<GtkPageWindow*>(self);
    if (!window->closingTold_) {
        window->closingTold_ = true;
        window->closing.notify();
    }
    return FALSE;
}

void GtkPageWindow::windowDestroyed(GtkWidget*, gpointer self)
{
    auto* window = static_cast<GtkPageWindow*>(self);
    window->destroyed();
}

void GtkPageWindow::destroyed()
{
    stopUnveiling();
    g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
    if (!closingTold_) {
        closingTold_ = true;
        closing.notify();
    }
    unfollowSurface();
    if (layoutTick_)
        gtk_widget_remove_tick_callback(strip_, layoutTick_);
    layoutTick_ = 0;
}

void GtkPageWindow::activeChanged(GObject*, GParamSpec*, gpointer self)
{
    auto* window = static_cast<GtkPageWindow*>(self);
    if (window->isKey())
        window->becameKey.notify();
}

void GtkPageWindow::realized(GtkWidget*, gpointer self) { static_cast<GtkPageWindow*>(self)->followSurface(); }

// The surface and its frame clock go with the realisation; a window shown again gets new ones.
void GtkPageWindow::unrealized(GtkWidget*, gpointer self) { static_cast<GtkPageWindow*>(self)->unfollowSurface(); }

void GtkPageWindow::setFullScreen(bool fullScreen)
{
    if (!window_)
        return;
    if (fullScreen)
        gtk_window_fullscreen(window_);
    else
        gtk_window_unfullscreen(window_);
}

bool GtkPageWindow::isFullScreen() const { return window_ && gtk_window_is_fullscreen(window_); }

gboolean GtkPageWindow::toggleFullScreen(GtkWidget*, GVariant*, gpointer self)
{
    auto* window = static_cast<GtkPageWindow*>(self);
    window->setFullScreen(!window->isFullScreen());
    return TRUE;
}

void GtkPageWindow::fullScreenChanged(GObject*, GParamSpec*, gpointer self)
{
    static_cast<GtkPageWindow*>(self)->showControls();
}

void GtkPageWindow::controlsEmptied(GObject*, GParamSpec*, gpointer self) { static_cast<GtkPageWindow*>(self)->showControls(); }

void GtkPageWindow::showControls()
{
    // A full-screen window is neither closed, minimised nor maximised from its strip; an end without buttons
    // takes no room (nor the spacing beside it), as in a header bar.
    for (GtkWidget* controls : { controlsStart_, controlsEnd_ })
        gtk_widget_set_visible(controls,
                               !isFullScreen() && !gtk_window_controls_get_empty(GTK_WINDOW_CONTROLS(controls)));
    stripChanged();
}

void GtkPageWindow::layoutChanged(GObject*, GParamSpec*, gpointer self) { static_cast<GtkPageWindow*>(self)->stripChanged(); }

void GtkPageWindow::followSurface()
{
    if (surface_ || !window_)
        return;
    surface_ = gtk_native_get_surface(GTK_NATIVE(window_));
    if (surface_)
        surfaceHandler_ = g_signal_connect(surface_, "notify::state", G_CALLBACK(surfaceState), this);
    clock_ = gtk_widget_get_frame_clock(GTK_WIDGET(window_));
    if (clock_)
        paintedHandler_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(painted), this);
}

void GtkPageWindow::unfollowSurface()
{
    if (unveilPaintHandler_) // waits for a frame of this clock
        finishUnveiling();
    if (surface_ && surfaceHandler_)
        g_signal_handler_disconnect(surface_, surfaceHandler_);
    surface_ = nullptr;
    surfaceHandler_ = 0;
    if (clock_ && paintedHandler_)
        g_signal_handler_disconnect(clock_, paintedHandler_);
    clock_ = nullptr;
    paintedHandler_ = 0;
}

void GtkPageWindow::surfaceState(GObject*, GParamSpec*, gpointer self)
{
    auto* window = static_cast<GtkPageWindow*>(self);
    window->stripChanged();
    window->minimizedChanged.notify();
}

// Told while the content is allocated, before the strip is: measured once the frame is painted.
void GtkPageWindow::resized(GtkDrawingArea*, int, int, gpointer self) { static_cast<GtkPageWindow*>(self)->stripChanged(); }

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

std::shared_ptr<Window> GtkWindowPlatform::makeWindow(int width, int height)
{
    return std::make_shared<GtkPageWindow>(application_, width, height);
}

bool GtkWindowPlatform::appIsActive() const
{
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        const bool active = gtk_window_is_active(window);
        g_object_unref(window);
        if (active)
            return true;
    }
    return false;
}

} // namespace vu
