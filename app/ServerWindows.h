#pragma once
// The app's server windows on GTK: the web engine, the HTTP session the windows trade grants through, the
// window platform and the window scenes over the delegate's models, handed to the delegate as its windows
// and to its window opener as the open-window action; and each window's chrome (switcher, downloads button,
// window commands) in its strip, made when the window opens and dropped when it closes. Made once the
// delegate is, on the main thread; goes before the delegate.

#include "chrome/BrowserSignIn.h"
#include "chrome/WindowChrome.h"
#include "platform/gtk/GtkCommands.h"
#include "platform/gtk/GtkPageWindow.h"
#include "platform/gtk/GtkToolbarViews.h"
#include "platform/gtk/GtkUrlOpener.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/SoupHttpSession.h"
#include "shell/SceneWindows.h"
#include "shell/VuAppDelegate.h"
#include "window/WindowScenes.h"

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>

namespace vu {

class ServerWindows {
public:
    // `alerts` must outlive this.
    ServerWindows(GtkApplication* application, VuAppDelegate& delegate, AppAlerts& alerts);
    ~ServerWindows();
    ServerWindows(const ServerWindows&) = delete;
    ServerWindows& operator=(const ServerWindows&) = delete;

    const std::shared_ptr<WindowScenes>& scenes() const { return scenes_; }
    // Told with the commands of the server window that came in front.
    std::function<void(std::shared_ptr<WindowCommands>)> focused;

private:
    struct Chrome {
        std::weak_ptr<WindowScene> scene;
        GtkSwitcherView switcher;
        GtkDownloadsView downloads;
        GtkFileManager files;
        std::unique_ptr<GtkCommandGroup> commands;
        Uuid modelFollower;
        Uuid keyFollower;
        // Last: it points at the views and the group above.
        std::unique_ptr<WindowChrome> chrome;
        ~Chrome();
    };

    // Gives each new window its chrome and drops the chrome of each window gone.
    void scenesChanged();
    std::shared_ptr<Chrome> chromeFor(const std::shared_ptr<WindowScene>& scene);

    VuAppDelegate& delegate_;
    GtkWebEngine engine_;
    SoupHttpSession session_;
    GtkWindowPlatform platform_;
    GtkUrlOpener urls_;
    BrowserSignIn signIn_;
    WindowServices services_;
    std::shared_ptr<WindowScenes> scenes_;
    std::shared_ptr<SceneWindows> windows_;
    Uuid scenesFollower_;
    std::map<Uuid, std::shared_ptr<Chrome>> chromes_; // by window id
};

} // namespace vu
