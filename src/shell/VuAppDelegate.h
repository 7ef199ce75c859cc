#pragma once
// The app as a whole: builds every app-wide model once, in a fixed order, and ties them together; at launch
// tells background mode, runs the installation check and then starts the updater, the local servers and the
// directory; afterwards hands each of the desktop's requests (activation, links, the last window closing,
// a request to quit) to the model that owns the decision. Quitting is background mode's decision; the
// delegate only carries it out, once.
//
// One per process, made before the app runs. Main thread only.

#include "base/AppIdentity.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "page/Downloads.h"
#include "platform/AppAlerts.h"
#include "platform/AppEvents.h"
#include "shell/AlertWindow.h"
#include "shell/AppWindows.h"
#include "shell/Background.h"
#include "directory/KestroAccountSignIn.h"
#include "runtime/LocalVus.h"
#include "directory/VuDirectory.h"
#include "directory/VuSource.h"
#include "window/LinkOpener.h"
#include "window/OpenWindows.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vu {

class SignOutAlert;

class VuAppDelegate final : public AppEvents, public std::enable_shared_from_this<VuAppDelegate> {
public:
    // What the desktop gives the app.
    struct Desktop {
        std::shared_ptr<Defaults> defaults;
        AppIdentity bundle;
        // Where the app's own questions are shown; must outlive the delegate.
        AppAlerts* alerts = nullptr;
        // Ends the app's run; called once.
        std::function<void()> terminate;
        // For the bound on stopping the servers at quit.
        Clock* clock = &Clock::continuous();
    };

    // The move out of a read-only place and the software updater, in the launch.
    struct Installation {
        // Once at launch, after background mode has heard of it: calls `settled(startUpdater)` once the app
        // stays where it is (`startUpdater` false when it stays in a read-only place, or the move failed),
        // never when it moves and relaunches. Unset, the launch settles at once and starts the updater.
        std::function<void(std::function<void(bool startUpdater)> settled)> atLaunch;
        // Starts the software updater; unset when the app has none.
        std::function<void()> startUpdater;
        // True while the app copies itself into the applications folder: a quit then waits for the move to
        // end, since quitting during the copy would leave it half done.
        std::function<bool()> isMoving;
        // Calls `then` once the move offer, if one is on screen, has been answered; unset, at once. The first
        // windows wait for it: the offer comes before them.
        std::function<void(std::function<void()> then)> afterOffer;
    };

    // The models that run processes: the local servers and the two directory sources, this machine's first.
    struct Servers {
        std::shared_ptr<LocalVus> localVus;
        std::shared_ptr<VuSource> thisMac;
        std::shared_ptr<VuSource> kestro;
    };

    // The app's models over its bundle's runtime payload; nothing is started, asked or copied yet.
    static std::shared_ptr<VuAppDelegate> forApp(Desktop desktop, Installation installation = {});
    static std::shared_ptr<VuAppDelegate> make(Desktop desktop, Installation installation, Servers servers);

    const std::shared_ptr<LocalVus>& localVus() const { return localVus_; }
    const std::shared_ptr<VuDirectory>& directory() const { return directory_; }
    const std::shared_ptr<Background>& background() const { return background_; }
    const std::shared_ptr<KestroAccountSignIn>& kestroAccount() const { return kestroAccount_; }
    const std::shared_ptr<VuSource>& accountSource() const { return accountSource_; }
    const std::shared_ptr<Downloads>& downloads() const { return downloads_; }
    // The register of open server windows, and the holder of the window layer's open-window action that
    // code outside any window (links, the menu bar item) opens windows through.
    const std::shared_ptr<OpenWindows>& openWindows() const { return openWindows_; }
    const std::shared_ptr<WindowOpener>& windowOpener() const { return windowOpener_; }
    const std::shared_ptr<LinkOpener>& linkOpener() const { return linkOpener_; }
    // The app's link scheme: its identifier.
    const std::string& scheme() const { return scheme_; }

    // The server windows, made by the window layer from the models above. Before this no window opens.
    void attach(std::shared_ptr<AppWindows> windows);
    // The windows go (before the objects their pages use); no window opens after this.
    void detach();
    // Where the links handed to the app go, in order (the link opener unless replaced); while it is unset
    // they wait here.
    void receiveLinks(std::function<void(std::vector<std::string>)> receiver);

    void launched(bool login) override;
    void activated() override;
    void opened(std::vector<std::string> links) override;
    // The first request quits as the Quit command does; another while the app still runs quits now.
    void quitAsked() override;

    bool hasLaunched() const { return launched_; }
    bool isQuitting() const { return quitting_; }
    // The app copies itself into the applications folder (the windows' cover says so).
    bool isMoving() const { return installation_.isMoving && installation_.isMoving(); }

    VuAppDelegate(Desktop desktop, Installation installation); // for make() only
    ~VuAppDelegate() override;

private:
    void build(Servers servers);
    void settled(bool startUpdater);
    void reopened();
    void windowClosed();
    void openFirstWindows();
    // The windows open at the last quit, unless windows are open already; answers how many are open.
    std::size_t restoreWindows();
    void ask(Background::Answer answer);
    void terminate();

    Desktop desktop_;
    Installation installation_;
    std::string scheme_;
    std::shared_ptr<LocalVus> localVus_;
    std::shared_ptr<VuDirectory> directory_;
    std::shared_ptr<Background> background_;
    std::shared_ptr<KestroAccountSignIn> kestroAccount_;
    std::shared_ptr<VuSource> accountSource_;
    std::shared_ptr<Downloads> downloads_;
    std::shared_ptr<OpenWindows> openWindows_;
    std::shared_ptr<WindowOpener> windowOpener_;
    std::shared_ptr<LinkOpener> linkOpener_;
    std::unique_ptr<AlertWindow> keepRunningWindow_;
    std::shared_ptr<SignOutAlert> signOutAlert_;
    std::shared_ptr<AppWindows> windows_;
    std::function<void(std::vector<std::string>)> linkReceiver_;
    std::vector<std::string> waitingLinks_;
    bool launched_ = false;
    bool login_ = false;
    bool activatedOnce_ = false;
    bool waitingForOffer_ = false;
    bool quitAsked_ = false;
    bool quitting_ = false;
    bool quitWaitsForMove_ = false;
};

} // namespace vu
