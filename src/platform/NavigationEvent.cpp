/*
 * Puts navigation events and their errors into words. An event's description picks a text by the
 * case it holds, and a failed one nests the error's description, which in turn starts with the
 * kind's name.
 */
#include "platform/NavigationEvent.h"

namespace vu {

std::string_view name(NavigationErrorKind kind)
{
    switch (kind) {
    case NavigationErrorKind::cannotConnect:
        return "cannotConnect";
    case NavigationErrorKind::connectionLost:
        return "connectionLost";
    case NavigationErrorKind::hostNotFound:
        return "hostNotFound";
    case NavigationErrorKind::timedOut:
        return "timedOut";
    case NavigationErrorKind::cancelled:
        return "cancelled";
    case NavigationErrorKind::other:
        return "other";
    }
    return "other";
}

std::string NavigationError::describe() const
{
    return std::string(name(kind)) + "(" + detail + ")";
}

std::string NavigationEvent::describe() const
{
    // One overload for each case of the event's variant and no catch-all, so a new case needs its
    // own text here.
    struct Describe {
        std::string operator()(const Started&) const { return "started"; }
        std::string operator()(const Redirected&) const { return "redirected"; }
        std::string operator()(const Committed&) const { return "committed"; }
        std::string operator()(const Finished&) const { return "finished"; }
        std::string operator()(const Failed& f) const
        {
            // A provisional timeout with detail "x" reads "failed(provisional, timedOut(x))".
            return std::string("failed(") + (f.provisional ? "provisional, " : "committed, ") + f.error.describe()
                + ")";
        }
        std::string operator()(const Crashed&) const { return "crashed"; }
        std::string operator()(const Closed&) const { return "closed"; }
    };
    return visit(Describe {});
}

} // namespace vu
