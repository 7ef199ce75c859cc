/*
 * Checks the machine against a table: a walk takes the sample states, with the recovery unspent
 * and, shown pages aside, spent, through the listed events and looks up the row that says what
 * should follow. A pair without a row must change nothing and ask for nothing, so the table has to
 * be complete, and a last pass makes sure that no row event went unreached. The tests after it run
 * chains of events, where the flag, the learned route and the committed document carry over from
 * step to step. A new sample or event needs rows wherever it acts.
 */
#include "window/WindowMachine.h"

#include "WindowStateSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vu {
namespace {

using namespace samples;
using Event = WindowState::Event;
using Effect = WindowState::Effect;
using Checked = WindowState::Checked;
using Redeemed = WindowState::Redeemed;
using Effects = std::vector<Effect>;

// The route the walk starts its machines with, so a row that learns nothing expects exactly this
// one afterwards.
const std::string kRoute = "/inbox";
// Differs from kRoute so that learning can be seen: the two events in the walk that carry a route
// carry this one, and it is expected afterwards only where the event acts.
const std::string kNewRoute = "/notes";

// Where a row pairs this with another effect it comes first, before the ask, the wait or the
// reload, and comparing the vectors holds the machine to that order.
const Effect giveAgain = Effect::giveAgain();
const Effect ask = Effect::ask();
// Asked for on two kinds of path. With no server found the wait costs nothing. After a failed
// check, a failed redeem, an opening that ends without a document or a lost page it is asked for
// only with the recovery unspent, and it spends it.
const Effect wait = Effect::wait();
// Among other uses, the one more try after a failed script. With nothing navigating it goes out at
// once and the retry turns from clear to asking. During a navigation the retry becomes owed and
// the hello waits for the settled end, as in the row where loading:answered ends up shown with its
// retry at asking.
const Effect hello = Effect::hello();
const Effect loadRoute = Effect::load(kOrigin, kRoute);
// A crash asks for this only with the recovery unspent. The state expected with it is that of a
// first load, no document and navigating, except that a slow load stays slow.
const Effect reloadRoute = Effect::reload(kOrigin, kRoute);

// A load with its bridge and retry at their defaults, which is what a commit or a new load leaves.
// For example, load(false, true) goes with a load or reload effect, and load(true, false) follows
// a settled commit that has a document.
WindowState load(bool document, bool navigating, bool slow = false)
{
    // The first branch wraps its value in an optional so that both branches of the conditional
    // have a common type.
    return State::loading({ .origin = kOrigin,
                            .document = document,
                            .navigation = navigating ? std::optional(kNavigating) : std::nullopt,
                            .slow = slow });
}

// A fallback at kOrigin. The defaults describe one without a hello number, with nothing navigating
// and a clear retry, so a row spells out only what the state before it hands on: loading:asking,
// lost with the recovery spent, keeps its number 4 and its retry at asking.
WindowState fallback(Reason reason, bool document, std::optional<std::int64_t> latestHello = std::nullopt,
                     std::optional<Navigation> navigation = std::nullopt, Retry retry = Retry::clear)
{
    // Filled by position, so these must stay in the order of the fields they initialize.
    return State::fallback({ kOrigin, reason, document, latestHello, navigation, retry });
}

// The recovered flag a row asks for before the event, and what becomes of it.
enum class When { any, unspent, spent };
// Kept is measured against the flag the walk started from, so one row can serve both runs. Set and
// cleared name the result outright, whatever the flag was before.
enum class After { kept, set, cleared };

// Every (state, event) pair that changes something or asks for something. Every other pair must leave the
// machine as it was and ask for nothing.
struct Row {
    // Names of samples, not states. The lookup compares them with the name of the sample under
    // test, so a name that no sample bears selects nothing.
    std::vector<std::string> states;
    // Each of these events must lead to the same outcome from each of the states above. Each must
    // also be in kEvents, or the last pass of the walk reports the row as unreached.
    std::vector<Event> events;
    // Splits a pair whose outcome depends on the recovery. A failed check has two rows: unspent,
    // it waits and sets the flag; spent, it goes to the fallback for an unreachable server and
    // asks for nothing.
    When when;
    // None: the state stays as it was.
    std::optional<WindowState> next;
    // Compared as a whole with what take returns, so number and order both matter. An empty list
    // says that the event asks for nothing, not that the effects go unchecked.
    Effects effects;
    // Cleared belongs where a covered page becomes shown and where a new sign-in starts, set where
    // the one recovery is used up.
    After recovered = After::kept;
    // The route the machine has learned afterwards; none: the route it had.
    std::optional<std::string> learns = std::nullopt;
};

// States before the sign-in is done. A run start takes them all to connecting, and connecting
// itself, though its state stays the same, asks again. A started sign-in has no row for them, so
// there it must change nothing and teach no route.
const std::vector<std::string> kSigningIn { "connecting", "waitingForVu", "opening", "opening+document",
                                            "checking",   "redeeming",    "redeeming+refusedOnce" };
// The counterpart of the list above: a started sign-in leaves all of these for connecting, gives
// the recovery back and teaches its route, while a run start has no row and must do nothing.
// Measuring and the fallbacks belong here although they show no page.
const std::vector<std::string> kSignedIn { "signedOut",        "measuring",        "measuring+helloOwed",
                                           "loading:fresh",    "loading:asking",   "loading:answered",
                                           "loading:cutOff",   "loading:slowSilent", "shown",
                                           "shown:navigating", "shown:silent",     "fallback:document",
                                           "fallback:navigating" };
// The two treat a kept or a failed answer alike and part ways at a refusal: the first one redeems
// again and moves on to redeeming+refusedOnce, and from there the next one falls back.
const std::vector<std::string> kRedeeming { "redeeming", "redeeming+refusedOnce" };
// With the recovery unspent, a lost server takes all of these to waiting. For the spent case only
// the loading ones have rows, since the walk skips shown pages in that run.
const std::vector<std::string> kPages { "loading:fresh",      "loading:asking", "loading:answered",
                                        "loading:cutOff",     "loading:slowSilent", "shown",
                                        "shown:navigating",   "shown:silent" };
// Loading and shown pages that are not slow; the slow one keeps its slowness through a new load.
const std::vector<std::string> kBriskPages { "loading:fresh", "loading:asking",   "loading:answered", "loading:cutOff",
                                             "shown",         "shown:navigating", "shown:silent" };
// An unsettled commit keeps the navigation going here: committed(true, false) on loading:fresh
// gives a load that has a document and is still navigating, while committed(true, true) gives one
// that has stopped.
const std::vector<std::string> kNavigatingPages { "loading:fresh", "loading:answered", "shown:navigating" };
// Nothing navigates in these, and an unsettled commit does not change that, so committed(true,
// false) and committed(true, true) leave the same state. The slow load is absent because it keeps
// its slowness and has rows of its own.
const std::vector<std::string> kStillPages { "loading:asking", "loading:cutOff", "shown", "shown:silent" };

// The numbers lie around the 4 that several samples hold. ready(3) is below it and does nothing to
// loading:asking, while ready(5) shows that page with its bridge still at 4, so a higher number
// than the awaited one counts as well. In the same way signedOut(3) is dropped by the shown page
// asked 4 but ends the silent one, whose number is 2.
const std::vector<Event> kEvents {
    Event::signInStarted(kNewRoute),
    Event::runStarted(),
    Event::connected(kOther),
    Event::noVu(),
    Event::waited(),
    Event::checked(Checked::valid(true)),
    Event::checked(Checked::valid(false)),
    Event::checked(Checked::none()),
    Event::checked(Checked::refused()),
    Event::checked(Checked::failed()),
    Event::redeemed(Redeemed::kept(true)),
    Event::redeemed(Redeemed::kept(false)),
    Event::redeemed(Redeemed::refused()),
    Event::redeemed(Redeemed::failed()),
    Event::measured(),
    Event::committed(true, true),
    Event::committed(true, false),
    Event::committed(false, true),
    Event::committed(false, false),
    Event::navigationEnded(true),
    Event::navigationEnded(false),
    Event::navigationStarted(),
    Event::cutOff(),
    Event::slow(),
    Event::showAnyway(),
    Event::crashed(),
    Event::lost(kNewRoute),
    Event::hello(),
    Event::foreignHello(),
    Event::bye(),
    Event::said(5),
    Event::ready(3),
    Event::ready(5),
    Event::signedOut(3),
    Event::signedOut(4),
    Event::delivered(),
    Event::scriptFailed(),
};

// The lookup takes the first row that fits, so two rows for the same state and event must differ
// in when, or the later one has no say for that pair. A state missing from a group is a claim too:
// loading:slowSilent has no row for ready(5), because a silent bridge takes no number for an
// answer. Where next is none the effects still count, as for loading:fresh, which takes the page's
// hello unchanged but asks for the host's.
const std::vector<Row> kRows {
    // Sign-in phase.
    { kSignedIn, { Event::signInStarted(kNewRoute) }, When::any, State::connecting(), { giveAgain, ask },
      After::cleared, kNewRoute },
    { kSigningIn, { Event::runStarted() }, When::any, State::connecting(), { giveAgain, ask } },
    { { "connecting" }, { Event::connected(kOther) }, When::any, State::opening(kOther, false),
      { Effect::open(kOther) } },
    { { "connecting" }, { Event::noVu() }, When::any, State::waitingForVu(), { wait } },
    { { "waitingForVu" }, { Event::waited() }, When::any, State::connecting(), { ask } },
    { { "checking" }, { Event::checked(Checked::valid(true)) }, When::any, load(false, true), { loadRoute } },
    { { "checking" }, { Event::checked(Checked::valid(false)) }, When::any, State::measuring(kOrigin, false), {} },
    { { "checking" }, { Event::checked(Checked::none()), Event::checked(Checked::refused()) }, When::any,
      State::redeeming(kOrigin, false), { Effect::redeem(kOrigin) } },
    { { "checking" }, { Event::checked(Checked::failed()) }, When::unspent, State::waitingForVu(), { wait },
      After::set },
    { { "checking" }, { Event::checked(Checked::failed()) }, When::spent, fallback(Reason::unreachable, false), {} },
    { kRedeeming, { Event::redeemed(Redeemed::kept(true)) }, When::any, load(false, true), { loadRoute } },
    { kRedeeming, { Event::redeemed(Redeemed::kept(false)) }, When::any, State::measuring(kOrigin, false), {} },
    { { "redeeming" }, { Event::redeemed(Redeemed::refused()) }, When::any, State::redeeming(kOrigin, true),
      { Effect::redeem(kOrigin) } },
    { { "redeeming+refusedOnce" }, { Event::redeemed(Redeemed::refused()) }, When::any,
      fallback(Reason::signInRefused, false), {} },
    { kRedeeming, { Event::redeemed(Redeemed::failed()) }, When::unspent, State::waitingForVu(), { wait },
      After::set },
    { kRedeeming, { Event::redeemed(Redeemed::failed()) }, When::spent, fallback(Reason::unreachable, false), {} },
    { { "measuring" }, { Event::measured() }, When::any, load(false, true), { loadRoute } },
    { { "measuring+helloOwed" }, { Event::measured() }, When::any, load(false, true), { loadRoute, hello } },

    // Commits.
    { { "opening" }, { Event::committed(true, true), Event::committed(true, false) }, When::any,
      State::opening(kOrigin, true), {} },
    { { "opening+document" }, { Event::committed(false, true), Event::committed(false, false) }, When::any,
      State::opening(kOrigin, false), {} },
    { { "measuring" }, { Event::committed(true, true), Event::committed(true, false) }, When::any,
      State::measuring(kOrigin, true), {} },
    { kBriskPages, { Event::committed(true, true) }, When::any, load(true, false), { hello } },
    { kNavigatingPages, { Event::committed(true, false) }, When::any, load(true, true), { hello } },
    { kStillPages, { Event::committed(true, false) }, When::any, load(true, false), { hello } },
    { kBriskPages, { Event::committed(false, true) }, When::any, load(false, false), { hello } },
    { kNavigatingPages, { Event::committed(false, false) }, When::any, load(false, true), { hello } },
    { kStillPages, { Event::committed(false, false) }, When::any, load(false, false), { hello } },
    { { "loading:slowSilent" }, { Event::committed(true, true), Event::committed(true, false) }, When::any,
      load(true, false, true), { hello } },
    { { "loading:slowSilent" }, { Event::committed(false, true), Event::committed(false, false) }, When::any,
      load(false, false, true), { hello } },
    { { "fallback:document" }, { Event::committed(true, true), Event::committed(true, false) }, When::any,
      fallback(Reason::notReady, true), {} },
    { { "fallback:document" }, { Event::committed(false, true), Event::committed(false, false) }, When::any,
      fallback(Reason::notReady, false), {} },
    { { "fallback:navigating" }, { Event::committed(true, true) }, When::any, fallback(Reason::unreachable, true),
      {} },
    { { "fallback:navigating" }, { Event::committed(true, false) }, When::any,
      fallback(Reason::unreachable, true, std::nullopt, kNavigating), {} },
    { { "fallback:navigating" }, { Event::committed(false, true) }, When::any,
      fallback(Reason::unreachable, false), {} },
    { { "fallback:navigating" }, { Event::committed(false, false) }, When::any,
      fallback(Reason::unreachable, false, std::nullopt, kNavigating), {} },

    // Navigations that end, settled.
    { { "opening" }, { Event::navigationEnded(true) }, When::unspent, State::waitingForVu(), { wait }, After::set },
    { { "opening" }, { Event::navigationEnded(true) }, When::spent, fallback(Reason::unreachable, false), {} },
    { { "opening+document" }, { Event::navigationEnded(true) }, When::any, State::checking(kOrigin),
      { Effect::check(kOrigin) } },
    { { "loading:fresh" }, { Event::navigationEnded(true) }, When::any, load(false, false), {} },
    { { "loading:answered" }, { Event::navigationEnded(true) }, When::any,
      State::shown({ .origin = kOrigin, .bridge = ShownBridge::asked(4), .retry = Retry::asking }), { hello },
      After::cleared },
    { { "shown:navigating" }, { Event::navigationEnded(true) }, When::any, State::signedOut(kOrigin), { hello } },
    { { "fallback:navigating" }, { Event::navigationEnded(true) }, When::any, State::signedOut(kOrigin), {} },

    // Navigations that start, or end unsettled: one is in progress.
    { { "loading:asking" }, { Event::navigationEnded(false), Event::navigationStarted() }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .bridge = LoadBridge::asking(4),
                       .navigation = kNavigating,
                       .retry = Retry::asking }),
      {} },
    { { "loading:cutOff" }, { Event::navigationEnded(false), Event::navigationStarted() }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .cutOff = true,
                       .bridge = LoadBridge::speaking(7),
                       .navigation = kNavigating }),
      {} },
    { { "loading:slowSilent" }, { Event::navigationEnded(false), Event::navigationStarted() }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .bridge = LoadBridge::silent(),
                       .navigation = kNavigating,
                       .slow = true }),
      {} },
    { { "shown" }, { Event::navigationEnded(false), Event::navigationStarted() }, When::any,
      State::shown({ .origin = kOrigin, .bridge = ShownBridge::asked(4), .navigation = kNavigating }), {} },
    { { "shown:silent" }, { Event::navigationEnded(false), Event::navigationStarted() }, When::any,
      State::shown({ .origin = kOrigin,
                     .bridge = ShownBridge::silent(2),
                     .navigation = kNavigating,
                     .retry = Retry::asking }),
      {} },
    { { "fallback:document" }, { Event::navigationEnded(false), Event::navigationStarted() }, When::any,
      fallback(Reason::notReady, true, 4, kNavigating), {} },

    // Cut off and slow loads.
    { { "loading:asking" }, { Event::cutOff() }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .cutOff = true,
                       .bridge = LoadBridge::asking(4),
                       .retry = Retry::asking }),
      {} },
    { { "loading:answered" }, { Event::cutOff() }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .cutOff = true,
                       .bridge = LoadBridge::answered(4),
                       .navigation = kNavigating,
                       .retry = Retry::owed }),
      {} },
    { { "loading:slowSilent" }, { Event::cutOff() }, When::any,
      State::loading(
          { .origin = kOrigin, .document = true, .cutOff = true, .bridge = LoadBridge::silent(), .slow = true }),
      {} },
    { { "loading:fresh" }, { Event::slow() }, When::any, load(false, true, true), {} },
    { { "loading:asking" }, { Event::slow() }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .bridge = LoadBridge::asking(4),
                       .retry = Retry::asking,
                       .slow = true }),
      {} },
    { { "loading:answered" }, { Event::slow() }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .bridge = LoadBridge::answered(4),
                       .navigation = kNavigating,
                       .retry = Retry::owed,
                       .slow = true }),
      {} },
    { { "loading:cutOff" }, { Event::slow() }, When::any,
      State::loading(
          { .origin = kOrigin, .document = true, .cutOff = true, .bridge = LoadBridge::speaking(7), .slow = true }),
      {} },

    // Show Anyway.
    { { "loading:slowSilent" }, { Event::showAnyway() }, When::any,
      State::shown({ .origin = kOrigin, .bridge = ShownBridge::silent(std::nullopt) }), {}, After::cleared },
    { { "fallback:document" }, { Event::showAnyway() }, When::any,
      State::shown({ .origin = kOrigin, .bridge = ShownBridge::silent(4) }), {}, After::cleared },

    // Crashes: reloaded once, then the fallback without the document.
    { { "fallback:document" }, { Event::crashed() }, When::any, fallback(Reason::notReady, false), {} },
    { { "fallback:navigating" }, { Event::crashed() }, When::any,
      fallback(Reason::unreachable, false, std::nullopt, kNavigating, Retry::asking), {} },
    { kBriskPages, { Event::crashed() }, When::unspent, load(false, true), { giveAgain, reloadRoute }, After::set },
    { { "loading:slowSilent" }, { Event::crashed() }, When::unspent, load(false, true, true),
      { giveAgain, reloadRoute }, After::set },
    { { "loading:fresh" }, { Event::crashed() }, When::spent,
      fallback(Reason::crashed, false, std::nullopt, kNavigating), { giveAgain } },
    { { "loading:asking" }, { Event::crashed() }, When::spent,
      fallback(Reason::crashed, false, std::nullopt, std::nullopt, Retry::asking), { giveAgain } },
    { { "loading:answered" }, { Event::crashed() }, When::spent,
      fallback(Reason::crashed, false, std::nullopt, kNavigating, Retry::owed), { giveAgain } },
    { { "loading:cutOff", "loading:slowSilent" }, { Event::crashed() }, When::spent,
      fallback(Reason::crashed, false), { giveAgain } },

    // A lost server: waited for once, then the fallback that keeps what the page had.
    { kPages, { Event::lost(kNewRoute) }, When::unspent, State::waitingForVu(), { giveAgain, wait }, After::set,
      kNewRoute },
    { { "loading:fresh" }, { Event::lost(kNewRoute) }, When::spent,
      fallback(Reason::unreachable, false, std::nullopt, kNavigating), { giveAgain }, After::kept, kNewRoute },
    { { "loading:asking" }, { Event::lost(kNewRoute) }, When::spent,
      fallback(Reason::unreachable, true, 4, std::nullopt, Retry::asking), { giveAgain }, After::kept, kNewRoute },
    { { "loading:answered" }, { Event::lost(kNewRoute) }, When::spent,
      fallback(Reason::unreachable, true, 4, kNavigating, Retry::owed), { giveAgain }, After::kept, kNewRoute },
    { { "loading:cutOff" }, { Event::lost(kNewRoute) }, When::spent, fallback(Reason::unreachable, true, 7),
      { giveAgain }, After::kept, kNewRoute },
    { { "loading:slowSilent" }, { Event::lost(kNewRoute) }, When::spent, fallback(Reason::unreachable, true),
      { giveAgain }, After::kept, kNewRoute },

    // The page's hello: the cover comes back and the host says hello again.
    { { "measuring" }, { Event::hello() }, When::any, State::measuring(kOrigin, true), {} },
    { { "loading:fresh", "loading:cutOff" }, { Event::hello() }, When::any, std::nullopt, { hello } },
    { { "loading:asking" }, { Event::hello() }, When::any,
      State::loading(
          { .origin = kOrigin, .document = true, .bridge = LoadBridge::speaking(4), .retry = Retry::asking }),
      { hello } },
    { { "loading:answered" }, { Event::hello() }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .bridge = LoadBridge::speaking(4),
                       .navigation = kNavigating,
                       .retry = Retry::owed }),
      { hello } },
    { { "loading:slowSilent" }, { Event::hello() }, When::any,
      State::loading(
          { .origin = kOrigin, .document = true, .bridge = LoadBridge::speaking(std::nullopt), .slow = true }),
      { hello } },
    { { "shown" }, { Event::hello() }, When::any,
      State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::speaking(4) }), { hello } },
    { { "shown:navigating" }, { Event::hello() }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .bridge = LoadBridge::speaking(4),
                       .navigation = kSignedOutMeanwhile,
                       .retry = Retry::owed }),
      { hello } },
    { { "shown:silent" }, { Event::hello() }, When::any,
      State::loading(
          { .origin = kOrigin, .document = true, .bridge = LoadBridge::speaking(2), .retry = Retry::asking }),
      { hello } },

    // The page's bye or a hello in a foreign version: covered, nothing said counts any more.
    { { "fallback:document" }, { Event::foreignHello(), Event::bye() }, When::any, fallback(Reason::notReady, true),
      {} },
    { { "measuring+helloOwed" }, { Event::foreignHello(), Event::bye() }, When::any,
      State::measuring(kOrigin, false), {} },
    { { "loading:fresh", "loading:slowSilent" }, { Event::foreignHello(), Event::bye() }, When::any, std::nullopt,
      { giveAgain } },
    { { "loading:asking" }, { Event::foreignHello(), Event::bye() }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .bridge = LoadBridge::speaking(std::nullopt),
                       .retry = Retry::asking }),
      { giveAgain } },
    { { "loading:answered" }, { Event::foreignHello(), Event::bye() }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .bridge = LoadBridge::speaking(std::nullopt),
                       .navigation = kNavigating,
                       .retry = Retry::owed }),
      { giveAgain } },
    { { "loading:cutOff" }, { Event::foreignHello(), Event::bye() }, When::any,
      State::loading({ .origin = kOrigin, .document = true, .cutOff = true }), { giveAgain } },
    { { "shown" }, { Event::foreignHello(), Event::bye() }, When::any,
      State::loading({ .origin = kOrigin, .document = true }), { giveAgain } },
    { { "shown:navigating" }, { Event::foreignHello(), Event::bye() }, When::any,
      State::loading(
          { .origin = kOrigin, .document = true, .navigation = kSignedOutMeanwhile, .retry = Retry::owed }),
      { giveAgain } },
    { { "shown:silent" }, { Event::foreignHello(), Event::bye() }, When::any,
      State::loading(
          { .origin = kOrigin, .document = true, .bridge = LoadBridge::silent(), .retry = Retry::asking }),
      { giveAgain } },

    // The host's hello said.
    { { "fallback:document" }, { Event::said(5) }, When::any, fallback(Reason::notReady, true, 5), {} },
    { { "fallback:navigating" }, { Event::said(5) }, When::any,
      fallback(Reason::unreachable, false, 5, kSignedOutMeanwhile, Retry::asking), {} },
    { { "shown" }, { Event::said(5) }, When::any,
      State::shown({ .origin = kOrigin, .bridge = ShownBridge::asked(5) }), { giveAgain } },
    { { "shown:navigating" }, { Event::said(5) }, When::any,
      State::shown({ .origin = kOrigin,
                     .bridge = ShownBridge::asked(5),
                     .navigation = kSignedOutMeanwhile,
                     .retry = Retry::owed }),
      { giveAgain } },
    { { "shown:silent" }, { Event::said(5) }, When::any,
      State::shown({ .origin = kOrigin, .bridge = ShownBridge::asked(5), .retry = Retry::asking }), { giveAgain } },
    { { "loading:fresh" }, { Event::said(5) }, When::any,
      State::loading(
          { .origin = kOrigin, .document = false, .bridge = LoadBridge::asking(5), .navigation = kNavigating }),
      { giveAgain } },
    { { "loading:asking" }, { Event::said(5) }, When::any,
      State::loading(
          { .origin = kOrigin, .document = true, .bridge = LoadBridge::asking(5), .retry = Retry::asking }),
      { giveAgain } },
    { { "loading:answered" }, { Event::said(5) }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .bridge = LoadBridge::answered(5),
                       .navigation = kNavigating,
                       .retry = Retry::owed }),
      { giveAgain } },
    { { "loading:cutOff" }, { Event::said(5) }, When::any,
      State::loading({ .origin = kOrigin, .document = true, .cutOff = true, .bridge = LoadBridge::asking(5) }),
      { giveAgain } },
    { { "loading:slowSilent" }, { Event::said(5) }, When::any,
      State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::asking(5), .slow = true }),
      { giveAgain } },

    // The page's ready and signed out, numbered.
    { { "loading:asking" }, { Event::ready(5) }, When::any,
      State::shown({ .origin = kOrigin, .bridge = ShownBridge::asked(4), .retry = Retry::asking }), {},
      After::cleared },
    { { "shown:silent" }, { Event::signedOut(3), Event::signedOut(4) }, When::any, State::signedOut(kOrigin), {} },
    { { "loading:asking", "shown" }, { Event::signedOut(4) }, When::any, State::signedOut(kOrigin), {} },
    { { "loading:answered" }, { Event::signedOut(4) }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .bridge = LoadBridge::answered(4),
                       .navigation = kSignedOutMeanwhile,
                       .retry = Retry::owed }),
      {} },

    // Script outcomes.
    { { "loading:asking" }, { Event::delivered() }, When::any,
      State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::asking(4) }), {} },
    { { "shown:silent" }, { Event::delivered() }, When::any,
      State::shown({ .origin = kOrigin, .bridge = ShownBridge::silent(2) }), {} },
    { { "fallback:navigating" }, { Event::delivered() }, When::any,
      fallback(Reason::unreachable, false, std::nullopt, kSignedOutMeanwhile), {} },
    { { "loading:fresh" }, { Event::scriptFailed() }, When::any,
      State::loading(
          { .origin = kOrigin, .document = false, .navigation = kNavigating, .retry = Retry::owed }),
      {} },
    { { "fallback:navigating" }, { Event::scriptFailed() }, When::any,
      fallback(Reason::unreachable, false, std::nullopt, kSignedOutMeanwhile, Retry::owed), {} },
    { { "loading:cutOff" }, { Event::scriptFailed() }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .cutOff = true,
                       .bridge = LoadBridge::speaking(7),
                       .retry = Retry::asking }),
      { hello } },
    { { "loading:slowSilent" }, { Event::scriptFailed() }, When::any,
      State::loading({ .origin = kOrigin,
                       .document = true,
                       .bridge = LoadBridge::silent(),
                       .retry = Retry::asking,
                       .slow = true }),
      { hello } },
    { { "shown" }, { Event::scriptFailed() }, When::any,
      State::shown({ .origin = kOrigin, .bridge = ShownBridge::asked(4), .retry = Retry::asking }), { hello } },
    { { "fallback:document" }, { Event::scriptFailed() }, When::any,
      fallback(Reason::notReady, true, 4, std::nullopt, Retry::asking), { hello } },
    { { "loading:asking" }, { Event::scriptFailed() }, When::any, fallback(Reason::notReady, true, 4), {} },
};

// Gives the expectation for a pair, or null where the table claims that nothing happens. The
// pointer leads into kRows, which is constant, so it stays valid and can also serve the walk as
// the identity of the row.
const Row* rowFor(const std::string& state, const Event& event, bool recovered)
{
    // By reference, since the address of the row is what gets returned.
    for (const auto& row : kRows) {
        // An any row fits both runs. Otherwise the two sides have to agree: unspent makes the left
        // side false and fits recovered false, spent makes it true and fits recovered true.
        const bool whenFits = row.when == When::any || (row.when == When::spent) == recovered;
        if (whenFits && std::ranges::find(row.states, state) != row.states.end()
            && std::ranges::find(row.events, event) != row.events.end())
            return &row;
    }
    return nullptr;
}

TEST(WindowMachine, EveryStateAndEventPair)
{
    // What the walk has reached, kept by row and event, so a row with two events is done only once
    // both were met. The state is not part of the key: one state from the row's list is enough.
    // Events are told apart by their descriptions, which therefore must differ within a row.
    std::set<std::pair<const Row*, std::string>> used;
    for (bool recovered : { false, true }) {
        for (const auto& sample : kSamples) {
            // Showing the page spends nothing: every take that ends shown clears the flag, so no shown
            // machine has it set.
            if (recovered && sample.state.is<WindowState::Shown>())
                continue;
            // The machine as it must still be when no row applies. A fresh copy takes each event,
            // so no event sees what an earlier one did.
            const WindowMachine start(sample.state, recovered, kRoute);
            for (const auto& event : kEvents) {
                // Puts the pair into the message of a failure below. A sample named checking in
                // the second run starts it with "checking (recovered) + ", followed by the event.
                SCOPED_TRACE(sample.name + (recovered ? " (recovered)" : "") + " + " + event.describe());
                auto machine = start;
                const auto effects = machine.take(event);
                const Row* row = rowFor(sample.name, event, recovered);
                if (!row) {
                    // The recovery and the route must stay untouched too, so the machine is
                    // compared and not only its state.
                    EXPECT_EQ(machine, start);
                    EXPECT_EQ(effects, Effects {});
                    continue;
                }
                used.insert({ row, event.describe() });
                // A row without a next state stands for the sample's own. The page's hello on
                // loading:cutOff, for one, must leave that load as it was, while the line below
                // still expects the host's hello.
                EXPECT_EQ(machine.state(), row->next.value_or(sample.state));
                EXPECT_EQ(effects, row->effects);
                // Kept passes the starting flag through; of the other two, set gives true and
                // cleared gives false. A kept row met in the second run therefore expects the
                // recovery to be spent still.
                const bool recoveredAfter = row->recovered == After::kept ? recovered : row->recovered == After::set;
                EXPECT_EQ(machine.recovered(), recoveredAfter);
                // The machine started with kRoute, so a row that learns nothing expects that route
                // back, not the absence of one.
                EXPECT_EQ(machine.route(), row->learns.value_or(kRoute));
            }
        }
    }
    // Guards the table itself. A row is reported if its states name no sample, if one of its
    // events is not in kEvents, or if earlier rows match first each time; otherwise it would look
    // like an expectation while checking nothing. The addresses agree because this loop and the
    // lookup both go over kRows itself and not over copies.
    for (const auto& row : kRows)
        for (const auto& event : row.events)
            EXPECT_TRUE(used.contains({ &row, event.describe() }))
                << "no walk reached the row of " << row.states.front() << " + " << event.describe();
}

// Feeds events in order; the effects of the last one.
Effects feed(WindowMachine& machine, std::initializer_list<Event> events)
{
    // Overwritten at each step, so what the earlier events ask for goes unchecked. With no events
    // the result is empty.
    Effects effects;
    for (const auto& event : events)
        effects = machine.take(event);
    return effects;
}

TEST(WindowMachine, FirstRunLoadsTheRouteOfAKeptSignIn)
{
    WindowMachine machine(std::nullopt);
    // Given just a route, or none, a machine starts out connecting with the recovery unspent. The
    // run start below leaves it in that state and only asks for effects.
    EXPECT_EQ(machine, WindowMachine(State::connecting(), false, std::nullopt));
    EXPECT_EQ(machine.take(Event::runStarted()), (Effects { giveAgain, ask }));
    EXPECT_EQ(machine.take(Event::connected(kOrigin)), Effects { Effect::open(kOrigin) });
    // Asks for nothing, but the commit is remembered. With a document the settled end goes on to
    // the check; without one it would be a failed attempt and lead to waiting, as the opening rows
    // have it.
    EXPECT_EQ(machine.take(Event::committed(true, true)), Effects {});
    EXPECT_EQ(machine.take(Event::navigationEnded(true)), Effects { Effect::check(kOrigin) });
    EXPECT_EQ(machine.state(), State::checking(kOrigin));
    // With true the answer leads straight to the load; with false the machine would go to
    // measuring first and load after that. It was given no route, so the load goes to /.
    EXPECT_EQ(machine.take(Event::checked(Checked::valid(true))), Effects { Effect::load(kOrigin, "/") });
    EXPECT_EQ(machine.state(), load(false, true));
}

TEST(WindowMachine, AnOwnerLinkRefusedTwiceFallsBack)
{
    WindowMachine machine(State::checking(kOrigin), false, std::nullopt);
    // Having no sign-in and having a refused one both lead to this redeem. A first refusal then
    // redeems again and is remembered in the state, and that memory makes the second one final.
    EXPECT_EQ(machine.take(Event::checked(Checked::none())), Effects { Effect::redeem(kOrigin) });
    EXPECT_EQ(machine.take(Event::redeemed(Redeemed::refused())), Effects { Effect::redeem(kOrigin) });
    EXPECT_EQ(machine.state(), State::redeeming(kOrigin, true));
    EXPECT_EQ(machine.take(Event::redeemed(Redeemed::refused())), Effects {});
    EXPECT_EQ(machine.state(), fallback(Reason::signInRefused, false));
    // This fallback has no document, so there is no page to show, and a reload from here means
    // signing in.
    EXPECT_FALSE(machine.state().offersShowAnyway());
    EXPECT_EQ(machine.state().reload(), WindowState::Reload::signIn);
}

TEST(WindowMachine, WaitsForAMissingServerWithoutCounting)
{
    WindowMachine machine(std::nullopt);
    // Each round goes from connecting to waiting and back. The rounds leave the recovery unspent,
    // so a failure after the server has turned up still gets its one wait.
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(machine.take(Event::noVu()), Effects { wait });
        EXPECT_EQ(machine.take(Event::waited()), Effects { ask });
    }
    EXPECT_FALSE(machine.recovered());
    EXPECT_EQ(machine.state(), State::connecting());
}

TEST(WindowMachine, AFailedCheckIsWaitedForOnceThenFallsBack)
{
    WindowMachine machine(State::checking(kOrigin), false, kRoute);
    // Spends the recovery. The flag alone tells this failure from the later one, since both times
    // the machine is checking the same origin.
    EXPECT_EQ(machine.take(Event::checked(Checked::failed())), Effects { wait });
    EXPECT_EQ(machine.state(), State::waitingForVu());
    EXPECT_TRUE(machine.recovered());
    // Asking again by hand keeps the spent recovery.
    EXPECT_EQ(machine.take(Event::runStarted()), (Effects { giveAgain, ask }));
    EXPECT_TRUE(machine.recovered());
    // Leads back to checking, now with the flag set. The effects on the way are ignored here; the
    // test of the first run checks them for the same steps.
    feed(machine, { Event::connected(kOrigin), Event::committed(true, true), Event::navigationEnded(true) });
    EXPECT_EQ(machine.take(Event::checked(Checked::failed())), Effects {});
    // No document is listed although the opening had committed one a moment ago: that memory ended
    // when the check began.
    EXPECT_EQ(machine.state(), fallback(Reason::unreachable, false));
    // Signing in again gives the recovery back.
    EXPECT_EQ(machine.take(Event::signInStarted(std::nullopt)), (Effects { giveAgain, ask }));
    EXPECT_FALSE(machine.recovered());
    // The sign-in named no route, so the one from the start stays in place.
    EXPECT_EQ(machine.route(), kRoute);
}

TEST(WindowMachine, LearnsOnlyPageRoutes)
{
    // Routes are judged with escapes and dot segments resolved: %5F is an underscore, so
    // /%5Fvu-drem/signed-in counts as /_vu-drem/signed-in, and /./_p4/x as /_p4/x. Both are
    // service paths and lead to a load of /, just as no route does. A query and a fragment pass
    // through unchanged.
    const struct {
        std::optional<std::string> route;
        std::string loads;
    } cases[] = {
        { std::nullopt, "/" },
        { "/_vu-drem/signed-in", "/" },
        { "/_p4/status", "/" },
        { "/%5Fvu-drem/signed-in", "/" },
        { "/./_p4/x", "/" },
        { "/inbox?tab=2#top", "/inbox?tab=2#top" },
        { "/", "/" },
    };
    for (const auto& c : cases) {
        WindowMachine machine(c.route);
        // Takes the machine from connecting to its load, whose effect is the one that feed
        // returns. The route is observed through what gets loaded, so the test holds wherever
        // along the way a service path is turned away.
        EXPECT_EQ(feed(machine, { Event::connected(kOrigin), Event::committed(true, true), Event::navigationEnded(true),
                                  Event::checked(Checked::valid(true)) }),
                  Effects { Effect::load(kOrigin, c.loads) })
            << c.route.value_or("none");
    }

    // A new sign-in or a lost server teaches a page route, and a service path or none leaves the route as it was.
    const struct {
        Event event;
        std::string learned;
    } events[] = {
        { Event::signInStarted("/notes"), "/notes" },
        { Event::signInStarted("/_vu-drem/x"), kRoute },
        { Event::signInStarted(std::nullopt), kRoute },
        { Event::lost("/notes"), "/notes" },
        { Event::lost("/_p4/x"), kRoute },
        { Event::lost(std::nullopt), kRoute },
    };
    for (const auto& e : events) {
        // A shown page with the recovery unspent acts on both events: a sign-in starts over at
        // connecting and a lost server is waited for. Where the route is not a page's, kRoute must
        // survive, so a route that is turned away does not erase the one already known.
        WindowMachine machine(sample("shown"), false, kRoute);
        machine.take(e.event);
        EXPECT_EQ(machine.route(), e.learned) << e.event.describe();
    }
    // Where the event does not act, it teaches nothing.
    for (const auto& event : { Event::signInStarted("/notes"), Event::lost("/notes") }) {
        // Neither event acts while connecting. The flag starts out spent, so a sign-in that did
        // act would show by clearing it, just as a learned /notes would show in the route.
        WindowMachine machine(State::connecting(), true, kRoute);
        EXPECT_EQ(machine.take(event), Effects {});
        EXPECT_EQ(machine, WindowMachine(State::connecting(), true, kRoute)) << event.describe();
    }
}

TEST(WindowMachine, ALateAnswerChangesNothing)
{
    // The server has already been found in this state; what moves it on is a commit or the end of
    // a navigation, and none of the events below is either.
    WindowMachine machine(State::opening(kOrigin, false), false, kRoute);
    const auto before = machine;
    // One machine takes them all. Since each must leave it equal to before, the later ones meet it
    // in the opening state as well. A second connected is the telling case: it names another
    // origin and must not turn the opening away from kOrigin.
    for (const auto& late : { Event::connected(kOther), Event::noVu(), Event::checked(Checked::valid(true)),
                              Event::redeemed(Redeemed::kept(true)), Event::measured(), Event::waited() }) {
        EXPECT_EQ(machine.take(late), Effects {}) << late.describe();
        EXPECT_EQ(machine, before) << late.describe();
    }
}

} // namespace
} // namespace vu
