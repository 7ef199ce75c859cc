/*
 * Gives a login item status its case name; a value outside the enumerators reads as "notFound".
 */
#include "platform/LoginItem.h"

namespace vu {

std::string_view describe(LoginItemStatus status)
{
    switch (status) {
    case LoginItemStatus::notRegistered:
        return "notRegistered";
    case LoginItemStatus::enabled:
        return "enabled";
    case LoginItemStatus::requiresApproval:
        return "requiresApproval";
    case LoginItemStatus::notFound:
        return "notFound";
    }
    return "notFound";
}

} // namespace vu
