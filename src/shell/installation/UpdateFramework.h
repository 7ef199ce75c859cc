#pragma once
// What the updater asks of a software-update framework and what it relies on: the framework finds,
// downloads and verifies updates, reports one it will install when the app quits (with a way to install it
// now), reports a failed update cycle, and says whether a check can be made now. FeedUpdateFramework is the
// app's; tests put in a fake.

#include "shell/installation/UpdateState.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace vu {

class UpdateFramework {
public:
    struct Delegate {
        // The feed address to check.
        std::function<std::optional<std::string>()> feed;
        // A downloaded, verified update will be installed when the app quits; `install` installs it now and
        // restarts the app.
        std::function<void(std::string version, UpdateInstall install)> willInstallOnQuit;
        // The current update cycle ended with this error.
        std::function<void(std::string error)> aborted;
        // Whether a check can be made now changed.
        std::function<void(bool canCheck)> canCheckChanged;
        // An update's archive began or ended downloading (no check can be made meanwhile).
        std::function<void(bool downloading)> downloadingChanged;
    };

    virtual ~UpdateFramework() = default;

    // Given before start(); callbacks come on the main thread, never from within the call that caused them.
    virtual void setDelegate(Delegate delegate) = 0;
    // Starts scheduled checks; the error says why it cannot.
    virtual std::expected<void, std::string> start() = 0;
    // A check the user asked for, answered with the framework's own alerts.
    virtual void checkForUpdates() = 0;
    virtual bool canCheckForUpdates() const = 0;
    // The app is quitting: a waiting update is put in place now, with no restart.
    virtual void appWillTerminate() = 0;
};

} // namespace vu
