/*
 * Drives a page's alert, confirm, prompt and file dialogs against a fake window and checks the
 * answer for each way a dialog can end. A test starts a dialog as a background task, looks up the
 * sheet the window was given, then presses, dismisses or ends it and reads the answer. Answers
 * travel out of the tasks through storage shared with Running. The fixture also holds a clock
 * moved by hand, because dialogs raised too close together are cancelled without being shown, and
 * tests that raise many must let time pass between them.
 */
#include "page/PageDialogs.h"

#include "platform/fake/FakeSheetWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vu {
namespace {

using test::url;

const auto mainFrame = FrameInfo::main(SecurityOrigin { "http", "127.0.0.1", 8080 });
// Has the same origin as the address the fixture trusts, so it gets no heading there.
const auto ownFrame = FrameInfo::embedded(SecurityOrigin { "http", "127.0.0.1", 8080 });
// Port 0 means the scheme's default, which is why headings show this origin without a port.
const auto otherFrame = FrameInfo::embedded(SecurityOrigin { "https", "ads.example", 0 });
const auto unknownFrame = FrameInfo::embedded(std::nullopt);

// A dialog task running in the background, with its answer once it has one.
template<class T>
struct Running {
    // Shared with the task's callback, so the answer has a place to go even after this object has
    // been moved or destroyed.
    std::shared_ptr<std::optional<T>> answer = std::make_shared<std::optional<T>>();
    TaskHandle handle;

    bool answered() const { return answer->has_value(); }
    // Throws while the dialog is still open, since reading an empty optional would be undefined.
    // Tests also rely on this: reading the value straight after start shows that the dialog did
    // not wait.
    const T& value() const
    {
        if (!answered())
            throw std::logic_error("the dialog has not answered");
        return **answer;
    }
};

template<class T>
Running<T> start(Task<T> task)
{
    Running<T> running;
    // Captures the shared storage and not the local running, which is gone once this function
    // returns. The callback may fire before that, when a dialog is answered at once.
    running.handle = spawn(std::move(task), [answer = running.answer](T&& value) { answer->emplace(std::move(value)); });
    return running;
}

// A task without a result has nothing to store, so true merely marks that it has finished.
Running<bool> start(Task<void> task)
{
    Running<bool> running;
    running.handle = spawn(std::move(task), [answer = running.answer] { answer->emplace(true); });
    return running;
}

class PageDialogsTest : public testing::Test {
protected:
    PageDialogsTest()
    {
        dialogs.setWindow(window);
        dialogs.setOrigin(url("http://127.0.0.1:8080/chat?x=1"));
    }

    // The alert shown last, which must still be open.
    const FakeSheetWindow::ShownAlert& shown()
    {
        // Calling back() on an empty vector is undefined. The list keeps answered alerts as well,
        // so this check only tells whether one was shown at all.
        if (window->alerts.empty())
            throw std::logic_error("no alert shown");
        return window->alerts.back();
    }

    // The user takes the time to read each dialog: no flood of dialogs.
    void later() { clock.advance(PageDialogs::kFloodSpan); }

    // Declared before dialogs, which is constructed from it: members are initialised in this order
    // and destroyed in reverse.
    ManualClock clock;
    // The only lasting owner of the window. The dialogs do not keep it alive, so resetting this
    // pointer plays a window that closes.
    std::shared_ptr<FakeSheetWindow> window = std::make_shared<FakeSheetWindow>();
    PageDialogs dialogs { clock };
};

// The main frame gets no heading whatever the origins are. An embedded frame escapes it only if
// its origin is known and equals the server's. The last row matters: two missing origins are equal
// as optionals, yet the frame still has to be announced.
TEST(PageDialogsHeading, NamesEveryOriginButTheServersOwn)
{
    struct Case {
        bool isMainFrame;
        std::optional<std::string> origin, vu, expected;
    };
    const Case cases[] = {
        { true, "https://ads.example", "http://127.0.0.1:8080", std::nullopt },
        { true, std::nullopt, std::nullopt, std::nullopt },
        { false, "http://127.0.0.1:8080", "http://127.0.0.1:8080", std::nullopt },
        { false, "https://ads.example", "http://127.0.0.1:8080", "An embedded page at https://ads.example says:" },
        { false, "http://127.0.0.1:8080", std::nullopt, "An embedded page at http://127.0.0.1:8080 says:" },
        { false, std::nullopt, "http://127.0.0.1:8080", "An embedded page says:" },
        { false, std::nullopt, std::nullopt, "An embedded page says:" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageDialogs::heading(c.isMainFrame, c.origin, c.vu), c.expected)
            << c.isMainFrame << " " << c.origin.value_or("(none)") << " " << c.vu.value_or("(none)");
}

// Without a heading the page's text is the main text. With one, the heading takes that place and
// the page's text moves to the informative line, so the user first reads who is speaking.
TEST_F(PageDialogsTest, TheMessageIsTheMainTextUnlessAHeadingNamesAnotherOrigin)
{
    struct Case {
        FrameInfo frame;
        std::string messageText;
        std::optional<std::string> informativeText;
    };
    const Case cases[] = {
        { mainFrame, "Delete the chat?", std::nullopt },
        // The main frame never gets a heading, whatever its origin.
        { FrameInfo::main(SecurityOrigin { "https", "ads.example", 0 }), "Delete the chat?", std::nullopt },
        { ownFrame, "Delete the chat?", std::nullopt },
        // The same origin written another way is still the server's.
        { FrameInfo::embedded(SecurityOrigin { "http", "127.0.0.1", 8080 }), "Delete the chat?", std::nullopt },
        { otherFrame, "An embedded page at https://ads.example says:", "Delete the chat?" },
        { FrameInfo::embedded(SecurityOrigin { "http", "127.0.0.1", 8081 }),
          "An embedded page at http://127.0.0.1:8081 says:", "Delete the chat?" },
        { unknownFrame, "An embedded page says:", "Delete the chat?" },
        // A host no origin can be formed from.
        { FrameInfo::embedded(SecurityOrigin { "http", "a b", 0 }), "An embedded page says:", "Delete the chat?" },
    };
    for (const auto& c : cases) {
        auto running = start(dialogs.confirm("Delete the chat?", c.frame));
        const auto& sheet = shown().sheet;
        EXPECT_EQ(sheet.messageText, c.messageText) << c.frame.describe();
        EXPECT_EQ(sheet.informativeText, c.informativeText) << c.frame.describe();
        EXPECT_EQ(sheet.buttons, (std::vector<std::string> { "OK", "Cancel" }));
        EXPECT_EQ(sheet.field, std::nullopt);
        // Button 0 is OK. Closing the sheet here also keeps it from staying open into the next
        // case.
        window->press(shown().id, 0);
        EXPECT_EQ(running.value(), true);
        // There are eight cases and only three dialogs may appear within the span, so without this
        // the fourth would never be shown.
        later();
    }
}

// With no trusted origin to compare against, even the frame that would otherwise count as the
// server's own gets a heading.
TEST_F(PageDialogsTest, BeforeAnOriginIsTrustedEveryEmbeddedFrameIsNamed)
{
    PageDialogs fresh;
    fresh.setWindow(window);
    EXPECT_EQ(fresh.vuOrigin(), std::nullopt);
    auto running = start(fresh.alert("Hi", ownFrame));
    EXPECT_EQ(shown().sheet.messageText, "An embedded page at http://127.0.0.1:8080 says:");
    EXPECT_EQ(shown().sheet.buttons, std::vector<std::string> { "OK" });
    window->press(shown().id, 0);
    EXPECT_TRUE(running.answered());
}

TEST_F(PageDialogsTest, TheOriginFollowsTheTrustedAddress)
{
    EXPECT_EQ(dialogs.vuOrigin(), Origin::of(url("http://127.0.0.1:8080")));
    dialogs.setOrigin(url("HTTP://Vu.Test:80/x"));
    // The origin is kept in normal form: scheme and host in lower case, the default port 80 left
    // out and the path dropped.
    EXPECT_EQ(dialogs.vuOrigin()->serialized(), "http://vu.test");
    dialogs.setOrigin(url("about:blank"));
    // This address has no scheme, host and port to form an origin from, so the earlier origin must
    // not linger.
    EXPECT_EQ(dialogs.vuOrigin(), std::nullopt);
    dialogs.setOrigin(std::nullopt);
    EXPECT_EQ(dialogs.vuOrigin(), std::nullopt);
    EXPECT_EQ(dialogs.origin(), std::nullopt);
}

// Four endings: OK, Cancel, the sheet dismissed, and the sheet ended by the program. Only the
// first may count as consent.
TEST_F(PageDialogsTest, ConfirmIsOkOnlyForTheFirstButton)
{
    struct Case {
        std::function<void(FakeSheetWindow&, SheetId)> user;
        bool expected;
    };
    const Case cases[] = {
        { [](FakeSheetWindow& w, SheetId id) { w.press(id, 0); }, true },
        { [](FakeSheetWindow& w, SheetId id) { w.press(id, 1); }, false },
        { [](FakeSheetWindow& w, SheetId id) { w.dismiss(id); }, false },
        { [](FakeSheetWindow& w, SheetId id) { w.endSheet(id); }, false },
    };
    for (const auto& c : cases) {
        auto running = start(dialogs.confirm("Sure?", mainFrame));
        // Makes sure the dialog really waits, so the answer checked below comes from the user's
        // action.
        EXPECT_FALSE(running.answered());
        c.user(*window, shown().id);
        EXPECT_EQ(running.value(), c.expected);
        later();
    }
}

TEST_F(PageDialogsTest, APromptAnswersTheFieldsTextOnOk)
{
    auto typed = start(dialogs.prompt("Name?", "Untitled", mainFrame));
    EXPECT_EQ(shown().sheet.field, "Untitled");
    EXPECT_EQ(shown().sheet.buttons, (std::vector<std::string> { "OK", "Cancel" }));
    window->press(shown().id, 0, "Notes");
    EXPECT_EQ(typed.value(), std::optional<std::string>("Notes"));
    later();

    auto unchanged = start(dialogs.prompt("Name?", "Untitled", mainFrame));
    // No text is given with the press, so the field still holds its default and that is the
    // answer.
    window->press(shown().id, 0);
    EXPECT_EQ(unchanged.value(), std::optional<std::string>("Untitled"));
    later();

    auto noDefault = start(dialogs.prompt("Name?", std::nullopt, mainFrame));
    // A prompt without a default still has a field, only an empty one. Pressing OK then answers
    // "", which is distinct from the empty optional of a cancelled prompt.
    EXPECT_EQ(shown().sheet.field, "");
    window->press(shown().id, 0);
    EXPECT_EQ(noDefault.value(), std::optional<std::string>(""));
    later();

    auto cancelled = start(dialogs.prompt("Name?", "Untitled", mainFrame));
    // Text typed before Cancel is thrown away.
    window->press(shown().id, 1, "Notes");
    EXPECT_EQ(cancelled.value(), std::nullopt);
}

// The two parameters arrive as the panel's first two flags, and the third is true in all four
// combinations. There is no pause between the rounds because file panels do not count towards the
// limit on dialogs.
TEST_F(PageDialogsTest, AFileInputOpensAPanelForFiles)
{
    struct Case {
        FileInputParameters parameters;
        FilePanelSheet expected;
    };
    const Case cases[] = {
        { { false, false }, { false, false, true } },
        { { true, false }, { true, false, true } },
        { { false, true }, { false, true, true } },
        { { true, true }, { true, true, true } },
    };
    for (const auto& c : cases) {
        auto running = start(dialogs.chooseFiles(c.parameters, unknownFrame));
        // The lines below call back(), which needs at least one panel.
        ASSERT_FALSE(window->panels.empty());
        EXPECT_EQ(window->panels.back().panel, c.expected);
        // An empty optional plays a user who closes the panel without choosing.
        window->choose(window->panels.back().id, std::nullopt);
        EXPECT_EQ(running.value(), std::nullopt);
    }
    auto chosen = start(dialogs.chooseFiles({ true, false }, unknownFrame));
    const std::vector<std::filesystem::path> files { "/home/u/a.txt", "/home/u/b.txt" };
    window->choose(window->panels.back().id, files);
    EXPECT_EQ(chosen.value(), files);
}

// With nowhere to show a sheet, each dialog gives the answer of a cancelled one. If one waited
// instead, the page would hang on it, as nobody could press a button.
TEST_F(PageDialogsTest, WithoutAWindowEveryDialogIsAnsweredAtOnce)
{
    PageDialogs alone;
    EXPECT_EQ(alone.window(), nullptr);
    EXPECT_NO_THROW(test::runTask(alone.alert("Hi", mainFrame)));
    EXPECT_FALSE(test::runTask(alone.confirm("Sure?", mainFrame)));
    EXPECT_EQ(test::runTask(alone.prompt("Name?", "x", mainFrame)), std::nullopt);
    EXPECT_EQ(test::runTask(alone.chooseFiles({}, unknownFrame)), std::nullopt);

    // A window that has gone is none.
    {
        auto gone = std::make_shared<FakeSheetWindow>();
        // Here gone is the sole owner, so the window dies at the closing brace. The checks below
        // hold only because setWindow does not prolong its life.
        alone.setWindow(gone);
    }
    EXPECT_EQ(alone.window(), nullptr);
    EXPECT_FALSE(test::runTask(alone.confirm("Sure?", mainFrame)));
    EXPECT_EQ(test::runTask(alone.chooseFiles({}, unknownFrame)), std::nullopt);
}

TEST_F(PageDialogsTest, CancelOpenEndsEverySheetNewestFirst)
{
    auto asked = start(dialogs.prompt("Name?", "Untitled", mainFrame));
    // Saved at once, since shown() returns the newest alert and the next dialog would hide this
    // one.
    const SheetId prompt = shown().id;
    auto files = start(dialogs.chooseFiles({}, unknownFrame));
    const SheetId panel = window->panels.back().id;
    auto alerted = start(dialogs.alert("Hi", otherFrame));
    const SheetId alert = shown().id;
    // One sheet answered meanwhile leaves the list.
    auto confirmed = start(dialogs.confirm("Sure?", mainFrame));
    window->press(shown().id, 0);
    EXPECT_EQ(confirmed.value(), true);

    dialogs.cancelOpen();
    // Opened as prompt, panel, alert and ended in reverse. The confirm is missing because its
    // answer had already taken it off the list.
    EXPECT_EQ(window->ended, (std::vector<SheetId> { alert, panel, prompt }));
    EXPECT_TRUE(window->openSheets().empty());
    EXPECT_EQ(asked.value(), std::nullopt);
    EXPECT_EQ(files.value(), std::nullopt);
    EXPECT_TRUE(alerted.answered());

    window->ended.clear();
    // A second call finds nothing open and must not end the same sheets again.
    dialogs.cancelOpen();
    EXPECT_TRUE(window->ended.empty());
}

TEST_F(PageDialogsTest, MovingToAnotherWindowCancelsButTheSameWindowDoesNot)
{
    auto first = start(dialogs.confirm("Sure?", mainFrame));
    // Setting the window that is already in use has to leave the open sheet alone.
    dialogs.setWindow(window);
    EXPECT_FALSE(first.answered());
    EXPECT_TRUE(window->ended.empty());

    auto other = std::make_shared<FakeSheetWindow>();
    dialogs.setWindow(other);
    // The move ends the sheet on the old window, and the waiting confirm is answered as cancelled.
    EXPECT_EQ(first.value(), false);
    EXPECT_EQ(window->ended.size(), 1u);
    EXPECT_EQ(dialogs.window(), other);

    // New sheets go to the new window; moving to none cancels them too.
    auto second = start(dialogs.prompt("Name?", "x", mainFrame));
    EXPECT_EQ(other->openSheets().size(), 1u);
    dialogs.setWindow({});
    EXPECT_EQ(second.value(), std::nullopt);
    EXPECT_TRUE(other->openSheets().empty());

    // From none to none changes nothing.
    dialogs.setWindow({});
    // Still the one sheet ended by the move before, so the repeated call did no further work.
    EXPECT_EQ(other->ended.size(), 1u);
}

TEST_F(PageDialogsTest, AWindowThatGoesAnswersItsSheets)
{
    auto running = start(dialogs.confirm("Sure?", mainFrame));
    auto files = start(dialogs.chooseFiles({}, unknownFrame));
    // Drops the last owner, so the window is destroyed with two sheets open, and both waiting
    // dialogs must still get their cancelled answers.
    window.reset();
    EXPECT_EQ(running.value(), false);
    EXPECT_EQ(files.value(), std::nullopt);
    // The dialogs may still be asked to cancel afterwards, and must then cope with a window that
    // no longer exists.
    EXPECT_NO_THROW(dialogs.cancelOpen());
}

TEST_F(PageDialogsTest, ADialogWhosePageStopsWaitingTakesItsSheetAlong)
{
    auto running = start(dialogs.confirm("Sure?", mainFrame));
    const SheetId id = shown().id;
    running.handle.cancel();
    // The effects of cancelling are checked only after the main loop has run what was queued on
    // it.
    test::drainMainLoop();
    // The confirm still produces an answer, false, even though its task was cancelled.
    EXPECT_EQ(running.value(), false);
    EXPECT_EQ(window->ended, std::vector<SheetId> { id });
    EXPECT_TRUE(window->openSheets().empty());
}

TEST_F(PageDialogsTest, DialogsGoneFirstEndTheirSheets)
{
    auto owned = std::make_unique<PageDialogs>();
    owned->setWindow(window);
    auto running = start(owned->alert("Hi", mainFrame));
    // Destroying the dialogs while an alert is open must end its sheet on the surviving window and
    // let the waiting task finish.
    owned.reset();
    EXPECT_TRUE(window->openSheets().empty());
    EXPECT_TRUE(running.answered());
}

TEST_F(PageDialogsTest, APageRaisingDialogAfterDialogIsAnsweredCancelledUntilItNavigates)
{
    using namespace std::chrono_literals;
    // Three dialogs within the span are shown, each answered by the user a moment after the last.
    for (int i = 0; i < 3; ++i) {
        auto running = start(dialogs.confirm("Again?", mainFrame));
        window->press(shown().id, 0);
        EXPECT_EQ(running.value(), true);
        clock.advance(2s);
    }
    // Reaching three is still allowed. It is the next request that tips the page into silence.
    EXPECT_FALSE(dialogs.silenced());

    // The fourth, still within ten seconds of the first, and every later one are cancelled with no sheet.
    struct Case {
        const char* kind;
        // Starts a dialog of its kind and tells whether it came back cancelled at once, without a
        // user's action.
        std::function<bool()> cancelled;
    };
    const Case cases[] = {
        { "confirm", [&] { return start(dialogs.confirm("Again?", mainFrame)).value() == false; } },
        { "alert", [&] { return start(dialogs.alert("Again", mainFrame)).answered(); } },
        { "prompt", [&] { return start(dialogs.prompt("Again?", "x", mainFrame)).value() == std::nullopt; } },
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.cancelled()) << c.kind;
        // The number of alerts stays at three, which shows that no sheet was put up and quickly
        // taken down.
        EXPECT_EQ(window->alerts.size(), 3u) << c.kind;
    }
    EXPECT_TRUE(dialogs.silenced());
    // Waiting does not lift it: only the page's next document may ask again.
    clock.advance(1h);
    // An hour is far beyond the span, so the silence is a lasting state and not merely the count
    // of recent dialogs.
    EXPECT_EQ(start(dialogs.confirm("Again?", mainFrame)).value(), false);
    EXPECT_EQ(window->alerts.size(), 3u);
    // File panels need the user's own click in the page, and are not counted.
    auto files = start(dialogs.chooseFiles({}, unknownFrame));
    EXPECT_EQ(window->panels.size(), 1u);

    // Stands for the page's next document: it lifts the silence, and the alert that follows gets a
    // sheet again.
    dialogs.navigated();
    EXPECT_FALSE(dialogs.silenced());
    auto shownAgain = start(dialogs.alert("Welcome", mainFrame));
    EXPECT_EQ(window->alerts.size(), 4u);
    EXPECT_EQ(shown().sheet.messageText, "Welcome");
}

TEST_F(PageDialogsTest, DialogsSpreadOverTimeAreAllShown)
{
    using namespace std::chrono_literals;
    // Three in any ten seconds: one every four seconds never floods.
    for (int i = 0; i < 12; ++i) {
        auto running = start(dialogs.alert("Tick", mainFrame));
        // Has to stop the test on failure, because shown() would otherwise return the alert of an
        // earlier round.
        ASSERT_EQ(window->alerts.size(), std::size_t(i + 1));
        window->press(shown().id, 0);
        EXPECT_TRUE(running.answered());
        // Dialogs come at 0, 4, 8 and 12 seconds. The fourth is 12 seconds after the first, so no
        // span of ten seconds holds more than three.
        clock.advance(4s);
    }
    EXPECT_FALSE(dialogs.silenced());
}

} // namespace
} // namespace vu
