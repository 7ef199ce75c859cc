#pragma once
// Background mode: the app keeps running with no window and no visible presence while local servers are on,
// so agents keep working and the servers stay reachable from the user's other devices. Background owns the
// background machine, feeds it the app's events, carries out its effects through Actions in the order
// given, and keeps the user's answer to the keep-running question in the user defaults. A yes also installs
// the login item, so that after the next login the app comes back in background mode.
//
// One per process, made by the app delegate. Main thread only.

#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Followers.h"
#include "base/Observers.h"
#include "base/Task.h"
#include "shell/BackgroundState.h"
#include "shell/MainAppLoginItem.h"

#include <functional>
#include <memory>

namespace vu {

class LocalVus;
class VuDirectory;

class Background : public std::enable_shared_from_this<Background> {
public:
    // The user's answer to the keep-running question.
    using Answer = std::function<void(bool keepRunning, bool askAgain)>;

    // What the desktop does for the app; the app delegate's backend fills it.
    struct Desktop {
        // Close every window that can become a main window (dialogs and panels stay).
        std::function<void()> closeWindows;
        // Show (true) the app and its menus, or keep it running with no presence (false).
        std::function<void(bool)> dock;
        // Bring the app to the front.
        std::function<void()> activate;
        // Quit the app.
        std::function<void()> terminate;
    };

    // The operations effects are carried out with, so the logic runs with no desktop.
    struct Actions {
        std::function<void()> closeWindows;
        std::function<void(bool)> dock;
        std::function<void()> activate;
        // Shows the question; calls the answer once the user has answered.
        std::function<void(Answer)> ask;
        std::function<void()> terminate;
        // Whether any local server is on.
        std::function<bool()> vusOn;
        // Stops the local servers that are on; completes when they have stopped.
        std::function<Task<void>()> stopVus;
        std::shared_ptr<MainAppLoginItem> loginItem;

        // The app's actions: the executable's login item, the desktop's operations, and the question shown
        // by `ask` (in the app, the alert window's). The servers on are the directory's on-here list and
        // any local server the app is itself starting or running, which the directory may not list yet. The
        // stop waits for a server that is starting until it can be stopped, and gives up on the whole stop
        // after stopLimit on `clock`, logging the servers that may still run.
        static Actions app(std::shared_ptr<VuDirectory> directory, std::shared_ptr<LocalVus> localVus,
                           Desktop desktop, std::function<void(Answer)> ask, Clock& clock = Clock::continuous());
    };

    // Long enough for a server to finish starting (its own deadline) and then to run its stop command
    // (bounded too), with room for the runtime copy before it.
    static constexpr Duration stopLimit = std::chrono::seconds(100);

    static constexpr const char* askKey = "askToKeepVuRunning";
    static constexpr const char* keepRunningKey = "keepVuServersRunning";

    // Reads the standing answer from `defaults` and follows every menu that begins tracking.
    static std::shared_ptr<Background> make(Actions actions, std::shared_ptr<Defaults> defaults);

    const BackgroundMachine& machine() const { return machine_.get(); }
    // Told only when the machine really changed.
    Uuid followMachine(std::function<void(const BackgroundMachine&)> handler);
    void unfollowMachine(const Uuid& token);

    // Whether the desktop holds the login item switched off, waiting for the user.
    bool loginItemNeedsApproval() const { return loginItemNeedsApproval_.get(); }
    Uuid followLoginItemNeedsApproval(std::function<void(const bool&)> handler);
    void unfollowLoginItemNeedsApproval(const Uuid& token);

    // The app finished launching: `login` when started by the login item, `vusSwitchedOn` when the user has
    // switched on at least one local server.
    void launched(bool login, bool vusSwitchedOn);
    // The last window closed. Answers whether the app should quit now; the caller quits it then.
    bool lastWindowClosed();
    void quitChosen();
    // Ends the app now, as when Quit is asked for again from outside while the question is on screen or the
    // servers stop: the servers the user did not ask to keep are stopped first (within stopLimit), and the
    // app quits even while they may still run. Once only.
    void quitNow();
    // A server window is about to open; activates the app whatever the phase.
    void windowOpening();
    // The app was started again while it ran.
    void reopened();
    // Refreshes loginItemNeedsApproval from the login item's status.
    void menuOpened();
    // The user asked to let the app open at login. Linux desktops share no settings pane for startup
    // entries, so the entry the user switched off is switched on again here.
    void openLoginItemsSettings();

    // For make(), which also starts the menu observation; the object must be owned by a shared_ptr.
    Background(Actions actions, std::shared_ptr<Defaults> defaults);

private:
    std::vector<BackgroundMachine::Effect> take(const BackgroundMachine::Event& event);
    void apply(const BackgroundMachine::Event& event);
    void run(const BackgroundMachine::Effect& effect);
    void persist(const BackgroundQuestion& question);
    static Task<void> stopThenApply(std::shared_ptr<Background> self);
    static Task<void> stopThenTerminate(std::shared_ptr<Background> self);

    Observable<BackgroundMachine> machine_;
    Observable<bool> loginItemNeedsApproval_ { false };
    Actions actions_;
    std::shared_ptr<Defaults> defaults_;
    std::unique_ptr<Observers<Background>> observers_;
    bool quittingNow_ = false;
};

} // namespace vu
