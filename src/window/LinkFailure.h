#pragma once
// Every way a deep link can end without opening a page: the link itself refused, or what the lookup of its
// server answered instead of a server.

#include "base/Cases.h"

#include <string>
#include <variant>

namespace vu {

class LinkFailure : public Cases<LinkFailure> {
public:
    // The link is refused; the text says which check it failed.
    struct Refused {
        std::string reason;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    // The lookup named a relay other than Kestro; the text is the relay it named.
    struct OtherRelay {
        std::string relay;
        friend bool operator==(const OtherRelay&, const OtherRelay&) = default;
    };
    // The lookup failed in another way; the text describes the error.
    struct Unreadable {
        std::string error;
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };
    // Another link arrived before this one failed.
    struct Superseded {
        friend bool operator==(const Superseded&, const Superseded&) = default;
    };
    struct NotClaimed {
        friend bool operator==(const NotClaimed&, const NotClaimed&) = default;
    };
    struct SignedOut {
        friend bool operator==(const SignedOut&, const SignedOut&) = default;
    };
    struct Unreachable {
        friend bool operator==(const Unreachable&, const Unreachable&) = default;
    };
    // The default local server is not there or does not answer.
    struct NotRunning {
        friend bool operator==(const NotRunning&, const NotRunning&) = default;
    };
    struct Starting {
        friend bool operator==(const Starting&, const Starting&) = default;
    };
    // The default local server does not know the lookup command.
    struct Outdated {
        friend bool operator==(const Outdated&, const Outdated&) = default;
    };

    using Case = std::variant<Refused, OtherRelay, Unreadable, Superseded, NotClaimed, SignedOut, Unreachable,
                              NotRunning, Starting, Outdated>;

    static LinkFailure refused(std::string reason) { return LinkFailure(Refused { std::move(reason) }); }
    static LinkFailure otherRelay(std::string relay) { return LinkFailure(OtherRelay { std::move(relay) }); }
    static LinkFailure unreadable(std::string error) { return LinkFailure(Unreadable { std::move(error) }); }
    static LinkFailure superseded() { return LinkFailure(Superseded {}); }
    static LinkFailure notClaimed() { return LinkFailure(NotClaimed {}); }
    static LinkFailure signedOut() { return LinkFailure(SignedOut {}); }
    static LinkFailure unreachable() { return LinkFailure(Unreachable {}); }
    static LinkFailure notRunning() { return LinkFailure(NotRunning {}); }
    static LinkFailure starting() { return LinkFailure(Starting {}); }
    static LinkFailure outdated() { return LinkFailure(Outdated {}); }

    // The text of refused, otherRelay and unreadable; empty for the other cases.
    const std::string& text() const;
    const Case& value() const { return value_; }

    // The case name, and for the cases with text the text quoted in parentheses: `refused("not open")`.
    std::string describe() const;

    friend bool operator==(const LinkFailure&, const LinkFailure&) = default;

private:
    explicit LinkFailure(Case value) : value_(std::move(value)) { }
    Case value_;
};

} // namespace vu
