/*
 * Feeds pointer input to the X server and moves or closes windows, all over the X connection GTK
 * itself uses. A test asks available() first, since the other calls need the X11 display it checks
 * for. onScreen() then turns a point of a widget into the root coordinates that moveTo() takes,
 * and press() and release() act wherever the pointer was left.
 */
#include "support/XPointer.h"

#include <gdk/x11/gdkx.h>
#include <X11/extensions/XTest.h>

namespace vu::test::xpointer {

namespace {

Display* display()
{
    GdkDisplay* gdk = gdk_display_get_default();
    return gdk && GDK_IS_X11_DISPLAY(gdk) ? gdk_x11_display_get_xdisplay(gdk) : nullptr;
}

// Zero when the widget has no native, the native has no surface, or the surface is not an X11 one;
// callers read zero as no window.
Window xid(GtkWidget* widget)
{
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    return surface && GDK_IS_X11_SURFACE(surface) ? gdk_x11_surface_get_xid(surface) : 0;
}

} // namespace

bool available()
{
    Display* x = display();
    int event = 0, error = 0, major = 0, minor = 0;
    return x && XTestQueryExtension(x, &event, &error, &major, &minor);
}

void moveTo(int x, int y)
{
    XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
    // Xlib buffers requests; the flush sends this one now instead of with some later call.
    XFlush(display());
}

void press(unsigned button)
{
    XTestFakeButtonEvent(display(), button, True, CurrentTime);
    XFlush(display());
}

void release(unsigned button)
{
    XTestFakeButtonEvent(display(), button, False, CurrentTime);
    XFlush(display());
}

std::optional<std::pair<int, int>> onScreen(GtkWidget* widget, double x, double y)
{
    GtkNative* native = gtk_widget_get_native(widget);
    Window window = xid(widget);
    if (!native || !window)
        return std::nullopt;
    graphene_point_t from = GRAPHENE_POINT_INIT(float(x), float(y));
    graphene_point_t inNative;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &from, &inNative))
        return std::nullopt;
    // The native widget need not start at its surface's corner, for instance when shadows surround
    // it. With an offset of 14, a point at 10 in the native is 24 in the X window.
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(native, &dx, &dy);
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display(), window, DefaultRootWindow(display()), int(inNative.x + dx), int(inNative.y + dy),
                          &rootX, &rootY, &child);
    return std::pair { rootX, rootY };
}

void closeWindow(GtkWindow* window)
{
    Window w = xid(GTK_WIDGET(window));
    if (!w)
        return;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, here GTK.
    XSendEvent(display(), w, False, NoEventMask, &event);
    XFlush(display());
}

void moveWindow(GtkWindow* window, int x, int y)
{
    if (Window w = xid(GTK_WIDGET(window))) {
        XMoveWindow(display(), w, x, y);
        XFlush(display());
    }
}

} // namespace vu::test::xpointer
