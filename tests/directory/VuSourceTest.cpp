/*
 * Checks what a VuListing carries and when two are equal, then when a VuSource tells its followers
 * of a change. TestSource gives the tests a way to set the listing and title, and a counting
 * follower records each call until it is removed by its token. Equality matters to both halves,
 * since publishing a listing equal to the current one must tell nobody.
 */
#include "directory/VuSource.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vu {
namespace {

// The name also makes the id and the socket route, so "notes" gets /vus/notes. Two calls with the
// same name and state give equal values.
Vu server(std::string name, Vu::State state = Vu::State::running)
{
    return Vu { Vu::ID::local(name), name, state, { Vu::Route::socket("/vus/" + name) } };
}

TEST(VuListing, OnlyLoadedAndFailedCarryServers)
{
    const std::vector<Vu> two { server("default"), server("notes") };
    EXPECT_EQ(VuListing::loaded(two).vus(), two);
    EXPECT_EQ(VuListing::failed("ended(exit 1)", two).vus(), two);
    for (const auto& listing : { VuListing::loading(), VuListing::signedOut(KestroSignIn { CommandChannel("/vus/default") }),
                                 VuListing::notEnabled(), VuListing::unavailable() })
        EXPECT_TRUE(listing.vus().empty()) << listing.describe();
}

TEST(VuListing, EqualByCaseAndEveryCarriedValue)
{
    const auto signIn = [](const char* dir) { return KestroSignIn { CommandChannel(dir) }; };
    // No two entries may be equal, because the loop below expects equality only where i == j.
    // Neighbours differ in one respect, such as the state, the order of a and b, the failure text
    // or the channel's directory.
    const VuListing listings[] = {
        VuListing::loading(),
        VuListing::loaded({}),
        VuListing::loaded({ server("a") }),
        VuListing::loaded({ server("a", Vu::State::stopped) }),
        VuListing::loaded({ server("a"), server("b") }),
        VuListing::loaded({ server("b"), server("a") }),
        VuListing::failed("x", {}),
        VuListing::failed("y", {}),
        VuListing::failed("x", { server("a") }),
        VuListing::signedOut(signIn("/vus/default")),
        VuListing::signedOut(signIn("/vus/other")),
        VuListing::notEnabled(),
        VuListing::unavailable(),
    };
    std::unordered_set<VuListing> distinct;
    for (std::size_t i = 0; i < std::size(listings); ++i) {
        distinct.insert(listings[i]);
        for (std::size_t j = 0; j < std::size(listings); ++j)
            EXPECT_EQ(listings[i] == listings[j], i == j) << listings[i].describe() << " / " << listings[j].describe();
    }
    // The set drops an entry it finds equal to an earlier one, so a full count means that hashing
    // and equality kept all 13 apart.
    EXPECT_EQ(distinct.size(), std::size(listings));
    EXPECT_EQ(VuListing::signedOut(signIn("/vus/default")), VuListing::signedOut(signIn("/vus/default")));
    // Equal listings built separately must hash alike, or an unordered_set could hold both.
    EXPECT_EQ(std::hash<VuListing>()(VuListing::loaded({ server("a") })),
              std::hash<VuListing>()(VuListing::loaded({ server("a") })));
}

// A source whose listing and title a test sets.
class TestSource : public VuSource {
public:
    std::string title() const override { return title_; }
    bool lists(const Vu::ID& id) const override { return id.is<Vu::ID::Local>(); }
    // co_return makes this a coroutine that finishes without touching the listing.
    Task<void> refresh() override { co_return; }

    void publish(VuListing listing) { setListing(std::move(listing)); }
    void rename(std::string title)
    {
        // The check for an unchanged title is made here, whereas publish passes every listing on
        // and relies on setListing to compare.
        if (title == title_)
            return;
        title_ = std::move(title);
        titleChanged();
    }

private:
    std::string title_ = "This Computer";
};

TEST(VuSource, FollowersHearOnlyOfRealChanges)
{
    TestSource source;
    int told = 0;
    auto token = source.follow([&] { ++told; });
    EXPECT_TRUE(source.listing().is<VuListing::Loading>());

    // A new source is already loading, so this changes nothing and told stays 0.
    source.publish(VuListing::loading());
    EXPECT_EQ(told, 0);
    source.publish(VuListing::loaded({}));
    EXPECT_EQ(told, 1);
    source.publish(VuListing::loaded({}));
    EXPECT_EQ(told, 1);
    source.publish(VuListing::loaded({ server("a") }));
    EXPECT_EQ(told, 2);
    // This is the title the source starts with, so only the rename to "Lab" takes told from 2 to
    // 3.
    source.rename("This Computer");
    source.rename("Lab");
    EXPECT_EQ(told, 3);
    EXPECT_EQ(source.title(), "Lab");

    source.unfollow(token);
    // The listing still changes after unfollow; only the call to the removed follower stops.
    source.publish(VuListing::unavailable());
    EXPECT_EQ(told, 3);
    EXPECT_TRUE(source.listing().is<VuListing::Unavailable>());
}

TEST(VuSource, EachSourceIsItsOwnIdentity)
{
    TestSource a, b;
    // The identity must be the same through a base reference as through the object itself.
    VuSource& alias = a;
    EXPECT_EQ(alias.identity(), a.identity());
    EXPECT_NE(a.identity(), b.identity());
}

} // namespace
} // namespace vu
