#include "support/WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace vu::test {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayRef = std::unique_ptr<Display, DisplayCloser>;

DisplayRef openDisplay() { return DisplayRef(XOpenDisplay(nullptr)); }

// A property of the window as a list of 32-bit items (windows, atoms, cardinals).
std::vector<unsigned long> longs(Display* display, Window window, const char* name, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actual,
                           &format, &count, &after, &data) == Success && data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return out;
}

std::optional<std::string> text(Display* display, Window window, const char* name, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> out;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actual,
                           &format, &count, &after, &data) == Success && data && format == 8)
        out = std::string(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return out;
}

void pressWith(const char* modifier, const char* keyName)
{
    auto display = openDisplay();
    if (!display)
        return;
    const KeyCode key = XKeysymToKeycode(display.get(), XStringToKeysym(keyName));
    const KeyCode held = modifier ? XKeysymToKeycode(display.get(), XStringToKeysym(modifier)) : 0;
    if (held)
        XTestFakeKeyEvent(display.get(), held, True, CurrentTime);
    XTestFakeKeyEvent(display.get(), key, True, CurrentTime);
    XTestFakeKeyEvent(display.get(), key, False, CurrentTime);
    if (held)
        XTestFakeKeyEvent(display.get(), held, False, CurrentTime);
    XSync(display.get(), False);
}

} // namespace

WindowManager::WindowManager()
{
    const char* program = "/usr/bin/openbox";
    if (!std::filesystem::exists(program)) {
        problem_ = "openbox is not installed (./dev installs it)";
        return;
    }
    if (!std::getenv("DISPLAY")) {
        problem_ = "no X display";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execl(program, program, "--sm-disable", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // It manages the screen once it names itself on the root window.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end && !managing_) {
        if (auto display = openDisplay()) {
            const auto check = longs(display.get(), DefaultRootWindow(display.get()), "_NET_SUPPORTING_WM_CHECK",
                                     XA_WINDOW);
            managing_ = !check.empty();
        }
        int status = 0;
        if (!managing_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            problem_ = "openbox ended at once (another window manager runs?)";
            return;
        }
        if (!managing_)
            std::this_thread::sleep_for(20ms);
    }
    if (!managing_)
        problem_ = "openbox did not take the screen";
}

WindowManager::~WindowManager()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

std::vector<XWindowId> stackingOrder()
{
    auto display = openDisplay();
    if (!display)
        return {};
    return longs(display.get(), DefaultRootWindow(display.get()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
}

std::optional<XWindowId> transientFor(XWindowId window)
{
    auto display = openDisplay();
    Window parent = None;
    if (!display || !XGetTransientForHint(display.get(), window, &parent) || parent == None)
        return std::nullopt;
    return parent;
}

std::string windowTitle(XWindowId window)
{
    auto display = openDisplay();
    if (!display)
        return {};
    if (auto name = text(display.get(), window, "_NET_WM_NAME", XInternAtom(display.get(), "UTF8_STRING", False)))
        return *name;
    return text(display.get(), window, "WM_NAME", AnyPropertyType).value_or("");
}

bool isDialog(XWindowId window)
{
    auto display = openDisplay();
    if (!display)
        return false;
    const Atom dialog = XInternAtom(display.get(), "_NET_WM_WINDOW_TYPE_DIALOG", False);
    for (unsigned long type : longs(display.get(), window, "_NET_WM_WINDOW_TYPE", XA_ATOM))
        if (type == dialog)
            return true;
    return false;
}

std::optional<XWindowId> activeWindow()
{
    auto display = openDisplay();
    if (!display)
        return std::nullopt;
    const auto active = longs(display.get(), DefaultRootWindow(display.get()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.empty() || active.front() == None)
        return std::nullopt;
    return active.front();
}

std::optional<std::vector<int>> windowGeometry(XWindowId window)
{
    auto display = openDisplay();
    XWindowAttributes attributes;
    if (!display || !XGetWindowAttributes(display.get(), window, &attributes))
        return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(display.get(), window, DefaultRootWindow(display.get()), 0, 0, &x, &y, &child);
    return std::vector<int> { x, y, attributes.width, attributes.height };
}

void closeWindow(XWindowId window)
{
    auto display = openDisplay();
    if (!display)
        return;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    XSync(display.get(), False);
}

void pressControlKey(const char* keyName) { pressWith("Control_L", keyName); }

void pressKey(const char* keyName) { pressWith(nullptr, keyName); }

} // namespace vu::test
