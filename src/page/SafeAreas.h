#pragma once
// The window's measured safe areas, in the page's coordinates: what the chrome measures and the bridge hands
// to the page so that it can keep its content clear of the title bar and the toolbar controls. The page
// layer only carries the value; measuring it belongs to the chrome above.

#include "base/Json.h"
#include "page/Geometry.h"

#include <string>
#include <vector>

namespace vu {

struct SafeAreas {
    struct Insets {
        double top = 0;
        double right = 0;
        double bottom = 0;
        double left = 0;
        friend bool operator==(const Insets&, const Insets&) = default;
    };

    // One named area the page should keep clear, such as a toolbar control.
    struct Region {
        std::string id;
        Rect rect;
        friend bool operator==(const Region&, const Region&) = default;
    };

    Insets insets;
    Rect titlebarArea;
    double titlebarAreaInsetRight = 0;
    std::vector<Region> regions;

    // The form the bridge carries: {"insets": {"top", "right", "bottom", "left"}, "titlebarArea": {"x", "y",
    // "width", "height"}, "titlebarAreaInsetRight", "regions": [{"id", "x", "y", "width", "height"}, ...]}.
    // A rectangle is written by its minimum corner, width and height; regions keep the list's order.
    Json json() const;

    friend bool operator==(const SafeAreas&, const SafeAreas&) = default;
};

} // namespace vu
