/*
 * Opens its own connection to the X display, wraps the root window in a cairo surface and writes
 * its pixels to a PNG, so windows of other processes are in the picture too.
 */
#include "support/ScreenCapture.h"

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
    // The surface reads through the display connection, so it must go before the connection is
    // closed.
    cairo_surface_destroy(surface);
    XCloseDisplay(display);
    return saved;
}

} // namespace vu::test
