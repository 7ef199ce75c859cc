/*
 * Formats points and rectangles as parenthesised text, members in declaration order, separated by
 * commas.
 */
#include "page/Geometry.h"

#include <fmt/format.h>

namespace vu {

std::string describe(const Point& point) { return fmt::format("({}, {})", point.x, point.y); }

std::string describe(const Rect& rect)
{
    return fmt::format("({}, {}, {}, {})", rect.x, rect.y, rect.width, rect.height);
}

} // namespace vu
