/*
 * Asks PageNavigation to decide on made-up actions and responses and checks the policy, what was
 * handed to the URL opener and how often the download question was put. What is allowed depends on
 * the state given to setAllowed (none, the sign-in document or the server's page), so each case
 * sets it before it decides. The fixture's opener and counters outlive a single decision, and the
 * table tests reset those they check before each row. Actions and responses start from helpers
 * that fill in a plain, valid request, and a case changes only what it is about.
 */
#include "page/PageNavigationPolicy.h"

#include "base/Log.h"

#include "platform/fake/FakeUrlOpener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vu {
namespace {

using test::url;

// The addresses in the tables repeat this scheme, host and port as literals, and serverFrame
// repeats them in parts. Change them together, or rows meant for the server's own origin turn into
// foreign ones.
const Url origin = url("http://127.0.0.1:8080");
const auto serverFrame = FrameInfo::main(SecurityOrigin { "http", "127.0.0.1", 8080 });

// Defaults to a link clicked in the main frame, the kind of action that may open an address on the
// desktop.
NavigationAction action(std::string_view address, NavigationTarget target = NavigationTarget::mainFrame,
                        NavigationType type = NavigationType::linkActivated)
{
    NavigationAction made;
    made.url = url(address);
    made.target = target;
    made.type = type;
    // The user's own click (or key) unless a case says otherwise.
    made.isUserGesture = true;
    // This flag is what parts a real click from one made by a script: the scripted clicks below
    // are cancelled without opening anything even where isUserGesture is true.
    made.isUserInput = true;
    return made;
}

// A link a script clicked: while it handles a real click the engine counts it as a gesture all the same.
NavigationAction scriptClicked(std::string_view address, NavigationTarget target = NavigationTarget::mainFrame,
                               bool duringAGesture = false)
{
    // The type stays linkActivated, so such an action differs from a real click in the two user
    // flags and nothing else.
    auto made = action(address, target);
    made.isUserGesture = duringAGesture;
    made.isUserInput = false;
    return made;
}

// A navigation that is no link. The user flags stay true as action() sets them, so when one of
// these opens nothing outside, it is the type that decides.
NavigationAction script(std::string_view address, NavigationTarget target = NavigationTarget::mainFrame)
{
    return action(address, target, NavigationType::other);
}

// The address is on the server in each of these, which leaves the source frame as the part that
// can vary. nullopt stands for an action whose frame is not known.
NavigationAction downloadFrom(std::optional<FrameInfo> frame)
{
    auto made = action("http://127.0.0.1:8080/files/report.pdf");
    made.shouldPerformDownload = true;
    made.sourceFrame = std::move(frame);
    return made;
}

// disposition nullopt adds no header at all, while "" adds one with an empty value; the tables use
// both.
NavigationResponse response(std::string_view address, std::optional<std::string> disposition,
                            bool canShowMimeType = true)
{
    NavigationResponse made;
    made.url = url(address);
    made.canShowMimeType = canShowMimeType;
    // The status is what makes the answer count as an HTTP one. Without it an attachment header is
    // not heeded, as a later test shows by clearing it.
    made.httpStatus = 200;
    if (disposition)
        made.headers.emplace_back("Content-Disposition", *disposition);
    return made;
}

// Names a state for the failure messages. as<> gives null for any state but the one asked for, so
// what falls through both checks is printed as "none".
std::string describe(const Navigations& allowed)
{
    if (auto* s = allowed.as<Navigations::SignInDocument>())
        return "signInDocument(" + s->origin.string() + ")";
    if (auto* v = allowed.as<Navigations::Vu>())
        return "vu(" + v->origin.string() + ")";
    return "none";
}

class PageNavigationTest : public testing::Test {
protected:
    PageNavigationTest()
    {
        // The callback reads takes when it is called, not when it is set, so a test can change the
        // answer between decisions. Counting the calls lets a test tell "asked and refused" from
        // "not asked", which both end in cancel.
        navigation.setTakesDownloads([this] {
            ++takesAsked;
            return takes;
        });
    }

    // decidePolicy returns a task; runTask runs it and hands back its result, so the tests can
    // compare a plain policy. The overload for responses does the same.
    ActionPolicy decide(const NavigationAction& asked) { return test::runTask(navigation.decidePolicy(asked)); }
    ResponsePolicy decide(const NavigationResponse& asked) { return test::runTask(navigation.decidePolicy(asked)); }

    // Declared before navigation, so it is destroyed after it, and the callback that navigation
    // holds does not outlive the opener it writes to.
    FakeUrlOpener opener;
    PageNavigation navigation { [this](const Url& address) { opener.open(address); } };
    bool takes = false;
    int takesAsked = 0;
};

TEST_F(PageNavigationTest, MainFrameFollowsTheWindowStateAndLinksLeaveForTheDesktop)
{
    using enum NavigationTarget;
    // opened is the address that must reach the opener; left out, nothing may be opened. A row
    // thus states both halves of a decision, since cancel alone does not tell whether the link
    // went to the desktop.
    struct Case {
        Navigations allowed;
        NavigationAction asked;
        ActionPolicy expected;
        std::optional<std::string> opened = std::nullopt;
    };
    const auto none = Navigations::none();
    const auto signIn = Navigations::signInDocument(origin);
    const auto vu = Navigations::vu(origin);
    const Case cases[] = {
        // Between states nothing moves the main frame, and nothing is opened outside either.
        { none, action("http://127.0.0.1:8080/"), ActionPolicy::cancel },
        { none, action("https://example.com/"), ActionPolicy::cancel },
        { none, action("https://example.com/", newWindow), ActionPolicy::cancel },
        { none, action("https://example.com/", embeddedFrame), ActionPolicy::allow },
        // Signing in: the sign-in document of the origin and nothing else.
        { signIn, script("http://127.0.0.1:8080/_vu-drem/signed-in"), ActionPolicy::allow },
        { signIn, script("http://127.0.0.1:8080/"), ActionPolicy::cancel },
        { signIn, script("http://127.0.0.1:8080/_vu-drem/other"), ActionPolicy::cancel },
        { signIn, script("http://127.0.0.1:8081/_vu-drem/signed-in"), ActionPolicy::cancel },
        { signIn, action("about:blank"), ActionPolicy::cancel },
        { signIn, action("http://127.0.0.1:8080/_vu-drem/signed-in", newWindow), ActionPolicy::cancel },
        { signIn, action("https://example.com/"), ActionPolicy::cancel },
        { signIn, action("https://example.com/", embeddedFrame), ActionPolicy::allow },
        // The server's page: its own origin, but never the sign-in document again.
        { vu, script("http://127.0.0.1:8080/chat?x=1"), ActionPolicy::allow },
        { vu, action("http://127.0.0.1:8080/"), ActionPolicy::allow },
        { vu, action("http://127.0.0.1:8080/_vu-drem/signed-in"), ActionPolicy::cancel },
        { vu, action("about:blank"), ActionPolicy::allow },
        { vu, script("about:blank"), ActionPolicy::allow },
        { vu, action("https://example.com/a?b#c"), ActionPolicy::cancel, "https://example.com/a?b#c" },
        { vu, action("http://example.com/"), ActionPolicy::cancel, "http://example.com/" },
        { vu, action("mailto:someone@example.com"), ActionPolicy::cancel, "mailto:someone@example.com" },
        { vu, action("http://127.0.0.1:8081/"), ActionPolicy::cancel, "http://127.0.0.1:8081/" },
        { vu, action("ftp://example.com/"), ActionPolicy::cancel },
        { vu, action("file:///etc/passwd"), ActionPolicy::cancel },
        { vu, script("https://example.com/"), ActionPolicy::cancel },
        { vu, action("https://example.com/", mainFrame, NavigationType::formSubmitted), ActionPolicy::cancel },
        // A new window is always outside, even for the server's own origin; only clicks are opened.
        { vu, action("http://127.0.0.1:8080/help", newWindow), ActionPolicy::cancel, "http://127.0.0.1:8080/help" },
        { vu, script("https://example.com/", newWindow), ActionPolicy::cancel },
        // Links clicked by the page's scripts open nothing, even while a real click is being handled.
        { vu, scriptClicked("https://example.com/"), ActionPolicy::cancel },
        { vu, scriptClicked("https://example.com/", mainFrame, true), ActionPolicy::cancel },
        { vu, scriptClicked("mailto:someone@example.com", mainFrame, true), ActionPolicy::cancel },
        { vu, scriptClicked("http://127.0.0.1:8080/help", newWindow, true), ActionPolicy::cancel },
        { vu, scriptClicked("http://127.0.0.1:8080/chat", mainFrame), ActionPolicy::allow },
        { vu, action("https://example.com/", embeddedFrame), ActionPolicy::allow },
        { vu, script("ftp://example.com/", embeddedFrame), ActionPolicy::allow },
        // Addresses as the engine writes them: a lone "%" and a host-less "//" path are decided like any other.
        { vu, action("http://127.0.0.1:8080/search?q=100%"), ActionPolicy::allow },
        { vu, action("https://example.com/?q=100%"), ActionPolicy::cancel, "https://example.com/?q=100%25" },
        { vu, script("https:/.//x"), ActionPolicy::cancel },
        { vu, script("x:/.//a", embeddedFrame), ActionPolicy::allow },
    };
    for (const auto& c : cases) {
        // The opener keeps what earlier rows opened, so without this a row would be compared with
        // its predecessors' addresses too.
        opener.opened.clear();
        navigation.setAllowed(c.allowed);
        EXPECT_EQ(decide(c.asked), c.expected) << describe(c.allowed) << " " << c.asked.url->string() << " "
                                               << c.asked.describe();
        std::vector<Url> opened;
        // The expected text goes through url() as well, so parsed addresses are compared. The row
        // ending in "100%" expects "100%25", the form in which the opener receives it.
        if (c.opened)
            opened.push_back(url(*c.opened));
        // Comparing the whole list also catches an address that is opened twice, or one opened
        // where none is expected.
        EXPECT_EQ(opener.opened, opened) << describe(c.allowed) << " " << c.asked.url->string();
    }
    // No row asks for a download, so the download question must not have come up in any of them.
    EXPECT_EQ(takesAsked, 0);
}

// Apart from its address the action has all it needs to be allowed: an embedded target, the
// download flag, the server's frame and takes set to true. The cancel can therefore only come from
// the missing url, and it comes before the download question.
TEST_F(PageNavigationTest, AnActionWithoutAnAddressIsCancelled)
{
    navigation.setAllowed(Navigations::vu(origin));
    NavigationAction asked;
    asked.target = NavigationTarget::embeddedFrame;
    asked.shouldPerformDownload = true;
    asked.sourceFrame = serverFrame;
    takes = true;
    // Has to exist before the decision, as it collects the lines logged from here on. The check
    // below compares the full list, so exactly one error line is expected.
    LogCapture log;
    EXPECT_EQ(decide(asked), ActionPolicy::cancel);
    EXPECT_EQ(takesAsked, 0);
    // Never in silence: the line names the navigation, not the address.
    EXPECT_EQ(log.lines(), (std::vector<LogLine> { { LogLevel::error, LogCategory::window,
                                                     "navigation: cancelled, no address the app can read (" + asked.describe() + ")" } }));
}

// The callback here answers true for any address, so whatever it is asked about is cancelled. The
// list of addresses shows which navigations reach it.
TEST_F(PageNavigationTest, LosingTheVuCancelsOnlyMainFrameNavigationsAndComesFirst)
{
    std::vector<std::string> asked;
    navigation.setLosesTheVu([&](const Url& address) {
        asked.push_back(address.string());
        return true;
    });
    navigation.setAllowed(Navigations::vu(origin));

    // Both would go differently without the callback: the first is on the server's origin and
    // would be allowed, the second is a clicked foreign link and would be opened outside.
    EXPECT_EQ(decide(action("http://127.0.0.1:8080/chat")), ActionPolicy::cancel);
    EXPECT_EQ(decide(action("https://example.com/")), ActionPolicy::cancel);
    EXPECT_TRUE(opener.opened.empty()) << "a navigation that loses the server is not opened outside either";
    EXPECT_EQ(asked, (std::vector<std::string> { "http://127.0.0.1:8080/chat", "https://example.com/" }));

    asked.clear();
    // Neither of these two reaches the callback. The embedded frame is allowed, and the new window
    // is cancelled for its usual reason, with its address still opened outside.
    EXPECT_EQ(decide(action("https://example.com/", NavigationTarget::embeddedFrame)), ActionPolicy::allow);
    EXPECT_EQ(decide(action("https://example.com/", NavigationTarget::newWindow)), ActionPolicy::cancel);
    EXPECT_EQ(opener.opened, std::vector<Url> { url("https://example.com/") });
    EXPECT_TRUE(asked.empty());
}

// The expected takesAsked carries the order of the checks. It is 0 wherever the state or the
// source frame rules the download out, so the question is put once both fit; the second row, asked
// and refused, has 1.
TEST_F(PageNavigationTest, DownloadActionsOnlyFromTheServersOriginAndOnlyWhenTaken)
{
    struct Case {
        Navigations allowed;
        std::optional<FrameInfo> frame;
        bool takes;
        ActionPolicy expected;
        int takesAsked;
    };
    // Has no port, which for http means 80. It must match a frame with port 0 and one with port
    // 80, and the frame's host "VU.test" must match despite the capitals.
    const Url noPort = url("http://vu.test");
    const Case cases[] = {
        { Navigations::vu(origin), serverFrame, true, ActionPolicy::download, 1 },
        { Navigations::vu(origin), serverFrame, false, ActionPolicy::cancel, 1 },
        { Navigations::vu(origin), FrameInfo::embedded(SecurityOrigin { "http", "127.0.0.1", 8080 }), true,
          ActionPolicy::download, 1 },
        // The frame's port 0 is the scheme's default, as is an address without a port.
        { Navigations::vu(noPort), FrameInfo::main(SecurityOrigin { "http", "vu.test", 0 }), true,
          ActionPolicy::download, 1 },
        { Navigations::vu(noPort), FrameInfo::main(SecurityOrigin { "http", "VU.test", 80 }), true,
          ActionPolicy::download, 1 },
        { Navigations::vu(origin), FrameInfo::embedded(SecurityOrigin { "https", "example.com", 0 }), true,
          ActionPolicy::cancel, 0 },
        { Navigations::vu(origin), FrameInfo::main(SecurityOrigin { "http", "127.0.0.1", 8081 }), true,
          ActionPolicy::cancel, 0 },
        { Navigations::vu(origin), FrameInfo::embedded(std::nullopt), true, ActionPolicy::cancel, 0 },
        // A frame the engine could not name cannot be shown to be the server's.
        { Navigations::vu(origin), std::nullopt, true, ActionPolicy::cancel, 0 },
        { Navigations::signInDocument(origin), serverFrame, true, ActionPolicy::cancel, 0 },
        { Navigations::none(), serverFrame, true, ActionPolicy::cancel, 0 },
    };
    for (const auto& c : cases) {
        // The count is per row; carried over, the second row would already show 2 in place of 1.
        takesAsked = 0;
        takes = c.takes;
        navigation.setAllowed(c.allowed);
        const auto asked = downloadFrom(c.frame);
        const std::string label = describe(c.allowed) + " " + (c.frame ? c.frame->describe() : "no frame");
        EXPECT_EQ(decide(asked), c.expected) << label;
        EXPECT_EQ(takesAsked, c.takesAsked) << label;
    }
}

// Without the download flag the first action would be allowed as an embedded one, and the second
// cancelled because the callback reports a loss. Both must come out as download, so neither check
// may run ahead of it.
TEST_F(PageNavigationTest, ADownloadIsDecidedBeforeTheTargetFrame)
{
    // Even into an embedded frame, and even for an address that would lose the server.
    navigation.setLosesTheVu([](const Url&) { return true; });
    navigation.setAllowed(Navigations::vu(origin));
    takes = true;
    auto asked = downloadFrom(serverFrame);
    asked.target = NavigationTarget::embeddedFrame;
    EXPECT_EQ(decide(asked), ActionPolicy::download);
    asked.target = NavigationTarget::mainFrame;
    EXPECT_EQ(decide(asked), ActionPolicy::download);
}

// The first part of Content-Disposition that is not empty decides, trimmed and without regard to
// case. For ";;  ATTACHMENT\t;" the two empty parts are skipped, the spaces and the tab go, and
// "ATTACHMENT" matches. In "inline; attachment" the first part is inline, so the answer is
// allowed. "attachments" is another word and does not match.
TEST_F(PageNavigationTest, FileResponsesFromTheServerBecomeDownloadsWhenTaken)
{
    struct Case {
        Navigations allowed;
        NavigationResponse answer;
        bool takes;
        ResponsePolicy expected;
        // 0 marks answers that are no file from the server; those are allowed without a question.
        // 1 marks the ones where takes chooses between download and cancel.
        int takesAsked;
    };
    const auto vu = Navigations::vu(origin);
    const std::string own = "http://127.0.0.1:8080/files/x";
    const Case cases[] = {
        { vu, response(own, "Attachment; filename=x"), true, ResponsePolicy::download, 1 },
        { vu, response(own, "Attachment; filename=x"), false, ResponsePolicy::cancel, 1 },
        { vu, response("https://example.com/x", "attachment"), true, ResponsePolicy::allow, 0 },
        { vu, response(own, ";attachment"), true, ResponsePolicy::download, 1 },
        { vu, response(own, ";;  ATTACHMENT\t;"), true, ResponsePolicy::download, 1 },
        { vu, response(own, "inline"), true, ResponsePolicy::allow, 0 },
        { vu, response(own, "inline; attachment"), true, ResponsePolicy::allow, 0 },
        { vu, response(own, "attachments"), true, ResponsePolicy::allow, 0 },
        { vu, response(own, ";;"), true, ResponsePolicy::allow, 0 },
        { vu, response(own, ""), true, ResponsePolicy::allow, 0 },
        { vu, response(own, std::nullopt), true, ResponsePolicy::allow, 0 },
        // What the engine cannot show is a file whatever its headers say.
        { vu, response(own, std::nullopt, false), true, ResponsePolicy::download, 1 },
        { vu, response(own, "inline", false), false, ResponsePolicy::cancel, 1 },
        { vu, response("https://example.com/x", std::nullopt, false), true, ResponsePolicy::allow, 0 },
        // Before the page is the server's there is no origin to take files from.
        { Navigations::signInDocument(origin), response(own, "attachment"), true, ResponsePolicy::allow, 0 },
        { Navigations::none(), response(own, std::nullopt, false), true, ResponsePolicy::allow, 0 },
    };
    for (const auto& c : cases) {
        takesAsked = 0;
        takes = c.takes;
        navigation.setAllowed(c.allowed);
        // The header value is part of the label because many rows share one address and differ in
        // nothing else.
        const std::string label = describe(c.allowed) + " " + c.answer.url->string() + " "
            + c.answer.header("Content-Disposition").value_or("(none)")
            + (c.answer.canShowMimeType ? "" : " unshowable");
        EXPECT_EQ(decide(c.answer), c.expected) << label;
        EXPECT_EQ(takesAsked, c.takesAsked) << label;
    }
}

// The steps change one answer in turn, so each check builds on the changes before it.
TEST_F(PageNavigationTest, OnlyHttpResponsesSayTheyAreAttachments)
{
    navigation.setAllowed(Navigations::vu(origin));
    takes = true;
    auto answer = response("http://127.0.0.1:8080/x", "attachment");
    // Replaces the header the helper added, so that the oddly written name is the only one there;
    // it is found because the lookup ignores case.
    answer.headers = { { "content-DISPOSITION", "attachment" } };
    EXPECT_EQ(decide(answer), ResponsePolicy::download);
    // With no status the attachment header no longer counts, and as the type can be shown, the
    // answer is allowed.
    answer.httpStatus.reset();
    EXPECT_EQ(decide(answer), ResponsePolicy::allow);
    // Without an address there is no origin to match with the server's, so even a type the engine
    // cannot show is allowed and not taken as a file.
    answer.url.reset();
    answer.canShowMimeType = false;
    EXPECT_EQ(decide(answer), ResponsePolicy::allow);
}

// Uses an instance of its own, because the fixture's constructor has already set the download
// callback on navigation. The state starts as None; with no download callback, both a download
// action and a file response are cancelled, not allowed. With no callback for losing the server,
// ordinary navigation goes ahead.
TEST_F(PageNavigationTest, WithoutSettingsNoDownloadIsTaken)
{
    PageNavigation fresh { [](const Url&) { } };
    EXPECT_TRUE(fresh.allowed().is<Navigations::None>());
    fresh.setAllowed(Navigations::vu(origin));
    EXPECT_EQ(test::runTask(fresh.decidePolicy(downloadFrom(serverFrame))), ActionPolicy::cancel);
    EXPECT_EQ(test::runTask(fresh.decidePolicy(response("http://127.0.0.1:8080/x", "attachment"))),
              ResponsePolicy::cancel);
    EXPECT_EQ(test::runTask(fresh.decidePolicy(action("http://127.0.0.1:8080/x"))), ActionPolicy::allow);
}

} // namespace
} // namespace vu
