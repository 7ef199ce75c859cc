#pragma once
// The app's server windows on GTK: the web engine, the HTTP session the windows trade grants through, the
// window platform and the window scenes over the delegate's models, handed to the delegate as its windows
// and to its window opener as the open-window action. Made once the delegate is, on the main thread; goes
// before the delegate.

#include "chrome/BrowserSignIn.h"
#include "platform/gtk/GtkPageWindow.h"
#include "platform/gtk/GtkUrlOpener.h"
#include "platform/gtk/GtkWebEngine.h"
#include "platform/gtk/SoupHttpSession.h"
#include "shell/SceneWindows.h"
#include "shell/VuAppDelegate.h"
#include "window/WindowScenes.h"

#include <gtk/gtk.h>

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

private:
    VuAppDelegate& delegate_;
    GtkWebEngine engine_;
    SoupHttpSession session_;
    GtkWindowPlatform platform_;
    GtkUrlOpener urls_;
    BrowserSignIn signIn_;
    WindowServices services_;
    std::shared_ptr<WindowScenes> scenes_;
    std::shared_ptr<SceneWindows> windows_;
};

} // namespace vu
