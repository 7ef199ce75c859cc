#pragma once
// The per-page object behind one server window. It owns the page model and the page host of one server,
// binds the web page to the window that shows it (the chrome tracker, the strip's moving parts, the sheets),
// and plays the page model's view: it shows each new state, loads and reloads the page, follows the page's
// history and passes on pointer answers and the page's appearance. The page view makes one, attaches it to
// its window and detaches it when it leaves the screen; the model also detaches itself when that window
// closes. Every callback it hands out holds it weakly. Main thread only.

#include "base/Clock.h"
#include "base/Followers.h"
#include "base/Observers.h"
#include "page/Downloads.h"
#include "page/FileDrag.h"
#include "page/PageHost.h"
#include "page/PagePointer.h"
#include "platform/WebEngine.h"
#include "platform/Window.h"
#include "runtime/LocalVu.h"
#include "directory/RouteConnection.h"
#include "runtime/Vu.h"
#include "directory/VuDirectory.h"
#include "window/ChromeTracker.h"
#include "window/PageModel.h"
#include "window/PageView.h"
#include "window/TitleStrip.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vu {

class VuWindowModel final : public PageView, public std::enable_shared_from_this<VuWindowModel> {
public:
    // What every window model is made with; the app's own, or fakes in tests. Held by reference: they
    // outlive every window.
    struct Services {
        WebEngine& engine;
        // The connection and data store of a route.
        std::function<RouteConnection(const Vu::Route&)> connect;
        // Whether the app is the active application.
        std::function<bool()> appIsActive;
        // Opens an address outside the app (links that leave the server's page).
        PageNavigation::Open open;
        Clock& clock;
        // The strip's moving parts of an attached window; may be empty.
        TitleStrip::Make strip;
        // What files dragged out of a page are fetched through; none: such drags stay the engine's own.
        HttpSession* files = nullptr;
    };

    // The addresses one step back and one step forward in the page's history, while the page is shown.
    struct Steps {
        std::optional<Url> back;
        std::optional<Url> forward;
        friend bool operator==(const Steps&, const Steps&) = default;
    };

    // `shown`: the page route to show first; `local`: the server behind the page when it runs here.
    static std::shared_ptr<VuWindowModel> make(const Vu::Route& route, std::optional<std::string> shown,
                                               std::shared_ptr<LocalVu> local, RefreshVusAction refreshVus,
                                               std::shared_ptr<Downloads> downloads, const Services& services);
    ~VuWindowModel() override;
    VuWindowModel(const VuWindowModel&) = delete;
    VuWindowModel& operator=(const VuWindowModel&) = delete;

    const std::shared_ptr<PageModel>& pageModel() const { return pageModel_; }
    PageHost& host() { return *host_; }
    const std::shared_ptr<WebPage>& page() const { return host_->page(); }
    const WindowState& state() const { return pageModel_->state(); }
    Appearance appearance() const { return appearance_; }
    const std::shared_ptr<LocalVu>& localVu() const { return localVu_; }
    const ChromeTracker& tracker() const { return tracker_; }
    // None without a session for dragged files.
    const std::shared_ptr<FileDrag>& fileDrag() const { return fileDrag_; }
    std::shared_ptr<Window> window() const { return window_.lock(); }
    bool isAttached() const { return closing_.has_value(); }
    bool hasStrip() const { return strip_ != nullptr; }

    const Steps& steps() const { return steps_; }
    std::optional<Url> step(PageHistory::Direction direction) const;
    // True exactly while the page is shown.
    bool canGoHome() const;
    // Told when the steps change, or the state (and with it what can be done).
    Uuid follow(std::function<void()> handler) { return followers_.follow(std::move(handler)); }
    void unfollow(const Uuid& token) { followers_.unfollow(token); }

    // Moves the page one step in its history; nothing without a step that way.
    void go(PageHistory::Direction direction);
    void goHome();

    // Attaching to the window already held does nothing; to another first detaches.
    void attach(const std::shared_ptr<Window>& window);
    // Safe when not attached.
    void detach();

    // --- PageView
    std::optional<Url> address() const override;
    bool hasAddress() const override;
    bool isLoading() const override;
    bool isMeasured() const override { return tracker_.current().has_value(); }
    void show(const WindowState& state, bool changed) override;
    void load(const LoadRequest& request) override;
    void reload() override;
    void giveAgain() override;
    void historyMoved() override { followHistory(); }
    void vuStoppedAnswering() override { refreshVus_(); }
    void take(const PointerAnswer& answer) override;
    void follow(Appearance appearance) override;
    void follow(const FileDragChange& change) override;
    Task<std::expected<Json, ScriptError>> evaluate(std::string script, Json arguments) override;

    static WindowLook look(Appearance appearance);

    VuWindowModel(RouteConnection connection, std::optional<std::string> shown, std::shared_ptr<LocalVu> local,
                  RefreshVusAction refreshVus, std::shared_ptr<Downloads> downloads,
                  const Services& services); // for make() only

private:
    class HostModel;

    void start();
    void followCover();
    void followWatched();
    void followHistory();
    std::optional<BackForwardItem> item(PageHistory::Direction direction) const;
    void measured(const SafeAreas& areas);
    void localVuChanged(const LocalVuState& state);

    const Services& services_;
    std::unique_ptr<PageHost> host_;
    std::shared_ptr<PageModel> pageModel_;
    Appearance appearance_ = Appearance::system;
    PagePointer pointer_;
    std::shared_ptr<FileDrag> fileDrag_;
    ChromeTracker tracker_;
    std::unique_ptr<TitleStrip> strip_;
    Rect titlebarArea_;
    std::weak_ptr<Window> window_;
    std::optional<Observers<VuWindowModel>> closing_;
    struct WindowTokens {
        Uuid closing;
        Uuid key;
        Uuid minimized;
    };
    std::optional<WindowTokens> windowTokens_;
    std::shared_ptr<LocalVu> localVu_;
    std::optional<Uuid> localFollower_;
    RefreshVusAction refreshVus_;
    Steps steps_;
    std::optional<Uuid> machineFollower_;
    Followers<> followers_;
};

} // namespace vu
