/*
 * Checks the layout SafeAreas derives from a measured title bar: the top inset, the free band
 * between the controls, the inset to the right of that band, and the regions the controls cover.
 * Viewport, bar and controls go into measured() and the resulting fields are compared; later tests
 * cover equality and the JSON that wire() writes for the page. In the measured cases a control
 * holds the band 8 points beyond its edge, and band x, band width and right inset add up to the
 * viewport width.
 */
#include "page/SafeAreas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vu {
namespace {

using Region = SafeAreas::Region;
using Leading = SafeAreas::Leading;

constexpr Size viewport { 1000, 700 };
constexpr Rect bar { 0, 0, 1000, 52 };
constexpr Rect buttons { 20, 18, 54, 16 };

// The last one ends at 196 + 140 = 336, so with the gap of 8 the band starts at 344.
std::vector<Region> leadingControls()
{
    return { { "back-forward", { 90, 12, 64, 28 } }, { "home", { 160, 12, 28, 28 } },
             { "vu-switcher", { 196, 10, 140, 32 } } };
}

std::vector<Region> downloads() { return { { "downloads", { 940, 12, 40, 28 } } }; }

SafeAreas example(double shown = 1)
{
    return SafeAreas::measured(viewport, bar, buttons, shown, leadingControls(), downloads(), Leading::left);
}

// 10.125 is 40.5 quarters and goes up to 41, giving 10.25; -0.125 is half a quarter below zero and
// goes down to -0.25.
TEST(SafeAreas, QuantisingRoundsToQuarterPointsWithTiesAwayFromZero)
{
    struct Case {
        double value;
        double expected;
    };
    for (auto [value, expected] : {
             Case { 10.1, 10 }, Case { 10.12, 10 }, Case { 10.125, 10.25 }, Case { 10.13, 10.25 },
             Case { 10.375, 10.5 }, Case { -0.125, -0.25 }, Case { 27.2, 27.25 }, Case { 0, 0 } }) {
        EXPECT_EQ(quantized(value), expected) << value;
    }
    // A negative size is turned into the same area with a positive one: x 100.1 - 40.2 = 59.9
    // becomes 60, and the width 40.2 becomes 40.25. Origin and size round separately, so the far
    // edge lands on 100.25 although 100.1 alone would round to 100.
    EXPECT_EQ(quantized(Rect { 100.1, 50.13, -40.2, -50 }), (Rect { 60, 0.25, 40.25, 50 }));
}

TEST(SafeAreas, WorkedExampleLeftToRight)
{
    auto areas = example();
    EXPECT_EQ(areas.insets, (SafeAreas::Insets { 52, 0, 0, 0 }));
    // The band runs from 336 + 8 = 344 to 940 - 8 = 932, which is 588 wide and leaves 1000 - 932 =
    // 68 on the right.
    EXPECT_EQ(areas.titlebarArea, (Rect { 344, 0, 588, 52 }));
    EXPECT_EQ(areas.titlebarAreaInsetRight, 68);
    std::vector<Region> regions { { "window-controls", buttons } };
    for (const auto& control : leadingControls())
        regions.push_back(control);
    regions.push_back(downloads()[0]);
    EXPECT_EQ(areas.regions, regions);

    EXPECT_EQ(areas.wire(), R"({"insets":{"top":52,"right":0,"bottom":0,"left":0},)"
                            R"("titlebarArea":{"x":344,"y":0,"width":588,"height":52},)"
                            R"("titlebarAreaInsetRight":68,"regions":[)"
                            R"({"id":"window-controls","x":20,"y":18,"width":54,"height":16},)"
                            R"({"id":"back-forward","x":90,"y":12,"width":64,"height":28},)"
                            R"({"id":"home","x":160,"y":12,"width":28,"height":28},)"
                            R"({"id":"vu-switcher","x":196,"y":10,"width":140,"height":32},)"
                            R"({"id":"downloads","x":940,"y":12,"width":40,"height":28}]})");
}

// The opacity scales the whole reach, gap included: 0.5 gives 82 / 2 = 41, not 37 + 8. Values
// outside 0 to 1 are clamped and NaN counts as 0.
TEST(SafeAreas, FadedButtonsPushTheBandByTheirOpacityButStayListed)
{
    struct Case {
        double shown;
        double buttonsReach;
    };
    // Buttons alone on the leading side: they end at x 74, so fully drawn they reach 82.
    for (auto [shown, buttonsReach] :
         { Case { 1, 82 }, Case { 0.5, 41 }, Case { 0, 0 }, Case { -2, 0 }, Case { 3, 82 },
           Case { std::numeric_limits<double>::quiet_NaN(), 0 } }) {
        auto areas = SafeAreas::measured(viewport, bar, buttons, shown, {}, {}, Leading::left);
        EXPECT_EQ(areas.titlebarArea, (Rect { buttonsReach, 0, 1000 - buttonsReach, 52 })) << shown;
        ASSERT_EQ(areas.regions.size(), 1u) << shown;
        EXPECT_EQ(areas.regions[0], (Region { "window-controls", buttons })) << shown;
    }
    // The controls still hold the band when the buttons have faded out.
    EXPECT_EQ(example(0).titlebarArea, example(1).titlebarArea);
}

// A bar without height leaves no regions and no inset, whatever controls are passed in and even at
// y 10. -0.0 counts as flat too, and the width 1000.1 still rounds to 1000.
TEST(SafeAreas, MissingOrFlatTitleBarGivesAnEmptyBandAcrossTheViewport)
{
    for (auto missing : { std::optional<Rect>(), std::optional(Rect { 0, 0, 1000, 0 }),
                          std::optional(Rect { 0, 10, 1000, -0.0 }) }) {
        auto areas = SafeAreas::measured({ 1000.1, 700 }, missing, buttons, 1, leadingControls(), downloads(),
                                         Leading::left);
        EXPECT_EQ(areas.insets, SafeAreas::Insets {});
        EXPECT_EQ(areas.titlebarArea, (Rect { 0, 0, 1000, 0 }));
        EXPECT_EQ(areas.titlebarAreaInsetRight, 0);
        EXPECT_TRUE(areas.regions.empty());
    }
}

// The inset follows the bar's lower edge within the viewport, not its height: a bar at -10 with
// height 40 gives 30.
TEST(SafeAreas, TitleBarOutsideTheViewportTopAndFractionalEdges)
{
    struct Case {
        Rect bar;
        double insetTop;
        Rect titlebarArea;
    };
    for (const auto& [bar, insetTop, titlebarArea] : {
             Case { { 0, -10, 1000, 40 }, 30, { 0, 0, 1000, 30 } },  // partly above: top clamps to 0
             Case { { 0, -60, 1000, 40 }, 0, { 0, 0, 1000, 0 } },    // wholly above: flat band
             Case { { 0, 0, 1000, 27.2 }, 28, { 0, 0, 1000, 27.25 } }, // inset on whole points, band on quarters
             Case { { 0, 52, 1000, -52 }, 52, { 0, 0, 1000, 52 } },  // measured upside down
         }) {
        auto areas = SafeAreas::measured(viewport, bar, std::nullopt, 1, {}, {}, Leading::left);
        EXPECT_EQ(areas.insets, (SafeAreas::Insets { insetTop, 0, 0, 0 })) << describe(bar);
        EXPECT_EQ(areas.titlebarArea, titlebarArea) << describe(bar);
        EXPECT_EQ(areas.titlebarAreaInsetRight, 0) << describe(bar);
        EXPECT_TRUE(areas.regions.empty());
    }
}

// The band ends at 846 - 8 = 838, which from 68 makes 770. titlebarAreaInsetRight is measured from
// the physical right edge in both directions, so here it is the reach of the leading controls,
// 162.
TEST(SafeAreas, RightToLeftMirrorsTheBand)
{
    const std::vector<Region> controls { { "back-forward", { 846, 12, 64, 28 } } };
    const std::vector<Region> trailing { { "downloads", { 20, 12, 40, 28 } } };
    auto areas = SafeAreas::measured(viewport, bar, Rect { 926, 18, 54, 16 }, 1, controls, trailing, Leading::right);
    // Leading side from the right: buttons reach 74 + 8, back-forward 154 + 8; downloads from the left 60 + 8.
    EXPECT_EQ(areas.titlebarArea, (Rect { 68, 0, 770, 52 }));
    EXPECT_EQ(areas.titlebarAreaInsetRight, 162);
    ASSERT_EQ(areas.regions.size(), 3u);
    EXPECT_EQ(areas.regions[0].id, "window-controls");
    EXPECT_EQ(areas.regions[1].id, "back-forward");
    EXPECT_EQ(areas.regions[2].id, "downloads");
}

// When the two sides overlap, the leading reach sets x and the width stops at 0. The inset is 1000
// less that x, so it goes negative once the reach passes the viewport: 196 + 900 + 8 = 1104 leaves
// -104.
TEST(SafeAreas, CrowdedBandHasNoWidthAndTheInsetTakesTheRest)
{
    struct Case {
        std::vector<Region> leading;
        double leftReach;
        double inset;
    };
    const std::vector<Region> trailing { { "downloads", { 400, 12, 40, 28 } } }; // reaches 608 from the right
    for (const auto& [leading, leftReach, inset] : {
             Case { { { "vu-switcher", { 196, 10, 300, 32 } } }, 504, 496 },
             Case { { { "vu-switcher", { 196, 10, 900, 32 } } }, 1104, -104 },
         }) {
        auto areas = SafeAreas::measured(viewport, bar, std::nullopt, 1, leading, trailing, Leading::left);
        EXPECT_EQ(areas.titlebarArea, (Rect { leftReach, 0, 0, 52 }));
        EXPECT_EQ(areas.titlebarAreaInsetRight, inset);
    }
    // Without trailing controls the band runs to the right edge.
    auto open = SafeAreas::measured(viewport, bar, buttons, 1, leadingControls(), {}, Leading::left);
    EXPECT_EQ(open.titlebarArea, (Rect { 344, 0, 656, 52 }));
    EXPECT_EQ(open.titlebarAreaInsetRight, 0);
}

TEST(SafeAreas, RegionsAreClippedToTheViewportAndDroppedOutsideIt)
{
    const std::vector<Region> controls {
        { "home", { 1010, 12, 28, 28 } },       // wholly outside: no region, still pushes the band
        { "vu-switcher", { 960, 10, 80, 32 } }, // partly outside: clipped
        { "back-forward", { 1000, 12, 20, 28 } }, // touches the right edge only
    };
    // Clipping affects the regions alone; the band uses the unclipped edges. home reaches 1038 + 8
    // = 1046 and vu-switcher 1040 + 8 = 1048, so the switcher sets x.
    auto areas = SafeAreas::measured(viewport, bar, std::nullopt, 1, controls, {}, Leading::left);
    EXPECT_EQ(areas.regions, (std::vector<Region> { { "vu-switcher", { 960, 10, 40, 32 } } }));
    EXPECT_EQ(areas.titlebarArea, (Rect { 1048, 0, 0, 52 }));
    EXPECT_EQ(areas.titlebarAreaInsetRight, -48);

    auto rounded = SafeAreas::measured(viewport, bar, Rect { -5.1, 18.13, 54, 16 }, 1, {}, {}, Leading::left);
    EXPECT_EQ(rounded.regions, (std::vector<Region> { { "window-controls", { 0, 18.25, 49, 16 } } }));
}

TEST(SafeAreas, MeasurementsThatRoundAlikeAreEqual)
{
    auto at = [](double x, double barHeight) {
        return SafeAreas::measured(viewport, Rect { 0, 0, 1000, barHeight }, Rect { x, 18, 54, 16 }, 1, {}, {},
                                   Leading::left);
    };
    EXPECT_EQ(at(10.1, 51.76), at(10.12, 51.8));
    EXPECT_NE(at(10.12, 52), at(10.13, 52));
    // The band stays at 52, as 52.1 rounds down to it, but the inset rounds the unrounded edge up.
    EXPECT_NE(at(10, 52), at(10, 52.1)); // the top inset moves to 53
}

TEST(SafeAreas, EqualityCountsEveryFieldAndComparesRectanglesAsAreas)
{
    const auto base = example();
    auto changed = [&](auto change) {
        auto copy = base;
        change(copy);
        return copy;
    };
    EXPECT_EQ(base, example());
    EXPECT_NE(base, changed([](SafeAreas& a) { a.insets.left = 1; }));
    EXPECT_NE(base, changed([](SafeAreas& a) { a.titlebarArea.height = 51.75; }));
    EXPECT_NE(base, changed([](SafeAreas& a) { a.titlebarAreaInsetRight = 68.25; }));
    EXPECT_NE(base, changed([](SafeAreas& a) { a.regions.pop_back(); }));
    EXPECT_NE(base, changed([](SafeAreas& a) { a.regions[1].id = "home"; }));
    EXPECT_NE(base, changed([](SafeAreas& a) { std::swap(a.regions[1], a.regions[2]); }));
    // The same area written from its opposite corner: 932 - 588 = 344 and 52 - 52 = 0.
    EXPECT_EQ(base, changed([](SafeAreas& a) { a.titlebarArea = { 932, 52, -588, -52 }; }));
    EXPECT_EQ((Region { "home", { 10, 10, -10, 5 } }), (Region { "home", { 0, 10, 10, 5 } }));
}

// Whole numbers carry no decimal point, -0.0 loses its sign, and infinity and NaN become null
// because JSON has no notation for them.
TEST(SafeAreas, WireWritesEachNumberAsThePageReadsIt)
{
    struct Case {
        double value;
        const char* text;
    };
    for (auto [value, text] : { Case { 52, "52" }, Case { 0, "0" }, Case { -0.0, "0" }, Case { 10.25, "10.25" },
                                Case { -0.25, "-0.25" }, Case { -340, "-340" }, Case { 0.1, "0.1" },
                                Case { 9007199254740991, "9007199254740991" },
                                Case { std::numeric_limits<double>::infinity(), "null" },
                                Case { std::numeric_limits<double>::quiet_NaN(), "null" } }) {
        SafeAreas areas;
        areas.titlebarAreaInsetRight = value;
        const auto wire = areas.wire();
        EXPECT_EQ(wire, std::string(R"({"insets":{"top":0,"right":0,"bottom":0,"left":0},)"
                                    R"("titlebarArea":{"x":0,"y":0,"width":0,"height":0},"titlebarAreaInsetRight":)")
                      + text + R"(,"regions":[]})")
            << value;
        auto parsed = parseJson(wire);
        ASSERT_TRUE(parsed) << wire;
        // null cannot be read back as a double, so the round trip is checked for finite values
        // alone.
        if (std::isfinite(value)) {
            EXPECT_EQ((*parsed)["titlebarAreaInsetRight"].get<double>(), value) << wire;
        }
    }
}

TEST(SafeAreas, WireEscapesRegionIdentifiers)
{
    SafeAreas areas;
    areas.regions = { { "a\"b\\", { 1, 2, 3, 4 } } };
    // Parsed back rather than compared as text, which accepts whichever valid escape the writer
    // picks.
    auto parsed = parseJson(areas.wire());
    ASSERT_TRUE(parsed) << areas.wire();
    EXPECT_EQ((*parsed)["regions"][0]["id"], "a\"b\\");
}

} // namespace
} // namespace vu
