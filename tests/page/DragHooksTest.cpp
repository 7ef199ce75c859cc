/*
 * Checks that a page's drag events reach the handler registered for that page through one router
 * shared by the pages. WebViewDrags::handle() registers a handler and puts the router in the page;
 * drive() then calls the hooks through whatever handler the page holds and gathers the answers.
 * Tests compare those with taken or notTaken, and the handler's recorded calls with everyCall.
 * Both are needed, because a handler that declines and a missing handler give the same answers.
 */
#include "page/DragHooks.h"

#include "platform/fake/FakeWebPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vu {
namespace {

// Records every call and answers what the test set.
class RecordingHandler final : public WebViewDragHandler {
public:
    // When false, each hook that has an answer gives the one that leaves the event to the engine:
    // false or an empty optional.
    bool takes = true;
    std::vector<std::string> calls;

    bool startDrag(WebPage&, const DragStart&) override { return note("start", takes); }
    std::optional<DragOperation> dragOver(WebPage&, const DragInfo&) override
    {
        calls.push_back("over");
        return takes ? std::optional(DragOperation::copy) : std::nullopt;
    }
    bool dragExited(WebPage&, const std::optional<DragInfo>&) override { return note("exited", takes); }
    std::optional<bool> dragDropped(WebPage&, const DragInfo&, bool prepare) override
    {
        // One hook serves two steps, so the flag decides the recorded name. The flag is also the
        // answer: performing gives a present false, which must not be confused with the empty
        // optional for "not taken".
        calls.push_back(prepare ? "prepare" : "perform");
        return takes ? std::optional(prepare) : std::nullopt;
    }
    bool dragConcluded(WebPage&, const std::optional<DragInfo>&) override { return note("concluded", takes); }
    void dragEnded(WebPage&) override { calls.push_back("ended"); }

private:
    bool note(std::string call, bool answer)
    {
        calls.push_back(std::move(call));
        return answer;
    }
};

struct Answers {
    bool start;
    std::optional<DragOperation> over;
    bool exited;
    std::optional<bool> prepare;
    std::optional<bool> perform;
    bool concluded;
    // Compares the optionals as well, so a present false differs from an empty one.
    friend bool operator==(const Answers&, const Answers&) = default;
};

// Drives every hook the way the engine does: through the handler the page holds.
Answers drive(FakeWebPage& page)
{
    auto hooks = page.dragHandler();
    if (!hooks)
        return { false, std::nullopt, false, std::nullopt, std::nullopt, false };
    const DragInfo info { { 3, 4 }, true };
    // Braces evaluate their elements from left to right, which fixes the call order that everyCall
    // expects. Arguments in a plain function call would have no such order.
    Answers answers {
        hooks->startDrag(page, DragStart {}),
        hooks->dragOver(page, info),
        hooks->dragExited(page, info),
        hooks->dragDropped(page, info, true),
        hooks->dragDropped(page, info, false),
        hooks->dragConcluded(page, info),
    };
    // Has no answer to gather, so only the recorded calls show that it arrived.
    hooks->dragEnded(page);
    return answers;
}

const Answers notTaken { false, std::nullopt, false, std::nullopt, std::nullopt, false };
// The fifth value is false because the handler echoes the prepare flag, which is false when
// performing.
const Answers taken { true, DragOperation::copy, true, true, false, true };
const std::vector<std::string> everyCall { "start", "over", "exited", "prepare", "perform", "concluded", "ended" };

std::shared_ptr<FakeWebPage> makePage() { return std::make_shared<FakeWebPage>(WebPageConfiguration {}); }

TEST(DragHooksTest, RoutesEachHookToTheHandlerOfThatPageAndPassesWhatItDoesNotTake)
{
    auto page = makePage();
    auto other = makePage();
    auto handler = std::make_shared<RecordingHandler>();
    WebViewDrags::handle(page, handler);
    // An empty weak pointer registers a page without a live handler.
    WebViewDrags::handle(other, std::weak_ptr<WebViewDragHandler> {});

    EXPECT_EQ(drive(*page), taken);
    EXPECT_EQ(handler->calls, everyCall);

    // A handler that does not take the events still hears each one, the end of the session included.
    handler->takes = false;
    handler->calls.clear();
    EXPECT_EQ(drive(*page), notTaken);
    EXPECT_EQ(handler->calls, everyCall);

    // The other page's hooks find no handler of theirs and leave every event to the engine.
    handler->calls.clear();
    EXPECT_EQ(drive(*other), notTaken);
    EXPECT_TRUE(handler->calls.empty());
}

TEST(DragHooksTest, ANewerHandlerReplacesTheOlderAndAReleasedOneLeavesThePageAsWithout)
{
    auto page = makePage();
    auto first = std::make_shared<RecordingHandler>();
    auto second = std::make_shared<RecordingHandler>();
    WebViewDrags::handle(page, first);
    WebViewDrags::handle(page, second);

    EXPECT_EQ(drive(*page), taken);
    EXPECT_TRUE(first->calls.empty());
    EXPECT_EQ(second->calls, everyCall);
    EXPECT_EQ(WebViewDrags::handler(*page), second);

    // The registration holds the handler weakly, so dropping this last reference ends it. The
    // replaced handler does not come back, although it is still alive.
    second.reset();
    EXPECT_EQ(WebViewDrags::handler(*page), nullptr);
    EXPECT_EQ(drive(*page), notTaken);
    EXPECT_TRUE(first->calls.empty());
}

TEST(DragHooksTest, OneRouterStandsInEveryPageHowEverOftenHandlersAreRegistered)
{
    auto page = makePage();
    auto other = makePage();
    auto handler = std::make_shared<RecordingHandler>();
    for (int i = 0; i < 3; ++i) {
        WebViewDrags::handle(page, handler);
        WebViewDrags::handle(other, handler);
    }
    // Had a repeated registration wrapped the handler already in place, the page would now hold
    // something other than the router itself.
    EXPECT_EQ(page->dragHandler(), WebViewDrags::router());
    EXPECT_EQ(other->dragHandler(), WebViewDrags::router());
}

TEST(DragHooksTest, AReleasedPageKeepsNoRegistrationForAPageMadeAfterIt)
{
    auto handler = std::make_shared<RecordingHandler>();
    auto page = makePage();
    WebViewDrags::handle(page, handler);
    page.reset();

    // A later page may sit where the released one was; the old registration must not reach it.
    for (int i = 0; i < 8; ++i) {
        // Each page is released at the end of its round, so the next may get the same address
        // again; several rounds make a reuse more likely.
        auto later = makePage();
        EXPECT_EQ(WebViewDrags::handler(*later), nullptr);
        // Set by hand, without handle(), so that the hooks do reach the router's lookup. Without
        // it drive() would return early and prove nothing about old registrations.
        later->setDragHandler(WebViewDrags::router());
        EXPECT_EQ(drive(*later), notTaken);
    }
    EXPECT_TRUE(handler->calls.empty());
}

} // namespace
} // namespace vu
