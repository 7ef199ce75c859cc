#pragma once
// The window's measured safe areas, in the page's coordinates (origin at the viewport's top left, y down):
// which parts of the viewport the title bar, the window buttons and the toolbar controls cover, so that the
// page can keep its content clear of them. The chrome measures the frames and calls measured(); the bridge
// hands the value to the page as json().

#include "base/Json.h"
#include "page/Geometry.h"

#include <optional>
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

    // One chrome element the page should keep clear: "window-controls" for the window buttons, or a toolbar
    // control by its identifier ("back-forward", "home", "vu-switcher", "downloads").
    struct Region {
        std::string id;
        Rect rect;
        // Rectangles are compared as areas: a rectangle with negative size equals its standardised form.
        friend bool operator==(const Region& a, const Region& b);
    };

    // Where the leading chrome (window buttons and leading toolbar controls) sits in the title-bar band:
    // left for left-to-right windows, right for right-to-left ones.
    enum class Leading { left, right };

    Insets insets;
    Rect titlebarArea;                 // the free band between the leading and the trailing chrome
    double titlebarAreaInsetRight = 0; // from the free band's right edge to the viewport's right edge
    std::vector<Region> regions;

    // The safe areas of measured chrome frames, all in viewport coordinates: the title-bar view (none when
    // it is not visible), the union of the visible window buttons (none when none is visible), how opaque
    // the buttons are drawn (0 to 1; a fading button pushes the band less), and the visible leading and
    // trailing toolbar controls. Every rectangle comes out on quarter points, insets.top on a whole point,
    // so that measurements which barely move give an equal value and nothing new is sent.
    static SafeAreas measured(Size viewport, std::optional<Rect> bar, std::optional<Rect> buttons, double shown,
                              const std::vector<Region>& controls, const std::vector<Region>& trailing,
                              Leading leading);

    // The one text the bridge carries, keys in this order: {"insets": {"top", "right", "bottom", "left"},
    // "titlebarArea": {"x", "y", "width", "height"}, "titlebarAreaInsetRight", "regions": [{"id", "x", "y",
    // "width", "height"}, ...]}. A rectangle is written by its minimum corner, width and height, as it is (no
    // rounding here); regions keep the list's order. Whole numbers are written without a fraction (52, not
    // 52.0), others as the shortest text that reads back as the same number (10.25); a value that is not a
    // number is written as null.
    std::string wire() const;
    // The same value parsed, for reading members by name (the keys then come sorted).
    Json json() const;

    friend bool operator==(const SafeAreas& a, const SafeAreas& b);
};

// Rounded to the nearest quarter point, ties away from zero: 10.125 gives 10.25, -0.125 gives -0.25.
double quantized(double value);
// The standardised rectangle with its minimum corner, width and height each quantised.
Rect quantized(const Rect& rect);

} // namespace vu
