// What the page must keep clear of, from where the window laid out its strip: the desktop may put the
// window buttons at either end of the strip, or at both.

#include "window/ChromeTracker.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using Frame = ChromeFrames::Frame;

// A strip with a back-forward control after the leading end and, when `menu`, a menu button before the
// trailing end.
ChromeFrames strip(std::optional<Frame> start, std::optional<Frame> end, bool menu = true, bool rightToLeft = false)
{
    ChromeFrames frames;
    frames.width = 900;
    frames.height = 600;
    frames.bar = Frame { 0, 0, 900, 38 };
    frames.buttons = start;
    frames.endButtons = end;
    frames.controls = { { "back-forward", Frame { rightToLeft ? 780.0 : 80.0, 6, 60, 26 } } };
    if (menu)
        frames.trailing = { { "menu", Frame { rightToLeft ? 100.0 : 770.0, 6, 30, 26 } } };
    frames.rightToLeft = rightToLeft;
    return frames;
}

std::vector<std::string> ids(const SafeAreas& areas)
{
    std::vector<std::string> out;
    for (const auto& region : areas.regions)
        out.push_back(region.id);
    return out;
}

TEST(ChromeTrackerTest, WindowButtonsAtEitherEndHoldThePageOffThatEnd)
{
    const Frame left { 6, 8, 60, 22 };
    const Frame right { 830, 8, 64, 22 };
    struct Case {
        const char* what;
        ChromeFrames frames;
        Rect free;
        double insetRight;
        std::vector<std::string> regions;
    };
    const std::vector<Case> cases {
        { "buttons at the start only", strip(left, std::nullopt), { 148, 0, 614, 38 }, 138,
          { "window-controls", "back-forward", "menu" } },
        { "buttons at the end, beyond the menu", strip(std::nullopt, right), { 148, 0, 614, 38 }, 138,
          { "back-forward", "window-controls", "menu" } },
        { "buttons at the end and nothing else there", strip(std::nullopt, right, false), { 148, 0, 674, 38 }, 78,
          { "back-forward", "window-controls" } },
        { "buttons at both ends", strip(left, Frame { 870, 8, 24, 22 }), { 148, 0, 614, 38 }, 138,
          { "window-controls", "back-forward", "window-controls", "menu" } },
        { "right to left: the end buttons sit at the left", strip(std::nullopt, Frame { 6, 8, 64, 22 }, true, true),
          { 138, 0, 634, 38 }, 128, { "back-forward", "window-controls", "menu" } },
    };
    for (const auto& c : cases) {
        auto areas = ChromeTracker::measured(c.frames);
        EXPECT_EQ(areas.titlebarArea, c.free) << c.what;
        EXPECT_EQ(areas.titlebarAreaInsetRight, c.insetRight) << c.what;
        EXPECT_EQ(ids(areas), c.regions) << c.what;
        EXPECT_EQ(areas.insets.top, 38) << c.what;
    }
}

} // namespace
} // namespace vu
