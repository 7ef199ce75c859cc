#pragma once
// Who answers for a server text that a link names and the app cannot resolve by itself: the default local
// server is asked ("vu-look-up") and says whether a server of the Kestro account answers for it, a relay
// other than Kestro, or why it cannot say. Only a Kestro identity whose gateway, organization and server id
// pass the checks is ever taken.

#include "base/Cases.h"
#include "base/Task.h"
#include "runtime/CommandChannel.h"
#include "runtime/Vu.h"

#include <string>
#include <string_view>
#include <variant>

namespace vu {

class VuLookUp : public Cases<VuLookUp> {
public:
    // The text names this server of the Kestro account (always a `kestro` identity).
    struct Named {
        Vu::ID id;
        friend bool operator==(const Named&, const Named&) = default;
    };
    // The text belongs to a relay other than Kestro; the app does not open it.
    struct OtherRelay {
        std::string relay;
        friend bool operator==(const OtherRelay&, const OtherRelay&) = default;
    };
    struct NotClaimed {
        friend bool operator==(const NotClaimed&, const NotClaimed&) = default;
    };
    // The Kestro relay claims the text but cannot be reached.
    struct Unreachable {
        friend bool operator==(const Unreachable&, const Unreachable&) = default;
    };
    // The Kestro relay claims the text but the account is signed out.
    struct SignedOut {
        friend bool operator==(const SignedOut&, const SignedOut&) = default;
    };

    using Case = std::variant<Named, OtherRelay, NotClaimed, Unreachable, SignedOut>;

    static VuLookUp vu(Vu::ID id) { return VuLookUp(Named { std::move(id) }); }
    static VuLookUp otherRelay(std::string relay) { return VuLookUp(OtherRelay { std::move(relay) }); }
    static VuLookUp notClaimed() { return VuLookUp(NotClaimed {}); }
    static VuLookUp unreachable() { return VuLookUp(Unreachable {}); }
    static VuLookUp signedOut() { return VuLookUp(SignedOut {}); }

    const Case& value() const { return value_; }

    std::string describe() const; // e.g. "vu(kestro(…))", "otherRelay(vu.other)", "notClaimed"

    // The answer rules, apart from the exchange: the whole answer line of "vu-look-up".
    static CommandChannel::Result<VuLookUp> read(std::string_view answer);
    // The request's arguments: the link's server text and route, unchanged.
    static CommandChannel::Args args(const std::string& vu, const std::string& route);

    friend bool operator==(const VuLookUp&, const VuLookUp&) = default;

private:
    explicit VuLookUp(Case value) : value_(std::move(value)) { }
    Case value_;
};

// Asks the local server of `channel` (the default one) who answers for `vu`; failures of the channel pass
// through unchanged, answers the rules refuse are CommandChannelError::unexpected.
Task<CommandChannel::Result<VuLookUp>> lookUp(CommandChannel channel, std::string vu, std::string route);

} // namespace vu
