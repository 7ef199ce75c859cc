/*
 * Feeds a GTK window's pointer, key and scroll events to a handler and carries out the moves and
 * title bar actions that follow from them. monitor puts a controller on the window in the capture
 * phase, so the handler sees an event before the widgets inside do, and a verdict of keep stops it
 * there. judge turns the GDK event into a StripEvent and holds it in current_ while the handler
 * runs; beginMove needs that event and does nothing outside this span. Points passed in and out
 * are in the coordinates of the page window's overlay. Once the window is gone, queries answer
 * false or nothing.
 */
#include "platform/gtk/GtkStripWindow.h"

#include "platform/gtk/GtkPageWindow.h"

namespace vu {

namespace {

// Zero and negative settings count as unset: with a fallback of 400, both 0 and -1 give 400.
std::uint32_t setting(const char* name, int fallback)
{
    int value = fallback;
    g_object_get(gtk_settings_get_default(), name, &value, nullptr);
    return value > 0 ? static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(fallback);
}

// Searches the whole widget tree depth first. A popover is a child of the widget it belongs to
// even while closed, so only being mapped tells that it is open.
bool popupOpen(GtkWidget* widget)
{
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_POPOVER(child) && gtk_widget_get_mapped(child))
            return true;
        if (popupOpen(child))
            return true;
    }
    return false;
}

} // namespace

GtkStripWindow::GtkStripWindow(const std::shared_ptr<Window>& window)
    : window_(window)
    , clicks_(setting("gtk-double-click-time", 400), setting("gtk-double-click-distance", 5))
{
    GtkPageWindow* gtk = page();
    gtkWindow_ = gtk ? gtk->window() : nullptr;
    // GObject sets gtkWindow_ to null when the window goes, which is what the null checks
    // throughout rely on.
    if (gtkWindow_)
        g_object_add_weak_pointer(G_OBJECT(gtkWindow_), reinterpret_cast<gpointer*>(&gtkWindow_));
    move = [this](const Move& request) {
        if (!gtkWindow_ || !current_)
            return;
        // There is no surface until the window is realized, so a move asked for earlier does
        // nothing.
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(gtkWindow_));
        if (surface && GDK_IS_TOPLEVEL(surface))
            gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), gdk_event_get_device(current_), request.button, request.x,
                                    request.y, request.time);
    };
    doubleClickAction = [this](const std::string& action) {
        if (gtkWindow_)
            perform(gtkWindow_, action);
    };
    // The callback captures this, so the destructor has to unfollow it.
    if (window)
        following_ = window->chromeChanged.follow([this] { changed.notify(); });
}

GtkStripWindow::~GtkStripWindow()
{
    // An empty handle takes the controller off the window; its signal carries this pointer.
    monitor({});
    if (auto window = window_.lock(); window && following_)
        window->chromeChanged.unfollow(*following_);
    // Without this, GObject would later write null into the memory of a destroyed object.
    if (gtkWindow_)
        g_object_remove_weak_pointer(G_OBJECT(gtkWindow_), reinterpret_cast<gpointer*>(&gtkWindow_));
}

std::shared_ptr<StripWindow> GtkStripWindow::of(const std::shared_ptr<Window>& window)
{
    if (!window || !GtkPageWindow::of(*window))
        return nullptr;
    return std::make_shared<GtkStripWindow>(window);
}

GtkPageWindow* GtkStripWindow::page() const
{
    auto window = window_.lock();
    return window ? GtkPageWindow::of(*window) : nullptr;
}

void GtkStripWindow::monitor(Handle handle)
{
    handle_ = std::move(handle);
    // Replacing one handler by another keeps the controller. It is added when the first handler
    // comes and removed when the handler is cleared.
    if (handle_ && !controller_ && gtkWindow_) {
        controller_ = gtk_event_controller_legacy_new();
        gtk_event_controller_set_propagation_phase(controller_, GTK_PHASE_CAPTURE);
        g_signal_connect(controller_, "event", G_CALLBACK(event), this);
        // The widget owns the controller once it is added, so this pointer must become null if the
        // window takes the controller along.
        g_object_add_weak_pointer(G_OBJECT(controller_), reinterpret_cast<gpointer*>(&controller_));
        gtk_widget_add_controller(GTK_WIDGET(gtkWindow_), controller_);
    } else if (!handle_ && controller_) {
        GtkEventController* controller = controller_;
        g_object_remove_weak_pointer(G_OBJECT(controller), reinterpret_cast<gpointer*>(&controller_));
        controller_ = nullptr;
        // Comes before the removal so that no further event reaches this object, even if something
        // else still holds the controller.
        g_signal_handlers_disconnect_by_data(controller, this);
        if (GtkWidget* widget = gtk_event_controller_get_widget(controller))
            gtk_widget_remove_controller(widget, controller);
    }
}

std::optional<StripPoint> GtkStripWindow::pagePoint(GtkWidget* from, double x, double y) const
{
    GtkPageWindow* gtk = page();
    if (!gtk || !gtk->overlay())
        return std::nullopt;
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t out;
    // Fails when the two widgets have no common ancestor to convert through; the caller then gets
    // no point.
    if (!gtk_widget_compute_point(from, gtk->overlay(), &in, &out))
        return std::nullopt;
    return StripPoint { out.x, out.y };
}

std::optional<StripPoint> GtkStripWindow::pointer() const
{
    if (!gtkWindow_)
        return std::nullopt;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(gtkWindow_));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(gtkWindow_)));
    GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
    double x = 0;
    double y = 0;
    if (!surface || !device || !gdk_surface_get_device_position(surface, device, &x, &y, nullptr))
        return std::nullopt;
    double dx = 0;
    double dy = 0;
    // The surface also covers the window's shadow, so its origin is not the widget's. With an
    // offset of 20, surface x 30 is x 10 in the window.
    gtk_native_get_surface_transform(GTK_NATIVE(gtkWindow_), &dx, &dy);
    return pagePoint(GTK_WIDGET(gtkWindow_), x - dx, y - dy);
}

bool GtkStripWindow::isFullScreen() const { return gtkWindow_ && gtk_window_is_fullscreen(gtkWindow_); }

bool GtkStripWindow::isObstructed() const
{
    if (!gtkWindow_)
        return false;
    // A sheet is a modal dialog of the window; menus and popovers live inside its widgets.
    GListModel* toplevels = gtk_window_get_toplevels();
    bool sheet = false;
    for (guint i = 0; !sheet && i < g_list_model_get_n_items(toplevels); ++i) {
        auto* other = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        // Any visible window that is transient for this one counts, modal or not, so an alert that
        // leaves the window usable obstructs it as well.
        sheet = other != gtkWindow_ && gtk_window_get_transient_for(other) == gtkWindow_
            && gtk_widget_get_visible(GTK_WIDGET(other));
        g_object_unref(other);
    }
    return sheet || popupOpen(GTK_WIDGET(gtkWindow_));
}

bool GtkStripWindow::isWindowButton(StripPoint at) const
{
    GtkPageWindow* gtk = page();
    if (!gtk || !gtk->overlay())
        return false;
    GtkWidget* picked = gtk_widget_pick(gtk->overlay(), at.x, at.y, GTK_PICK_DEFAULT);
    bool button = false;
    // Climbs from the picked widget and answers on reaching the window controls: true if a button
    // was passed on the way, false for the space between buttons. A button elsewhere runs up to
    // the overlay and gives false.
    for (GtkWidget* widget = picked; widget && widget != gtk->overlay(); widget = gtk_widget_get_parent(widget)) {
        if (GTK_IS_BUTTON(widget))
            button = true;
        if (GTK_IS_WINDOW_CONTROLS(widget))
            return button;
    }
    return false;
}

bool GtkStripWindow::isResizeBorder(StripPoint at) const
{
    GtkPageWindow* gtk = page();
    if (!gtk || !gtk->overlay() || !gtk_window_get_resizable(gtk->window()))
        return false;
    const double width = gtk_widget_get_width(gtk->overlay());
    const double height = gtk_widget_get_height(gtk->overlay());
    // Everything outside the overlay counts as border. The far edges belong to it too: at width
    // 800, x = 799.5 is inside and x = 800 is not.
    return at.x < 0 || at.y < 0 || at.x >= width || at.y >= height;
}

void GtkStripWindow::beginMove(const StripEvent& press)
{
    if (!current_ || !move)
        return;
    double x = 0;
    double y = 0;
    // GDK expects the start of a move in surface coordinates, so the position is taken from the
    // event and not from the press, whose point is in the overlay's.
    gdk_event_get_position(current_, &x, &y);
    move(Move { press.button, x, y, press.time });
}

void GtkStripWindow::titlebarDoubleClick(const StripEvent&)
{
    gchar* action = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-titlebar-double-click", &action, nullptr);
    // A missing value falls back to toggling maximize; g_free accepts the null.
    std::string chosen = action ? action : "toggle-maximize";
    g_free(action);
    if (doubleClickAction)
        doubleClickAction(chosen);
}

void GtkStripWindow::perform(GtkWindow* window, const std::string& action)
{
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    // The one-way variants maximize fully, as GTK has no call to maximize a window in one
    // direction.
    if (action == "toggle-maximize" || action == "toggle-maximize-horizontally"
        || action == "toggle-maximize-vertically") {
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
    } else if (action == "minimize") {
        gtk_window_minimize(window);
    } else if (action == "lower") {
        if (surface && GDK_IS_TOPLEVEL(surface))
            gdk_toplevel_lower(GDK_TOPLEVEL(surface));
    }
    // "none" does nothing; "menu" would be the window manager's menu, which a window without its title bar
    // does not offer.
}

gboolean GtkStripWindow::event(GtkEventControllerLegacy*, GdkEvent* event, gpointer self)
{
    return static_cast<GtkStripWindow*>(self)->judge(event) == StripVerdict::keep ? GDK_EVENT_STOP
                                                                                  : GDK_EVENT_PROPAGATE;
}

StripVerdict GtkStripWindow::judge(GdkEvent* event)
{
    if (!handle_ || !gtkWindow_)
        return StripVerdict::pass;
    StripEvent strip;
    switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
        strip.kind = StripEvent::Kind::press;
        break;
    case GDK_BUTTON_RELEASE:
        strip.kind = StripEvent::Kind::release;
        break;
    case GDK_MOTION_NOTIFY:
        strip.kind = StripEvent::Kind::motion;
        break;
    case GDK_ENTER_NOTIFY:
        strip.kind = StripEvent::Kind::enter;
        break;
    case GDK_LEAVE_NOTIFY:
        strip.kind = StripEvent::Kind::leave;
        break;
    case GDK_KEY_PRESS:
        strip.kind = StripEvent::Kind::key;
        break;
    case GDK_SCROLL:
        strip.kind = StripEvent::Kind::scroll;
        break;
    default:
        return StripVerdict::pass;
    }
    strip.time = gdk_event_get_time(event);
    // A popover has a surface of its own. Its events are passed on as not own and without a point,
    // since their coordinates belong to that other surface.
    strip.own = gdk_event_get_surface(event) == gtk_native_get_surface(GTK_NATIVE(gtkWindow_));
    double x = 0;
    double y = 0;
    if (strip.own && strip.kind != StripEvent::Kind::key && gdk_event_get_position(event, &x, &y)) {
        double dx = 0;
        double dy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(gtkWindow_), &dx, &dy);
        strip.at = pagePoint(GTK_WIDGET(gtkWindow_), x - dx, y - dy);
    }
    if (strip.kind == StripEvent::Kind::press || strip.kind == StripEvent::Kind::release)
        strip.button = static_cast<int>(gdk_button_event_get_button(event));
    // A press without a page point is counted at x, y, which are still 0, 0 if the event came from
    // another surface.
    if (strip.kind == StripEvent::Kind::press)
        strip.clicks = clicks_.press(strip.button, strip.at.value_or(StripPoint { x, y }), strip.time);

    // Handling one event can lead to another being judged inside it, so the outer event is put
    // back afterwards. This object has to outlive the handler's call, as current_ is written after
    // it.
    GdkEvent* outer = current_;
    current_ = event;
    auto handle = handle_; // the handler may end the monitor
    const StripVerdict verdict = handle(strip);
    current_ = outer;
    return verdict;
}

} // namespace vu

namespace {

// GObject requires the parent's struct as the first member, in the instance and in the class
// alike.
struct VuStripBox {
    GtkBox parent;
};
struct VuStripBoxClass {
    GtkBoxClass parent;
};

// Defines vu_strip_box_get_type and expects the class_init and init functions below under exactly
// these names.
G_DEFINE_TYPE(VuStripBox, vu_strip_box, GTK_TYPE_BOX)

gboolean stripBoxContains(GtkWidget*, double, double) { return FALSE; }

// Picking tries a widget's children before the widget itself. Denying every point leaves the
// children clickable while the box's empty parts let the pointer through to what lies beneath.
void vu_strip_box_class_init(VuStripBoxClass* type) { GTK_WIDGET_CLASS(type)->contains = stripBoxContains; }

void vu_strip_box_init(VuStripBox*) { }

} // namespace

namespace vu {

// The new box carries a floating reference, which the container it is added to takes over.
GtkWidget* stripBoxNew(int spacing)
{
    return GTK_WIDGET(g_object_new(vu_strip_box_get_type(), "orientation", GTK_ORIENTATION_HORIZONTAL, "spacing",
                                   spacing, nullptr));
}

} // namespace vu
