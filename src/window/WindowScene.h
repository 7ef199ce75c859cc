#pragma once
// One server window on screen: the platform window, the page of the window's server in it (rebuilt whenever
// the page identity changes: another server, or a new request from a link), the window's title, its
// history actions, its entry in the open-windows register and the requests sent to it; and it follows its
// server when the directory moves the server to a new identity. Main thread only.

#include "base/Followers.h"
#include "platform/Window.h"
#include "runtime/Vu.h"
#include "window/Linked.h"
#include "window/PageIdentity.h"
#include "window/VuPage.h"
#include "window/VuWindow.h"
#include "window/WindowPage.h"
#include "window/WindowServices.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace vu {

class WindowScene : public std::enable_shared_from_this<WindowScene> {
public:
    // The window's actions (as "win.<name>").
    static constexpr const char* backAction = "back";
    static constexpr const char* forwardAction = "forward";
    static constexpr const char* homeAction = "home";
    // How long a new window waits for its page's first load to start before it comes on screen anyway.
    static constexpr Duration presentWait = std::chrono::milliseconds(100);

    // Makes the platform window and shows it with the value's server.
    static std::shared_ptr<WindowScene> make(VuWindow::Value value, WindowServices& services);
    ~WindowScene();
    WindowScene(const WindowScene&) = delete;
    WindowScene& operator=(const WindowScene&) = delete;

    const VuWindow::Value& value() const { return value_; }
    // Shows another server in this window (the switcher); the window id stays.
    void setVu(const Vu::ID& vu);

    const std::shared_ptr<Window>& window() const { return window_; }
    const std::shared_ptr<WindowPage>& windowPage() const { return windowPage_; }
    const std::shared_ptr<VuPage>& page() const { return page_; }
    PageIdentity identity() const;
    std::optional<std::string> route(const Vu::ID& vu) const;
    bool isOpen() const { return open_; }

    void present();

    // Told after the value changed, and once when the window has closed.
    Uuid followValue(std::function<void()> handler) { return valueFollowers_.follow(std::move(handler)); }
    Uuid followClosed(std::function<void()> handler) { return closedFollowers_.follow(std::move(handler)); }

    WindowScene(VuWindow::Value value, std::shared_ptr<Window> window, WindowServices& services); // make() only

private:
    void start();
    void rebuild();
    void followDirectory();
    void takeRequest();
    void valueChanged();
    void closed();
    void followHistory();
    void presentOnceLoading();
    void presentFirst();
    std::string title() const;

    VuWindow::Value value_;
    std::shared_ptr<Window> window_;
    WindowServices& services_;
    std::unordered_map<Vu::ID, std::string> routes_;
    std::optional<Linked> linked_;
    std::shared_ptr<WindowPage> windowPage_ = std::make_shared<WindowPage>();
    std::shared_ptr<VuPage> page_;
    std::shared_ptr<WindowLink> link_;
    std::optional<Uuid> linkFollower_;
    std::optional<Uuid> directoryFollower_;
    std::optional<Uuid> modelFollower_;
    std::optional<Uuid> pageModelFollower_;
    std::weak_ptr<VuWindowModel> followedModel_;
    // Until the window first comes on screen: the page's machine followed, and the longest wait.
    bool presented_ = false;
    std::optional<Uuid> presentFollower_;
    std::weak_ptr<PageModel> presentModel_;
    std::optional<TaskHandle> presentTimer_;
    bool open_ = true;
    Followers<> valueFollowers_;
    Followers<> closedFollowers_;
};

} // namespace vu
