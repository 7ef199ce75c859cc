/*
 * Drives a PageHost against a fake web engine and checks what comes out at its edges: calls on a
 * recording model, policy answers, downloads and scripts. The fixture builds one host over one
 * fake page; a test then fires events, posts bridge messages or asks for policies on that page and
 * compares the results with the expected ones. Some work is left for a later turn of the main
 * loop, so where a test drains the loop is part of what it states. The last two tests leave the
 * host out and examine PageScripts directly.
 */
#include "page/PageHost.h"

#include "platform/fake/FakeSheetWindow.h"
#include "platform/fake/FakeWebDownload.h"
#include "platform/fake/FakeWebEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vu {
namespace {

using test::url;

const Uuid storeID = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
// The frame that bridge messages and dialogs come from. Its host and port match the addresses the
// tests trust below, so a change to one needs a change to the others.
const auto serverFrame = FrameInfo::main(SecurityOrigin { "http", "127.0.0.1", 8080 });

// The address must have an origin, because the result is dereferenced unchecked.
Origin origin(const char* address) { return *Origin::of(url(address)); }

// Writes down every report of the host, in order, as text.
class RecordingModel final : public PageHost::Model {
public:
    void take(const PageMessage& message) override { calls.push_back("take(" + message.describe() + ")"); }
    void navigationStarted() override { calls.push_back("navigationStarted"); }
    void committed() override
    {
        // Recorded before the hook runs, so a hook that reads the calls already finds this one
        // among them.
        calls.push_back("committed");
        if (onCommitted)
            onCommitted();
    }
    void finished() override { calls.push_back("finished"); }
    void failed(const PageFailure& failure) override { calls.push_back("failed(" + failure.describe() + ")"); }
    bool losesTheVu(const Url& url) override
    {
        calls.push_back("losesTheVu(" + url.path() + ")");
        // Read afresh on each call, so a test can change the answer between two navigations.
        return loses;
    }
    void addressChanged() override { calls.push_back("addressChanged"); }

    std::vector<std::string> calls;
    bool loses = false;
    // Runs inside the report itself, which lets a test look at the state at that very moment
    // rather than after the event has been handled. Empty unless a test sets it.
    std::function<void()> onCommitted;
};

class PageHostTest : public testing::Test {
protected:
    PageHostTest()
    {
        host = std::make_unique<PageHost>(engine, storeID, downloads, [this](const Url& u) { opened.push_back(u); });
        host->tell(model);
        // Fetched after the host exists, since making the host is what gives the engine its page.
        page = engine.lastPage();
    }

    // Members are destroyed in reverse order, so the host goes before the engine, the folder and
    // the list of opened addresses that its opener writes to.
    FakeWebEngine engine;
    test::TempDir folder;
    std::shared_ptr<Downloads> downloads = std::make_shared<Downloads>(folder.path(), nullptr);
    std::vector<Url> opened;
    std::shared_ptr<RecordingModel> model = std::make_shared<RecordingModel>();
    // Held by pointer so that a test can destroy the host midway while the page and the model live
    // on.
    std::unique_ptr<PageHost> host;
    std::shared_ptr<FakeWebPage> page;
};

TEST_F(PageHostTest, MakesOnePageInThePersistentStoreOfItsIdentifierWithTheBridgeAndItsDeciders)
{
    ASSERT_EQ(engine.pages().size(), 1u);
    EXPECT_EQ(page->configuration().dataStore, storeID);
    EXPECT_EQ(page->configuration().scriptMessageHandlers, std::vector<std::string> { "vuHost" });
    EXPECT_TRUE(page->configuration().inspectable);
    EXPECT_EQ(host->store(), engine.fakeDataStore(storeID));
    EXPECT_EQ(page->decider().get(), &host->navigation());
    EXPECT_EQ(page->presenter().get(), &host->dialogs());
    // A new host permits no navigation and names no origin for dialogs until trust() is called.
    EXPECT_EQ(host->navigation().allowed(), Navigations::none());
    EXPECT_EQ(host->dialogs().origin(), std::nullopt);

    // A second window of the same identifier shares the store; another identifier has one of its own.
    PageHost same(engine, storeID, nullptr, nullptr);
    PageHost other(engine, Uuid::random(), nullptr, nullptr);
    EXPECT_EQ(same.store(), host->store());
    EXPECT_NE(other.store(), host->store());
}

TEST_F(PageHostTest, NavigationEventsBecomeModelCalls)
{
    const NavigationError timedOut { NavigationErrorKind::timedOut, "late" };
    const NavigationError lost { NavigationErrorKind::connectionLost, "gone" };
    struct Case {
        NavigationEvent event;
        std::vector<std::string> calls;
    };
    // An empty list means the event must not reach the model at all. The flag of a failure picks
    // its kind: failed(true, timedOut) is recorded as failed(provisional(timedOut(late))), while
    // failed(false, lost) becomes failed(other(connectionLost(gone))).
    const Case cases[] = {
        { NavigationEvent::started(), { "navigationStarted" } },
        { NavigationEvent::redirected(), {} },
        { NavigationEvent::committed(), { "committed" } },
        { NavigationEvent::finished(), { "finished" } },
        { NavigationEvent::failed(true, timedOut), { "failed(provisional(timedOut(late)))" } },
        { NavigationEvent::failed(false, lost), { "failed(other(connectionLost(gone)))" } },
        { NavigationEvent::crashed(), { "failed(crashed)" } },
        { NavigationEvent::closed(), {} },
    };
    // Each case has an engine, host and recorder of its own, so calls caused by one event cannot
    // show up in the next case.
    for (const auto& c : cases) {
        FakeWebEngine fresh;
        auto recording = std::make_shared<RecordingModel>();
        PageHost one(fresh, storeID, nullptr, nullptr);
        one.tell(recording);
        fresh.lastPage()->fire(c.event);
        EXPECT_EQ(recording->calls, c.calls) << c.event.describe();
    }
}

TEST_F(PageHostTest, FollowsTheSamePageAfterACrashAndAfterThePageAskedToClose)
{
    // Seven events are fired and six calls expected: the close adds none, and the commit and
    // finish after it must still arrive.
    page->fire(NavigationEvent::crashed());
    page->fire(NavigationEvent::started());
    page->fire(NavigationEvent::failed(true, { NavigationErrorKind::cannotConnect, "refused" }));
    page->fire(NavigationEvent::started());
    // A page's window.close(): the page is still shown and still running, so it is still followed.
    page->fire(NavigationEvent::closed());
    page->fire(NavigationEvent::committed());
    page->fire(NavigationEvent::finished());
    EXPECT_EQ(model->calls, (std::vector<std::string> { "failed(crashed)", "navigationStarted",
                                                         "failed(provisional(cannotConnect(refused)))",
                                                         "navigationStarted", "committed", "finished" }));
}

TEST_F(PageHostTest, ACommitEndsTheOpenSheetsBeforeTheModelHearsOfIt)
{
    auto window = std::make_shared<FakeSheetWindow>();
    host->dialogs().setWindow(window);
    // Stays empty until the task has an answer, which keeps a dialog that was refused apart from
    // one that is still waiting.
    auto answer = std::make_shared<std::optional<bool>>();
    auto asked = page->confirm("Leave?", serverFrame);
    auto running = spawn(std::move(asked), [answer](bool ok) { *answer = ok; });
    // The sheet opens only once the loop has run, and it must be open before the commit for the
    // test to mean anything.
    test::drainMainLoop();
    ASSERT_EQ(window->openSheets().size(), 1u);

    // A value that cannot pass for the expected 0, so the test also fails if the hook is never
    // called.
    std::size_t openWhenTold = 99;
    model->onCommitted = [&] { openWhenTold = window->openSheets().size(); };
    page->fire(NavigationEvent::committed());
    // Lets the waiting task resume. A sheet ended by the commit answers the page with false, as if
    // the user had declined.
    test::drainMainLoop();
    EXPECT_EQ(openWhenTold, 0u);
    EXPECT_EQ(*answer, std::optional(false));
}

TEST_F(PageHostTest, APageSilencedForItsDialogsMayAskAgainOnceItCommitsANavigation)
{
    auto window = std::make_shared<FakeSheetWindow>();
    host->dialogs().setWindow(window);
    // The bound is inclusive, so the page asks kMostDialogs + 1 times. The first drain of a round
    // lets the sheet open, the press answers it, and the second drain lets the answer arrive
    // before the next question.
    for (std::size_t i = 0; i <= PageDialogs::kMostDialogs; ++i) {
        auto running = spawn(page->confirm("Again?", serverFrame), [](bool) {});
        test::drainMainLoop();
        for (auto id : window->openSheets())
            window->press(id, 0);
        test::drainMainLoop();
    }
    ASSERT_TRUE(host->dialogs().silenced());
    page->fire(NavigationEvent::started());
    EXPECT_TRUE(host->dialogs().silenced()) << "a navigation that never commits leaves the old document";
    page->fire(NavigationEvent::committed());
    EXPECT_FALSE(host->dialogs().silenced());
}

TEST_F(PageHostTest, BridgeMessagesFromTheTrustedPageReachTheModel)
{
    page->post("vuHost", { { "kind", "ready" }, { "version", 1 }, { "sequence", 1 } }, serverFrame);
    EXPECT_TRUE(model->calls.empty()) << "nothing is trusted yet";

    // Giving the outbox an origin also opens the way in: the message dropped above is now accepted
    // from a frame of that origin.
    host->bridge().outbox().setOrigin(origin("http://127.0.0.1:8080"));
    // The very same message is posted again, sequence 1 included, so the dropped attempt must not
    // have used that number up.
    page->post("vuHost", { { "kind", "ready" }, { "version", 1 }, { "sequence", 1 } }, serverFrame);
    EXPECT_EQ(model->calls, std::vector<std::string> { "take(" + PageMessage::ready(1).describe() + ")" });
}

TEST_F(PageHostTest, ThePolicyAsksTheModelWhetherANavigationLosesTheServer)
{
    // Trust comes first because a new host allows no navigations, and the link below would then
    // say nothing about the model's part in the decision.
    host->trust(url("http://127.0.0.1:8080/"), Navigations::vu(url("http://127.0.0.1:8080/")));
    NavigationAction action;
    action.url = url("http://127.0.0.1:8080/chat");
    action.type = NavigationType::linkActivated;
    action.isUserGesture = true;
    action.isUserInput = true;

    EXPECT_EQ(test::runTask(page->ask(action)), ActionPolicy::allow);
    // The action stays the same and only the model's answer changes, so the switch from allow to
    // cancel is due to losesTheVu() alone.
    model->loses = true;
    EXPECT_EQ(test::runTask(page->ask(action)), ActionPolicy::cancel);
    // Checked before the link off the server is tried, so this list makes no statement about
    // whether the model is asked for that one.
    EXPECT_EQ(model->calls, (std::vector<std::string> { "losesTheVu(/chat)", "losesTheVu(/chat)" }));

    // A clicked link off the server goes to the desktop through the given opener.
    model->loses = false;
    action.url = url("https://example.com/help");
    EXPECT_EQ(test::runTask(page->ask(action)), ActionPolicy::cancel);
    EXPECT_EQ(opened, std::vector<Url> { url("https://example.com/help") });
}

TEST_F(PageHostTest, AddressChangesAreToldOnceALaterTurnComes)
{
    // Two changes within one turn, to the address and to the history, are gathered into a single
    // call.
    page->setUrl(url("http://127.0.0.1:8080/a"));
    page->setBackForwardList({ url("http://127.0.0.1:8080/a") }, 0);
    EXPECT_TRUE(model->calls.empty());
    test::drainMainLoop();
    EXPECT_EQ(model->calls, std::vector<std::string> { "addressChanged" });

    // Once told, the host must be ready to tell again; a second change in a later turn brings the
    // total to two calls.
    page->setUrl(url("http://127.0.0.1:8080/b"));
    test::drainMainLoop();
    EXPECT_EQ(model->calls, (std::vector<std::string> { "addressChanged", "addressChanged" }));
}

TEST_F(PageHostTest, TrustSetsTheDialogsOriginAndTheAllowedNavigations)
{
    host->trust(url("http://127.0.0.1:8080/_vu-drem/signed-in"),
                Navigations::signInDocument(url("http://127.0.0.1:8080/")));
    EXPECT_EQ(host->dialogs().origin(), url("http://127.0.0.1:8080/_vu-drem/signed-in"));
    EXPECT_EQ(host->dialogs().vuOrigin(), origin("http://127.0.0.1:8080"));
    EXPECT_EQ(host->navigation().allowed(), Navigations::signInDocument(url("http://127.0.0.1:8080/")));

    // Trust is replaced as a whole. Passing no address must clear both origins, or dialogs would
    // still be shown under the former one.
    host->trust(std::nullopt, Navigations::none());
    EXPECT_EQ(host->dialogs().origin(), std::nullopt);
    EXPECT_EQ(host->dialogs().vuOrigin(), std::nullopt);
    EXPECT_EQ(host->navigation().allowed(), Navigations::none());
}

TEST_F(PageHostTest, DownloadsAreTakenOnlyWithAListAndAWebView)
{
    FakeWebEngine fresh;
    PageHost without(fresh, storeID, nullptr, nullptr);
    // This host has a working lookup but no list, so the missing list alone explains the refusal.
    without.setWebView([&] { return without.page(); });
    EXPECT_FALSE(without.takesDownloads()) << "no list";

    EXPECT_FALSE(host->takesDownloads()) << "no web view lookup yet";
    // A lookup that finds nothing counts the same as having no lookup, and there is no taker
    // either.
    host->setWebView([] { return std::shared_ptr<WebPage>(); });
    EXPECT_FALSE(host->takesDownloads()) << "no window shows the page";
    EXPECT_EQ(host->taker(), nullptr);

    host->setWebView([this] { return host->page(); });
    EXPECT_TRUE(host->takesDownloads());
    const auto taker = host->taker();
    // Asked again between two reads of the taker, so a host that installed a new one on each
    // question would fail the pointer comparison below.
    EXPECT_TRUE(host->takesDownloads());
    EXPECT_EQ(host->taker(), taker) << "the installed taker is reused";

    // Goes in through the page rather than the host, which shows that the taker is really
    // connected to both the page and the list.
    EXPECT_TRUE(page->startDownload(std::make_shared<FakeWebDownload>()));
    EXPECT_EQ(downloads->items().size(), 1u);
}

TEST_F(PageHostTest, AFileResponseFromTheServerIsADownloadOnlyWhenTheHostTakesIt)
{
    host->trust(url("http://127.0.0.1:8080/"), Navigations::vu(url("http://127.0.0.1:8080/")));
    NavigationResponse file;
    file.url = url("http://127.0.0.1:8080/files/report.pdf");
    // The engine cannot display this type, so the response has to be either downloaded or dropped.
    // The same response is asked about twice: cancelled while no web view can be found, downloaded
    // once one can.
    file.canShowMimeType = false;
    EXPECT_EQ(test::runTask(page->ask(file)), ResponsePolicy::cancel);
    host->setWebView([this] { return host->page(); });
    EXPECT_EQ(test::runTask(page->ask(file)), ResponsePolicy::download);
}

TEST_F(PageHostTest, NothingReachesTheModelOnceTheHostIsGone)
{
    // Without this origin the message posted below would be dropped anyway, and its silence would
    // prove nothing about the destroyed host.
    host->bridge().outbox().setOrigin(origin("http://127.0.0.1:8080"));
    page->setUrl(url("http://127.0.0.1:8080/a")); // told on a later turn, by then to nobody
    host.reset();
    page->fire(NavigationEvent::committed());
    page->fire(NavigationEvent::crashed());
    page->post("vuHost", { { "kind", "ready" }, { "version", 1 }, { "sequence", 1 } }, serverFrame);
    test::drainMainLoop();
    EXPECT_TRUE(model->calls.empty());
    // The page outlives the host here, so the host must have withdrawn its listeners, decider and
    // presenter; one left behind would let the page call into a destroyed object.
    EXPECT_TRUE(page->navigations.empty());
    EXPECT_TRUE(page->addressChanged.empty());
    EXPECT_EQ(page->decider(), nullptr);
    EXPECT_EQ(page->presenter(), nullptr);
}

TEST_F(PageHostTest, TheOutboxSpeaksThroughThePagesDispatchScript)
{
    auto& outbox = host->bridge().outbox();
    outbox.setOrigin(origin("http://127.0.0.1:8080"));
    outbox.speak();
    SafeAreas areas;
    areas.insets.top = 28;
    outbox.update(areas);
    // An empty answer counts as success; the page gets it in place of a real script result.
    page->answerScript = [](const FakeWebPage::ScriptCall&) { return Json(); };
    const auto sequence = outbox.sendHello();
    ASSERT_TRUE(sequence);
    // The script call is looked for only after the loop has run, not directly after sendHello()
    // returns its sequence.
    test::drainMainLoop();

    ASSERT_EQ(page->scriptCalls.size(), 1u);
    EXPECT_EQ(page->scriptCalls[0].body, PageScripts::dispatchScript);
    // The message travels as JSON text in an argument and is parsed by the script, so its content
    // never becomes part of the script's source. The returned sequence is needed to rebuild the
    // same hello, with the top inset of 28.
    EXPECT_EQ(page->scriptCalls[0].arguments,
              (Json { { "origin", "http://127.0.0.1:8080" },
                      { "json", HostMessage::hello(*sequence, areas).json() } }));
}

TEST(PageScripts, DispatchScriptLeavesAPageOnAnotherOriginAlone)
{
    // The origin is compared inside the page when the script runs, so a document that replaced the
    // intended one in the meantime gets no event. The text is compared exactly, so an edit to the
    // script, even to its spacing, must be repeated here.
    EXPECT_EQ(PageScripts::dispatchScript,
              "if (location.origin !== origin) return;\n"
              "window.dispatchEvent(new CustomEvent(\"vu-host\", { detail: JSON.parse(json) }));");
}

TEST(PageScripts, PassTheEnginesAnswersAndFailuresOnUnchanged)
{
    auto page = std::make_shared<FakeWebPage>(WebPageConfiguration {});
    PageScripts scripts(page);
    const ScriptError thrown { ScriptErrorKind::exception, "TypeError" };

    // Used up in order by the next four calls: two of runScript(), then two of evaluate(). The
    // thrown errors must come back as they are, not turned into a kind of PageScripts' own.
    page->scriptAnswers = { Json(), std::unexpected(thrown), Json { { "state", "valid" } }, std::unexpected(thrown) };
    // The page having moved on is the script's business: the engine still ran it, so it counts as sent.
    EXPECT_TRUE(test::runTask(scripts.runScript(HostMessage::navigate("home"), origin("http://127.0.0.1:8080"))));
    EXPECT_EQ(test::runTask(scripts.runScript(HostMessage::navigate("home"), origin("http://127.0.0.1:8080"))),
              std::unexpected(thrown));

    const Json arguments { { "origin", "http://127.0.0.1:8080" }, { "token", nullptr } };
    EXPECT_EQ(test::runTask(scripts.evaluate("return 1;", arguments)), (Json { { "state", "valid" } }));
    EXPECT_EQ(test::runTask(scripts.evaluate("return 2;", arguments)), std::unexpected(thrown));
    ASSERT_EQ(page->scriptCalls.size(), 4u);
    EXPECT_EQ(page->scriptCalls[0].isolatedOn, std::nullopt); // bridge messages are for the page's own world
    EXPECT_EQ(page->scriptCalls[2].body, "return 1;");
    EXPECT_EQ(page->scriptCalls[2].arguments, arguments);
    // Sign-in scripts run isolated, on their own origin only.
    EXPECT_EQ(page->scriptCalls[2].isolatedOn, origin("http://127.0.0.1:8080"));

    // Without an origin in canonical form a sign-in script never reaches the page.
    for (const Json& named : { Json(""), Json(nullptr), Json("http://127.0.0.1:8080/"), Json("HTTP://127.0.0.1:8080") }) {
        // Such values are refused, not normalised: a trailing slash or a scheme in capitals is
        // enough, just like an empty or null origin. The count of four calls after the loop
        // confirms that none was run.
        auto refused = test::runTask(scripts.evaluate("return 3;", Json { { "origin", named } }));
        ASSERT_FALSE(refused) << named;
        EXPECT_EQ(refused.error().kind, ScriptErrorKind::otherOrigin);
    }
    EXPECT_EQ(page->scriptCalls.size(), 4u);

    // Drops the test's reference to show that PageScripts does not keep the page alive. The
    // arguments still name a valid origin, so the error below can only be about the page.
    page.reset();
    const auto gone = test::runTask(scripts.evaluate("return 1;", arguments));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, ScriptErrorKind::pageGone);
    const auto sent = test::runTask(scripts.runScript(HostMessage::navigate("home"), origin("http://127.0.0.1:8080")));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, ScriptErrorKind::pageGone);
}

} // namespace
} // namespace vu
