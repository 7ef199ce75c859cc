/*
 * Gets the text and the printable form out of whichever case a LinkFailure holds.
 */
#include "window/LinkFailure.h"

namespace vu {

const std::string& LinkFailure::text() const
{
    // Gives the cases without text something lasting to refer to. For the other cases the returned
    // reference points into this object and is valid no longer than the object's value.
    static const std::string none;
    if (auto* c = as<Refused>())
        return c->reason;
    if (auto* c = as<OtherRelay>())
        return c->relay;
    if (auto* c = as<Unreadable>())
        return c->error;
    return none;
}

std::string LinkFailure::describe() const
{
    // There is one overload per case and no catch-all, so a case added to the variant does not
    // compile until it is named here. text() gives no such warning and would answer empty.
    struct Describe {
        std::string operator()(const Refused& c) const { return "refused(\"" + c.reason + "\")"; }
        std::string operator()(const OtherRelay& c) const { return "otherRelay(\"" + c.relay + "\")"; }
        std::string operator()(const Unreadable& c) const { return "unreadable(\"" + c.error + "\")"; }
        std::string operator()(const Superseded&) const { return "superseded"; }
        std::string operator()(const NotClaimed&) const { return "notClaimed"; }
        std::string operator()(const SignedOut&) const { return "signedOut"; }
        std::string operator()(const Unreachable&) const { return "unreachable"; }
        std::string operator()(const NotRunning&) const { return "notRunning"; }
        std::string operator()(const Starting&) const { return "starting"; }
        std::string operator()(const Outdated&) const { return "outdated"; }
    };
    return visit(Describe {});
}

} // namespace vu
