/*
 * Runs a PageModel against a fake view and a fake connection, with a clock moved by hand, and
 * checks its states, its calls on the view and its log lines. Events come from the run loop, from
 * navigation callbacks and from page messages; the model feeds them to a WindowMachine and carries
 * out the effects the machine returns. A test typically builds the model, starts a run or applies
 * events, lets the main loop drain, and then compares. Where the sequence of events matters, the
 * model's machine is compared with a plain one that took the expected events directly.
 */
#include "window/PageModel.h"

#include "base/Log.h"
#include "support/TestSupport.h"
#include "window/WindowStateSamples.h"

#include <gtest/gtest.h>

#include <deque>

using namespace std::chrono_literals;

namespace vu {
namespace {

using Event = WindowState::Event;
using Effect = WindowState::Effect;

const Url origin = *Url::parse("http://127.0.0.1:7777");
const VuWait local = VuWait::fixed(1s);
// Starts at 5 s and doubles up to 60 s, while the fixed rule above repeats its one second.
const VuWait kestro = VuWait::backoff(5s, 60s);

// A minimal error to build a VuConnectionError from; it brings a description and compares by
// value.
struct NoAnswer {
    std::string describe() const { return "noAnswer"; }
    friend bool operator==(const NoAnswer&, const NoAnswer&) = default;
};

// Answers origins from a list (an empty list or a none is a failure) and keeps access up until cancelled.
class FakeConnection final : public VuConnection {
public:
    explicit FakeConnection(VuWait waiting) : waiting_(waiting) { }

    std::deque<std::optional<Url>> origins;
    int asked = 0;
    int links = 0;
    // Calls of keepUp() that began; keepUpsEnded counts those that came to an end, so the
    // difference is the number still up.
    int keptUp = 0;
    int keepUpsEnded = 0;

    VuWait waiting() const override { return waiting_; }
    Task<Result<Url>> origin() override
    {
        // Counted before an answer is picked, so a failed ask counts as well.
        ++asked;
        std::optional<Url> next;
        if (!origins.empty()) {
            next = origins.front();
            origins.pop_front();
        }
        if (!next)
            co_return std::unexpected(VuConnectionError(NoAnswer {}));
        co_return *next;
    }
    // No link can be had from this connection, so a missing sign-in ends in its recovery.
    Task<Result<Url>> signInLink(Url) override
    {
        ++links;
        co_return std::unexpected(VuConnectionError(NoAnswer {}));
    }
    Task<void> keepUp() override
    {
        ++keptUp;
        // Nothing sets this latch, so the wait can end through cancellation alone. The coroutine
        // then resumes after the co_await, which makes the counter below the number of cancelled
        // keep-ups.
        Latch<std::monostate> never;
        co_await never.value();
        ++keepUpsEnded;
    }
    std::optional<VuLoss> loss(const Url&, const Url&) const override { return losing; }

    std::optional<VuLoss> losing;

private:
    VuWait waiting_;
};

// Takes the pointer by value: the coroutine then owns a share of the latch for as long as it
// waits, even if the view's hold is replaced meanwhile.
Task<void> until(std::shared_ptr<Latch<std::monostate>> latch) { co_await latch->value(); }

// Records what the model asks of the window, in order, and answers the check script with `checkAnswer`,
// once `hold` (when set) has opened, whether or not the asking task was cancelled meanwhile.
class FakeView final : public PageView {
public:
    std::optional<Url> at;
    // Separate from at, because the model asks both whether the page has an address and what it
    // is; a test can set one without the other.
    bool addressed = false;
    bool loading = false;
    bool measured = false;
    Json checkAnswer = "none";
    std::vector<std::string> calls;
    std::vector<WindowState> shown;
    std::vector<bool> changes;

    std::shared_ptr<Latch<std::monostate>> hold;
    std::deque<Json> checkAnswers; // taken, one per check, before checkAnswer

    Task<std::expected<Json, ScriptError>> evaluate(std::string script, Json) override
    {
        // The answer is chosen before the wait on hold. Of two checks held at the same time the
        // one asked first therefore has the first answer, in whatever order they resume.
        Json answer = checkAnswer;
        if (script == PageSignIn::checkScript && !checkAnswers.empty()) {
            answer = checkAnswers.front();
            checkAnswers.pop_front();
        }
        if (hold) {
            // The shield lets this wait outlast the cancellation of the asking task, so that the
            // check of an older run can answer late.
            auto waiting = shielded(until(hold));
            co_await std::move(waiting);
        }
        if (script == PageSignIn::checkScript)
            co_return answer;
        co_return Json("failed");
    }
    std::optional<Url> address() const override { return at; }
    bool hasAddress() const override { return addressed; }
    bool isLoading() const override { return loading; }
    bool isMeasured() const override { return measured; }
    void show(const WindowState& state, bool changed) override
    {
        // Both lists grow together, so entries at the same index belong to the same event.
        shown.push_back(state);
        changes.push_back(changed);
    }
    void load(const LoadRequest& request) override
    {
        // A request without a timeout is recorded as -1ms, which keeps it apart from one with a
        // limit, such as "5000ms".
        const auto timeout = request.timeout ? request.timeout->count() : -1;
        calls.push_back(fmt::format("load {} {}ms", request.url.string(), timeout));
    }
    void reload() override { calls.push_back("reload"); }
    void giveAgain() override { calls.push_back("giveAgain"); }
    void historyMoved() override { calls.push_back("historyMoved"); }
    void vuStoppedAnswering() override { calls.push_back("vuStoppedAnswering"); }
    void take(const PointerAnswer& answer) override { calls.push_back(fmt::format("take {}", answer.ask)); }
    void follow(Appearance appearance) override { calls.push_back(fmt::format("follow {}", name(appearance))); }
    void follow(const FileDragChange& change) override
    {
        if (auto offered = change.as<FileDragChange::Offered>())
            calls.push_back(fmt::format("fileDrag offered {}", offered->files.size()));
        else if (auto answered = change.as<FileDragChange::Answered>())
            calls.push_back(fmt::format("fileDrag answered {}", answered->ask));
        else
            calls.push_back("fileDrag reset");
    }
};

// Fails every script the outbox runs, and records their kinds.
class FailingPage final : public BridgeOutbox::Page {
public:
    std::vector<HostMessage::Kind> ran;
    Task<std::expected<void, ScriptError>> runScript(HostMessage message, Origin) override
    {
        ran.push_back(message.kind());
        co_return std::unexpected(ScriptError { ScriptErrorKind::exception, "dispatch threw" });
    }
};

// Runs every script and records what it was sent.
class RecordingPage final : public BridgeOutbox::Page {
public:
    std::vector<HostMessage> ran;
    Task<std::expected<void, ScriptError>> runScript(HostMessage message, Origin) override
    {
        ran.push_back(std::move(message));
        co_return std::expected<void, ScriptError> {};
    }
};

// One inset is enough for the outbox to have areas, and without areas sendHello() sends nothing.
SafeAreas someAreas()
{
    SafeAreas areas;
    areas.insets.top = 28;
    return areas;
}

// Holds the model and what it works against. make() may be called again within a test: it replaces
// the connection and the model, while clock, logs, store, outbox and view stay until the test
// swaps them itself.
class PageModelTest : public testing::Test {
protected:
    void make(WindowMachine machine = WindowMachine("/inbox"), VuWait waiting = local)
    {
        connection = std::make_shared<FakeConnection>(waiting);
        model = PageModel::make(std::move(machine), connection, store, outbox, clock);
        model->attach(view);
    }

    void TearDown() override
    {
        // Runs wait on the clock or on a latch and would not end by themselves. They are cancelled
        // and drained while the members they use still exist, and a run that ignores its
        // cancellation fails the test here.
        for (auto& run : runs)
            run.cancel();
        settle();
        for (auto& run : runs)
            EXPECT_TRUE(run.isDone()) << "a run did not end when cancelled";
    }

    // Returns when the run has gone as far as it can without the clock or a latch moving. With no
    // origin to give, that is after the first failed ask, with a wait under way.
    TaskHandle startRun()
    {
        runs.push_back(spawn(model->run()));
        settle();
        return runs.back();
    }
    void settle() { test::drainMainLoop(); }
    void advance(Duration d)
    {
        // The clock moves in one step, and what came due runs in the drain after it. A wait begun
        // during that drain counts from the new time, so two waits of 1 s need two calls.
        clock.advance(d);
        settle();
    }
    // Drops the returned effects, since the model carries them out itself; tests that compare them
    // call model->apply directly.
    void apply(const Event& event)
    {
        (void)model->apply(event);
        settle();
    }
    // From opening, through a kept sign-in with the window measured, to loading.
    void openToLoading()
    {
        ASSERT_TRUE(model->state().is(WindowState::Kind::opening)) << model->state().describe();
        // With a valid token and a measured window, the one ended navigation below leads through
        // the check to loading within a single drain. A failed ASSERT returns from this helper
        // alone, hence the ASSERT_NO_FATAL_FAILURE around its calls.
        view->checkAnswer = Json { { "valid", "token" } };
        view->measured = true;
        apply(Event::committed(true, false));
        apply(Event::navigationEnded(true));
        ASSERT_TRUE(model->state().is(WindowState::Kind::loading)) << model->state().describe();
    }
    std::vector<std::string> loads() const
    {
        std::vector<std::string> out;
        // Matching at the start keeps "reload" out, which contains the word but does not begin
        // with it.
        for (auto& call : view->calls)
            if (call.starts_with("load"))
                out.push_back(call);
        return out;
    }

    ManualClock clock;
    LogCapture logs;
    // The model joins the sign-in group under this id. A random one for each test keeps the counts
    // read with SignInGroup::signing(store) apart.
    Uuid store = Uuid::random();
    std::shared_ptr<BridgeOutbox> outbox = std::make_shared<BridgeOutbox>();
    std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
    std::shared_ptr<FakeConnection> connection;
    std::shared_ptr<PageModel> model;
    // Handles of the runs a test started, cancelled at the end. Loops over a table cancel and
    // clear them after a row, so that no old run wakes when the next row moves the shared clock.
    std::vector<TaskHandle> runs;
};

TEST_F(PageModelTest, SignsInThroughTheRunLoopCarryingOutEffectsInOrder)
{
    make();
    connection->origins.push_back(origin);
    view->checkAnswer = Json { { "valid", "token" } };
    view->measured = true;
    startRun();
    EXPECT_EQ(connection->asked, 1);
    EXPECT_EQ(connection->keptUp, 1);
    // Pins the order, giveAgain before the load, and the limit of 5 s for the sign-in document;
    // the page itself is given 60 s further down.
    EXPECT_EQ(view->calls,
              (std::vector<std::string> { "giveAgain", "load http://127.0.0.1:7777/_vu-drem/signed-in 5000ms" }));
    EXPECT_EQ(model->state(), WindowState::opening(origin, false));

    apply(Event::committed(true, false));
    apply(Event::navigationEnded(true));
    ASSERT_TRUE(model->state().is(WindowState::Kind::loading)) << model->state().describe();
    EXPECT_EQ(loads().back(), "load http://127.0.0.1:7777/inbox 60000ms");
    // Four lines for four changes of state. The event that started the run left the state as it
    // was and so has no line.
    EXPECT_EQ(logs.messages(LogCategory::window),
              (std::vector<std::string> { "window: opening the sign-in",
                                          "window: opening the sign-in", // the committed document changed it
                                          "window: checking the sign-in", "window: " + model->state().description() }));
    // Every applied event was shown, the change flag telling which moved the state.
    ASSERT_FALSE(view->shown.empty());
    EXPECT_EQ(view->shown.back(), model->state());
    EXPECT_FALSE(view->changes.front()) << "runStarted in connecting stays connecting";
    EXPECT_TRUE(view->changes.back());
    // The trusted origin reaches the outbox once the page is loading.
    EXPECT_EQ(outbox->origin(), Origin::of(origin));
    EXPECT_TRUE(outbox->isSpeaking());
}

TEST_F(PageModelTest, WaitsBackOffByTheConnectionsRule)
{
    struct Case {
        const char* name;
        VuWait waiting;
        // The waits expected one after another while the connection keeps failing. For kestro they
        // double from 5 s to 40 s, and the next doubling, 80 s, is cut to 60 s.
        std::vector<Duration> waits;
    };
    const std::vector<Case> cases = {
        { "local", local, { 1s, 1s, 1s, 1s } },
        { "kestro", kestro, { 5s, 10s, 20s, 40s, 60s, 60s } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(WindowMachine("/"), c.waiting);
        startRun();
        ASSERT_EQ(connection->asked, 1);
        ASSERT_TRUE(model->state().is(WindowState::Kind::waitingForVu));
        int asked = 1;
        for (auto wait : c.waits) {
            // Stops one millisecond short, where no ask may have happened, and then takes the last
            // millisecond, which must bring it. That pins the length of the wait from both sides.
            advance(wait - 1ms);
            EXPECT_EQ(connection->asked, asked) << "asked before the wait of " << wait.count() << "ns ended";
            advance(1ms);
            EXPECT_EQ(connection->asked, ++asked);
        }
        // An answer starts the back-off over.
        connection->origins.push_back(origin);
        // The origin was queued while a wait of the last length was under way, so the ask at its
        // end succeeds and the back-off is gone.
        advance(c.waits.back());
        EXPECT_TRUE(model->state().is(WindowState::Kind::opening));
        EXPECT_EQ(model->backoff(), std::nullopt);
        for (auto& run : runs)
            run.cancel();
        settle();
        runs.clear();
    }
}

TEST_F(PageModelTest, AWaitThatWasOvertakenDoesNothingWhenItComesDue)
{
    make();
    startRun();
    ASSERT_TRUE(model->state().is(WindowState::Kind::waitingForVu));
    advance(500ms);
    model->askAgain(); // asks at once, fails, and waits anew until 1.5 s
    settle();
    ASSERT_EQ(connection->asked, 2);
    // Brings the clock to 1 s, when the first wait would have come due. The second began at 0.5 s
    // and is due at 1.5 s, which the next advance reaches.
    advance(500ms);
    EXPECT_EQ(connection->asked, 2) << "the first wait came due and asked again";
    advance(500ms);
    EXPECT_EQ(connection->asked, 3);
}

TEST_F(PageModelTest, TheDirectoryHearsOnceEachTimeAnAnsweringVuStopsAnswering)
{
    make();
    startRun(); // no origin: the server has not answered since the window opened
    advance(1s);
    advance(1s);
    auto told = [&] { return std::count(view->calls.begin(), view->calls.end(), "vuStoppedAnswering"); };
    // The asks at 0, 1 and 2 s failed in a row, which makes one silence and one call.
    EXPECT_EQ(told(), 1);

    // It answers, then its sign-in document cannot be reached: waiting again is a new silence.
    connection->origins.push_back(origin);
    advance(1s);
    ASSERT_TRUE(model->state().is(WindowState::Kind::opening));
    // No commit came before this end, so the sign-in document counts as unreachable and the state
    // returns to waiting.
    apply(Event::navigationEnded(true));
    ASSERT_TRUE(model->state().is(WindowState::Kind::waitingForVu));
    EXPECT_EQ(told(), 2);
}

// Without a run the model does not carry out a load but holds it as the deferred one. When a run
// starts, the load goes out, unless a commit has dropped it meanwhile or the page is still
// loading, in which case it stays held.
TEST_F(PageModelTest, LoadsWithoutARunWaitForTheNextRun)
{
    struct Case {
        const char* name;
        bool committedMeanwhile;
        bool pageLoading;
        std::vector<std::string> loadsAfterRun;
        bool stillDeferred;
    };
    const std::vector<Case> cases = {
        { "started by the run", false, false, { "load http://127.0.0.1:7777/inbox 60000ms" }, false },
        { "dropped by a commit", true, false, {}, false },
        { "kept while the page loads", false, true, {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view = std::make_shared<FakeView>();
        make(WindowMachine(WindowState::measuring(origin, false), false, "/inbox"));
        apply(Event::measured());
        ASSERT_TRUE(model->state().is(WindowState::Kind::loading));
        EXPECT_TRUE(loads().empty());
        // Held as an effect with origin and route, while the view has seen no load so far.
        EXPECT_EQ(model->deferredLoad(), Effect::load(origin, "/inbox"));
        if (c.committedMeanwhile)
            apply(Event::committed(true, false));
        view->loading = c.pageLoading;
        startRun();
        EXPECT_EQ(loads(), c.loadsAfterRun);
        EXPECT_EQ(model->deferredLoad().has_value(), c.stillDeferred);
        for (auto& run : runs)
            run.cancel();
        settle();
        runs.clear();
    }
}

// A crash calls for a reload. The model reloads in place when the view's address lies on the
// server's origin and is not the sign-in document; in the other rows a reload would bring back the
// wrong document or none, so it loads the machine's route instead.
TEST_F(PageModelTest, ADeferredReloadOfTheShownPageReloadsInPlace)
{
    struct Case {
        const char* name;
        std::optional<Url> address;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        { "on the page", Url::parse("http://127.0.0.1:7777/mail?x=1"), { "giveAgain", "reload" } },
        { "on the sign-in document", Url::parse("http://127.0.0.1:7777/_vu-drem/signed-in"),
          { "giveAgain", "load http://127.0.0.1:7777/inbox 60000ms" } },
        { "elsewhere", Url::parse("http://127.0.0.1:9999/mail"),
          { "giveAgain", "load http://127.0.0.1:7777/inbox 60000ms" } },
        { "no address", std::nullopt, { "giveAgain", "load http://127.0.0.1:7777/inbox 60000ms" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view = std::make_shared<FakeView>();
        view->at = c.address;
        WindowState::Loading loading { origin, true };
        make(WindowMachine(WindowState::loading(loading), false, "/inbox"));
        startRun();
        // Drops what starting the run called, leaving the answer to the crash alone to be
        // compared.
        view->calls.clear();
        model->apply(Event::crashed());
        settle();
        EXPECT_EQ(view->calls, c.calls) << model->state().describe();
        for (auto& run : runs)
            run.cancel();
        settle();
        runs.clear();
    }
}

TEST_F(PageModelTest, ASlowLoadIsNoticedAfterEightSecondsOfTheSameLoading)
{
    make();
    // One origin for each of the two sign-ins: going back to the start makes the model ask the
    // connection again.
    connection->origins = { origin, origin };
    startRun();
    ASSERT_NO_FATAL_FAILURE(openToLoading());
    advance(4s);
    // Leaving loading and coming back makes the first timer stale.
    apply(Event::signInStarted(std::nullopt));
    ASSERT_NO_FATAL_FAILURE(openToLoading());
    // Now 8 s after the first loading began but 4 s into the second. The second one began at 4 s,
    // so slow is due at 12 s, and the last two steps stop just before that and on it.
    advance(4s);
    EXPECT_FALSE(model->state().as<WindowState::Loading>()->slow) << "the timer of the first loading counted";
    advance(4s - 1ms);
    EXPECT_FALSE(model->state().as<WindowState::Loading>()->slow);
    advance(1ms);
    EXPECT_TRUE(model->state().as<WindowState::Loading>()->slow);
}

TEST_F(PageModelTest, ARunThatStartsInLoadingKeepsTheDeadlineFromWhenLoadingBegan)
{
    make(WindowMachine(WindowState::measuring(origin, false), false, "/inbox"));
    apply(Event::measured());
    advance(5s);
    startRun();
    // Loading began at 0 and the run at 5 s, so 3 s remain of the eight. Counted from the start of
    // the run, slow would come at 13 s instead.
    advance(3s - 1ms);
    EXPECT_FALSE(model->state().as<WindowState::Loading>()->slow);
    advance(1ms);
    EXPECT_TRUE(model->state().as<WindowState::Loading>()->slow);

    // A deadline already past applies slow as soon as the run starts.
    make(WindowMachine(WindowState::measuring(origin, false), false, "/inbox"));
    apply(Event::measured());
    // The clock runs on from the first half of the test: this loading began at 8 s with its
    // deadline at 16 s, and the run starts at 17 s.
    advance(9s);
    startRun();
    EXPECT_TRUE(model->state().as<WindowState::Loading>()->slow);
}

// The test does not cancel the first run; starting the second has to end it together with its
// children. What the two share, the event queue and the place in the sign-in group, must survive
// the first one's exit.
TEST_F(PageModelTest, ANewerRunTakesOverAndTheOlderOneEnds)
{
    make();
    auto first = startRun();
    ASSERT_TRUE(model->isRunning());
    EXPECT_EQ(SignInGroup::signing(store), 1);
    auto second = startRun();
    EXPECT_TRUE(first.isDone()) << "the older run did not end";
    EXPECT_FALSE(second.isDone());
    EXPECT_EQ(model->runs(), 2u);
    EXPECT_EQ(connection->keptUp, 2);
    EXPECT_EQ(connection->keepUpsEnded, 1) << "the older run's children were not cancelled";
    EXPECT_TRUE(model->isRunning()) << "the older run's exit took the queue from the newer one";
    // Still 1 with the second run of the same model, and empty once the last run has ended.
    EXPECT_EQ(SignInGroup::signing(store), 1);

    // The older run's wait is stale; the newer run's wait asks.
    const int asked = connection->asked;
    advance(1s);
    EXPECT_EQ(connection->asked, asked + 1);

    second.cancel();
    settle();
    EXPECT_TRUE(second.isDone());
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(connection->keepUpsEnded, 2);
    EXPECT_EQ(SignInGroup::signing(store), std::nullopt);

    // Events still apply without a run; waits and asks are dropped.
    apply(Event::waited());
    // The machine moves on from waiting to connecting by itself, but the ask that belongs to it is
    // dropped without a run. The count therefore stands still over the next 5 s.
    EXPECT_TRUE(model->state().is(WindowState::Kind::connecting));
    const int before = connection->asked;
    advance(5s);
    EXPECT_EQ(connection->asked, before);
}

TEST_F(PageModelTest, ACheckAnsweredAfterANewerRunBeganIsDropped)
{
    make();
    connection->origins = { origin, origin };
    // Both checks stop at this latch, so the older run is still in its check when the newer one
    // reaches its own.
    view->hold = std::make_shared<Latch<std::monostate>>();
    // The older run's check would find a good sign-in; the newer run's check fails.
    view->checkAnswers = { Json { { "valid", "token" } }, Json("failed") };
    view->measured = true;
    auto first = startRun();
    apply(Event::committed(true, false));
    apply(Event::navigationEnded(true));
    ASSERT_TRUE(model->state().is(WindowState::Kind::checking));

    startRun(); // signs in from the start, up to its own check
    ASSERT_TRUE(model->state().is(WindowState::Kind::opening)) << model->state().describe();
    apply(Event::committed(true, false));
    apply(Event::navigationEnded(true));
    ASSERT_TRUE(model->state().is(WindowState::Kind::checking));
    EXPECT_FALSE(first.isDone()) << "the older run must wait for its check";

    view->hold->set({}); // both checks answer, the older first
    settle();
    EXPECT_TRUE(first.isDone());
    // Shows which answer was used: the failure leads to waiting, while the older run's token would
    // have taken the window on towards loading.
    EXPECT_TRUE(model->state().is(WindowState::Kind::waitingForVu))
        << "the stale check was applied: " << model->state().describe();
    EXPECT_TRUE(model->isRunning());
}

TEST_F(PageModelTest, ACancelledTaskStartsNoRun)
{
    make();
    auto cancelled = CancelState::make();
    cancelled->cancel();
    // The task begins with its cancellation already requested. run() must notice before it counts
    // itself as a run or asks the connection.
    runs.push_back(spawn(model->run(), cancelled));
    settle();
    EXPECT_TRUE(runs.back().isDone());
    EXPECT_EQ(model->runs(), 0u);
    EXPECT_EQ(connection->asked, 0);
}

TEST_F(PageModelTest, BackingOffPausesWhileTheWindowIsNotSeen)
{
    make(WindowMachine("/"), kestro);
    startRun();
    advance(5s);
    advance(10s);
    ASSERT_EQ(connection->asked, 3);
    model->follow(false);
    // The asks so far came at 0, 5 and 15 s, so the next wait is 20 s. This covers it in full, and
    // still nothing is asked while the window is unseen.
    advance(20s);
    EXPECT_EQ(connection->asked, 3) << "a paused wait asked";
    model->follow(true); // turning to the window asks at once and starts the back-off over
    settle();
    EXPECT_EQ(connection->asked, 4);
    // After turning back the wait is 5 s again, not the 40 s that would have followed the 20.
    advance(5s);
    EXPECT_EQ(connection->asked, 5);

    // A fixed wait does not pause, and attending changes nothing.
    make(WindowMachine("/"), local);
    startRun();
    model->follow(false);
    advance(1s);
    // The new connection counts from zero: one ask when the run started and one after the second,
    // although the window is unseen.
    EXPECT_EQ(connection->asked, 2);
    model->attended();
    settle();
    EXPECT_EQ(connection->asked, 2);
}

TEST_F(PageModelTest, HelloIsSaidOnlyWithMeasuredAreas)
{
    struct Case {
        const char* name;
        bool areas;
        WindowState::Loading::Bridge bridge;
    };
    const std::vector<Case> cases = {
        { "measured", true, WindowState::Loading::Bridge::asking(1) },
        { "not measured", false, WindowState::Loading::Bridge::speaking(std::nullopt) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Areas given in one row would otherwise stay in the outbox and count for the next.
        outbox = std::make_shared<BridgeOutbox>();
        if (c.areas)
            outbox->update(someAreas());
        make(WindowMachine(WindowState::measuring(origin, true), false, "/inbox"));
        auto effects = model->apply(Event::measured());
        // The effects are the same in both rows; the difference lies in what becomes of the hello.
        // With areas it goes out and the bridge waits for the answer to number 1, without them
        // nothing is sent and the bridge goes straight to speaking.
        EXPECT_EQ(effects, (std::vector<Effect> { Effect::load(origin, "/inbox"), Effect::hello() }));
        ASSERT_TRUE(model->state().is(WindowState::Kind::loading));
        EXPECT_EQ(model->state().as<WindowState::Loading>()->bridge, c.bridge);
    }
}

TEST_F(PageModelTest, AFailedScriptCountsOnlyForAPageWithAnAddress)
{
    for (bool addressed : { true, false }) {
        SCOPED_TRACE(addressed ? "with address" : "without address");
        outbox = std::make_shared<BridgeOutbox>();
        outbox->update(someAreas());
        auto page = std::make_shared<FailingPage>();
        outbox->setPage(page);
        view = std::make_shared<FakeView>();
        view->addressed = addressed;
        WindowState::Shown shown { origin, WindowState::Shown::Bridge::asked(1) };
        make(WindowMachine(WindowState::shown(shown), false, "/inbox"));
        // This script fails. For a page with an address the failure leads to one hello, which
        // fails too but brings no third script; without an address the failure is ignored and
        // nothing follows.
        outbox->sendNavigate("/");
        settle();
        // A failure that counts is answered by saying hello again.
        using K = HostMessage::Kind;
        const auto expected = addressed ? std::vector<K> { K::navigate, K::hello } : std::vector<K> { K::navigate };
        EXPECT_EQ(page->ran, expected);
    }
}

TEST_F(PageModelTest, AnEventThatChangesNothingIsNeitherLoggedNorTold)
{
    make();
    int told = 0;
    model->followMachine([&](const WindowMachine&) { ++told; });
    // Means nothing while connecting. The event is still passed to show() with the change flag
    // false, but it makes no log line and the follower is not told.
    apply(Event::measured());
    apply(Event::runStarted()); // connecting stays connecting
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(logs.messages(LogCategory::window).empty());
    EXPECT_EQ(view->changes, (std::vector<bool> { false, false }));
    apply(Event::noVu());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(logs.messages(LogCategory::window), (std::vector<std::string> { "window: waiting for Vu" }));
}

TEST_F(PageModelTest, AMissingSignInIsRedeemedThroughTheGroup)
{
    make();
    connection->origins.push_back(origin);
    // The page has no sign-in, so the check leads to redeeming one. The group asks the connection
    // for a link, and that request fails.
    view->checkAnswer = "none";
    startRun();
    apply(Event::committed(true, false));
    apply(Event::navigationEnded(true));
    settle();
    EXPECT_EQ(connection->links, 1);
    // The link could not be had: the one recovery is a wait.
    EXPECT_TRUE(model->state().is(WindowState::Kind::waitingForVu)) << model->state().describe();
}

TEST_F(PageModelTest, TicketsCountOnlyForTheCurrentSignInOfTheCurrentRun)
{
    make(WindowMachine(WindowState::redeeming(origin, false), false, "/inbox"));
    // Drawn while runs() is still 0. The run started below raises it to 1, which makes this ticket
    // stale.
    const SignInGroup::Ticket before { model->signIns(), model->runs() };
    EXPECT_FALSE(model->counts(before)) << "no run is active";
    startRun();
    const SignInGroup::Ticket current { model->signIns(), model->runs() };
    EXPECT_TRUE(model->counts(current));
    EXPECT_FALSE(model->counts(before));
    const auto state = model->state();
    // The outcome itself would be good news, but it comes with the stale ticket and must leave the
    // state alone.
    model->redeemed(SignInGroup::Outcome::kept, before);
    EXPECT_EQ(model->state(), state);
}

// The machine `from` after taking `events`: what the model must leave when it applies exactly those.
WindowMachine after(WindowMachine from, const std::vector<Event>& events)
{
    // Works on a copy, so the caller's machine stays as it was and can serve as the starting point
    // again.
    for (const auto& event : events)
        (void)from.take(event);
    return from;
}

// Has the same path as elsewhere but lies on the server's origin. Where results differ between the
// two, the origin made the difference.
const Url onPage = *Url::parse("http://127.0.0.1:7777/mail");
const Url elsewhere = *Url::parse("https://elsewhere.example/mail");

// The flag says whether the document has been committed, which decides in the failure table
// whether a lost connection also cuts the page off.
WindowState loadingState(bool document)
{
    WindowState::Loading loading { origin, document };
    // An empty Navigation marks one as under way, giving navigationEnded something to end.
    loading.navigation = WindowState::Navigation {};
    return WindowState::loading(loading);
}

// The 2 is the number that messages of the page are matched against: further down a pointer answer
// with 2 is taken and one with 1 is dropped.
WindowState shownState()
{
    return WindowState::shown(WindowState::Shown { origin, WindowState::Shown::Bridge::asked(2) });
}

TEST_F(PageModelTest, NavigationFailuresBecomeEventsInOrder)
{
    const NavigationError refused { NavigationErrorKind::cannotConnect, "refused" };
    const NavigationError cancelled { NavigationErrorKind::cancelled, "stopped" };
    const NavigationError timedOut { NavigationErrorKind::timedOut, "slow" };
    const NavigationError policy { NavigationErrorKind::other, "policy" };
    struct Case {
        const char* name;
        WindowState state;
        PageFailure failure;
        std::vector<Event> events;
    };
    // An unreachable server first ends the navigation and then loses the Vu; after a commit the
    // cut-off comes ahead of both. Cancelled and other failures end the navigation and leave the
    // Vu alone. A crash ends the navigation first while signing in, but not for the shown page.
    // The lost event carries /mail, the view's route, rather than the machine's /inbox.
    const std::vector<Case> cases = {
        { "unreachable before commit", loadingState(false), PageFailure::provisional(refused),
          { Event::navigationEnded(true), Event::lost("/mail") } },
        { "cancelled before commit", loadingState(false), PageFailure::provisional(cancelled),
          { Event::navigationEnded(true) } },
        { "unreachable after commit", loadingState(true), PageFailure::other(timedOut),
          { Event::cutOff(), Event::navigationEnded(true), Event::lost("/mail") } },
        { "other failure after commit", loadingState(true), PageFailure::other(policy),
          { Event::navigationEnded(true) } },
        { "crash while signing in", WindowState::opening(origin, true), PageFailure::crashed(),
          { Event::navigationEnded(true), Event::crashed() } },
        { "crash of the shown page", shownState(), PageFailure::crashed(), { Event::crashed() } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view = std::make_shared<FakeView>();
        view->at = onPage;
        const WindowMachine initial(c.state, false, "/inbox");
        make(initial);
        model->failed(c.failure);
        settle();
        EXPECT_EQ(model->machine(), after(initial, c.events));
        // Keeps a row honest: if its events changed nothing, the check above would pass even with
        // failed() doing nothing.
        EXPECT_NE(model->machine(), initial) << "the failure changed nothing";

        // Without a view nothing is read and nothing happens.
        make(initial);
        model->attach({});
        model->failed(c.failure);
        EXPECT_EQ(model->machine(), initial);
    }
}

TEST_F(PageModelTest, ACrashOutsideSignInLeavesTheNavigationToTheMachine)
{
    // A shown page with a navigation under way and its recovery spent: the crash alone keeps the navigation
    // in the fallback, whereas ending the navigation first would drop it.
    WindowState::Shown shown { origin, WindowState::Shown::Bridge::asked(2) };
    shown.navigation = WindowState::Navigation {};
    const WindowMachine initial(WindowState::shown(shown), true, "/inbox");
    // Makes sure first that the starting state can tell the two sequences apart; otherwise the
    // last check would prove nothing.
    ASSERT_NE(after(initial, { Event::crashed() }), after(initial, { Event::navigationEnded(true), Event::crashed() }));
    view->at = onPage;
    make(initial);
    model->failed(PageFailure::crashed());
    settle();
    EXPECT_EQ(model->machine(), after(initial, { Event::crashed() }));
}

TEST_F(PageModelTest, AHelloWithNothingToSendCountsAsDelivered)
{
    // The page asks again while no hello can be sent (nothing measured): the retry must not wait for an
    // answer to a hello that never went out.
    WindowState::Shown shown { origin, WindowState::Shown::Bridge::asked(2) };
    shown.retry = WindowState::Retry::asking;
    make(WindowMachine(WindowState::shown(shown), false, "/inbox"));
    // With no areas in the outbox there is nothing to send, and the return value says so.
    ASSERT_FALSE(outbox->sendHello());
    auto effects = model->apply(Event::hello());
    settle();
    EXPECT_EQ(effects, (std::vector<Effect> { Effect::hello() }));
    // The machine still returned the hello effect and waits for it to be settled. The model has to
    // report it as delivered, or the retry would stay at asking.
    EXPECT_EQ(model->state().retry(), WindowState::Retry::clear) << model->state().describe();
}

TEST_F(PageModelTest, AModelLeavesTheSignInGroupWhenItGoes)
{
    make();
    std::weak_ptr<PageModel> weak = model;
    startRun();
    ASSERT_EQ(SignInGroup::signing(store), 1);
    // Gives up the fixture's share. The run still holds the model, which therefore goes when the
    // cancelled run ends, and its place in the group goes too.
    model.reset();
    for (auto& run : runs)
        run.cancel();
    settle();
    EXPECT_TRUE(weak.expired()) << "the ended run still holds the model";
    EXPECT_EQ(SignInGroup::signing(store), std::nullopt);
}

TEST_F(PageModelTest, OnlyTheFourUnreachableKindsCountAsUnreachable)
{
    using K = NavigationErrorKind;
    // Cancelled and other are the two kinds that say nothing about the server being gone, so they
    // must not count as losing it.
    const std::vector<std::pair<K, bool>> cases = {
        { K::cannotConnect, true }, { K::connectionLost, true }, { K::hostNotFound, true },
        { K::timedOut, true },      { K::cancelled, false },     { K::other, false },
    };
    for (auto [kind, unreachable] : cases)
        EXPECT_EQ(PageModel::unreachable(NavigationError { kind, "" }), unreachable) << name(kind);
}

TEST_F(PageModelTest, BridgeMessagesReachTheWindowAndTheMachine)
{
    const DraggedFile file { "f1", "report.pdf" };
    struct Case {
        const char* name;
        WindowState state;
        PageMessage message;
        std::vector<std::string> calls;
        std::vector<Event> events;
    };
    // Hello and bye reach both the window and the machine. Ready, signed out and foreign hello go
    // to the machine alone; appearance, pointer answers, drags, downloads and route go to the
    // window alone. A drag is offered for a shown page and dropped while loading, with neither a
    // call nor an event.
    const std::vector<Case> cases = {
        { "hello", shownState(), PageMessage::hello(Appearance::dark), { "fileDrag reset", "follow dark" },
          { Event::hello() } },
        { "ready", loadingState(true), PageMessage::ready(3), {}, { Event::ready(3) } },
        { "appearance", shownState(), PageMessage::appearance(Appearance::light), { "follow light" }, {} },
        { "pointer answer", shownState(), PageMessage::pointer(2, 5, std::nullopt), { "take 5" }, {} },
        { "pointer answer of an earlier page", shownState(), PageMessage::pointer(1, 5, std::nullopt), {}, {} },
        { "signed out", shownState(), PageMessage::signedOut(2), {}, { Event::signedOut(2) } },
        { "drag while shown", shownState(), PageMessage::drag({ file }), { "fileDrag offered 1" }, {} },
        { "drag while loading", loadingState(true), PageMessage::drag({ file }), {}, {} },
        { "download", shownState(), PageMessage::download(3, "http://127.0.0.1:7777/f1"), { "fileDrag answered 3" },
          {} },
        { "foreign hello", shownState(), PageMessage::foreignHello(), {}, { Event::foreignHello() } },
        { "bye", shownState(), PageMessage::bye(), { "fileDrag reset" }, { Event::bye() } },
        { "route", shownState(), PageMessage::route(), { "historyMoved" }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view = std::make_shared<FakeView>();
        const WindowMachine initial(c.state, false, "/inbox");
        make(initial);
        model->take(c.message);
        settle();
        std::vector<std::string> calls;
        // Leaves out giveAgain, so that a row lists just the calls its own message brings.
        for (auto& call : view->calls)
            if (call != "giveAgain")
                calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(model->machine(), after(initial, c.events));
    }
}

TEST_F(PageModelTest, ANavigationAwayFromTheVuLosesItOnlyWhenTheConnectionSaysSo)
{
    struct Case {
        const char* name;
        std::optional<VuLoss> loss;
        bool answer;
        std::vector<Event> events;
    };
    const std::vector<Case> cases = {
        { "no loss", std::nullopt, false, {} },
        { "a loss with its route", VuLoss { "/away" }, true, { Event::lost("/away") } },
        { "a loss without a route", VuLoss { std::nullopt }, true, { Event::lost("/mail") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->at = onPage;
        const WindowMachine initial(shownState(), false, "/inbox");
        make(initial);
        // Has to follow make(), which creates a new connection without a loss.
        connection->losing = c.loss;
        // The answer tells the caller whether the Vu is lost, and by the time it returns the
        // machine has taken the event; no drain is needed in between.
        EXPECT_EQ(model->losesTheVu(elsewhere), c.answer);
        EXPECT_EQ(model->machine(), after(initial, c.events));
    }
}

TEST_F(PageModelTest, CommitsTellWhetherTheDocumentIsOfTheVu)
{
    for (const auto& [address, document] : { std::pair { onPage, true }, std::pair { elsewhere, false } }) {
        SCOPED_TRACE(address.string());
        view->at = address;
        const WindowMachine initial(WindowState::opening(origin, false), false, "/inbox");
        make(initial);
        // Takes no argument: the model reads the view's address and compares its origin with the
        // server's, so the two rows, equal in path, come out as true and false.
        model->committed();
        EXPECT_EQ(model->machine(), after(initial, { Event::committed(document, true) }));
    }
    // A finished navigation counts only for a page with an address.
    const WindowMachine opening(WindowState::opening(origin, true), false, "/inbox");
    make(opening);
    view->addressed = false;
    model->finished();
    EXPECT_EQ(model->machine(), opening);
    view->addressed = true;
    model->finished();
    EXPECT_EQ(model->machine(), after(opening, { Event::navigationEnded(true) }));
}

TEST_F(PageModelTest, ADeferredReloadBecomesALoadOfTheCurrentRouteWhenANavigationStarts)
{
    struct Case {
        const char* name;
        Url address;
        std::string route;
    };
    const std::vector<Case> cases = {
        { "on the page", onPage, "/mail" },
        { "elsewhere", elsewhere, "/inbox" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(WindowMachine(shownState(), false, "/inbox"));
        model->apply(Event::crashed());
        // No run is active, so the reload after the crash is held instead of carried out.
        ASSERT_EQ(model->deferredLoad(), Effect::reload(origin, "/inbox"));
        view->at = c.address;
        // A navigation under way replaces the document that the held reload was meant for. It
        // therefore becomes a load with a fixed route: the view's when the page is on the server,
        // the machine's otherwise.
        model->navigationStarted();
        EXPECT_EQ(model->deferredLoad(), Effect::load(origin, c.route));
    }
}

TEST_F(PageModelTest, ALoadHeldForABusyPageStartsWhenItsNavigationFails)
{
    make(WindowMachine(shownState(), false, "/inbox"));
    model->apply(Event::crashed());
    view->loading = true;
    startRun();
    ASSERT_EQ(model->deferredLoad(), Effect::reload(origin, "/inbox")) << "held while the page loads";
    ASSERT_TRUE(loads().empty());

    view->loading = false;
    // A cancelled navigation does not count as an unreachable server, so the window stays in
    // loading and the held request goes ahead now that the page is idle.
    model->failed(PageFailure::provisional(NavigationError { NavigationErrorKind::cancelled, "replaced" }));
    settle();
    ASSERT_TRUE(model->state().is(WindowState::Kind::loading)) << model->state().describe();
    // The request was held as a reload but goes out as a load, because the view has no address to
    // reload in place.
    EXPECT_EQ(loads(), (std::vector<std::string> { "load http://127.0.0.1:7777/inbox 60000ms" }));
    EXPECT_EQ(model->deferredLoad(), std::nullopt);
}

TEST_F(PageModelTest, TheShownRouteFallsBackToTheLastKnownAndThenToTheMachines)
{
    make(WindowMachine(shownState(), false, "/inbox"));
    view->at = elsewhere;
    EXPECT_EQ(model->shownRoute(), "/inbox");
    view->at = *Url::parse("http://127.0.0.1:7777/mail?folder=2");
    EXPECT_EQ(model->shownRoute(), "/mail?folder=2");
    // Stores the view's route as the last known one. The view then moves to another origin, and
    // the answer is this stored route instead of the /inbox given before anything was stored.
    model->addressChanged();
    EXPECT_EQ(model->lastRoute(), "/mail?folder=2");
    EXPECT_EQ(view->calls.back(), "historyMoved");
    view->at = elsewhere;
    EXPECT_EQ(model->shownRoute(), "/mail?folder=2");
}

TEST_F(PageModelTest, MeasurementsReachTheOutboxAndAMeasuringMachineOnlyInARun)
{
    make(WindowMachine(WindowState::measuring(origin, false), false, "/inbox"));
    model->measured(someAreas());
    // The outbox takes the areas at once, run or no run, while the machine stays in measuring
    // until a run picks them up.
    EXPECT_EQ(outbox->current(), someAreas());
    EXPECT_TRUE(model->state().is(WindowState::Kind::measuring)) << "measured without a run";

    view->measured = true;
    startRun(); // the run takes the measurement itself
    EXPECT_TRUE(model->state().is(WindowState::Kind::loading)) << model->state().describe();
    EXPECT_EQ(loads(), (std::vector<std::string> { "load http://127.0.0.1:7777/inbox 60000ms" }));
}

TEST_F(PageModelTest, CommandsDoWhatTheStateOffers)
{
    // Shown: reload in place, and home sends the page to its root.
    auto page = std::make_shared<RecordingPage>();
    // The outbox outlives the calls of make(), so the page keeps recording for the later models of
    // this test, and its count can show that nothing more was sent.
    outbox->setPage(page);
    outbox->update(someAreas());
    make(WindowMachine(shownState(), false, "/inbox"));
    ASSERT_EQ(model->state().reload(), WindowState::Reload::inPlace);
    model->reload();
    EXPECT_EQ(view->calls, (std::vector<std::string> { "reload" }));
    // Home is not a load: it goes through the outbox as a navigate message, which the page itself
    // carries out.
    model->goHome();
    settle();
    ASSERT_EQ(page->ran.size(), 1u);
    EXPECT_EQ(page->ran.back(), HostMessage::navigate("/"));

    // Fallen back: reload signs in again, returning to the page's route.
    view->at = onPage;
    const WindowState::Fallback fallback { origin, WindowState::Reason::notReady, true, 2, std::nullopt };
    make(WindowMachine(WindowState::fallback(fallback), false, "/inbox"));
    ASSERT_EQ(model->state().reload(), WindowState::Reload::signIn);
    model->reload();
    EXPECT_TRUE(model->state().is(WindowState::Kind::connecting));
    EXPECT_EQ(model->machine().route(), "/mail");
    EXPECT_EQ(model->lastRoute(), "/mail");
    model->goHome();
    settle();
    EXPECT_EQ(page->ran.size(), 1u) << "home outside the shown page";

    // Waiting: asking again works only in a run.
    make(WindowMachine(WindowState::waitingForVu(), true, "/inbox"));
    ASSERT_EQ(model->state().reload(), WindowState::Reload::askAgain);
    // With no run to do the asking, this leaves the state at waiting. The second reload, inside a
    // run, asks at once without the clock having moved.
    model->reload();
    EXPECT_TRUE(model->state().is(WindowState::Kind::waitingForVu));
    startRun();
    ASSERT_TRUE(model->state().is(WindowState::Kind::waitingForVu));
    const int asked = connection->asked;
    model->reload();
    settle();
    EXPECT_EQ(connection->asked, asked + 1);
}

} // namespace
} // namespace vu
