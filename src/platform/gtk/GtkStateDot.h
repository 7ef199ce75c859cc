#pragma once
// The state dot as a widget: a filled circle in the state's colour, 9 points across, that fades to a third
// of its opacity and back while it pulses, driven by the frame clock. The desktop's "no animations"
// setting holds it still.

#include "platform/ToolbarViews.h"

#include <gtk/gtk.h>

namespace vu {

struct GtkStateDot {
    static GtkWidget* make(const StatusDot& dot);
    static void set(GtkWidget* widget, const StatusDot& dot);
    // What the widget shows now, for tests.
    static StatusDot dot(GtkWidget* widget);
    static double opacity(GtkWidget* widget);
    static bool animating(GtkWidget* widget);
};

} // namespace vu
