#pragma once
// What happens to a page's main-frame navigations, in the order the page reports them: started, perhaps
// redirected, committed, then finished, or failed instead of finished. A failed navigation never also
// finishes. The web content process ending and the page closing are reported as events too.

#include "base/Cases.h"

#include <string>
#include <variant>

namespace vu {

// Why a load failed, in the app's own terms; the engine's codes never leave the backend.
enum class NavigationErrorKind {
    cannotConnect, // refused, unreachable network, no route
    connectionLost,
    hostNotFound,
    timedOut,
    cancelled, // stopped, or replaced by another navigation
    other,     // policy, certificates, bad addresses, everything else
};

std::string_view name(NavigationErrorKind kind);

struct NavigationError {
    NavigationErrorKind kind = NavigationErrorKind::other;
    // The engine's own words, for the log; carries no address.
    std::string detail;

    std::string describe() const; // e.g. "cannotConnect(Could not connect: Connection refused)"
    friend bool operator==(const NavigationError&, const NavigationError&) = default;
};

class NavigationEvent : public Cases<NavigationEvent> {
public:
    struct Started {
        friend bool operator==(const Started&, const Started&) = default;
    };
    struct Redirected {
        friend bool operator==(const Redirected&, const Redirected&) = default;
    };
    struct Committed {
        friend bool operator==(const Committed&, const Committed&) = default;
    };
    struct Finished {
        friend bool operator==(const Finished&, const Finished&) = default;
    };
    struct Failed {
        bool provisional; // before the navigation committed
        NavigationError error;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Crashed {
        friend bool operator==(const Crashed&, const Crashed&) = default;
    };
    struct Closed {
        friend bool operator==(const Closed&, const Closed&) = default;
    };
    using Value = std::variant<Started, Redirected, Committed, Finished, Failed, Crashed, Closed>;

    static NavigationEvent started() { return NavigationEvent(Started {}); }
    static NavigationEvent redirected() { return NavigationEvent(Redirected {}); }
    static NavigationEvent committed() { return NavigationEvent(Committed {}); }
    static NavigationEvent finished() { return NavigationEvent(Finished {}); }
    static NavigationEvent failed(bool provisional, NavigationError error)
    {
        return NavigationEvent(Failed { provisional, std::move(error) });
    }
    static NavigationEvent crashed() { return NavigationEvent(Crashed {}); }
    static NavigationEvent closed() { return NavigationEvent(Closed {}); }

    // The failure of a failed event; only valid when is<Failed>().
    const Failed& failure() const { return std::get<Failed>(value_); }
    const Value& value() const { return value_; }

    std::string describe() const; // e.g. "started", "failed(provisional, timedOut(...))"
    friend bool operator==(const NavigationEvent&, const NavigationEvent&) = default;

private:
    explicit NavigationEvent(Value value) : value_(std::move(value)) { }
    Value value_;
};

} // namespace vu
