// The title strip's decisions against a fake window: which presses move the window, what the page is asked
// about the pointer, what in full screen belongs to the page under the strip, and the side buttons.

#include "platform/fake/FakeStripWindow.h"
#include "window/TitleStripDecisions.h"

#include <gtest/gtest.h>

#include <vector>

namespace vu {
namespace {

using Kind = StripEvent::Kind;

StripEvent at(Kind kind, double x, double y, int button = 0, int clicks = 1)
{
    StripEvent event;
    event.kind = kind;
    event.at = StripPoint { x, y };
    event.button = button;
    event.clicks = clicks;
    return event;
}

StripEvent press(double x, double y, int button = 1, int clicks = 1) { return at(Kind::press, x, y, button, clicks); }

struct Asked {
    std::optional<Point> point;
    std::int64_t ask;
};

class TitleStripTest : public testing::Test {
protected:
    TitleStripTest()
        : pointer([this](std::optional<Point> point, std::int64_t ask) { asked.push_back({ point, ask }); })
    {
        window->buttons.push_back({ 8, 10, 60, 20 });
    }

    // The strip with its title-bar area set, as the window model makes it.
    std::unique_ptr<WindowTitleStrip> strip(Rect area = { 100, 0, 500, 38 })
    {
        auto made = std::make_unique<WindowTitleStrip>(window, pointer, [this](PageHistory::Direction direction) {
            steps.push_back(direction);
        });
        made->setTitlebarArea(area);
        made->setForwarderArea(area);
        return made;
    }

    // The page answers the latest question: a control there, or none.
    void answer(TitleStrip& strip, std::optional<Rect> control = std::nullopt)
    {
        ASSERT_TRUE(pointer.lastAsk());
        strip.take(PointerAnswer { *pointer.lastAsk(), control });
    }

    std::shared_ptr<FakeStripWindow> window = std::make_shared<FakeStripWindow>();
    std::vector<Asked> asked;
    PagePointer pointer;
    std::vector<PageHistory::Direction> steps;
};

TEST_F(TitleStripTest, APrimaryPressWhereThePageHasNothingMovesTheWindowAndIsKept)
{
    auto s = strip();
    EXPECT_EQ(window->send(at(Kind::motion, 300, 20)), StripVerdict::pass);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().point, (Point { 300, 20 }));
    answer(*s);
    EXPECT_EQ(window->send(press(300, 20)), StripVerdict::keep);
    ASSERT_EQ(window->moves.size(), 1u);
    EXPECT_EQ(window->moves[0].at, (StripPoint { 300, 20 }));
    EXPECT_EQ(window->send(at(Kind::release, 300, 20, 1)), StripVerdict::pass);

    // Any count but two moves; a double click does the desktop's title-bar action instead.
    EXPECT_EQ(window->send(press(300, 20, 1, 3)), StripVerdict::keep);
    EXPECT_EQ(window->moves.size(), 2u);
    EXPECT_EQ(window->send(press(300, 20, 1, 2)), StripVerdict::keep);
    EXPECT_EQ(window->moves.size(), 2u);
    EXPECT_EQ(window->doubleClicks.size(), 1u);
}

TEST_F(TitleStripTest, APressOnAPageControlOrBeforeThePageAnsweredReachesThePage)
{
    auto s = strip();
    // Not answered yet: the point is not known to be free.
    EXPECT_EQ(window->send(press(300, 20)), StripVerdict::pass);
    answer(*s, Rect { 280, 5, 60, 28 });
    EXPECT_EQ(window->send(press(300, 20)), StripVerdict::pass);
    // The answer is for one point only: elsewhere the page is asked again and nothing is free until it says.
    EXPECT_EQ(window->send(press(400, 20)), StripVerdict::pass);
    EXPECT_EQ(asked.back().point, (Point { 400, 20 }));
    answer(*s);
    // Secondary and middle presses are the page's even on free area.
    EXPECT_EQ(window->send(press(400, 20, 3)), StripVerdict::pass);
    EXPECT_EQ(window->send(press(400, 20, 2)), StripVerdict::pass);
    EXPECT_TRUE(window->moves.empty());
    // A stale answer does not count: the next question is about another point.
    const auto stale = *pointer.lastAsk();
    window->send(at(Kind::motion, 450, 20));
    s->take(PointerAnswer { stale, std::nullopt });
    EXPECT_EQ(window->send(press(450, 20)), StripVerdict::pass);
    EXPECT_TRUE(window->moves.empty());
}

TEST_F(TitleStripTest, OutsideThePagesAreaTheDragTellsThePageThePointerIsNowhere)
{
    auto s = strip();
    struct Case {
        const char* what;
        double x, y;
    };
    for (const auto& c : std::vector<Case> { { "a window button", 20, 15 },
                                             { "the resize border", -1, 10 },
                                             { "below the strip", 300, 38 },
                                             { "left of the area", 99, 10 },
                                             { "at its right edge", 600, 10 } }) {
        window->send(at(Kind::motion, 300, 20));
        answer(*s);
        EXPECT_EQ(window->send(press(c.x, c.y)), StripVerdict::pass) << c.what;
        EXPECT_EQ(asked.back().point, std::nullopt) << c.what;
    }
    EXPECT_TRUE(window->moves.empty());
}

TEST_F(TitleStripTest, FullScreenOpenMenusAndOtherSurfacesKeepTheDragOut)
{
    auto s = strip();
    window->pointerAt = StripPoint { 300, 20 };
    window->send(at(Kind::motion, 300, 20));
    answer(*s);

    window->fullScreen = true;
    EXPECT_EQ(window->send(press(300, 20)), StripVerdict::pass);
    EXPECT_EQ(asked.back().point, std::nullopt);
    window->fullScreen = false;

    window->obstructed = true;
    EXPECT_EQ(window->send(at(Kind::motion, 300, 20)), StripVerdict::pass);
    EXPECT_EQ(asked.back().point, std::nullopt);
    window->obstructed = false;

    // An event of a popup over the window: the page is asked afresh about where the pointer is now.
    StripEvent popup;
    popup.kind = Kind::press;
    popup.button = 1;
    popup.own = false;
    const auto before = asked.size();
    EXPECT_EQ(window->send(popup), StripVerdict::pass);
    ASSERT_EQ(asked.size(), before + 1);
    EXPECT_EQ(asked.back().point, (Point { 300, 20 }));
    EXPECT_TRUE(window->moves.empty());
}

TEST_F(TitleStripTest, TheAreaAndTheWindowsChangesFollowThePointer)
{
    window->pointerAt = StripPoint { 300, 20 };
    auto s = strip();
    ASSERT_EQ(asked.size(), 1u) << "a new area asks about the pointer";
    EXPECT_EQ(asked.back().point, (Point { 300, 20 }));
    s->setTitlebarArea({ 100, 0, 500, 38 });
    EXPECT_EQ(asked.size(), 1u) << "the same area again asks nothing";

    // The area shrinks away from the pointer; the window's strip changes while it is elsewhere.
    s->setTitlebarArea({ 400, 0, 200, 38 });
    EXPECT_EQ(asked.back().point, std::nullopt);
    s->setTitlebarArea({ 100, 0, 500, 38 });
    window->pointerAt = StripPoint { 320, 20 };
    window->changed.notify();
    EXPECT_EQ(asked.back().point, (Point { 320, 20 }));

    // Leaving tells nowhere; when the pointer is in fact still over the area the page is asked again.
    const auto before = asked.size();
    window->send(StripEvent { Kind::leave, 0, 1, std::nullopt, true, 0 });
    ASSERT_EQ(asked.size(), before + 2);
    EXPECT_EQ(asked[before].point, std::nullopt);
    EXPECT_EQ(asked.back().point, (Point { 320, 20 }));
    s->giveAgain();
    EXPECT_EQ(asked.size(), before + 3) << "asked again even for the same point";
    window->pointerAt.reset();
    window->send(StripEvent { Kind::leave, 0, 1, std::nullopt, true, 0 });
    EXPECT_EQ(asked.back().point, std::nullopt);
}

TEST_F(TitleStripTest, AStoppedStripTellsThePageNowhereAndHandlesNothing)
{
    auto s = strip();
    window->send(at(Kind::motion, 300, 20));
    answer(*s);
    ASSERT_TRUE(window->monitored());
    s->stop();
    EXPECT_FALSE(window->monitored());
    EXPECT_EQ(asked.back().point, std::nullopt);
    const auto before = asked.size();
    s->setTitlebarArea({ 0, 0, 10, 10 });
    window->changed.notify();
    s->giveAgain();
    s->stop();
    EXPECT_EQ(asked.size(), before);
}

TEST_F(TitleStripTest, SideButtonsStepThePagesHistoryAndAreKeptFromThePage)
{
    auto s = strip();
    EXPECT_EQ(window->send(press(500, 300, 8)), StripVerdict::keep);
    EXPECT_EQ(window->send(at(Kind::release, 500, 300, 8)), StripVerdict::keep);
    EXPECT_EQ(window->send(press(500, 300, 9)), StripVerdict::keep);
    EXPECT_EQ(steps, (std::vector { PageHistory::Direction::back, PageHistory::Direction::forward }));

    for (int button : { 1, 2, 3, 4, 5, 10 })
        EXPECT_EQ(SideButtons::direction(button), std::nullopt) << button;
    EXPECT_EQ(window->send(press(500, 300, 2)), StripVerdict::pass);
    StripEvent popup = press(500, 300, 8);
    popup.own = false;
    EXPECT_EQ(window->send(popup), StripVerdict::pass) << "over another surface it is not the window's";
    EXPECT_EQ(steps.size(), 2u);
}

TEST(FullScreenClickForwarderTest, ThePageUnderTheStripGetsItsPressesTheirDragsAndScrolls)
{
    FakeStripWindow window;
    window.buttons.push_back({ 8, 10, 60, 20 });
    FullScreenClickForwarder forwarder;
    forwarder.setArea({ 100, 0, 500, 38 });

    EXPECT_FALSE(forwarder.forwards(press(300, 20), window)) << "not in full screen";
    window.fullScreen = true;
    EXPECT_TRUE(forwarder.forwards(press(300, 20), window));
    EXPECT_TRUE(forwarder.forwards(at(Kind::motion, 900, 400), window)) << "the drag follows outside the area";
    EXPECT_TRUE(forwarder.forwards(at(Kind::release, 900, 400, 1), window));
    EXPECT_FALSE(forwarder.forwards(at(Kind::release, 300, 20, 1), window)) << "a release without its press";
    EXPECT_FALSE(forwarder.forwards(at(Kind::motion, 300, 20), window));

    // A press outside the area ends an earlier forwarding of that button.
    EXPECT_TRUE(forwarder.forwards(press(300, 20, 3), window));
    EXPECT_FALSE(forwarder.forwards(press(20, 15, 3), window)) << "on a window button";
    EXPECT_FALSE(forwarder.forwards(at(Kind::release, 20, 15, 3), window));

    EXPECT_TRUE(forwarder.forwards(at(Kind::scroll, 300, 20), window));
    EXPECT_FALSE(forwarder.forwards(at(Kind::scroll, 300, 50), window));
    for (int side : { 8, 9 }) {
        EXPECT_FALSE(forwarder.forwards(press(300, 20, side), window)) << side;
        EXPECT_FALSE(forwarder.forwards(at(Kind::release, 300, 20, side), window)) << side;
    }
    StripEvent popup = press(300, 20);
    popup.own = false;
    EXPECT_FALSE(forwarder.forwards(popup, window));

    // Leaving full screen, or any event outside it, forgets the presses.
    EXPECT_TRUE(forwarder.forwards(press(300, 20), window));
    forwarder.leftFullScreen();
    EXPECT_FALSE(forwarder.forwards(at(Kind::release, 300, 20, 1), window));
    EXPECT_TRUE(forwarder.forwards(press(300, 20), window));
    window.fullScreen = false;
    EXPECT_FALSE(forwarder.forwards(at(Kind::motion, 300, 20), window));
    window.fullScreen = true;
    EXPECT_FALSE(forwarder.forwards(at(Kind::release, 300, 20, 1), window));
}

TEST(ClickCounterTest, PressesCloseInTimeAndPlaceCountUp)
{
    ClickCounter counter(400, 5);
    EXPECT_EQ(counter.press(1, { 10, 10 }, 1000), 1);
    EXPECT_EQ(counter.press(1, { 13, 12 }, 1300), 2);
    EXPECT_EQ(counter.press(1, { 14, 10 }, 1600), 3);
    EXPECT_EQ(counter.press(1, { 14, 10 }, 2100), 1) << "too late";
    EXPECT_EQ(counter.press(1, { 30, 10 }, 2200), 1) << "too far";
    EXPECT_EQ(counter.press(3, { 30, 10 }, 2300), 1) << "another button";
    EXPECT_EQ(counter.press(3, { 30, 10 }, 2400), 2);
    // The clock wraps around.
    ClickCounter wrapping(400, 5);
    wrapping.press(1, { 0, 0 }, 0xFFFFFF00u);
    EXPECT_EQ(wrapping.press(1, { 0, 0 }, 0x10u), 2);
}

TEST(TitleStripMakerTest, AWindowWithoutStripInputGetsNoStrip)
{
    PagePointer pointer({});
    auto window = std::make_shared<FakeStripWindow>();
    auto none = WindowTitleStrip::maker([](const std::shared_ptr<Window>&) { return nullptr; });
    EXPECT_EQ(none(nullptr, pointer, {}), nullptr);
    auto made = WindowTitleStrip::maker([&](const std::shared_ptr<Window>&) { return window; })(nullptr, pointer, {});
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(window->monitored());
    made.reset();
    EXPECT_FALSE(window->monitored()) << "ending the strip ends its monitor";
}

} // namespace
} // namespace vu
