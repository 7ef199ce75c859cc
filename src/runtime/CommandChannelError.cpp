/*
 * Reads a command channel error back as text: the bare payload of the two cases that carry one, or
 * a printable form that covers every case.
 */
#include "runtime/CommandChannelError.h"

namespace vu {

const std::string& CommandChannelError::text() const
{
    // The answer is a reference, so the empty text must outlive the call; the cases without a
    // payload share this one string.
    static const std::string none;
    if (auto* u = as<UnknownCommand>())
        return u->name;
    if (auto* u = as<Unexpected>())
        return u->message;
    return none;
}

std::string CommandChannelError::describe() const
{
    struct Describe {
        std::string operator()(const UnknownCommand& c) const { return "unknownCommand(\"" + c.name + "\")"; }
        std::string operator()(const Unexpected& c) const { return "unexpected(\"" + c.message + "\")"; }
        std::string operator()(const NoVu&) const { return "noVu"; }
        std::string operator()(const Starting&) const { return "starting"; }
        std::string operator()(const Silent&) const { return "silent"; }
        std::string operator()(const NotOwners&) const { return "notOwners"; }
        std::string operator()(const Cancelled&) const { return "cancelled"; }
    };
    return visit(Describe {});
}

} // namespace vu
