#pragma once
// The app's register of the server windows on screen, and the post box through which a request for one
// page of one server reaches the window that is to show it. One for the whole app. Each window reports
// itself: show() when it comes on screen and whenever its value changes, close() when it leaves; whatever
// the register holds for a window is forgotten when it closes. Main thread only.

#include "base/Followers.h"
#include "base/Uuid.h"
#include "runtime/Vu.h"
#include "window/VuWindow.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vu {

class VuDirectory;

// A page of a server that something asked to show. `vu` is the server as the requester named it, which may
// be an older identity that the directory maps to a current one.
struct LinkedPage {
    Vu::ID vu;
    std::string route;
    friend bool operator==(const LinkedPage&, const LinkedPage&) = default;
};

// Where a window finds the page asked of it. Whoever holds a link may go on using it after its window
// closed; it is then detached from the register.
class WindowLink {
public:
    const std::optional<LinkedPage>& waiting() const { return waiting_; }

    // Deposits a request, replacing (and losing) one still waiting; an equal one tells nobody.
    void ask(LinkedPage page);
    // The window showing `id` collects its request: the request always leaves the link, and is answered
    // only when it names the same server as the window, each identity resolved through the directory.
    std::optional<LinkedPage> take(const Vu::ID& id, const VuDirectory* directory);

    // Told when `waiting` changes.
    Uuid follow(std::function<void()> handler) { return followers_.follow(std::move(handler)); }
    void unfollow(const Uuid& token) { followers_.unfollow(token); }

private:
    std::optional<LinkedPage> waiting_;
    Followers<> followers_;
};

class OpenWindows {
public:
    // Which window a request for a server goes to.
    enum class Placement { newWindow, existingOrNew };

    // The windows on screen, least recently shown first; at most one entry per window id.
    const std::vector<VuWindow::Value>& values() const { return values_; }

    // The window is on screen with this value and is the most recent one.
    void show(const VuWindow::Value& value);
    // Forgets the window: its entry and its link, with any request still waiting there.
    void close(const VuWindow::Value& value);
    // The most recently shown window of exactly this identity; no directory lookup.
    std::optional<VuWindow::Value> showing(const Vu::ID& id) const;
    // The window's link, made empty on first request; the same object until the window closes.
    const std::shared_ptr<WindowLink>& link(const Uuid& window);
    // The value a window for this server is to be opened with.
    VuWindow::Value window(const Vu::ID& id, Placement placement) const;

    // Told on every show() and close(), also when nothing changed in effect.
    Uuid follow(std::function<void()> handler) { return followers_.follow(std::move(handler)); }
    void unfollow(const Uuid& token) { followers_.unfollow(token); }

private:
    std::vector<VuWindow::Value> values_;
    std::map<Uuid, std::shared_ptr<WindowLink>> links_;
    Followers<> followers_;
};

// "newWindow" or "existingOrNew".
std::string_view describe(OpenWindows::Placement placement);

// The open-server action through which every request to show a server passes: it picks the window, leaves
// the route in that window's link, and has the window opened or brought forward.
struct OpenVuAction {
    // Brings forward the window with an equal value, or opens a new one with it.
    std::function<void(const VuWindow::Value&)> openWindow;
    std::shared_ptr<OpenWindows> windows;
    // Told that a window is about to open (the app's background mode); may be empty.
    std::function<void()> windowOpening;

    void operator()(const Vu::ID& id, OpenWindows::Placement placement,
                    std::optional<std::string> route = std::nullopt) const;
};

} // namespace vu
