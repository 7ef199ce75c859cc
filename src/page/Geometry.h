#pragma once
// Points and rectangles as the bridge carries them: floating-point values in the coordinates of whoever
// computed them (the page, the title bar, the web view), origin at the top left.

#include <algorithm>
#include <cmath>
#include <string>

namespace vu {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // The same area with a non-negative width and height, so x and y are its minimum corner.
    Rect standardized() const
    {
        return { std::min(x, x + width), std::min(y, y + height), std::abs(width), std::abs(height) };
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

std::string describe(const Point& point); // "(x, y)"
std::string describe(const Rect& rect);   // "(x, y, width, height)"

} // namespace vu
