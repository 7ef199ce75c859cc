#pragma once
// The app's server windows: the open-window action (a value equal to an open window's brings that window
// forward; any other value opens a new window with it), the scenes on screen, and the windows to bring back
// at the next launch. The app makes one at start-up over its WindowServices and opens windows only through
// it. Main thread only.

#include "base/Followers.h"
#include "window/VuWindow.h"
#include "window/WindowRestoration.h"
#include "window/WindowScene.h"
#include "window/WindowServices.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vu {

class WindowScenes : public std::enable_shared_from_this<WindowScenes> {
public:
    // `restoration` none: the windows are not remembered.
    static std::shared_ptr<WindowScenes> make(WindowServices& services,
                                              std::optional<WindowRestoration> restoration = std::nullopt);
    ~WindowScenes();
    WindowScenes(const WindowScenes&) = delete;
    WindowScenes& operator=(const WindowScenes&) = delete;

    // Brings forward the window of an equal value (or of the same window id), else opens a new one.
    std::shared_ptr<WindowScene> open(const VuWindow::Value& value);
    // The open-window action, holding this weakly.
    std::function<void(const VuWindow::Value&)> openWindow();
    // A window opened without a value: the default local server in a new window.
    std::shared_ptr<WindowScene> openDefault();
    // The new-window command: a new window for the focused window's server, or for the default local
    // server when no window is focused; always a new window, with its own id.
    std::shared_ptr<WindowScene> newWindow(const std::optional<Vu::ID>& focused);
    // Opens the windows that were open when the app last quit; answers how many it opened.
    std::size_t restore();
    // From now on closing windows does not change what is restored: the app is quitting.
    void quitting() { quitting_ = true; }

    // On screen, in the order they were opened.
    std::vector<std::shared_ptr<WindowScene>> scenes() const { return scenes_; }
    std::shared_ptr<WindowScene> scene(const Uuid& window) const;
    // The scene whose window has the desktop's focus, if any.
    std::shared_ptr<WindowScene> focused() const;

    // Told when a window opened, closed or changed its value.
    Uuid follow(std::function<void()> handler) { return followers_.follow(std::move(handler)); }
    void unfollow(const Uuid& token) { followers_.unfollow(token); }

    WindowScenes(WindowServices& services, std::optional<WindowRestoration> restoration); // for make() only

private:
    void closed(const std::shared_ptr<WindowScene>& scene);
    void remember();

    WindowServices& services_;
    std::optional<WindowRestoration> restoration_;
    std::vector<std::shared_ptr<WindowScene>> scenes_;
    bool quitting_ = false;
    Followers<> followers_;
};

} // namespace vu
