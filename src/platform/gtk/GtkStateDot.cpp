/*
 * Paints a status dot in a drawing area and animates its opacity while it pulses. The State hangs
 * on the widget as object data: make attaches it, set replaces the dot in it, and follow starts or
 * stops a tick callback to match. Each tick derives the opacity from the elapsed time and queues a
 * redraw, which draw paints from that same State. The other functions look the State up without a
 * null check, so they need a widget that came from make.
 */
#include "platform/gtk/GtkStateDot.h"

#include <cmath>
#include <numbers>

namespace vu {

namespace {

constexpr const char* stateKey = "vu-state-dot";

struct State {
    StatusDot dot;
    double opacity = 1;
    // Id of the running tick callback, 0 while there is none; this is what keeps follow from
    // adding a second.
    guint tick = 0;
    // In microseconds on the monotonic clock, the same scale as the frame clock's times.
    gint64 started = 0;
};

State* state(GtkWidget* widget) { return static_cast<State*>(g_object_get_data(G_OBJECT(widget), stateKey)); }

GdkRGBA rgba(StatusDot::Color color)
{
    // The desktop palette's green, grey and orange.
    switch (color) {
    case StatusDot::Color::green:
        return { 0.18f, 0.76f, 0.49f, 1 };
    case StatusDot::Color::orange:
        return { 1.0f, 0.47f, 0.0f, 1 };
    case StatusDot::Color::gray:
        break;
    }
    // Grey shares this return with any value outside the enumerators.
    return { 0.60f, 0.60f, 0.59f, 1 };
}

void draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data)
{
    const auto* s = static_cast<const State*>(data);
    const GdkRGBA color = rgba(s->dot.color);
    const double radius = StatusDot::pointSize / 2;
    cairo_arc(cr, width / 2.0, height / 2.0, radius, 0, 2 * std::numbers::pi);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, s->opacity);
    cairo_fill(cr);
}

bool animationsAllowed(GtkWidget* widget)
{
    gboolean enabled = TRUE;
    g_object_get(gtk_widget_get_settings(widget), "gtk-enable-animations", &enabled, nullptr);
    return enabled;
}

gboolean ticked(GtkWidget* widget, GdkFrameClock* clock, gpointer)
{
    State* s = state(widget);
    const double seconds = double(gdk_frame_clock_get_frame_time(clock) - s->started) / G_USEC_PER_SEC;
    // Ease in and out over one swing, then back: 1 → dimmed → 1.
    const double swing = std::fmod(seconds, 2 * StatusDot::pulseSeconds) / StatusDot::pulseSeconds;
    // Folds the second half back: a swing of 1.5 gives x = 0.5, so eased is 0.5 and the opacity
    // lies midway between full and dimmed. A first frame timed just before started gives a tiny
    // negative x, which the even cosine treats like a positive one.
    const double x = swing <= 1 ? swing : 2 - swing;
    const double eased = 0.5 - 0.5 * std::cos(std::numbers::pi * x);
    s->opacity = 1 - (1 - StatusDot::dimmedOpacity) * eased;
    gtk_widget_queue_draw(widget);
    return G_SOURCE_CONTINUE;
}

void follow(GtkWidget* widget)
{
    State* s = state(widget);
    const bool pulse = s->dot.pulsing && animationsAllowed(widget);
    // A dot that already pulses keeps its start time, so setting it again does not make the fade
    // jump.
    if (pulse && !s->tick) {
        s->started = g_get_monotonic_time();
        s->tick = gtk_widget_add_tick_callback(widget, ticked, nullptr, nullptr);
    } else if (!pulse && s->tick) {
        gtk_widget_remove_tick_callback(widget, s->tick);
        s->tick = 0;
    }
    if (!pulse)
        s->opacity = 1; // a steady dot is shown at once in full
    gtk_widget_queue_draw(widget);
}

} // namespace

GtkWidget* GtkStateDot::make(const StatusDot& dot)
{
    GtkWidget* area = gtk_drawing_area_new();
    // Leaves a margin for the circle's smoothed edge: a point size of 9 gives 11, one unit free on
    // each side.
    const int size = int(std::ceil(StatusDot::pointSize)) + 2;
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area), size);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area), size);
    gtk_widget_set_valign(area, GTK_ALIGN_CENTER);
    auto* s = new State { .dot = dot };
    // The widget owns the State and deletes it when it goes; draw borrows the same pointer. It
    // must be attached before set runs, which looks it up.
    g_object_set_data_full(G_OBJECT(area), stateKey, s, [](gpointer data) { delete static_cast<State*>(data); });
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw, s, nullptr);
    set(area, dot);
    return area;
}

void GtkStateDot::set(GtkWidget* widget, const StatusDot& dot)
{
    State* s = state(widget);
    s->dot = dot;
    // The dot itself shows only a colour, so the label is given to assistive tools and as the
    // tooltip. The -1 ends the property list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, dot.label.c_str(), -1);
    gtk_widget_set_tooltip_text(widget, dot.label.c_str());
    follow(widget);
}

StatusDot GtkStateDot::dot(GtkWidget* widget) { return state(widget)->dot; }
double GtkStateDot::opacity(GtkWidget* widget) { return state(widget)->opacity; }
bool GtkStateDot::animating(GtkWidget* widget) { return state(widget)->tick != 0; }

} // namespace vu
