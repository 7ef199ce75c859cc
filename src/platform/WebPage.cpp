/*
 * Formats a script error as text; a new ScriptErrorKind needs its name at the same position.
 */
#include "platform/WebPage.h"

namespace vu {

std::string ScriptError::describe() const
{
    const char* names[] = { "exception", "pageGone", "cancelled", "otherOrigin", "other" };
    return std::string(names[static_cast<int>(kind)]) + "(" + detail + ")";
}

} // namespace vu
