/*
 * Reaches windows of other processes through a display connection opened for each call and closed
 * before it returns. One function copies the root window's pixels into a PNG. The other walks the
 * root's children, picks those that are visible and list the close request among their protocols,
 * and sends each the message a window manager would send.
 */
#include "support/XScreen.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>

#include <cstdlib>
#include <filesystem>

namespace vu::test {

bool screenshotScreen(const std::string& name)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const int screen = DefaultScreen(display);
    cairo_surface_t* surface = cairo_xlib_surface_create(display, RootWindow(display, screen),
                                                         DefaultVisual(display, screen), DisplayWidth(display, screen),
                                                         DisplayHeight(display, screen));
    const char* out = std::getenv("VU_TEST_OUTPUT");
    const std::filesystem::path folder = out ? out : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(folder);
    const auto file = folder / (name + ".png");
    const bool saved = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    XCloseDisplay(display);
    return saved;
}

// The answer counts requests sent, not windows closed: a program may take its time or decline.
// Zero also stands for no display.
int closeWindowsOnScreen()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int asked = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            // A window can vanish between the listing and this query, and one that is not viewable
            // has nothing on screen to close; both are passed over.
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom* taken = nullptr;
            int taking = 0;
            bool closes = false;
            // A window without the protocols property makes this call fail, leaving no list to
            // free and `closes` false.
            if (XGetWMProtocols(display, children[i], &taken, &taking)) {
                for (int j = 0; j < taking; ++j)
                    closes = closes || taken[j] == deleteWindow;
                XFree(taken);
            }
            if (!closes)
                continue;
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            // The empty event mask routes the message to the client that created the window,
            // whatever events it selected.
            XSendEvent(display, children[i], False, NoEventMask, &event);
            ++asked;
        }
        if (children)
            XFree(children);
    }
    // Waits until the server has handled the messages before the connection goes.
    XSync(display, False);
    XCloseDisplay(display);
    return asked;
}

} // namespace vu::test
