// The app's alert window on the headless platform: one alert at a time, answers by button position, the
// checkbox, and a handler free to ask again.

#include "platform/fake/FakeAppAlerts.h"
#include "shell/AlertWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vu {
namespace {

// What an alert's handler was given, kept as one value so that whole lists of answers can be
// compared.
struct Answer {
    AlertResponse response;
    bool suppressed;
    friend bool operator==(const Answer&, const Answer&) = default;
};

// The message texts are the same each time, so tests tell alerts apart by their button titles. An
// empty list stays empty: no "OK" is added here.
AppAlert alertWith(std::vector<std::string> titles, std::optional<std::string> checkbox = std::nullopt)
{
    AppAlert alert { .messageText = "Message", .informativeText = "Informative" };
    for (auto& title : titles)
        alert.buttons.push_back(AlertButton { .title = std::move(title) });
    alert.suppressionButton = std::move(checkbox);
    return alert;
}

// The platform is declared before the window and so outlives it, which matters because a window
// that goes away still takes its open alert off the platform.
class AlertWindowTest : public testing::Test {
protected:
    // Appends instead of overwriting, so a handler called twice shows up as two answers. The list
    // is held by reference and must outlive the alert.
    AlertPresenter::Answered record(std::vector<Answer>& into)
    {
        return [&into](AlertResponse response, bool suppressed) { into.push_back({ response, suppressed }); };
    }

    FakeAppAlerts platform;
    AlertWindow window { platform };
    std::vector<Answer> answers;
};

TEST_F(AlertWindowTest, ReportsThePressedButtonByPositionAndTheCheckbox)
{
    // Buttons are pressed by an index from zero, so index 2 of three buttons answers with the
    // third button's response.
    const struct {
        std::vector<std::string> buttons;
        std::optional<std::string> checkbox;
        std::size_t pressed;
        bool ticked;
        Answer expected;
    } cases[] = {
        { { "One", "Two", "Three" }, std::nullopt, 2, false, { alertThirdButtonReturn, false } },
        { { "One", "Two" }, std::nullopt, 1, false, { alertSecondButtonReturn, false } },
        { { "Keep", "Stop" }, "Don't ask again", 0, true, { alertFirstButtonReturn, true } },
        { { "Keep", "Stop" }, "Don't ask again", 1, false, { alertSecondButtonReturn, false } },
        // A tick can only come from a checkbox that is there.
        { { "Keep", "Stop" }, std::nullopt, 0, true, { alertFirstButtonReturn, false } },
        // No buttons: the one "OK".
        { {}, std::nullopt, 0, false, { AlertResponse { 1000 }, false } },
    };
    // One window serves all the cases, so each of them also shows that the answer before it freed
    // the window for a new alert.
    for (const auto& c : cases) {
        answers.clear();
        window.show(alertWith(c.buttons, c.checkbox), record(answers));
        ASSERT_EQ(platform.openAlerts().size(), 1u);
        EXPECT_EQ(platform.last(), alertWith(c.buttons, c.checkbox));
        ASSERT_TRUE(platform.press(platform.openAlerts().front(), c.pressed, c.ticked));
        EXPECT_EQ(answers, std::vector<Answer> { c.expected }) << c.pressed;
        EXPECT_FALSE(window.isShowing());
    }
}

// The second alert is not kept for later either: once the first is answered, nothing is open.
TEST_F(AlertWindowTest, ASecondAlertWhileOneIsShownIsDroppedAndItsHandlerNeverCalled)
{
    std::vector<Answer> second;
    window.show(alertWith({ "First" }), record(answers));
    window.show(alertWith({ "Second" }), record(second));
    ASSERT_EQ(platform.shown.size(), 1u);
    EXPECT_EQ(platform.last().buttons.front().title, "First");

    ASSERT_TRUE(platform.press(platform.openAlerts().front(), 0));
    EXPECT_EQ(answers, (std::vector<Answer> { { alertFirstButtonReturn, false } }));
    EXPECT_TRUE(second.empty());
    EXPECT_TRUE(platform.openAlerts().empty());
}

// The window must count itself free before it calls the handler, or the alert shown from inside
// would be dropped as a second one.
TEST_F(AlertWindowTest, TheHandlerMayShowTheNextAlertOnTheSameWindow)
{
    std::vector<Answer> next;
    window.show(alertWith({ "First" }), [&](AlertResponse, bool) { window.show(alertWith({ "Next" }), record(next)); });
    // The handler has run by the time press returns, so the next alert is already open below.
    ASSERT_TRUE(platform.press(platform.openAlerts().front(), 0));
    ASSERT_EQ(platform.openAlerts().size(), 1u);
    EXPECT_EQ(platform.last().buttons.front().title, "Next");
    ASSERT_TRUE(platform.press(platform.openAlerts().front(), 0));
    EXPECT_EQ(next, (std::vector<Answer> { { alertFirstButtonReturn, false } }));
}

TEST_F(AlertWindowTest, AnAlertEndedWithoutAButtonAnswersCancelOnceAndFreesTheWindow)
{
    window.show(alertWith({ "One", "Two" }), record(answers));
    // Kept because the alert leaves the open list on the first close, and the later calls need its
    // id. The second close must add no answer, and a press on an ended alert is refused.
    const AppAlertId shown = platform.openAlerts().front();
    platform.close(shown);
    platform.close(shown);
    EXPECT_EQ(answers, (std::vector<Answer> { { AlertResponse::cancel(), false } }));
    EXPECT_FALSE(window.isShowing());
    EXPECT_FALSE(platform.press(shown, 0));
}

// Uses its own platform and window instead of the fixture's, since the window has to be destroyed
// before the checks while the platform is still there to be asked.
TEST(AlertWindow, GoingAwayTakesItsAlertOffScreenWithoutAnAnswer)
{
    FakeAppAlerts platform;
    bool called = false;
    {
        AlertWindow window(platform);
        window.show(AppAlert { .messageText = "Message" }, [&](AlertResponse, bool) { called = true; });
    }
    EXPECT_TRUE(platform.openAlerts().empty());
    EXPECT_EQ(platform.closed.size(), 1u);
    EXPECT_FALSE(called);
}

} // namespace
} // namespace vu
