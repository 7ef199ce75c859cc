/*
 * Checks that a page identity is told apart by its server and its link together, both in
 * comparisons and in a hash set, and that two requests for the same route are still two requests.
 */
#include "window/Linked.h"
#include "window/PageIdentity.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vu {
namespace {

TEST(PageIdentity, EqualityAndHashingCountTheServerAndTheLink)
{
    const auto link = Uuid::random();
    const std::vector<PageIdentity> distinct {
        { Vu::ID::local("a"), std::nullopt },
        { Vu::ID::local("a"), link },
        { Vu::ID::local("a"), Uuid::random() },
        { Vu::ID::local("b"), link },
        { Vu::ID::kestro("g", "o", "a"), std::nullopt },
    };
    // Compares each entry with the whole list, itself included, so equality has to hold for i == j
    // and nowhere else.
    for (std::size_t i = 0; i < distinct.size(); ++i)
        for (std::size_t j = 0; j < distinct.size(); ++j)
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << distinct[i].describe() << " " << distinct[j].describe();

    std::unordered_set<PageIdentity> set(distinct.begin(), distinct.end());
    EXPECT_EQ(set.size(), distinct.size());
    // Built anew instead of taken from the list: equal values have to hash alike to be found.
    EXPECT_TRUE(set.contains(PageIdentity { Vu::ID::local("a"), link }));
    EXPECT_TRUE(set.contains(PageIdentity { Vu::ID::local("a"), std::nullopt }));
}

TEST(Linked, TwoRequestsForTheSameRouteAreTwoPageIdentities)
{
    const Linked first(Vu::ID::local("a"), "/chats/1");
    const Linked second(Vu::ID::local("a"), "/chats/1");
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first, second);
    EXPECT_NE((PageIdentity { first.vu, first.id }), (PageIdentity { second.vu, second.id }));
    // With the first request's id passed in, the two are equal again; the route still counts, as
    // the next check shows.
    EXPECT_EQ(first, Linked(first.id, Vu::ID::local("a"), "/chats/1"));
    EXPECT_NE(first, Linked(first.id, Vu::ID::local("a"), "/chats/2"));
}

} // namespace
} // namespace vu
