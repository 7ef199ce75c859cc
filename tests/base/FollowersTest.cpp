/*
 * Checks a list of callbacks called in the order they were added, and a value that calls its
 * followers when it changes. Most cases change the list, or end a follower's owner, from inside a
 * callback, and fix whether that takes effect in the current round or the next.
 */
#include "base/Followers.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

TEST(Followers, RunInOrderOfRegistrationAndNeverAtRegistration)
{
    Followers<int> followers;
    std::vector<std::string> calls;
    followers.follow([&](int v) { calls.push_back("a" + std::to_string(v)); });
    followers.follow([&](int v) { calls.push_back("b" + std::to_string(v)); });
    EXPECT_TRUE(calls.empty());
    followers.notify(1);
    EXPECT_EQ(calls, (std::vector<std::string> { "a1", "b1" }));
}

TEST(Followers, UnfollowDuringACallCountsFromTheNextChange)
{
    Followers<> followers;
    std::vector<std::string> calls;
    Uuid self, other;
    // The ids are captured by reference because they are assigned only after this lambda exists;
    // both are set before the first notify. That round still calls all three followers, the second
    // only "last", which gives the four entries expected.
    self = followers.follow([&] {
        calls.push_back("self");
        followers.unfollow(self);
        followers.unfollow(other);
    });
    other = followers.follow([&] { calls.push_back("other"); });
    followers.follow([&] { calls.push_back("last"); });
    followers.notify();
    followers.notify();
    EXPECT_EQ(calls, (std::vector<std::string> { "self", "other", "last", "last" }));
    EXPECT_EQ(followers.size(), 1u);
}

TEST(Followers, OneFollowedDuringACallHearsOnlyLaterChanges)
{
    Followers<> followers;
    int late = 0;
    followers.follow([&] {
        // Holds only in the first round. In the second the size is 2, so no further follower is
        // added.
        if (followers.size() == 1)
            followers.follow([&] { ++late; });
    });
    followers.notify();
    EXPECT_EQ(late, 0);
    followers.notify();
    EXPECT_EQ(late, 1);
}

TEST(Observable, NotifiesOnlyWhenTheValueDiffers)
{
    Observable<std::string> value("a");
    std::vector<std::string> seen;
    value.follow([&](const std::string& v) { seen.push_back(v); });
    EXPECT_FALSE(value.set("a"));
    EXPECT_TRUE(value.set("b"));
    EXPECT_FALSE(value.set("b"));
    // The comparison is with the current value "b", so going back to an earlier value counts as a
    // change.
    EXPECT_TRUE(value.set("a"));
    EXPECT_EQ(seen, (std::vector<std::string> { "b", "a" }));
    EXPECT_EQ(value.get(), "a");
}

TEST(Followers, AFollowerWhoseOwnerAnEarlierHandlerEndedIsNotCalled)
{
    struct Owner {
        int calls = 0;
    };
    Followers<int> followers;
    auto owner = std::make_shared<Owner>();
    // Drops the only strong reference before the next follower's turn, so its weak pointer has
    // expired by then and it must be skipped, while the survivor after it still receives 2.
    followers.follow([&](int) { owner.reset(); });
    followers.follow(std::weak_ptr<Owner>(owner), [](Owner& self, int v) { self.calls += v; });
    auto survivor = std::make_shared<Owner>();
    followers.follow(std::weak_ptr<Owner>(survivor), [](Owner& self, int v) { self.calls += v; });
    followers.notify(2);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(survivor->calls, 2);
}

} // namespace
} // namespace vu
