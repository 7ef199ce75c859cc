/*
 * Checks how the outbox orders, merges and drops the messages it runs as scripts on a page.
 * SlowPage notes each script as it starts and holds it for 100 ms of a clock that moves only when
 * the test moves it, so a message can be caught waiting, running or done. A typical test sends,
 * calls settle() to start the first script, sends more while it runs, then lets finishAll() play
 * the rest and compares what ran. TearDown() checks that no two scripts overlapped.
 */
#include "page/BridgeOutbox.h"

#include "base/Clock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace vu {

// GoogleTest finds this by argument-dependent lookup, so it stands in the message's own namespace
// and not in the unnamed one below. Failed comparisons then print descriptions instead of raw
// bytes.
void PrintTo(const HostMessage& message, std::ostream* out) { *out << message.describe(); }

namespace {

// A page whose every script takes `scriptTime` on a manual clock, so a test decides when each one ends.
class SlowPage final : public BridgeOutbox::Page {
public:
    explicit SlowPage(ManualClock& clock) : clock_(clock) { }

    Task<std::expected<void, ScriptError>> runScript(HostMessage message, Origin origin) override
    {
        runs.push_back(message);
        origins.push_back(origin);
        // Keeps the highest number of scripts ever open together; a second start before the first
        // one's decrement would raise it to 2.
        mostAtOnce = std::max(mostAtOnce, ++running);
        co_await clock_.sleepFor(scriptTime);
        --running;
        // Failure is decided after the sleep, so a failing script occupies the page as long as a
        // successful one.
        if (fails && fails(message))
            co_return std::unexpected(ScriptError { ScriptErrorKind::exception, "dispatch threw" });
        co_return std::expected<void, ScriptError> {};
    }

    static constexpr Duration scriptTime = 100ms;
    std::vector<HostMessage> runs;
    std::vector<Origin> origins;
    int running = 0;
    int mostAtOnce = 0;
    // Picks the messages whose scripts fail; while empty, each script succeeds.
    std::function<bool(const HostMessage&)> fails;

private:
    ManualClock& clock_;
};

// The top goes into both the inset and the title bar's height, so areas built from different tops
// compare unequal.
SafeAreas areas(double top)
{
    SafeAreas values;
    values.insets.top = top;
    values.titlebarArea = { 0, 0, 800, top };
    return values;
}

// The address must parse and have an origin, since both results are dereferenced unchecked by
// design of a test helper.
Origin origin(const char* address) { return *Origin::of(*Url::parse(address)); }

class BridgeOutboxTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The last test calls SetUp() again by hand to connect a second outbox to the same page.
        outbox->setPage(page);
        outbox->setOrigin(origin("http://127.0.0.1:8080"));
        outbox->setOnScript([this](ScriptOutcome outcome) { outcomes.push_back(outcome); });
    }

    void TearDown() override
    {
        // Lets every script still on the clock end, so no task is left suspended.
        for (int i = 0; i < 100 && page->running > 0; ++i) {
            // An hour is far beyond the 100 ms a script takes, so each round ends the one running,
            // and the drain may start the next. The loop's limit keeps an endless chain of scripts
            // from hanging the run.
            clock.advance(1h);
            test::drainMainLoop();
        }
        EXPECT_LE(page->mostAtOnce, 1) << "scripts must run one at a time";
    }

    // Lets queued sends start their scripts.
    void settle() { test::drainMainLoop(); }
    // Ends the running script; the next one, if any, starts.
    void finishScript()
    {
        // Advancing the clock makes the sleep due; the drain then lets the resumed script end and
        // the outbox start its next one.
        clock.advance(SlowPage::scriptTime);
        test::drainMainLoop();
    }
    void finishAll()
    {
        // A queued send has not raised `running` yet, so without this the loop could see zero and
        // stop before anything ran.
        settle();
        while (page->running > 0)
            finishScript();
    }

    // Declared before the page, which holds a reference to it, so it is destroyed after the page.
    ManualClock clock;
    std::shared_ptr<SlowPage> page = std::make_shared<SlowPage>(clock);
    std::unique_ptr<BridgeOutbox> outbox = std::make_unique<BridgeOutbox>();
    std::vector<ScriptOutcome> outcomes;
};

TEST_F(BridgeOutboxTest, HelloWaitsForSafeAreasAndLaterAreasTravelAsValues)
{
    EXPECT_EQ(outbox->sendHello(), std::nullopt);
    outbox->update(areas(10));
    EXPECT_EQ(outbox->sequence(), 0) << "the first safe areas travel with the hello";
    EXPECT_EQ(outbox->sendHello(), 1);
    EXPECT_TRUE(outbox->isHelloInFlight());
    // The hello is queued but has not started. It keeps number 1 and reads the areas when it runs,
    // while this update takes number 2 for a values message of its own.
    outbox->update(areas(20));
    EXPECT_EQ(outbox->sequence(), 2);
    finishAll();

    EXPECT_EQ(page->runs, (std::vector { HostMessage::hello(1, areas(20)), HostMessage::values(2, areas(20)) }))
        << "the hello had not run yet when the second areas came, so it carries them";
    EXPECT_EQ(page->origins, (std::vector { origin("http://127.0.0.1:8080"), origin("http://127.0.0.1:8080") }));
    EXPECT_EQ(outcomes, std::vector { ScriptOutcome::delivered }) << "only the hello reports a delivery";
    EXPECT_FALSE(outbox->isHelloInFlight());
}

TEST_F(BridgeOutboxTest, NothingRunsInsideTheCallThatQueues)
{
    outbox->update(areas(10));
    outbox->sendHello();
    outbox->sendNavigate("/");
    EXPECT_TRUE(page->runs.empty());
    settle();
    EXPECT_EQ(page->runs.size(), 1u);
}

// The hello is number 1 and the update to 20 queues number 2. The updates to 30 and 40 take no
// number and only change what that message will carry, so it runs as 2 with 40, and the later
// update to 50 gets 3.
TEST_F(BridgeOutboxTest, UpdatesWhileAValuesMessageWaitsOnlyReplaceItsAreas)
{
    outbox->update(areas(10));
    outbox->sendHello();
    settle(); // the hello's script is running
    outbox->update(areas(20));
    outbox->update(areas(30));
    outbox->update(areas(40));
    finishAll();
    EXPECT_EQ(page->runs, (std::vector { HostMessage::hello(1, areas(10)), HostMessage::values(2, areas(40)) }));

    // Once the values message has had its turn, the next update sends again.
    outbox->update(areas(50));
    finishAll();
    EXPECT_EQ(page->runs.back(), HostMessage::values(3, areas(50)));
}

TEST_F(BridgeOutboxTest, ScriptsRunOneAtATimeInTheOrderOfTheSends)
{
    outbox->update(areas(10));
    outbox->sendHello();
    outbox->sendNavigate("/a");
    EXPECT_TRUE(outbox->sendDownload(7, "f1"));
    outbox->sendDrop({ 1, 2 });
    outbox->sendPointer(Point { 3, 4 }, 1);
    outbox->sendOver(Point { 5, 6 });
    // This update keeps its place in the queue, between the drag position and the second
    // navigation, yet its areas also reach the hello, which has not started.
    outbox->update(areas(20));
    outbox->sendNavigate("/b");
    settle();
    EXPECT_EQ(page->running, 1);
    finishAll();
    EXPECT_EQ(page->runs, (std::vector {
                              HostMessage::hello(1, areas(20)),
                              HostMessage::navigate("/a"),
                              HostMessage::download(7, "f1"),
                              HostMessage::drop({ 1, 2 }),
                              HostMessage::pointer(1, Point { 3, 4 }),
                              HostMessage::over(Point { 5, 6 }),
                              HostMessage::values(2, areas(20)),
                              HostMessage::navigate("/b"),
                          }));
}

// A query counts as in flight from the moment it is queued. Query 1 therefore goes out, 2 waits,
// and 3 takes the place of 2, which never runs.
TEST_F(BridgeOutboxTest, PointerQueriesCoalesceSoTheNewestWaitingOneWins)
{
    outbox->sendPointer(Point { 1, 1 }, 1);
    outbox->sendPointer(Point { 2, 2 }, 2);
    outbox->sendPointer(std::nullopt, 3);
    finishAll();
    EXPECT_EQ(page->runs,
              (std::vector { HostMessage::pointer(1, Point { 1, 1 }), HostMessage::pointer(3, std::nullopt) }));

    // With nothing running, a query goes at once again.
    outbox->sendPointer(Point { 4, 4 }, 4);
    finishAll();
    EXPECT_EQ(page->runs.back(), HostMessage::pointer(4, Point { 4, 4 }));
}

TEST_F(BridgeOutboxTest, AnAbsentDragPositionIsSentAfterTheRunningOneUnlessADropComesFirst)
{
    outbox->sendOver(Point { 1, 1 });
    settle();
    outbox->sendOver(std::nullopt);
    finishAll();
    EXPECT_EQ(page->runs, (std::vector { HostMessage::over(Point { 1, 1 }), HostMessage::over(std::nullopt) }));

    page->runs.clear();
    outbox->sendOver(Point { 2, 2 });
    settle();
    outbox->sendOver(std::nullopt);
    // The drop discards the absent position that was waiting behind the running one, so the page
    // gets the drop directly after the position at 2, 2.
    outbox->sendDrop({ 3, 3 });
    finishAll();
    EXPECT_EQ(page->runs, (std::vector { HostMessage::over(Point { 2, 2 }), HostMessage::drop({ 3, 3 }) }));
}

TEST_F(BridgeOutboxTest, SilenceDropsWhatIsQueuedAndRefusesNewWork)
{
    outbox->update(areas(10));
    EXPECT_EQ(outbox->sendHello(), 1);
    // The hello's script has started by now. Falling silent cannot take it back, so it still
    // appears among the runs, but its outcome is not reported.
    settle();
    outbox->sendNavigate("/queued");
    outbox->sendPointer(Point { 1, 1 }, 1); // runs after the navigation; dropped with it
    EXPECT_TRUE(outbox->fallSilent()) << "the hello was in flight";
    EXPECT_FALSE(outbox->fallSilent()) << "already silent";
    EXPECT_FALSE(outbox->isHelloInFlight());

    outbox->sendPointer(Point { 2, 2 }, 2);
    outbox->sendOver(Point { 2, 2 });
    outbox->sendNavigate("/silent");
    EXPECT_FALSE(outbox->sendDownload(1, "f"));
    EXPECT_EQ(outbox->sendHello(), std::nullopt);
    outbox->update(areas(20));
    EXPECT_EQ(outbox->sequence(), 2) << "an update while silent still takes a number";
    EXPECT_EQ(outbox->current(), areas(20));
    finishAll();
    EXPECT_EQ(page->runs, std::vector { HostMessage::hello(1, areas(10)) });
    EXPECT_TRUE(outcomes.empty()) << "the hello's outcome belongs to a connection that no longer holds";

    outbox->speak();
    // The hello took 1 and the update made in silence took 2. The hello refused in silence took
    // none, so this one is 3.
    EXPECT_EQ(outbox->sendHello(), 3) << "the page sees a gap in the numbers";
    outbox->sendPointer(Point { 3, 3 }, 3);
    finishAll();
    EXPECT_EQ(page->runs.back(), HostMessage::pointer(3, Point { 3, 3 }))
        << "the dropped pointer query cleared its flag, so a new one goes out";
    EXPECT_EQ(outcomes, std::vector { ScriptOutcome::delivered });
}

TEST_F(BridgeOutboxTest, AHelloQueuedBeforeAnOriginChangeNeverRuns)
{
    outbox->update(areas(10));
    outbox->sendHello();
    // Changing the origin drops what was queued for the old connection, the hello included, before
    // its script has started.
    outbox->setOrigin(origin("http://127.0.0.1:9090"));
    EXPECT_FALSE(outbox->isHelloInFlight());
    finishAll();
    EXPECT_TRUE(page->runs.empty());
    EXPECT_TRUE(outcomes.empty());

    // Assigning the same origin again is a new connection too.
    outbox->sendNavigate("/");
    outbox->setOrigin(origin("http://127.0.0.1:9090"));
    finishAll();
    EXPECT_TRUE(page->runs.empty());

    outbox->sendNavigate("/");
    finishAll();
    EXPECT_EQ(page->origins, std::vector { origin("http://127.0.0.1:9090") });
}

TEST_F(BridgeOutboxTest, OnlyTheNewestHelloReportsItsOutcome)
{
    page->fails = [](const HostMessage& m) { return m.is(HostMessage::Kind::hello); };
    outbox->update(areas(10));
    outbox->sendHello();
    settle();
    // The second hello queues behind the first, whose script is running, and becomes the one whose
    // outcome counts.
    outbox->sendHello();
    finishScript();
    EXPECT_TRUE(outcomes.empty()) << "the first hello failed after a second one started";
    EXPECT_TRUE(outbox->isHelloInFlight());
    finishAll();
    EXPECT_EQ(outcomes, std::vector { ScriptOutcome::failed });
    EXPECT_FALSE(outbox->isHelloInFlight());
}

TEST_F(BridgeOutboxTest, AFailedScriptIsReportedAndTheNextWaitingQueryStillGoes)
{
    // Only query 1 fails, so the run of query 2 shows that a failure frees the way just as a
    // delivery does.
    page->fails = [](const HostMessage& m) { return m == HostMessage::pointer(1, std::nullopt); };
    outbox->sendPointer(std::nullopt, 1);
    settle();
    outbox->sendPointer(std::nullopt, 2);
    finishScript();
    EXPECT_EQ(outcomes, std::vector { ScriptOutcome::failed });
    finishAll();
    EXPECT_EQ(page->runs,
              (std::vector { HostMessage::pointer(1, std::nullopt), HostMessage::pointer(2, std::nullopt) }));
    EXPECT_EQ(outcomes, std::vector { ScriptOutcome::failed }) << "a delivered pointer query reports nothing";
}

TEST_F(BridgeOutboxTest, WithoutAPageOrAnOriginNothingIsSent)
{
    BridgeOutbox bare;
    bare.update(areas(10));
    EXPECT_EQ(bare.sendHello(), 1) << "a hello takes its number even when it cannot go";
    EXPECT_FALSE(bare.isHelloInFlight());
    EXPECT_FALSE(bare.sendDownload(1, "f"));
    bare.setPage(page);
    EXPECT_FALSE(bare.sendDownload(1, "f")) << "no origin yet";
    // Had the first query stayed marked as in flight, the second would wait behind it and the
    // third, sent once page and origin are set, would never run.
    bare.sendPointer(Point { 1, 1 }, 1);
    bare.sendPointer(Point { 2, 2 }, 2);
    finishAll();
    EXPECT_TRUE(page->runs.empty());

    bare.setOrigin(origin("http://127.0.0.1:8080"));
    bare.sendPointer(Point { 3, 3 }, 3);
    finishAll();
    EXPECT_EQ(page->runs, std::vector { HostMessage::pointer(3, Point { 3, 3 }) })
        << "queries sent without a page completed at once and left nothing in flight";
}

TEST_F(BridgeOutboxTest, APageOrOutboxThatWentAwayEndsPendingSendsSilently)
{
    outbox->update(areas(10));
    outbox->sendHello();
    settle();
    outbox->sendNavigate("/after");
    // The script already running belongs to the page and ends there; the navigation behind it is
    // never started, and no outcome reaches the test.
    outbox.reset(); // the owner drops it while the hello's script runs
    finishAll();
    EXPECT_EQ(page->runs, std::vector { HostMessage::hello(1, areas(10)) });
    EXPECT_TRUE(outcomes.empty());

    outbox = std::make_unique<BridgeOutbox>();
    SetUp();
    outbox->sendNavigate("/lost");
    // Takes the page out of the fixture and puts an idle one in its place, so that finishAll() and
    // TearDown() still have a page to ask. Releasing `held` then ends the old page, since the
    // outbox does not keep it alive.
    auto held = std::exchange(page, std::make_shared<SlowPage>(clock));
    held.reset();
    finishAll();
    EXPECT_TRUE(page->runs.empty());
    EXPECT_FALSE(outbox->sendDownload(1, "f")) << "the page is gone";
}

} // namespace
} // namespace vu
