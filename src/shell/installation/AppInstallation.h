#pragma once
// The app's installation at launch and quit, in one place for the app delegate: the move out of a
// read-only image into the applications folder, then (only when the app stays where it is and that is not a
// read-only place) the updater. The delegate reaches it through forDelegate(); the app calls
// appWillTerminate() as it quits.
//
// Main thread only.

#include "chrome/MenuBarItem.h"
#include "platform/AppAlerts.h"
#include "platform/FileTrash.h"
#include "platform/HttpSession.h"
#include "shell/VuAppDelegate.h"
#include "shell/installation/AppMove.h"
#include "shell/installation/FeedUpdateFramework.h"
#include "shell/installation/UpdateCommands.h"
#include "shell/installation/Updater.h"

#include <memory>

namespace vu {

class AppInstallation {
public:
    struct Desktop {
        AppAlerts& alerts;
        // The app's HTTP session, for update feeds and archives.
        HttpSession& http;
        // Quits the app (after a move or an update has arranged the relaunch).
        std::function<void()> quit;
        // Whether the app is the active application now.
        std::function<bool()> isActive;
    };

    // The move for the running bundle and, when the identity names a feed, the updater; `desktop`'s
    // references must outlive the object.
    static std::unique_ptr<AppInstallation> forApp(const AppIdentity& identity, Desktop desktop);

    // Runs the move check on the running bundle; once the app stays where it is, calls
    // `settled(startUpdater)`, `startUpdater` being false when it stays on a read-only image. Never called
    // when the app moves and quits. (VuAppDelegate::Installation::atLaunch.)
    void atLaunch(std::function<void(bool startUpdater)> settled);
    // Starts the updater; nothing without one. (VuAppDelegate::Installation::startUpdater.)
    void startUpdater();

    // While the app moves, a quit waits: a quit during the copy would leave it half done.
    bool isMoving() const { return move_->isMoving(); }
    // atLaunch(), startUpdater() and isMoving() as the app delegate calls them; this object must outlive it.
    VuAppDelegate::Installation forDelegate();
    // A waiting update goes in place as the app quits.
    void appWillTerminate();

    const std::shared_ptr<AppMove>& move() const { return move_; }
    // None when the bundle record names no feed.
    const std::shared_ptr<Updater>& updater() const { return updater_; }
    // The app menu's update section, placed below About (AppCommands::Setup::updates).
    std::optional<MenuSection> menuSection() const { return UpdateCommands::section(updater_.get()); }
    // The same section as the app's commands follow it; none without an updater.
    std::optional<AppCommands::Updates> menuUpdates() const;
    // The menu bar item's update commands; none without an updater.
    std::optional<MenuBarItem::Updates> menuBarUpdates() const;

    AppInstallation(std::optional<std::filesystem::path> bundle, Desktop desktop, std::shared_ptr<AppMove> move,
                    std::shared_ptr<Updater> updater);

private:
    std::optional<std::filesystem::path> bundle_;
    Desktop desktop_;
    std::shared_ptr<AppMove> move_;
    std::shared_ptr<Updater> updater_;
};

} // namespace vu
