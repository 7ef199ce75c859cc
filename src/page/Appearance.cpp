/*
 * Maps appearances to their texts and back; the reverse lookup compares against name(), so both
 * directions share one table.
 */
#include "page/Appearance.h"

namespace vu {

std::string_view name(Appearance appearance)
{
    switch (appearance) {
    case Appearance::system:
        return "system";
    case Appearance::light:
        return "light";
    case Appearance::dark:
        return "dark";
    }
    // Reached only by a value outside the enumerators.
    return "system";
}

std::optional<Appearance> appearanceNamed(std::string_view text)
{
    for (auto appearance : { Appearance::system, Appearance::light, Appearance::dark })
        if (name(appearance) == text)
            return appearance;
    return std::nullopt;
}

} // namespace vu
