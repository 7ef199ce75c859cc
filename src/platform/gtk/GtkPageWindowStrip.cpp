// The strip of a page window: its controls, and the frames the chrome tracker measures once they are painted.
#include "platform/gtk/GtkPageWindow.h"

#include "platform/gtk/GtkStripWindow.h"

#include <algorithm>

namespace vu {

namespace {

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

} // namespace vu
