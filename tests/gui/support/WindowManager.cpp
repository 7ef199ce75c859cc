/*
 * Runs openbox as a child process for one test and tells from X properties whether a window
 * manager holds the screen. That check serves twice: start() refuses when it already succeeds, and
 * after the spawn it is polled on the main loop for up to ten seconds. The child's pid is the only
 * state kept, and the destructor uses it to end the process.
 */
#include "support/WindowManager.h"

#include "base/MainLoop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <optional>
#include <sys/wait.h>

using namespace std::chrono_literals;

namespace vu::test {

namespace {

std::optional<::Window> checkWindow(Display* display, ::Window of)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::optional<::Window> found;
    if (XGetWindowProperty(display, of, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data) == Success
        && type == XA_WINDOW && count == 1 && data)
        found = *reinterpret_cast<::Window*>(data);
    if (data)
        XFree(data);
    return found;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// A window manager that follows the desktop's conventions names a check window on the root window, which
// names itself; a window manager that has gone may leave the root's property behind.
bool managed()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // A property left behind may name a window that no longer exists. Reading it raises an X
    // error, and Xlib's default handler would end the test process.
    auto* previous = XSetErrorHandler(ignoreErrors);
    const auto window = checkWindow(display, DefaultRootWindow(display));
    const bool found = window && checkWindow(display, *window) == window;
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return found;
}

} // namespace

WindowManager::~WindowManager()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    // The spawn flags leave reaping to this object; without the wait the ended child would stay a
    // zombie.
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
}

bool WindowManager::start()
{
    if (pid_ > 0 || managed())
        return false;
    const char* argv[] = { "openbox", "--sm-disable", nullptr };
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL
                                   | G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &pid_, &error)) {
        g_error_free(error);
        pid_ = 0;
        return false;
    }
    // On a timeout the pid stays set, so the destructor still ends the process.
    return runMainLoopUntil(managed, 10s);
}

} // namespace vu::test
