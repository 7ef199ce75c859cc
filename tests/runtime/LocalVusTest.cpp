#include "runtime/LocalVus.h"

#include "base/Latch.h"
#include "support/FakeServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vu {
namespace {

// make() is the one way to a collection, and it relays the default server from the start.
static_assert(!std::is_constructible_v<LocalVus, std::shared_ptr<Defaults>, LocalVus::Maker>);

// A collection whose servers ask a fake channel: `answering` names the servers that answer.
struct FakeCollection : test::FakeLocalServers {
    Json record() const { return defaults->value(LocalVus::switchedOnKey).value_or(Json()); }
};

TEST(LocalVus, SwitchedOnRecordDefaults)
{
    FakeCollection fake;
    auto vus = fake.make();
    EXPECT_TRUE(vus->isSwitchedOn("default"));
    EXPECT_FALSE(vus->isSwitchedOn("work"));
    EXPECT_TRUE(vus->anySwitchedOn());

    vus->switchOff(Vu::ID::defaultVu());
    EXPECT_EQ(fake.record(), Json({ { "default", false } }));
    EXPECT_FALSE(vus->anySwitchedOn());

    // A wrong-typed entry is ignored and gone at the next write.
    fake.defaults->set(LocalVus::switchedOnKey, Json({ { "default", false }, { "work", "yes" }, { "home", true } }));
    EXPECT_FALSE(vus->isSwitchedOn("work"));
    EXPECT_TRUE(vus->anySwitchedOn());
    vus->switchOn(Vu::ID::local("work"));
    EXPECT_EQ(fake.record(), Json({ { "default", false }, { "home", true }, { "work", true } }));

    // A record of the wrong type reads as empty.
    fake.defaults->set(LocalVus::switchedOnKey, Json::array({ 1 }));
    EXPECT_TRUE(vus->isSwitchedOn("default"));
}

TEST(LocalVus, StartOfMakesEachServerOnceAndOnlyForValidLocalNames)
{
    FakeCollection fake;
    auto vus = fake.make();
    auto work = vus->start(Vu::ID::local("work"));
    ASSERT_TRUE(work);
    EXPECT_EQ(vus->start(Vu::ID::local("work")), work);
    EXPECT_EQ(vus->start(Vu::ID::defaultVu()), vus->defaultVu());
    EXPECT_EQ(vus->start(Vu::ID::kestro("g", "o", "s")), nullptr);
    EXPECT_EQ(vus->start(Vu::ID::local("")), nullptr);
    EXPECT_EQ(vus->start(Vu::ID::local("../x")), nullptr);
    EXPECT_EQ(fake.made, (std::vector<std::string> { "default", "work" }));
}

TEST(LocalVus, SwitchingWithoutAPayloadDoesNothing)
{
    FakeCollection fake;
    fake.payload = false;
    auto vus = fake.make();
    EXPECT_FALSE(vus->canStart());
    vus->switchOn(Vu::ID::local("work"));
    vus->switchOff(Vu::ID::defaultVu());
    EXPECT_EQ(fake.defaults->value(LocalVus::switchedOnKey), std::nullopt);
    EXPECT_EQ(fake.made, (std::vector<std::string> { "default" }));
}

TEST(LocalVus, LaunchStartsTheDefaultAndAtLoginTheOthersSwitchedOn)
{
    {
        FakeCollection fake;
        fake.defaults->set(LocalVus::switchedOnKey, Json({ { "work", true }, { "off", false } }));
        auto vus = fake.make();
        vus->launched(false);
        test::drainMainLoop();
        EXPECT_EQ(fake.ran, (std::vector<std::string> { "default --version", "default start" }));
    }
    {
        FakeCollection fake;
        fake.defaults->set(LocalVus::switchedOnKey, Json({ { "work", true }, { "off", false }, { "default", true } }));
        auto vus = fake.make();
        vus->launched(true);
        test::drainMainLoop();
        std::sort(fake.ran.begin(), fake.ran.end());
        EXPECT_EQ(fake.ran, (std::vector<std::string> { "default --version", "default start", "work --version",
                                                        "work start" }));
        EXPECT_EQ(fake.made, (std::vector<std::string> { "default", "work" }));
    }
    {
        FakeCollection fake;
        fake.defaults->set(LocalVus::switchedOnKey, Json({ { "default", false } }));
        auto vus = fake.make();
        vus->launched(false);
        EXPECT_EQ(vus->defaultVu()->state(), LocalVuState::stopped());
        EXPECT_TRUE(fake.ran.empty());
    }
}

TEST(LocalVus, FollowersHearEveryServerWithItsIdentity)
{
    FakeCollection fake;
    fake.answering = { "default", "work" };
    auto vus = fake.make();
    std::vector<std::string> heard;
    auto token = vus->follow([&](const Vu::ID& id, const LocalVuState& s) {
        heard.push_back(id.name() + " " + s.description());
    });
    vus->defaultVu()->startAsked();
    vus->switchOn(Vu::ID::local("work"));
    test::drainMainLoop();
    EXPECT_EQ(heard, (std::vector<std::string> { "default checking", "work checking", "default attached",
                                                 "work attached" }));
    vus->unfollow(token);
    vus->defaultVu()->stopAsked();
    test::drainMainLoop();
    EXPECT_EQ(heard.size(), 4u);
}

TEST(LocalVus, PickedSwitchesOnOnlyWhatIsNotUp)
{
    FakeCollection fake;
    fake.answering = { "work" };
    auto vus = fake.make();
    auto listed = [](std::string name, Vu::State state) { return Vu { Vu::ID::local(name), name, state, {} }; };
    vus->picked(listed("work", Vu::State::running));
    vus->picked(listed("busy", Vu::State::starting));
    EXPECT_EQ(fake.defaults->value(LocalVus::switchedOnKey), std::nullopt);
    vus->picked(listed("work", Vu::State::notAnswering));
    EXPECT_EQ(fake.record(), Json({ { "work", true } }));
    EXPECT_EQ(vus->start(Vu::ID::local("work"))->state(), LocalVuState::checking());
}

TEST(LocalVus, StopStopsTheLocalServersOfTheListTogether)
{
    FakeCollection fake;
    auto vus = fake.make();
    bool done = false;
    spawn(vus->stop({}), [&] { done = true; });
    EXPECT_TRUE(done);

    Vu kestro { Vu::ID::kestro("g", "o", "s"), "remote", Vu::State::running, {} };
    Vu work { Vu::ID::local("work"), "work", Vu::State::running, {} };
    done = false;
    spawn(vus->stop({ kestro, work }), [&] { done = true; });
    EXPECT_FALSE(done);
    test::drainMainLoop();
    EXPECT_TRUE(done);
    EXPECT_EQ(fake.ran, (std::vector<std::string> { "work stop" }));
    EXPECT_EQ(vus->start(work.id)->state(), LocalVuState::stopped());
}

TEST(LocalVus, StopLeavesAStartingServerStartingAndStopsTheOthers)
{
    FakeCollection fake;
    fake.startGate = std::make_shared<Latch<std::monostate>>();
    auto vus = fake.make();
    vus->defaultVu()->startAsked();
    test::drainMainLoop();
    ASSERT_EQ(vus->defaultVu()->state(), LocalVuState::starting());

    Vu home { Vu::ID::defaultVu(), "default", Vu::State::starting, {} };
    Vu work { Vu::ID::local("work"), "work", Vu::State::running, {} };
    bool done = false;
    spawn(vus->stop({ home, work }), [&] { done = true; });
    test::drainMainLoop();
    // A stop does not cut a start short: the starting server's part completes at once, without a stop.
    EXPECT_TRUE(done);
    EXPECT_EQ(vus->defaultVu()->state(), LocalVuState::starting());
    EXPECT_EQ(vus->start(work.id)->state(), LocalVuState::stopped());
    EXPECT_EQ(fake.ran, (std::vector<std::string> { "default --version", "default start", "work stop" }));
    fake.startGate->set({});
    test::drainMainLoop();
    EXPECT_EQ(vus->defaultVu()->state(), LocalVuState::started());
}

} // namespace
} // namespace vu
