/*
 * Drives PagePointer by hand: give and giveAgain send numbered queries to the callback, take hands
 * in an answer, and isFree tells whether the current answer clears a point. An answer counts only
 * if its ask is that of the latest query, so the tests depend on counting the queries sent,
 * starting at 1.
 */
#include "page/PagePointer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vu {
namespace {

using Query = std::pair<std::optional<Point>, std::int64_t>;

// sent is declared first so that it exists for as long as the pointer whose callback appends to
// it.
struct PagePointerTest : ::testing::Test {
    std::vector<Query> sent;
    PagePointer pointer { [this](std::optional<Point> at, std::int64_t ask) { sent.emplace_back(at, ask); } };
};

const Point p { 10, 4 };
const Point q { 11, 4 };

TEST_F(PagePointerTest, AsksOncePerNewPositionAndAlwaysWhenAskedAgain)
{
    pointer.give(p);
    pointer.give(p);
    EXPECT_EQ(sent, (std::vector<Query> { { p, 1 } }));

    // The point is unchanged, yet giveAgain sends ask 2. Of the two absent positions the first is
    // a change and gets 3, the second sends nothing, and q gets 4.
    pointer.giveAgain(p);
    pointer.give(std::nullopt);
    pointer.give(std::nullopt);
    pointer.give(q);
    EXPECT_EQ(sent, (std::vector<Query> { { p, 1 }, { p, 2 }, { std::nullopt, 3 }, { q, 4 } }));
    EXPECT_EQ(pointer.lastAsk(), 4);
}

TEST_F(PagePointerTest, NothingIsAskedBeforeTheFirstPositionAndAbsentEqualsAbsent)
{
    // The position starts out absent, so an absent one is no change and sends nothing.
    pointer.give(std::nullopt);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(pointer.isFree(p));
}

TEST_F(PagePointerTest, FreeOnlyWhereTheLatestAnswerSaysNoControl)
{
    struct Case {
        const char* name;
        std::optional<std::int64_t> answeredAsk; // none: no answer at all
        std::optional<Rect> control;
        Point at;
        bool free;
    };
    // In each row q was given as ask 1 and p as ask 2, so only an answer to 2 is current, and it
    // speaks for p alone.
    const Case cases[] = {
        { "no answer yet", std::nullopt, std::nullopt, p, false },
        { "no control at the given point", 2, std::nullopt, p, true },
        { "another point", 2, std::nullopt, q, false },
        { "a control under it", 2, Rect { 0, 0, 40, 20 }, p, false },
        { "a stale answer", 1, std::nullopt, p, false },
        { "an answer to a query never sent", 3, std::nullopt, p, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PagePointer fresh { [](std::optional<Point>, std::int64_t) { } };
        fresh.give(q);
        fresh.give(p);
        if (c.answeredAsk)
            fresh.take(PointerAnswer { *c.answeredAsk, c.control });
        EXPECT_EQ(fresh.isFree(c.at), c.free);
    }
}

TEST_F(PagePointerTest, AnAnswerToAnOlderQueryIsIgnoredOnceANewerOneWasSent)
{
    pointer.give(p);
    pointer.giveAgain(p);
    pointer.giveAgain(p);
    pointer.give(q); // ask 4
    // Ask 3 was for p, but q has since gone out as ask 4, so the answer is dropped, not stored.
    pointer.take(PointerAnswer { 3, std::nullopt });
    EXPECT_EQ(pointer.answer(), std::nullopt);
    EXPECT_FALSE(pointer.isFree(p));
    EXPECT_FALSE(pointer.isFree(q));
}

TEST_F(PagePointerTest, ANewPositionClearsTheAnswer)
{
    pointer.give(p);
    pointer.take(PointerAnswer { 1, std::nullopt });
    ASSERT_TRUE(pointer.isFree(p));
    // Even at the same position a new query discards the old answer; p is not free again until ask
    // 2 is answered.
    pointer.giveAgain(p);
    EXPECT_FALSE(pointer.isFree(p));
    pointer.take(PointerAnswer { 2, std::nullopt });
    EXPECT_TRUE(pointer.isFree(p));
    pointer.give(std::nullopt);
    EXPECT_FALSE(pointer.isFree(p));
}

TEST(PointerAnswerTest, DescribesItsAskAndControl)
{
    EXPECT_EQ(describe(PointerAnswer { 3, std::nullopt }), "pointer answer(ask: 3, control: none)");
    const PointerAnswer none { 3, std::nullopt };
    // An empty Rect is still a control, so this differs from an answer with none.
    const PointerAnswer some { 3, Rect {} };
    EXPECT_EQ(none, (PointerAnswer { 3, std::nullopt }));
    EXPECT_NE(none, some);
}

} // namespace
} // namespace vu
