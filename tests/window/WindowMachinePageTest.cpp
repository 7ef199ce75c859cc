/*
 * Drives the machine through sequences of events around a page's life: loading, showing, signing
 * out, crashing, losing the server and falling back. A take both moves the state and returns the
 * effects it asks for, in order, and the tests follow these step by step, so a later step depends
 * on what the earlier ones left behind. Two memories matter across steps: the recovered flag,
 * spent by a crash or a lost server and given back when the page shows, and the number of the
 * latest hello, against which the page's numbered answers are held.
 */
#include "window/WindowMachine.h"

#include "WindowStateSamples.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using namespace samples;
using Event = WindowState::Event;
using Effect = WindowState::Effect;
using Effects = std::vector<Effect>;

const std::string kRoute = "/inbox";
const Effect kHello = Effect::hello();
const Effect kGiveAgain = Effect::giveAgain();

// A shown page at rest: no navigation in progress, and n as the hello number that the page's
// messages are measured against.
WindowState shownAsked(std::int64_t n, Retry retry = Retry::clear)
{
    return State::shown({ .origin = kOrigin, .bridge = ShownBridge::asked(n), .retry = retry });
}

// The steps of a window from its safe areas to its shown page; each step's effects, then the state it leaves.
TEST(WindowMachinePage, NormalLoad)
{
    // A spent recovery is given back once the page shows.
    WindowMachine machine(State::measuring(kOrigin, false), true, kRoute);
    EXPECT_EQ(machine.take(Event::measured()), Effects { Effect::load(kOrigin, kRoute) });
    EXPECT_EQ(machine.state().description(), "loading: no document, navigating");
    // The first flag says whether there is a document, the second whether the navigation has
    // settled with this commit. Both hold here, so the state no longer reads navigating.
    EXPECT_EQ(machine.take(Event::committed(true, true)), Effects { kHello });
    EXPECT_EQ(machine.state(), State::loading({ .origin = kOrigin, .document = true }));
    EXPECT_EQ(machine.take(Event::said(4)), Effects { kGiveAgain });
    EXPECT_EQ(machine.state().description(), "loading: document, asked 4");
    // An answer to an earlier hello is not the page's ready.
    EXPECT_EQ(machine.take(Event::ready(3)), Effects {});
    EXPECT_TRUE(machine.state().is(WindowState::Kind::loading));
    EXPECT_TRUE(machine.recovered());
    EXPECT_EQ(machine.take(Event::ready(4)), Effects {});
    EXPECT_EQ(machine.state(), shownAsked(4));
    EXPECT_FALSE(machine.recovered());
}

TEST(WindowMachinePage, ASignOutDuringANavigationWaitsForItsEnd)
{
    WindowMachine machine(shownAsked(4), false, kRoute);
    machine.take(Event::navigationStarted());
    // Number 4 is the current one, so the sign-out counts, but for now it is only noted in the
    // navigation. The note survives an unsettled end and takes effect at the settled one.
    EXPECT_EQ(machine.take(Event::signedOut(4)), Effects {});
    EXPECT_EQ(machine.state().navigation(), kSignedOutMeanwhile);
    EXPECT_EQ(machine.take(Event::navigationEnded(false)), Effects {});
    EXPECT_EQ(machine.state().navigation(), kSignedOutMeanwhile);
    EXPECT_EQ(machine.take(Event::navigationEnded(true)), Effects {});
    EXPECT_EQ(machine.state(), State::signedOut(kOrigin));
    EXPECT_FALSE(machine.state().speaksBridge());
}

TEST(WindowMachinePage, AReadyDuringANavigationShowsThePageWhenItSettles)
{
    WindowMachine machine(State::loading({ .origin = kOrigin,
                                           .document = true,
                                           .bridge = LoadBridge::asking(4),
                                           .navigation = kNavigating }),
                          false, kRoute);
    EXPECT_EQ(machine.take(Event::ready(4)), Effects {});
    EXPECT_EQ(machine.state().description(), "loading: document, asked 4, navigating, ready meanwhile");
    // A hello said meanwhile keeps the answer, with the new number.
    EXPECT_EQ(machine.take(Event::said(5)), Effects { kGiveAgain });
    // The answer given to hello 4 now stands under number 5, so no second ready is needed and the
    // settled end shows the page as asked 5.
    EXPECT_EQ(machine.state().as<WindowState::Loading>()->bridge, LoadBridge::answered(5));
    EXPECT_EQ(machine.take(Event::navigationEnded(false)), Effects {});
    EXPECT_EQ(machine.take(Event::navigationEnded(true)), Effects {});
    EXPECT_EQ(machine.state(), shownAsked(5));
}

TEST(WindowMachinePage, ACrashIsReloadedOnceUntilThePageShowsAgain)
{
    WindowMachine machine(shownAsked(4), false, kRoute);
    // The recovery is unspent, so this crash reloads the page and sets the flag. The second crash
    // comes before the page has shown again, finds the flag set and ends in the fallback. The
    // document went with the crash, so Show Anyway has nothing to show and does nothing.
    EXPECT_EQ(machine.take(Event::crashed()), (Effects { kGiveAgain, Effect::reload(kOrigin, kRoute) }));
    EXPECT_EQ(machine.state().description(), "loading: no document, navigating");
    EXPECT_TRUE(machine.recovered());
    EXPECT_EQ(machine.take(Event::committed(true, true)), Effects { kHello });
    EXPECT_EQ(machine.take(Event::crashed()), Effects { kGiveAgain });
    EXPECT_EQ(machine.state(), State::fallback({ .origin = kOrigin, .reason = Reason::crashed, .document = false }));
    EXPECT_FALSE(machine.state().offersShowAnyway());
    EXPECT_EQ(machine.take(Event::showAnyway()), Effects {});

    // Shown again, the next crash is reloaded again.
    machine = WindowMachine(State::loading({ .origin = kOrigin, .document = true }), true, kRoute);
    // This machine starts with the recovery spent. Ready 6 answers hello 6, shows the page and
    // clears the flag, which is what lets the crash below reload again.
    machine.take(Event::said(6));
    machine.take(Event::ready(6));
    ASSERT_EQ(machine.state(), shownAsked(6));
    EXPECT_EQ(machine.take(Event::crashed()), (Effects { kGiveAgain, Effect::reload(kOrigin, kRoute) }));
}

TEST(WindowMachinePage, ALostServerIsWaitedForOnceThenFallsBackWithThePage)
{
    WindowMachine machine(shownAsked(4), false, kRoute);
    // Teaches the machine the route /notes and spends the recovery. The flag stays set through the
    // new connection, check and load, because the page does not show on the way, so the second
    // loss goes to the fallback instead of another wait.
    EXPECT_EQ(machine.take(Event::lost("/notes")), (Effects { kGiveAgain, Effect::wait() }));
    EXPECT_EQ(machine.state(), State::waitingForVu());
    EXPECT_EQ(machine.take(Event::waited()), Effects { Effect::ask() });
    EXPECT_EQ(machine.take(Event::connected(kOrigin)), Effects { Effect::open(kOrigin) });
    machine.take(Event::committed(true, true));
    EXPECT_EQ(machine.take(Event::navigationEnded(true)), Effects { Effect::check(kOrigin) });
    // The load goes back to where the page was when the server was lost.
    EXPECT_EQ(machine.take(Event::checked(WindowState::Checked::valid(true))),
              Effects { Effect::load(kOrigin, "/notes") });
    EXPECT_EQ(machine.take(Event::committed(true, true)), Effects { kHello });
    EXPECT_EQ(machine.take(Event::said(7)), Effects { kGiveAgain });
    // No route comes with this loss, so /notes stays. The fallback keeps the document and hello 7,
    // and Show Anyway carries that number over into a silent bridge.
    EXPECT_EQ(machine.take(Event::lost(std::nullopt)), Effects { kGiveAgain });
    EXPECT_EQ(machine.state(), State::fallback({ .origin = kOrigin,
                                                 .reason = Reason::unreachable,
                                                 .document = true,
                                                 .latestHello = 7 }));
    EXPECT_EQ(machine.route(), "/notes");
    EXPECT_TRUE(machine.state().offersShowAnyway());
    EXPECT_EQ(machine.take(Event::showAnyway()), Effects {});
    EXPECT_EQ(machine.state(), State::shown({ .origin = kOrigin, .bridge = ShownBridge::silent(7) }));
}

TEST(WindowMachinePage, AScriptThatFailsTwiceEndsTheLoadButNotTheShownPage)
{
    WindowMachine loading(State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::asking(4) }),
                          false, kRoute);
    // The first failure moves the retry from clear to asking and sends one more hello. Said 5 does
    // not clear it, so the next failure counts as a repeated one and ends the load.
    EXPECT_EQ(loading.take(Event::scriptFailed()), Effects { kHello });
    EXPECT_EQ(loading.take(Event::said(5)), Effects { kGiveAgain });
    EXPECT_EQ(loading.take(Event::scriptFailed()), Effects {});
    EXPECT_EQ(loading.state(), State::fallback({ .origin = kOrigin,
                                                 .reason = Reason::notReady,
                                                 .document = true,
                                                 .latestHello = 5 }));
    EXPECT_EQ(loading.state().trouble(), Reason::notReady);

    // A delivered script in between starts the count over.
    WindowMachine shown(shownAsked(4), false, kRoute);
    EXPECT_EQ(shown.take(Event::scriptFailed()), Effects { kHello });
    EXPECT_EQ(shown.take(Event::delivered()), Effects {});
    EXPECT_EQ(shown.take(Event::scriptFailed()), Effects { kHello });
    EXPECT_EQ(shown.take(Event::scriptFailed()), Effects {});
    // Failure, delivery, failure, failure gave hello, nothing, hello, nothing. The last one leaves
    // the shown page where it is, with its retry still at asking, where a load would have gone to
    // the fallback.
    EXPECT_EQ(shown.state(), shownAsked(4, Retry::asking));
}

TEST(WindowMachinePage, AHelloOwedDuringANavigationIsSentWhenItSettles)
{
    WindowMachine machine(
        State::shown({ .origin = kOrigin, .bridge = ShownBridge::asked(4), .navigation = kNavigating }), false, kRoute);
    // The hello has to wait for the navigation, so the retry is recorded as owed. An unsettled end
    // leaves it owed; the settled one sends the hello and moves the retry on to asking. Said 6
    // changes the number alone, and it takes a delivered script to clear the retry.
    EXPECT_EQ(machine.take(Event::scriptFailed()), Effects {});
    EXPECT_EQ(machine.state().retry(), Retry::owed);
    EXPECT_EQ(machine.take(Event::navigationEnded(false)), Effects {});
    EXPECT_EQ(machine.take(Event::navigationEnded(true)), Effects { kHello });
    EXPECT_EQ(machine.state(), shownAsked(4, Retry::asking));
    EXPECT_EQ(machine.take(Event::said(6)), Effects { kGiveAgain });
    EXPECT_EQ(machine.take(Event::delivered()), Effects {});
    EXPECT_EQ(machine.state(), shownAsked(6));
}

TEST(WindowMachinePage, ASlowLoadStaysSlowThroughItsCommits)
{
    WindowMachine machine(sample("loading:fresh"), false, kRoute);
    machine.take(Event::slow());
    // Nothing committed yet: the trouble shows, with nothing to show anyway.
    EXPECT_EQ(machine.state().trouble(), Reason::notReady);
    EXPECT_EQ(machine.take(Event::showAnyway()), Effects {});
    EXPECT_TRUE(machine.state().is(WindowState::Kind::loading));

    EXPECT_EQ(machine.take(Event::committed(true, false)), Effects { kHello });
    EXPECT_EQ(machine.state().description(), "loading: document, navigating, slow");
    EXPECT_TRUE(machine.state().offersShowAnyway());
    EXPECT_EQ(machine.take(Event::committed(true, true)), Effects { kHello });
    EXPECT_EQ(machine.state().description(), "loading: document, slow");
    EXPECT_EQ(machine.take(Event::showAnyway()), Effects {});
    // No hello was numbered during this load, so the silent bridge has no number to carry. Showing
    // the page also drops the slowness, which belongs to loads.
    EXPECT_EQ(machine.state(), State::shown({ .origin = kOrigin, .bridge = ShownBridge::silent(std::nullopt) }));
}

TEST(WindowMachinePage, ASilentBridgeIsLeftByAHelloEitherWayOrANewLoad)
{
    const auto silentShown = State::shown({ .origin = kOrigin, .bridge = ShownBridge::silent(2) });
    WindowMachine machine(silentShown, false, kRoute);
    EXPECT_EQ(machine.take(Event::bye()), Effects { kGiveAgain });
    // The silence outlasts the bye, while the number 2 of the shown page does not: a silent load
    // holds none.
    EXPECT_EQ(machine.state(), State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::silent() }));
    // Still silent: nothing the page numbers is an answer.
    EXPECT_EQ(machine.take(Event::ready(9)), Effects {});
    EXPECT_EQ(machine.take(Event::signedOut(9)), Effects {});
    EXPECT_FALSE(machine.state().speaksBridge());

    // Each branch takes its own copy, so all three leave the same silent load.
    auto byHello = machine;
    EXPECT_EQ(byHello.take(Event::hello()), Effects { kHello });
    EXPECT_EQ(byHello.state().as<WindowState::Loading>()->bridge, LoadBridge::speaking(std::nullopt));

    auto bySaid = machine;
    EXPECT_EQ(bySaid.take(Event::said(3)), Effects { kGiveAgain });
    // Said 3 turned the silent bridge into an asking one, so the same kind of event that was
    // ignored as ready 9 now shows the page.
    EXPECT_EQ(bySaid.take(Event::ready(3)), Effects {});
    EXPECT_EQ(bySaid.state(), shownAsked(3));

    auto byLoad = machine;
    EXPECT_EQ(byLoad.take(Event::committed(true, true)), Effects { kHello });
    EXPECT_TRUE(byLoad.state().speaksBridge());

    // The shown page's hello covers it again and asks for the host's hello.
    WindowMachine asked(shownAsked(7), false, kRoute);
    EXPECT_EQ(asked.take(Event::hello()), Effects { kHello });
    // The 7 is kept although the bridge has gone from asked to speaking, where it no longer awaits
    // a ready.
    EXPECT_EQ(asked.state(),
              State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::speaking(7) }));
}

TEST(WindowMachinePage, NumberedMessagesOfAnEarlierPageAreDropped)
{
    // A speaking bridge awaits no ready, whatever its number.
    WindowMachine speaking(State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::speaking(9) }),
                           false, kRoute);
    const auto before = speaking;
    EXPECT_EQ(speaking.take(Event::ready(9)), Effects {});
    EXPECT_EQ(speaking, before);

    WindowMachine shown(shownAsked(4), false, kRoute);
    EXPECT_EQ(shown.take(Event::signedOut(3)), Effects {});
    EXPECT_EQ(shown.state(), shownAsked(4));
    EXPECT_EQ(shown.take(Event::signedOut(4)), Effects {});
    EXPECT_EQ(shown.state(), State::signedOut(kOrigin));

    // A fallback ignores a sign-out, even a current one.
    WindowMachine fallback(sample("fallback:document"), false, kRoute);
    EXPECT_EQ(fallback.take(Event::signedOut(4)), Effects {});
    EXPECT_EQ(fallback.state(), sample("fallback:document"));
}

TEST(WindowMachinePage, ACutOffLoadIsLostOnceNothingNavigates)
{
    WindowMachine machine(State::loading({ .origin = kOrigin, .document = true, .navigation = kNavigating }), false,
                          kRoute);
    machine.take(Event::cutOff());
    // The cut is recorded at once, but lostTheVu needs two things, the cut and no navigation in
    // progress. The settled end below supplies the second, and the state remains a load.
    EXPECT_FALSE(machine.state().lostTheVu());
    machine.take(Event::navigationEnded(true));
    EXPECT_TRUE(machine.state().lostTheVu());
    EXPECT_EQ(machine.state().description(), "loading: document, cut off");
}

} // namespace
} // namespace vu
