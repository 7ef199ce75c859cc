#pragma once
// The app's update framework, there being none on Linux: it fetches a signed JSON feed over HTTPS through
// the app's HTTP session (at most 64 KiB of it), streams the archive it names to a hidden file beside the
// app bundle, stopping at the size the feed states, checks its size, SHA-256 and Ed25519 signature against
// the key in the bundle record, unpacks it beside the app bundle under a hidden name and checks the tree is
// this app at that version; only then is the update reported. Redirects are followed to https addresses
// alone, and the downloaded file is gone once the check is over. Installing swaps the new tree
// in with one rename exchange (the old copy stays until the new one is in place, and is removed after),
// then relaunches; at quit a waiting update is swapped in without a relaunch.
//
// Every refusal or failure is one log line in the "app" category. Main thread only.

#include "base/Clock.h"
#include "base/Task.h"
#include "platform/AppAlerts.h"
#include "platform/HttpSession.h"
#include "shell/installation/UpdateFeed.h"
#include "shell/installation/UpdateFramework.h"

#include <filesystem>
#include <memory>

namespace vu {

class FeedUpdateFramework final : public UpdateFramework,
                                  public std::enable_shared_from_this<FeedUpdateFramework> {
public:
    struct Settings {
        // The running app's install tree, which an update replaces.
        std::filesystem::path bundle;
        std::string identifier;
        std::string version;
        // Base64 of the Ed25519 public key; none: the framework does not start.
        std::optional<std::string> publicKey;
        Duration checkInterval = std::chrono::hours(24);
        Duration feedTimeout = std::chrono::seconds(60);
        Duration archiveTimeout = std::chrono::minutes(15);
    };

    struct Hooks {
        // Starts the app at this bundle once this process has quit (Relaunch::arrange); false when it cannot.
        std::function<bool(const std::filesystem::path& bundle)> relaunch;
        std::function<void()> quit;
    };

    // `session`, `clock` and `alerts` must outlive the framework.
    static std::shared_ptr<FeedUpdateFramework> make(Settings settings, HttpSession& session, Clock& clock,
                                                     AppAlerts& alerts, Hooks hooks);

    void setDelegate(Delegate delegate) override { delegate_ = std::move(delegate); }
    std::expected<void, std::string> start() override;
    void checkForUpdates() override;
    bool canCheckForUpdates() const override { return started_ && !checking_; }
    void appWillTerminate() override;

    // The version that waits to be installed, if any.
    std::optional<std::string> waitingVersion() const;

    FeedUpdateFramework(Settings settings, HttpSession& session, Clock& clock, AppAlerts& alerts, Hooks hooks);
    ~FeedUpdateFramework() override;

private:
    struct Waiting {
        std::string version;
        std::filesystem::path tree; // the unpacked update, beside the bundle
    };
    enum class Outcome { found, upToDate, failed };

    static Task<void> schedule(std::weak_ptr<FeedUpdateFramework> weak);
    static Task<void> check(std::weak_ptr<FeedUpdateFramework> weak, bool userInitiated);
    Task<Outcome> cycle(std::string* problem);
    void setChecking(bool checking);
    void setDownloading(bool downloading);
    void install(bool relaunch);
    void discardWaiting();

    Settings settings_;
    HttpSession& session_;
    Clock& clock_;
    AppAlerts& alerts_;
    Hooks hooks_;
    Delegate delegate_;
    std::vector<std::uint8_t> publicKey_;
    bool started_ = false;
    bool checking_ = false;
    bool downloading_ = false;
    std::optional<Waiting> waiting_;
    TaskHandle scheduled_;
    TaskHandle userCheck_;
};

} // namespace vu
