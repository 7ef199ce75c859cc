#pragma once
// The state machine of one window's page. It holds the window's state, whether the one automatic recovery
// has been spent, and the page route that loads return to; it takes one event at a time and answers with
// the effects the page model must carry out, in order. No input, output, clock or call outward, so every
// transition is driven with plain values.

#include "window/WindowState.h"

#include <optional>
#include <string>
#include <vector>

namespace vu {

class WindowMachine {
public:
    using Event = WindowState::Event;
    using Effect = WindowState::Effect;

    // Connecting, nothing recovered, and `route` learned when it is a page route (loads go to "/" else).
    explicit WindowMachine(std::optional<std::string> route);
    // A machine as it stands at some point, field by field, e.g. to pick up where another one was.
    WindowMachine(WindowState state, bool recovered, std::optional<std::string> route);

    const WindowState& state() const { return state_; }
    // The one automatic recovery (waiting for an unreachable server, reloading a crashed page) has been
    // spent; the next such failure falls back instead. Cleared by a new sign-in and whenever the page shows.
    bool recovered() const { return recovered_; }
    // The page route that loads and reloads return to; never cleared.
    const std::optional<std::string>& route() const { return route_; }

    // Applies one event and returns the effects to carry out, in order. An event that does not fit the
    // state (a late answer, a message of a page no longer current) changes nothing and asks for nothing.
    std::vector<Effect> take(const Event& event);

    friend bool operator==(const WindowMachine&, const WindowMachine&) = default;

private:
    using Effects = std::vector<Effect>;

    Effects transition(const Event& event);

    // Sign-in phase.
    Effects signInStarted(const std::optional<std::string>& route);
    Effects runStarted();
    Effects checked(const WindowState::Checked& outcome);
    Effects redeemed(const WindowState::Redeemed& outcome);
    Effects measured();

    // Page phase.
    Effects committed(bool document, bool settled);
    Effects navigationEnded(bool settled);
    Effects crashed();
    Effects lost(const std::optional<std::string>& route);
    Effects bye();
    Effects said(std::int64_t hello);
    Effects signedOut(std::int64_t sequence);
    Effects scriptFailed();
    Effects showAnyway();

    // Steps both phases share.
    void learn(const std::optional<std::string>& route);
    Effects redeem(const Url& origin, bool refusedOnce);
    Effects signedIn(const Url& origin, bool measured);
    Effects load(const Url& origin);
    Effects unreachable(const Url& origin, bool document, Effects before);
    void fallback(const Url& origin, WindowState::Reason reason, bool document);
    Effects commit(const Url& origin, bool document, bool navigating);
    Effects pageNavigationEnded(const Url& origin, bool settled);
    Effects owedHello();
    Effects covered(bool asking);

    // `route`, or the page's root.
    std::string routeOrRoot() const;
    // A load of `origin` that has committed nothing yet.
    static WindowState::Loading freshLoad(const Url& origin, bool document, bool navigating);

    WindowState state_;
    bool recovered_ = false;
    std::optional<std::string> route_;
};

} // namespace vu
