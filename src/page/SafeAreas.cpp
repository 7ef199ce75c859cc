/*
 * Works out which part of the title bar band is left for the page and which rectangles the window
 * covers, and writes the result as JSON. measured() finds how far the chrome reaches in from each
 * side, takes the rest as the free area, then clips each element to the viewport for the region
 * list. Rectangles are rounded to quarter units on the way out, so tiny layout shifts mostly
 * compare equal. json() parses what wire() wrote, which keeps one source for both forms.
 */
#include "page/SafeAreas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include <fmt/format.h>

namespace vu {

namespace {

// How far beyond an element's far edge the band keeps clear of it.
constexpr double reachMargin = 8;

// Gives the far edge only for a width that is not negative, so callers standardize the rectangle
// first.
double maxX(const Rect& r) { return r.x + r.width; }
double maxY(const Rect& r) { return r.y + r.height; }

bool sameArea(const Rect& a, const Rect& b) { return a.standardized() == b.standardized(); }

// The common part of two rectangles; none when they do not overlap or only touch along an edge.
std::optional<Rect> intersection(const Rect& first, const Rect& second)
{
    const auto a = first.standardized();
    const auto b = second.standardized();
    const double left = std::max(a.x, b.x);
    const double right = std::min(maxX(a), maxX(b));
    const double top = std::max(a.y, b.y);
    const double bottom = std::min(maxY(a), maxY(b));
    // Strictly less, so that rectangles meeting at an edge go on to the next test.
    if (right < left || bottom < top)
        return std::nullopt;
    // Spans 0 to 10 and 10 to 20 meet at 10 and both have width, so there is no overlap. A
    // rectangle of zero width at 5 inside 0 to 10 also gives left equal to right, but is kept with
    // width 0.
    if ((right == left && a.width > 0 && b.width > 0) || (bottom == top && a.height > 0 && b.height > 0))
        return std::nullopt;
    return Rect { left, top, right - left, bottom - top };
}

struct Item {
    std::optional<Rect> rect;
    double scale;
};

// The furthest point that a side's chrome claims: every present element reaches its far edge plus the
// margin, times its scale; a side without elements reaches 0.
template<class Measure>
double reach(const std::vector<Item>& items, Measure measure)
{
    // A far edge at 70 with scale 0.5 reaches 0.5 * (70 + 8) = 39. Starting from 0 keeps an
    // element that lies outside the viewport from giving a negative reach.
    double furthest = 0;
    for (const auto& item : items)
        if (item.rect)
            furthest = std::max(furthest, item.scale * (measure(item.rect->standardized()) + reachMargin));
    return furthest;
}

// JSON has no infinity or NaN, hence null. Whole numbers go through an integer, which also turns
// -0.0 into 0.
void putNumber(std::string& out, double value)
{
    // 2^53: beyond it a double holds only whole numbers, which the shortest form writes with an exponent.
    constexpr double exact = 9007199254740992.0;
    if (!std::isfinite(value))
        out += "null";
    else if (value == std::trunc(value) && std::abs(value) < exact)
        fmt::format_to(std::back_inserter(out), "{}", static_cast<std::int64_t>(value));
    else
        fmt::format_to(std::back_inserter(out), "{}", value);
}

void putRect(std::string& out, const Rect& rect)
{
    const auto r = rect.standardized();
    out += R"("x":)";
    putNumber(out, r.x);
    out += R"(,"y":)";
    putNumber(out, r.y);
    out += R"(,"width":)";
    putNumber(out, r.width);
    out += R"(,"height":)";
    putNumber(out, r.height);
}

} // namespace

// Rounds to the nearest quarter, halves away from zero: 10.3 becomes 41.2, then 41, then 10.25.
double quantized(double value) { return std::round(value * 4) * 0.25; }

Rect quantized(const Rect& rect)
{
    const auto r = rect.standardized();
    return { quantized(r.x), quantized(r.y), quantized(r.width), quantized(r.height) };
}

bool operator==(const SafeAreas::Region& a, const SafeAreas::Region& b)
{
    return a.id == b.id && sameArea(a.rect, b.rect);
}

bool operator==(const SafeAreas& a, const SafeAreas& b)
{
    // Regions are compared in order, so the same regions listed differently make two unequal
    // values.
    return a.insets == b.insets && sameArea(a.titlebarArea, b.titlebarArea)
        && a.titlebarAreaInsetRight == b.titlebarAreaInsetRight && a.regions == b.regions;
}

SafeAreas SafeAreas::measured(Size viewport, std::optional<Rect> bar, std::optional<Rect> buttons, double shown,
                              const std::vector<Region>& controls, const std::vector<Region>& trailing,
                              Leading leading)
{
    SafeAreas areas;
    const auto band = bar ? std::optional(bar->standardized()) : std::nullopt;
    // The negated test also catches a height that is NaN. Without a usable bar the area spans the
    // full width at height 0, and no region is listed even if buttons were passed.
    if (!band || !(band->height > 0)) {
        areas.titlebarArea = quantized(Rect { 0, 0, viewport.width, 0 });
        return areas;
    }
    // Cuts off what lies above the viewport: a bar at y -10 with height 30 gives top 0 and bottom
    // 20.
    const double barBottom = std::max(maxY(*band), 0.0);
    const double barTop = std::max(band->y, 0.0);
    // Written so that a reading that is not a number draws the buttons as invisible.
    const double scale = shown > 0 ? std::min(shown, 1.0) : 0;

    // Only the buttons shrink with `shown`; controls count in full. At scale 0 the buttons claim
    // no width, though they are still listed as a region below.
    std::vector<Item> leadingItems { { buttons, scale } };
    for (const auto& control : controls)
        leadingItems.push_back({ control.rect, 1 });
    std::vector<Item> trailingItems;
    for (const auto& control : trailing)
        trailingItems.push_back({ control.rect, 1 });

    const auto fromLeft = [](const Rect& r) { return maxX(r); };
    // Measures inward from the right edge: in a viewport 800 wide, an element at x 700 gives 100,
    // and 108 with the margin.
    const auto fromRight = [&viewport](const Rect& r) { return viewport.width - r.x; };
    const bool leftToRight = leading == Leading::left;
    const double leftReach = leftToRight ? reach(leadingItems, fromLeft) : reach(trailingItems, fromLeft);
    const double rightReach = leftToRight ? reach(trailingItems, fromRight) : reach(leadingItems, fromRight);

    // With 800 wide, 78 from the left and 108 from the right, 614 stays free. Reaches that overlap
    // give 0 instead of a negative width.
    const double free = std::max(viewport.width - leftReach - rightReach, 0.0);
    areas.titlebarArea = quantized(Rect { leftReach, barTop, free, barBottom - barTop });
    // Derived from what is left over, not from rightReach, so the three widths add up to the
    // viewport before rounding. With reaches of 500 and 400 in 800, free is 0 and this is 300.
    areas.titlebarAreaInsetRight = quantized((viewport.width - leftReach) - free);
    // Rounded up so that content below the inset clears the bar: 27.5 becomes 28.
    areas.insets.top = std::ceil(barBottom);

    const Rect whole { 0, 0, viewport.width, viewport.height };
    const auto add = [&](const std::string& id, const std::optional<Rect>& rect) {
        if (!rect)
            return;
        // An element wholly outside the viewport gets no region, though its reach was counted
        // above.
        if (auto visible = intersection(*rect, whole))
            areas.regions.push_back({ id, quantized(*visible) });
    };
    add("window-controls", buttons);
    for (const auto& control : controls)
        add(control.id, control.rect);
    for (const auto& control : trailing)
        add(control.id, control.rect);
    return areas;
}

std::string SafeAreas::wire() const
{
    std::string out = R"({"insets":{"top":)";
    putNumber(out, insets.top);
    out += R"(,"right":)";
    putNumber(out, insets.right);
    out += R"(,"bottom":)";
    putNumber(out, insets.bottom);
    out += R"(,"left":)";
    putNumber(out, insets.left);
    out += R"(},"titlebarArea":{)";
    putRect(out, titlebarArea);
    out += R"(},"titlebarAreaInsetRight":)";
    putNumber(out, titlebarAreaInsetRight);
    out += R"(,"regions":[)";
    bool first = true;
    for (const auto& region : regions) {
        if (!first)
            out += ',';
        first = false;
        // The identifier through the JSON writer, which escapes it.
        out += R"({"id":)" + compactJson(Json(region.id)) + ',';
        putRect(out, region.rect);
        out += '}';
    }
    out += "]}";
    return out;
}

// Falls back to an empty object if the text does not parse.
Json SafeAreas::json() const { return parseJson(wire()).value_or(Json::object()); }

} // namespace vu
