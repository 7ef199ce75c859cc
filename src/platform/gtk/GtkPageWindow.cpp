/*
 * Builds a window without a system title bar, in which the page fills an overlay and the cover and
 * the control strip lie above it. GTK's signals arrive in static functions that take the object as
 * their data and pass on to its methods. The window can end in two ways, closed through GTK or by
 * destroying this object, and both paths stop the callbacks that still point here. Full screen and
 * the surface are followed through signals rather than assumed from the calls made.
 */
#include "platform/gtk/GtkPageWindow.h"

#include "platform/gtk/GtkStripWindow.h"
#include "platform/gtk/GtkWebPage.h"

namespace vu {

namespace {

// The dark colours depend on the "vu-dark" class that applyLook() adds and removes. The last rule
// needs both classes, so other title bars in the app keep the theme's look.
const char* const css = R"(
.vu-cover { background-color: rgb(248, 248, 248); }
.vu-cover.vu-dark { background-color: rgb(22, 22, 22); color: rgb(235, 235, 235); }
.vu-cover .vu-status { font-family: monospace; font-size: smaller; opacity: 0.6; }
.vu-cover .vu-detail { font-size: smaller; opacity: 0.6; }
.vu-cover .vu-command { font-family: monospace; }
.vu-strip.titlebar { background: none; border-style: none; box-shadow: none; min-height: 0; margin: 0; }
)";

// The style belongs to the display, not to a window, so it is added once for the whole process. It
// needs an open display.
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
    // The display keeps a reference of its own.
    g_object_unref(provider);
}

} // namespace

GtkPageWindow::GtkPageWindow(GtkApplication* application, int width, int height)
{
    installStyle();
    GtkWidget* window = application ? gtk_application_window_new(application) : gtk_window_new();
    // A reference of our own keeps the pointer valid after GTK has destroyed the window; the
    // destructor releases it.
    window_ = GTK_WINDOW(g_object_ref_sink(window));
    gtk_window_set_default_size(window_, width, height);
    // No system title bar: an empty one that is never shown; the strip stands in for it.
    GtkWidget* noTitlebar = gtk_label_new(nullptr);
    gtk_widget_set_visible(noTitlebar, FALSE);
    gtk_window_set_titlebar(window_, noTitlebar);

    overlay_ = gtk_overlay_new();
    // Also the least size the window can be shrunk to.
    gtk_widget_set_size_request(overlay_, 480, 360);
    gtk_window_set_child(window_, overlay_);
    // Held: it leaves the overlay whenever a page takes its place.
    background_ = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
    gtk_widget_add_css_class(background_, "vu-cover");
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), background_);

    // Reports every new size of the content: the strip is laid out anew with it.
    sizer_ = gtk_drawing_area_new();
    // It lies over the page and would otherwise take every click meant for it.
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
    // Overlays stack in the order they are added: the cover goes above the page and the sizer, and
    // the strip, added later, above the cover, so the window buttons stay in reach while the cover
    // is shown.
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
    // Takes all the spare width, which pushes the end toolbar and the end controls to the far
    // edge.
    gtk_widget_set_hexpand(band, TRUE);
    gtk_widget_set_can_target(band, FALSE);
    toolbarEnd_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    controlsEnd_ = gtk_window_controls_new(GTK_PACK_END);
    // The order here is the order on screen.
    for (GtkWidget* part : { controlsStart_, toolbarStart_, band, toolbarEnd_, controlsEnd_ })
        gtk_box_append(GTK_BOX(strip_), part);
    for (GtkWidget* controls : { controlsStart_, controlsEnd_ })
        g_signal_connect(controls, "notify::empty", G_CALLBACK(controlsEmptied), this);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), strip_);

    if (application) {
        // An application window is an action map itself, under the prefix "win". The plain window
        // below gets a group with that prefix, so "win.name" works in both cases.
        actions_ = G_ACTION_MAP(window_);
    } else {
        GSimpleActionGroup* group = g_simple_action_group_new();
        gtk_widget_insert_action_group(GTK_WIDGET(window_), "win", G_ACTION_GROUP(group));
        // A borrowed pointer, valid while the window holds the group.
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
    // The window takes over the controller, so it is not released here.
    gtk_widget_add_controller(GTK_WIDGET(window_), keys);
    // Both calls use widgets made above, so they stay at the end.
    applyLook();
    showControls();
}

GtkPageWindow::~GtkPageWindow()
{
    // The sheets were made on window_, so they go while it still exists.
    sheets_.reset();
    g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
    stopUnveiling();
    unfollowSurface();
    if (window_) {
        GtkWindow* window = window_;
        // Disconnected before gtk_window_destroy, whose "destroy" signal would otherwise run
        // destroyed() on an object that is going away.
        g_signal_handlers_disconnect_by_data(window, this);
        g_signal_handlers_disconnect_by_data(sizer_, this);
        g_signal_handlers_disconnect_by_data(controlsStart_, this);
        g_signal_handlers_disconnect_by_data(controlsEnd_, this);
        for (const Control& control : controls_)
            g_signal_handlers_disconnect_by_data(control.widget, this);
        // The tick callback is no signal handler, so disconnecting by data does not stop it.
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
    // Released last, since the overlay may have held the background as its child until the window
    // was destroyed.
    g_object_unref(background_);
}

// A null page, or one that is not a GtkWebPage, brings the background back. The same page again
// changes nothing, so its widget is not taken out and put in anew.
void GtkPageWindow::setPage(std::shared_ptr<WebPage> page)
{
    if (page == page_ || !window_)
        return;
    auto* gtkPage = dynamic_cast<GtkWebPage*>(page.get());
    if (unveilCancellable_) // the page it waited for goes
        finishUnveiling();
    // gtkPage stays valid after the move, because page_ now owns the page.
    page_ = gtkPage ? std::move(page) : nullptr;
    GtkWidget* child = gtkPage ? gtkPage->widget() : background_;
    // A widget has one parent at a time, so a page still shown in another window is taken out
    // there first.
    if (GtkWidget* parent = gtk_widget_get_parent(child); parent && parent != overlay_)
        gtk_widget_unparent(child);
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), child);
    // Under a visible cover the page must take no input, the keyboard included.
    if (gtkPage)
        gtk_widget_set_sensitive(child, !gtk_widget_get_visible(coverBox_));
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
    // The preference is read anew at each call. An explicit light or dark look does not consult
    // it.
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

// Goes through the close-request signal like the window's own close button, so closing listeners
// hear of it first.
void GtkPageWindow::close()
{
    if (window_)
        gtk_window_close(window_);
}

bool GtkPageWindow::isVisible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool GtkPageWindow::isMinimized() const
{
    // surface_ may be null, for instance while the window is not realised; that counts as not
    // minimised.
    return surface_ && GDK_IS_TOPLEVEL(surface_)
        && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface_)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

bool GtkPageWindow::isKey() const { return window_ && gtk_window_is_active(window_); }

void GtkPageWindow::addAction(const std::string& name, std::function<void()> activate)
{
    // A second action of the same name replaces both this function and the entry in the action
    // map.
    activations_[name] = std::move(activate);
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(actionActivated), this);
    g_action_map_add_action(actions_, G_ACTION(action));
    // The map keeps its own reference.
    g_object_unref(action);
}

void GtkPageWindow::setActionEnabled(const std::string& name, bool enabled)
{
    // An unknown name is ignored.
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
    // Tested here because activating a disabled action does nothing and reports nothing; the
    // caller gets false instead.
    if (!action || !g_action_get_enabled(action))
        return false;
    g_action_activate(action, nullptr);
    return true;
}

void GtkPageWindow::actionActivated(GSimpleAction* action, GVariant*, gpointer self)
{
    auto* window = static_cast<GtkPageWindow*>(self);
    // One handler serves every action, and finds its function by the action's name.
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
        // Set before the listeners run, so one that closes the window again does not cause a
        // second notice.
        window->closingTold_ = true;
        window->closing.notify();
    }
    // FALSE lets GTK go on and destroy the window; TRUE would keep it open.
    return FALSE;
}

void GtkPageWindow::windowDestroyed(GtkWidget*, gpointer self)
{
    auto* window = static_cast<GtkPageWindow*>(self);
    window->destroyed();
}

// Also reached when the window is destroyed without a close request. closingTold_ then makes sure
// that listeners are told, and after an ordinary close that they are not told twice.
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
    // Cleared so that the destructor does not remove the same callback again.
    layoutTick_ = 0;
}

void GtkPageWindow::activeChanged(GObject*, GParamSpec*, gpointer self)
{
    auto* window = static_cast<GtkPageWindow*>(self);
    // The signal comes when the window loses focus too; only gaining it is passed on.
    if (window->isKey())
        window->becameKey.notify();
}

// The surface exists from realisation on, so it cannot be followed from the constructor.
void GtkPageWindow::realized(GtkWidget*, gpointer self) { static_cast<GtkPageWindow*>(self)->followSurface(); }

// The surface and its frame clock go with the realisation; a window shown again gets new ones.
void GtkPageWindow::unrealized(GtkWidget*, gpointer self) { static_cast<GtkPageWindow*>(self)->unfollowSurface(); }

// This is a request to the desktop. The controls are updated in fullScreenChanged(), once the
// state has really changed, which also covers changes the desktop makes itself.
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
    // Marks the key as handled, so F11 does not travel on to the page.
    return TRUE;
}

void GtkPageWindow::fullScreenChanged(GObject*, GParamSpec*, gpointer self)
{
    static_cast<GtkPageWindow*>(self)->showControls();
}

std::shared_ptr<Window> GtkWindowPlatform::makeWindow(int width, int height)
{
    return std::make_shared<GtkPageWindow>(application_, width, height);
}

// Looks at every top-level window of the process, dialogs included, so the app counts as active
// while a dialog has the focus.
bool GtkWindowPlatform::appIsActive() const
{
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        // The list belongs to GTK and is not released, but each item comes with a reference that
        // must be given back, after its state is read.
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        const bool active = gtk_window_is_active(window);
        g_object_unref(window);
        if (active)
            return true;
    }
    return false;
}

} // namespace vu
