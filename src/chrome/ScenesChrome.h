#pragma once
// The chrome of every server window on screen: each window that opens gets its toolbar (the history
// controls, the switcher, the downloads button, the app's menu) and its commands, and the app's menu
// follows the window in front. It follows the scenes as they open, close and change their server. Main
// thread only.

#include "chrome/AppCommands.h"
#include "chrome/WindowChrome.h"
#include "platform/ToolbarViews.h"
#include "window/WindowScenes.h"
#include "window/WindowServices.h"

#include <functional>
#include <map>
#include <memory>

namespace vu {

class ScenesChrome : public std::enable_shared_from_this<ScenesChrome> {
public:
    struct Setup {
        std::shared_ptr<WindowScenes> scenes;
        std::shared_ptr<VuDirectory> directory; // may be none
        std::shared_ptr<LocalVus> localVus;     // may be none: the switchers then follow the directory only
        std::shared_ptr<Downloads> downloads;   // may be none
        std::shared_ptr<OpenWindows> windows;   // may be none: the switcher then opens no window
        std::function<void(KestroSignIn)> signIn;
        std::shared_ptr<AppCommands> commands;  // may be none: no app menu to keep in step
    };

    // Decorates the windows already open and every later one. The platform must outlive this.
    static std::shared_ptr<ScenesChrome> make(Setup setup, ToolbarPlatform& platform);
    ~ScenesChrome();
    ScenesChrome(const ScenesChrome&) = delete;
    ScenesChrome& operator=(const ScenesChrome&) = delete;

    // The chrome of an open window; none for a window it does not know.
    const WindowChrome* chrome(const Uuid& window) const;

    ScenesChrome(Setup setup, ToolbarPlatform& platform); // make() only

private:
    struct Decorated {
        std::weak_ptr<WindowScene> scene;
        std::shared_ptr<Window> window;
        std::unique_ptr<WindowToolbar> toolbar;
        std::unique_ptr<WindowChrome> chrome; // goes before the toolbar whose views it drives
        Uuid pageFollower;
        Uuid keyFollower;
        ~Decorated();
    };

    void follow();
    void decorate(const std::shared_ptr<WindowScene>& scene);
    void focus(const Uuid& window);
    void refocus();

    Setup setup_;
    ToolbarPlatform& platform_;
    Uuid scenesFollower_;
    std::map<Uuid, std::unique_ptr<Decorated>> decorated_;
    std::optional<Uuid> focused_;
};

} // namespace vu
