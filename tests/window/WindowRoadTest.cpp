// The whole road of a server window on the fake platform, with the real window scene, page view, window
// model, page model and page host: connecting, opening, checking or redeeming, measuring, loading, shown,
// and the failures to waitingForVu and fallback, with the cover the window shows at each step.

#include "base/Log.h"
#include "base/PageRoute.h"
#include "page/PageSignIn.h"
#include "platform/fake/FakeWebEngine.h"
#include "platform/fake/FakeWebPage.h"
#include "platform/fake/FakeWindow.h"
#include "support/FakeServers.h"
#include "support/TestSupport.h"
#include "window/WindowScenes.h"

#include <gtest/gtest.h>

#include <deque>

using namespace std::chrono_literals;

namespace vu {
namespace {

using Lines = std::vector<std::string>;

// Shares scheme, host and port with `serverFrame`, the frame that the tests' bridge messages are
// posted from. A change to one of the two needs the same change to the other.
const Url origin = test::url("http://127.0.0.1:7777");
const FrameInfo serverFrame = FrameInfo::main(SecurityOrigin { "http", "127.0.0.1", 7777 });

// The one error ScriptedConnection gives, both for a question without an address and for a missing
// owner link. It has no fields, so two of them always compare equal.
struct NoOrigin {
    std::string describe() const { return "noOrigin"; }
    friend bool operator==(const NoOrigin&, const NoOrigin&) = default;
};

// Answers the origins it is given, one per question (none is a failure), and keeps nothing up.
class ScriptedConnection final : public VuConnection {
public:
    // Used up from the front, one entry per answer. A spent queue answers like a `nullopt` entry,
    // so a test that pushes one origin gets a failure for the second question, and a test that
    // expects a second address must push it first.
    std::deque<std::optional<Url>> origins;
    std::optional<Url> link; // the owner link a redemption gets, none: it gets none
    int asked = 0;
    // How long each answer takes, on that clock; none: at once.
    Clock* clock = nullptr;
    Duration delay {};
    // The pause that the tests step over with `advance(1s)` between two questions after a failure.
    VuWait waiting() const override { return VuWait::fixed(1s); }
    Task<Result<Url>> origin() override
    {
        // Counted before the delay, so `asked` tells of questions begun, including one whose
        // answer is still pending.
        ++asked;
        if (clock)
            co_await clock->sleepFor(delay);
        // The queue is read only after the delay, so an origin pushed while a question is pending
        // can still answer it.
        std::optional<Url> next;
        if (!origins.empty()) {
            next = origins.front();
            origins.pop_front();
        }
        if (!next)
            co_return std::unexpected(VuConnectionError(NoOrigin {}));
        co_return *next;
    }
    // Unlike an origin, the link is not used up: each redemption gets the same one, whatever
    // address it is asked with.
    Task<Result<Url>> signInLink(Url) override
    {
        if (!link)
            co_return std::unexpected(VuConnectionError(NoOrigin {}));
        co_return *link;
    }
    Task<void> keepUp() override { co_return; }
    // No pair of addresses counts as a loss, so the failures in these tests come from the scripted
    // answers or from what the test does to the page.
    std::optional<VuLoss> loss(const Url&, const Url&) const override { return std::nullopt; }
};

// The layout a test hands to the window. The buttons end at 1030 + 62 = 1092, 8 short of the 1100
// wide bar, and sit 8 from its top and bottom: 8 + 22 + 8 = 38.
ChromeFrames strip()
{
    ChromeFrames frames;
    frames.width = 1100;
    frames.height = 720;
    frames.bar = ChromeFrames::Frame { 0, 0, 1100, 38 };
    frames.buttons = ChromeFrames::Frame { 1030, 8, 62, 22 };
    return frames;
}

// A test scripts the server through `connection`, `check` and `redemption`, opens a window, then
// plays the engine and the page by hand. The usual order is open(), layOut(), navigate() to the
// sign-in document, navigate() to the page, ready(). Each helper settles the main loop, so
// expectations can follow it directly; a bare layOut(), post() or fire() needs settle() after it.
class WindowRoadTest : public testing::Test {
protected:
    WindowRoadTest()
        : services {
            platform,
            VuWindowModel::Services {
                engine,
                [this](const Vu::Route&) { return RouteConnection { connection, store }; },
                [this] { return platform.active; },
                [](const Url&) {},
                clock,
                {},
            },
        }
    {
        // The scenes get the fixture's own registry, so a test can read from `windows` which
        // windows are known.
        services.windows = windows;
        services.home = "/home/someone";
        services.appName = "Vu";
        // The check script finds a kept sign-in that the server accepts; every bridge script runs.
        answer = [this](const FakeWebPage::ScriptCall& call) -> std::expected<Json, ScriptError> {
            // `check` and `redemption` are read through `this` at each call, so a test may change
            // them between two attempts on the same page.
            if (call.body == PageSignIn::checkScript)
                return check;
            if (call.body == PageSignIn::redeemScript)
                return redemption;
            // Any other script succeeds with a null value.
            return Json();
        };
    }

    // The scenes go first and the loop is drained after them, so work that their end leaves on the
    // loop runs while the clock, engine and platform of the fixture still exist.
    void TearDown() override
    {
        scenes.reset();
        settle();
    }

    void settle() { test::drainMainLoop(); }
    // Draining after the clock has moved lets whatever the elapsed time woke run before the caller
    // looks at the result.
    void advance(Duration d)
    {
        clock.advance(d);
        settle();
    }

    // Opens the default window and points `window` and `page` at it. They keep pointing there when
    // a test opens more windows or rebuilds the page. The script answers are set after settling,
    // which is early enough for the sign-in check: it waits for the document that navigate()
    // delivers.
    std::shared_ptr<WindowScene> open()
    {
        scenes = WindowScenes::make(services);
        auto scene = scenes->openDefault();
        settle();
        window = platform.open().back();
        page = engine.lastPage();
        page->answerScript = answer;
        return scene;
    }

    // Reads the first scene, so at least one must be open: `front()` of an empty list is
    // undefined. With several windows it tells of the oldest in the list only.
    WindowState state() const { return scenes->scenes().front()->page()->state(); }

    // The page's navigation to `url`, as the engine reports it.
    void navigate(const Url& url, bool finish = true)
    {
        // The address and the history are in place before the commit is reported, so whoever
        // handles the commit reads the new ones. The history has one entry, at index 0, and
        // therefore nothing to go back to. The commit is settled before the finish, as two
        // separate steps.
        page->fire(NavigationEvent::started());
        page->setUrl(url);
        page->setBackForwardList({ url }, 0);
        page->fire(NavigationEvent::committed());
        settle();
        if (finish) {
            page->fire(NavigationEvent::finished());
            settle();
        }
    }

    // Plays the page's answer to the bridge's hello, repeating the sequence of the latest one.
    // There must have been a hello, which takes a loaded document. A failed ASSERT leaves only
    // this helper, not the test that called it, so tests check the state afterwards.
    void ready()
    {
        auto hello = state().latestHello();
        ASSERT_TRUE(hello) << state().describe();
        page->post("vuHost", { { "kind", "ready" }, { "version", 1 }, { "sequence", *hello } }, serverFrame);
        settle();
    }

    // The states the window went through, as its log tells them (a state logged again with other fields
    // but the same words counts once).
    Lines road() const
    {
        // The prefix "window: " is 8 characters long, so "window: shown" becomes "shown". Only
        // neighbours are merged: a state that the window comes back to later is listed again.
        Lines out;
        for (const auto& line : logs.messages(LogCategory::window))
            if (line.rfind("window: ", 0) == 0 && (out.empty() || out.back() != line.substr(8)))
                out.push_back(line.substr(8));
        return out;
    }

    // A window laid out at once, signed in with its kept sign-in, its page loaded and ready.
    void showPage()
    {
        // Laid out before the sign-in is through, so the window has its measurements when it needs
        // them and does not stop at measuring. The first navigation is the sign-in document, the
        // second the page itself.
        window->layOut(strip());
        navigate(test::url("http://127.0.0.1:7777/_vu-drem/signed-in"));
        navigate(test::url("http://127.0.0.1:7777/"));
        ready();
    }

    std::string lastLoad() const { return page->loads.empty() ? "" : page->loads.back().url.string(); }

    ManualClock clock;
    LogCapture logs;
    FakeWindowPlatform platform;
    FakeWebEngine engine;
    Uuid store = Uuid::random();
    // All windows of a test share this connection, so two windows draw their addresses from the
    // same queue and add to the same `asked`.
    std::shared_ptr<ScriptedConnection> connection = std::make_shared<ScriptedConnection>();
    std::shared_ptr<OpenWindows> windows = std::make_shared<OpenWindows>();
    // Declared after the platform, engine and clock because members are built in declaration order
    // and the constructor hands those three to it.
    WindowServices services;
    std::shared_ptr<WindowScenes> scenes;
    std::shared_ptr<FakeWindow> window;
    std::shared_ptr<FakeWebPage> page;
    // What the check script returns. The tests use three forms: an object with "valid" for an
    // accepted sign-in, one with "refused" for a rejected one, and the plain string "none" when no
    // sign-in is kept.
    Json check = Json { { "valid", "token" } };
    Json redemption = Json { { "kept", "t0ken" } };
    std::function<std::expected<Json, ScriptError>(const FakeWebPage::ScriptCall&)> answer;
};

TEST_F(WindowRoadTest, ConnectsSignsInMeasuresLoadsAndShowsThePage)
{
    connection->origins.push_back(origin);
    open();
    EXPECT_EQ(window->title(), "default");
    EXPECT_EQ(window->page(), page) << "the page fills the window";
    EXPECT_EQ(window->presented, 1);
    EXPECT_EQ(state(), WindowState::opening(origin, false));
    EXPECT_EQ(lastLoad(), "http://127.0.0.1:7777/_vu-drem/signed-in");
    EXPECT_EQ(window->coverLines(), (Lines { "[spinner]", "opening the sign-in" }));

    // The sign-in document commits and finishes: the kept sign-in is checked and valid, but the window has
    // not been laid out yet, so it waits to be measured.
    navigate(test::url("http://127.0.0.1:7777/_vu-drem/signed-in"));
    ASSERT_TRUE(state().is(WindowState::Kind::measuring)) << state().describe();
    EXPECT_EQ(window->coverLines(), (Lines { "[spinner]", "measuring the window" }));

    window->layOut(strip());
    settle();
    ASSERT_TRUE(state().is(WindowState::Kind::loading)) << state().describe();
    EXPECT_EQ(lastLoad(), "http://127.0.0.1:7777/");

    navigate(test::url("http://127.0.0.1:7777/"));
    // A finished document is not yet a shown page: the window stays in loading, under its cover,
    // until the page has answered the hello.
    ASSERT_TRUE(state().is(WindowState::Kind::loading)) << state().describe();
    EXPECT_TRUE(window->cover());
    ready();
    ASSERT_TRUE(state().is<WindowState::Shown>()) << state().describe();
    EXPECT_FALSE(window->cover()) << "no cover over a shown page";
    EXPECT_TRUE(window->isActionEnabled(WindowScene::homeAction));
    EXPECT_FALSE(window->isActionEnabled(WindowScene::backAction));

    // The three loading lines are one kind of state with different fields. road() keeps them apart
    // because their words differ.
    EXPECT_EQ(road(), (Lines { "opening the sign-in", "checking the sign-in", "measuring the window",
                               "loading: no document, navigating", "loading: document", "loading: document, asked 1",
                               "shown" }));
    EXPECT_EQ(windows->values().size(), 1u);
}

// The window comes on screen once its page's first load has started, so that the engine starts its web
// process and fetches the sign-in document while the toolkit draws the window; a server that is slow to
// give its address does not keep the window off the screen.
TEST_F(WindowRoadTest, TheWindowComesOnScreenOnceItsFirstLoadHasStarted)
{
    // `answer` is how long the server takes to give its address, `waited` is when the window must
    // come on screen, and `loaded` is whether the sign-in document is being loaded by then.
    struct Case {
        const char* name;
        Duration answer;
        Duration waited;
        bool loaded;
    };
    // In the first case the address arrives after 30 ms and the load brings the window up. In the
    // second `presentWait` runs out first and the window comes up with nothing loaded, which holds
    // only while that constant is below 5 s.
    for (const Case& c : { Case { "address in 30 ms", 30ms, 30ms, true },
                           Case { "address in 5 s", 5s, WindowScene::presentWait, false } }) {
        SCOPED_TRACE(c.name);
        connection->origins = { origin };
        connection->clock = &clock;
        connection->delay = c.answer;
        open();
        EXPECT_EQ(window->presented, 0) << "not before the address";
        EXPECT_TRUE(page->loads.empty());
        // The last millisecond is stepped alone to pin the moment: in the first case the window is
        // still hidden at 29 ms and presented at 30 ms.
        advance(c.waited - 1ms);
        EXPECT_EQ(window->presented, 0);
        advance(1ms);
        EXPECT_EQ(window->presented, 1);
        EXPECT_EQ(lastLoad(), c.loaded ? "http://127.0.0.1:7777/_vu-drem/signed-in" : "");
        // In the slow case this goes past the late address, whose load must not present the window
        // a second time.
        advance(5s);
        EXPECT_EQ(window->presented, 1) << "once";
        // Ends this round's window before the next open(), so that the next case starts from no
        // window at all.
        scenes.reset();
        settle();
    }
}

TEST_F(WindowRoadTest, TheTitleShowsTheListedNameOnOneLine)
{
    auto mac = std::make_shared<test::PublishedSource>(true);
    // The newline and the control character each become a space, which is why the expected title
    // ends in one.
    mac->publish({ Vu { Vu::ID::local("default"), "Home\nLab\x07", Vu::State::running, {} } });
    // The directory has to be set before open(), which makes the scenes from `services`.
    services.directory = VuDirectory::make({ mac }, nullptr);
    connection->origins.push_back(origin);
    open();
    EXPECT_EQ(window->title(), "Home Lab ");
    // The three bytes are the UTF-8 form of U+2028, the line separator. They count as one
    // character and give one space, and the open window takes the new name without being reopened.
    mac->publish({ Vu { Vu::ID::local("default"), "Home\xE2\x80\xA8Lab", Vu::State::running, {} } });
    settle();
    EXPECT_EQ(window->title(), "Home Lab");
}

TEST_F(WindowRoadTest, WithoutAKeptSignInTheOwnerLinkIsRedeemedAndThePageShown)
{
    connection->origins.push_back(origin);
    // The token is the part after the `#`. Its spelling with a zero keeps log lines that merely
    // contain the word "token" from matching the search below.
    connection->link = test::url("http://127.0.0.1:7777/_vu-drem/owner#t0ken");
    check = Json("none");
    open();
    showPage();
    ASSERT_TRUE(state().is<WindowState::Shown>()) << state().describe();
    EXPECT_EQ(road(), (Lines { "opening the sign-in", "checking the sign-in", "redeeming an owner link",
                               "loading: no document, navigating", "loading: document", "loading: document, asked 1",
                               "shown" }));
    // The redemption ran in the page, with the link's token and never a word of it in the log.
    bool redeemed = false;
    for (const auto& call : page->scriptCalls)
        redeemed = redeemed || (call.body == PageSignIn::redeemScript && call.arguments["token"] == "t0ken");
    EXPECT_TRUE(redeemed);
    for (const auto& line : logs.messages())
        EXPECT_EQ(line.find("t0ken"), std::string::npos) << line;
}

TEST_F(WindowRoadTest, APageThatSignsOutIsCoveredUntilSignInStartsItOver)
{
    connection->origins.push_back(origin);
    open();
    showPage();
    ASSERT_TRUE(state().is<WindowState::Shown>()) << state().describe();

    page->post("vuHost", { { "kind", "signedOut" }, { "version", 1 }, { "sequence", *state().latestHello() } },
               serverFrame);
    settle();
    ASSERT_TRUE(state().is(WindowState::Kind::signedOut)) << state().describe();
    EXPECT_EQ(window->coverLines(), (Lines { "Signed out of Vu", "[Sign In]", "signed out" }));
    EXPECT_FALSE(window->isActionEnabled(WindowScene::homeAction)) << "no home under a cover";

    // The first origin was used up by opening the window, and signing in asks for the address
    // again. Without this entry the window would end up waiting for the server.
    connection->origins.push_back(origin);
    ASSERT_TRUE(window->press("Sign In"));
    settle();
    EXPECT_EQ(state(), WindowState::opening(origin, false));
    EXPECT_EQ(lastLoad(), "http://127.0.0.1:7777/_vu-drem/signed-in");
    EXPECT_EQ(window->coverLines(), (Lines { "[spinner]", "opening the sign-in" }));
}

TEST_F(WindowRoadTest, ARefusedSignInRedeemsAnOwnerLinkAndWaitsForTheServerWhenTheRedemptionFails)
{
    connection->origins.push_back(origin);
    check = Json { { "refused", "token" } };
    open();
    window->layOut(strip());
    navigate(test::url("http://127.0.0.1:7777/_vu-drem/signed-in"));
    // The connection gives no sign-in link, so the redemption fails and the window waits for the server.
    ASSERT_TRUE(state().is(WindowState::Kind::waitingForVu)) << state().describe();
    EXPECT_EQ(window->coverLines(), (Lines { "waiting for Vu" }));

    // Asked again, the server is there and keeps the sign-in now.
    connection->origins.push_back(origin);
    check = Json { { "valid", "token" } };
    // One second is the wait that ScriptedConnection asks for, so the second question is due
    // exactly now.
    advance(1s);
    EXPECT_EQ(state(), WindowState::opening(origin, false));
    navigate(test::url("http://127.0.0.1:7777/_vu-drem/signed-in"));
    // There is no second layOut(): the measurements from the first attempt still count, so the
    // accepted sign-in leads on to loading.
    EXPECT_TRUE(state().is(WindowState::Kind::loading)) << state().describe();
}

TEST_F(WindowRoadTest, NoAddressWaitsForTheServerAndAsksAgainEverySecond)
{
    open();
    ASSERT_TRUE(state().is(WindowState::Kind::waitingForVu)) << state().describe();
    EXPECT_EQ(connection->asked, 1);
    EXPECT_EQ(window->coverLines(), (Lines { "waiting for Vu" })) << "no local server, no directory: the status alone";
    advance(1s);
    EXPECT_EQ(connection->asked, 2);

    // The first two questions found the queue empty; this entry is there for the third, due two
    // seconds after the first.
    connection->origins.push_back(origin);
    advance(1s);
    EXPECT_EQ(state(), WindowState::opening(origin, false));
}

TEST_F(WindowRoadTest, ACrashIsReloadedOnceAndASecondCrashFallsBackWithoutShowAnyway)
{
    connection->origins.push_back(origin);
    open();
    showPage();
    ASSERT_TRUE(state().is<WindowState::Shown>()) << state().describe();

    page->fire(NavigationEvent::crashed());
    settle();
    ASSERT_TRUE(state().is(WindowState::Kind::loading)) << state().describe();
    EXPECT_EQ(page->reloads, 1) << "the page still holds its address: reloaded in place";
    // The second crash comes before the reloaded page has become ready, so the one reload has not
    // led back to a shown page.
    page->fire(NavigationEvent::crashed());
    settle();
    ASSERT_TRUE(state().is(WindowState::Kind::fallback)) << state().describe();
    EXPECT_EQ(window->coverLines(), (Lines { "The page stopped working.", "[Reload]", "fallback: crashed" }));
}

TEST_F(WindowRoadTest, ASlowLoadOffersShowAnywayOnceItsDocumentIsThere)
{
    connection->origins.push_back(origin);
    open();
    window->layOut(strip());
    navigate(test::url("http://127.0.0.1:7777/_vu-drem/signed-in"));
    navigate(test::url("http://127.0.0.1:7777/"));
    ASSERT_TRUE(state().is(WindowState::Kind::loading));
    // ready() is not called, so the loaded document never answers and the window is still loading
    // when the 8 s are over. The last cover line is compared with the state's own description
    // instead of fixed words.
    advance(8s);
    EXPECT_EQ(window->coverLines(),
              (Lines { "[spinner]", "The page isn't responding.", "[Reload] [Show Anyway]", state().description() }));
    ASSERT_TRUE(window->press("Show Anyway"));
    settle();
    EXPECT_TRUE(state().is<WindowState::Shown>());
    EXPECT_FALSE(window->cover());
}

TEST_F(WindowRoadTest, ClosingTheWindowDetachesTheModelAndForgetsTheWindow)
{
    connection->origins.push_back(origin);
    auto scene = open();
    // Held weakly, so that the test itself does not keep the model alive and the last expectation
    // can tell whether anything else does.
    std::weak_ptr<VuWindowModel> model = scene->windowPage()->model();
    ASSERT_FALSE(model.expired());
    EXPECT_TRUE(model.lock()->isAttached());
    window->close();
    settle();
    EXPECT_TRUE(windows->values().empty());
    EXPECT_TRUE(scenes->scenes().empty());
    EXPECT_EQ(window->page(), nullptr);
    // The test's own pointer to the scene has to go before the model can be expected to be gone.
    scene.reset();
    settle();
    EXPECT_TRUE(model.expired()) << "nothing keeps a closed window's model";
}

TEST_F(WindowRoadTest, ANewWindowForTheSameServerGetsItsOwnValueAndAnEqualValueBringsItsWindowForward)
{
    // One address for each of the two windows, since both ask the shared connection.
    connection->origins.push_back(origin);
    connection->origins.push_back(origin);
    auto first = open();
    auto second = scenes->newWindow(first->value().vu);
    settle();
    EXPECT_NE(first->value(), second->value());
    EXPECT_EQ(first->value().vu, second->value().vu);
    EXPECT_EQ(platform.open().size(), 2u);
    EXPECT_EQ(windows->showing(Vu::ID::defaultVu()), second->value()) << "the newest window of the server";

    scenes->open(first->value());
    EXPECT_EQ(platform.open().size(), 2u);
    // `window` is still the first window: presented once when it opened and once more by this
    // request, while the number of windows stays at two.
    EXPECT_EQ(window->presented, 2);
}

TEST_F(WindowRoadTest, ALinkedRouteOpensTheWindowThereAndALaterRequestRebuildsThePage)
{
    connection->origins.push_back(origin);
    scenes = WindowScenes::make(services);
    OpenVuAction openVu { scenes->openWindow(), windows, {} };
    // No window is open yet, so `existingOrNew` makes one here. The same call further down finds
    // that window and reuses it.
    openVu(Vu::ID::defaultVu(), OpenWindows::Placement::existingOrNew, "/files");
    settle();
    ASSERT_EQ(platform.open().size(), 1u);
    window = platform.open().back();
    page = engine.lastPage();
    page->answerScript = answer;
    window->layOut(strip());
    navigate(test::url("http://127.0.0.1:7777/_vu-drem/signed-in"));
    EXPECT_EQ(lastLoad(), "http://127.0.0.1:7777/files") << "the window's first page is the linked route";

    // While a page is on screen, a request rebuilds it: a new model on a new page, at the route.
    connection->origins.push_back(origin);
    auto before = scenes->scenes().front()->windowPage()->model();
    openVu(Vu::ID::defaultVu(), OpenWindows::Placement::existingOrNew, "/settings");
    settle();
    EXPECT_EQ(platform.open().size(), 1u) << "the same window";
    auto after = scenes->scenes().front()->windowPage()->model();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->pageModel()->machine().route(), "/settings");
    EXPECT_EQ(window->page(), after->page());
}

TEST_F(WindowRoadTest, TheWindowsOpenAtQuitComeBackAtTheNextLaunch)
{
    test::TempDir home;
    WindowRestoration restoration(home / "windows.json");
    std::vector<VuWindow::Value> opened;
    {
        auto first = WindowScenes::make(services, restoration);
        opened.push_back(first->openDefault()->value());
        opened.push_back(first->newWindow(Vu::ID::local("work"))->value());
        // A third window with a value of its own, deliberately left out of `opened`: it is closed
        // before the quit, so it must not come back.
        auto closedByUser = first->openDefault();
        settle();
        closedByUser->window()->close();
        // Has to come before the windows are closed. A window closed earlier drops out of the
        // saved list, while those closed after this call stay in it.
        first->quitting();
        for (auto& scene : first->scenes())
            scene->window()->close();
        settle();
    }
    EXPECT_EQ(restoration.read(), opened);
    // New scenes that share only the restoration file with the earlier ones, which ended with the
    // block above.
    scenes = WindowScenes::make(services, restoration);
    EXPECT_EQ(scenes->restore(), 2u);
    settle();
    ASSERT_EQ(scenes->scenes().size(), 2u);
    EXPECT_EQ(scenes->scenes()[0]->value(), opened[0]) << "the same window id and server";
    EXPECT_EQ(scenes->scenes()[1]->value(), opened[1]);
    EXPECT_EQ(platform.open().back()->title(), "work");
}

TEST_F(WindowRoadTest, AWindowOfAServerNoSourceListsBacksOffAndOnlyItsOwnListingRestartsTheWaits)
{
    auto mac = std::make_shared<test::PublishedSource>(true);
    services.directory = VuDirectory::make({ mac }, nullptr);
    const Vu other { Vu::ID::local("other"), "other", Vu::State::running, {} };
    mac->publish(std::vector<Vu> { other });
    // open() is not used here because it would open the default window, while this test needs its
    // first scene to be the unlisted server's, the one that state() reads.
    scenes = WindowScenes::make(services);
    scenes->newWindow(Vu::ID::local("gone"));
    settle();
    ASSERT_TRUE(state().is(WindowState::Kind::waitingForVu)) << state().describe();
    ASSERT_EQ(connection->asked, 1);

    // Each wait, and whether the directory changes (without the window's server) halfway through it.
    struct Step {
        Duration wait;
        bool directoryChanges;
    };
    // The waits double from 5 s up to 40 s and then stay at 60 s instead of going on to 80 s.
    const std::vector<Step> steps { { 5s, false }, { 10s, true }, { 20s, false }, { 40s, true },
                                    { 60s, false }, { 60s, true } };
    int asked = 1;
    for (const auto& [wait, directoryChanges] : steps) {
        advance(wait / 2);
        if (directoryChanges) {
            const Vu changed { other.id, other.name, asked % 2 ? Vu::State::stopped : Vu::State::running, {} };
            mac->publish(std::vector<Vu> { changed });
            settle();
        }
        // Stops one second short of the wait. For 5 s that is 2.5 s above and 1.5 s here, 4 s in
        // all, with no new question yet; the next second completes the 5 s and brings it.
        advance(wait - wait / 2 - 1s);
        EXPECT_EQ(connection->asked, asked) << "still waiting " << wait.count() << " ns";
        advance(1s);
        EXPECT_EQ(connection->asked, ++asked) << "after " << wait.count() << " ns";
    }

    // Listed again: the window asks at once, then waits as its connection says.
    mac->publish(std::vector<Vu> { other, Vu { Vu::ID::local("gone"), "gone", Vu::State::starting, {} } });
    settle();
    EXPECT_EQ(connection->asked, ++asked);
    advance(1s);
    EXPECT_EQ(connection->asked, ++asked);
}

} // namespace
} // namespace vu
