/*
 * Checks how PageKeyboard moves keyboard focus between a page and a holder as the page is hidden
 * and shown. The fake window keeps its focus as plain fields and notifies on every move, and the
 * keyboard reacts within that notification, so results can be checked without running a loop.
 * Tests play the user by calling move() and the owner by calling follow().
 */
#include "page/PageKeyboard.h"

#include "platform/fake/FakeWebPage.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

// A window whose focus is one of: nothing, the holder, one of its web views, or a field of its own.
class FocusWindow final : public PageKeyboard::Window {
public:
    enum class Focus { none, holder, webView, field };

    std::vector<std::shared_ptr<WebPage>> views;
    bool hasHolder = false;
    Focus focused = Focus::none;
    // Compared by address only, and null unless a web view has the focus.
    const WebPage* focusedView = nullptr;
    // Counts moves by the test and by the keyboard alike, so a test notes the number first and
    // compares later.
    int focusMoves = 0;

    std::vector<std::shared_ptr<WebPage>> webViews() const override { return views; }
    bool focusIsIn(const WebPage& webView) const override
    {
        return focused == Focus::webView && focusedView == &webView;
    }
    void focus(WebPage& webView) override { move(Focus::webView, &webView); }
    void addHolder() override { hasHolder = true; }
    void removeHolder() override { hasHolder = false; }
    bool holderHasFocus() const override { return focused == Focus::holder; }
    void focusHolder() override
    {
        // A failed assertion returns from here, so the focus does not move to a holder that was
        // never added.
        ASSERT_TRUE(hasHolder);
        move(Focus::holder, nullptr);
    }

    // What a click does: the focus moves and the window tells of it.
    void move(Focus focus, const WebPage* view)
    {
        // The state is complete before anyone is told, because a listener may move the focus again
        // from inside notify(). A click into a hidden page thus runs two nested moves, and the
        // holder set by the inner one remains.
        focused = focus;
        focusedView = view;
        ++focusMoves;
        focusChanged.notify();
    }
};

std::shared_ptr<FakeWebPage> makePage()
{
    return std::make_shared<FakeWebPage>(WebPageConfiguration { Uuid::random() });
}

struct PageKeyboardTest : ::testing::Test {
    std::shared_ptr<FocusWindow> window = std::make_shared<FocusWindow>();
    std::shared_ptr<FakeWebPage> other = makePage();
    std::shared_ptr<FakeWebPage> page = makePage();
    std::shared_ptr<PageKeyboard> keyboard;

    void SetUp() override
    {
        // The followed page comes second, so picking the first web view without asking the
        // predicate would fail the tests.
        window->views = { other, page };
        keyboard = PageKeyboard::make(window, [this](const WebPage& view) { return &view == page.get(); });
    }
};

using Focus = FocusWindow::Focus;

TEST_F(PageKeyboardTest, AddsTheHolderAndMovesNothingUntilFirstTold)
{
    EXPECT_TRUE(window->hasHolder);
    // Until follow() is first called the page counts as neither shown nor hidden, so this click
    // must not be parked.
    window->move(Focus::webView, page.get());
    EXPECT_EQ(window->focused, Focus::webView);
    EXPECT_EQ(keyboard->shown(), std::nullopt);
}

TEST_F(PageKeyboardTest, ShownFirstGivesNothingBackAndShownAgainDoesNothing)
{
    window->move(Focus::field, nullptr);
    const int moves = window->focusMoves;
    // No hiding came before, so there is no focus to give back; the second call repeats the same
    // state.
    keyboard->follow(true);
    keyboard->follow(true);
    EXPECT_EQ(window->focused, Focus::field);
    EXPECT_EQ(window->focusMoves, moves);
}

TEST_F(PageKeyboardTest, HidingTakesTheFocusFromThePageAndShowingGivesItBack)
{
    window->move(Focus::webView, page.get());
    keyboard->follow(false);
    EXPECT_EQ(window->focused, Focus::holder);

    keyboard->follow(true);
    EXPECT_EQ(window->focused, Focus::webView);
    EXPECT_EQ(window->focusedView, page.get());
}

TEST_F(PageKeyboardTest, WhileHiddenOnlyFocusInThePageIsParkedAgain)
{
    struct Case {
        const char* name;
        Focus focus;
        bool inPage; // the page's web view, else the other one
        Focus after;
    };
    const Case cases[] = {
        { "a click into the page", Focus::webView, true, Focus::holder },
        { "a field of the window", Focus::field, false, Focus::field },
        { "another web view", Focus::webView, false, Focus::webView },
        { "nothing", Focus::none, false, Focus::none },
    };
    // Hidden once for all cases, so each one starts from the focus the case before it left behind.
    keyboard->follow(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->move(c.focus, c.focus == Focus::webView ? (c.inPage ? page.get() : other.get()) : nullptr);
        EXPECT_EQ(window->focused, c.after);
    }
}

TEST_F(PageKeyboardTest, ShowingLeavesFocusThatMovedElsewhereMeanwhile)
{
    window->move(Focus::webView, page.get());
    keyboard->follow(false);
    window->move(Focus::field, nullptr);
    // Focus goes back to the page only if the holder still has it. Here the field took it while
    // the page was hidden, and showing the page must not pull it away from the user.
    keyboard->follow(true);
    EXPECT_EQ(window->focused, Focus::field);
}

TEST_F(PageKeyboardTest, StopEndsTheFollowingAndRemovesTheHolder)
{
    // Hidden first, because that is the state in which the click below would otherwise be parked
    // in the holder.
    keyboard->follow(false);
    keyboard->stop();
    EXPECT_FALSE(window->hasHolder);
    window->move(Focus::webView, page.get());
    EXPECT_EQ(window->focused, Focus::webView);
}

TEST_F(PageKeyboardTest, AKeyboardThatIsGoneMovesNothing)
{
    keyboard->follow(false);
    keyboard.reset();
    // The window lives on and still notifies, so a listener left behind by the keyboard would run
    // here.
    window->move(Focus::webView, page.get());
    EXPECT_EQ(window->focused, Focus::webView);
}

TEST(PageKeyboardWebViewTest, TheFirstMatchInTheWindowsOrderWins)
{
    FocusWindow window;
    auto a = makePage();
    auto b = makePage();
    auto c = makePage();
    window.views = { a, b, c };
    // Turns down a and accepts both b and c, so the answer b depends on the order of the list. No
    // match and an empty list both give null.
    const auto notA = [&](const WebPage& view) { return &view != a.get(); };
    EXPECT_EQ(PageKeyboard::webView(window, notA), b);
    EXPECT_EQ(PageKeyboard::webView(window, [](const WebPage&) { return false; }), nullptr);
    window.views.clear();
    EXPECT_EQ(PageKeyboard::webView(window, notA), nullptr);
}

} // namespace
} // namespace vu
