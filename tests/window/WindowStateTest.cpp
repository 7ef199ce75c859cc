/*
 * Checks WindowState as a plain value: what it derives from its payload, which answers it takes,
 * how its steps change it, and how it compares and prints. Most tests are tables walked by one
 * loop, so a new case is a new row. States come from the shared samples or are built in place
 * where a test needs a payload the samples lack. One test flattens each sample into a Derived
 * record and compares the whole record with a row keyed by the sample's name. No test needs
 * another to run first: the samples are const, and the steps that change a state work on a copy.
 */
#include "window/WindowState.h"

#include "WindowStateSamples.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace vu {
namespace {

using namespace samples;
using Reload = WindowState::Reload;
using Navigations = WindowState::Navigations;

// What every reader takes from a state, one column per derived value.
struct Derived {
    // The signed-out, measuring, loading, shown and fallback samples carry the same URL here and
    // in trustedOrigin. The opening, checking and redeeming samples have an origin but no trusted
    // one, so the two columns cannot be merged.
    std::optional<Url> origin;
    std::optional<Url> trustedOrigin;
    Navigations navigations;
    std::optional<Reload> reload;
    // Four bools follow one another from here. Swapping two of them in a row still compiles, so
    // keep the column order in mind when editing the table.
    bool isSigningIn;
    bool isLoading;
    bool speaksBridge;
    bool isShown;
    // Empty means that no hello number is known, which is different from a hello numbered 0.
    std::optional<std::int64_t> latestHello;
    bool lostTheVu;
    std::optional<Reason> trouble;
    bool offersShowAnyway;
    std::string description;
    // The defaulted comparison goes through the members in turn, so a field added to this struct
    // takes part in the table test without further code.
    friend bool operator==(const Derived&, const Derived&) = default;
};

// Asks a state for each derived value once and packs the answers, so that one comparison covers
// them together and a failure prints the full record.
Derived derived(const WindowState& s)
{
    // Positional initialisation: the calls must stay in the order in which Derived declares its
    // fields, as must the rows of the expected table.
    return { s.origin(),       s.trustedOrigin(), s.navigations(),      s.reload(),
             s.isSigningIn(),  s.isLoading(),     s.speaksBridge(),     s.is<WindowState::Shown>(),
             s.latestHello(),  s.lostTheVu(),     s.trouble(),          s.offersShowAnyway(),
             s.description() };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Derived. Without it a failed comparison would show the record as raw bytes.
[[maybe_unused]] void PrintTo(const Derived& d, std::ostream* os)
{
    // Absent values print as "none", so an empty optional can be told from a present value in the
    // failure text.
    auto url = [](const std::optional<Url>& u) { return u ? u->string() : std::string("none"); };
    *os << "origin " << url(d.origin) << ", trusted " << url(d.trustedOrigin) << ", navigations "
        << (d.navigations.is<Navigations::None>() ? "none" : d.navigations.is<Navigations::Vu>() ? "vu" : "signInDocument") << ", reload "
        << (d.reload ? name(*d.reload) : "none") << ", signingIn " << d.isSigningIn << ", loading " << d.isLoading
        << ", speaks " << d.speaksBridge << ", shown " << d.isShown << ", latestHello "
        << (d.latestHello ? std::to_string(*d.latestHello) : "none") << ", lostTheVu " << d.lostTheVu
        << ", trouble " << (d.trouble ? rawValue(*d.trouble) : "none") << ", showAnyway " << d.offersShowAnyway
        << ", \"" << d.description << "\"";
}

// Short names keep each table row readable. kOrigin is defined earlier, through the included
// header, so it is already initialised when this copy and the navigations below are made from it.
const std::optional<Url> o = kOrigin;
const std::optional<Url> no;
const auto vuNav = Navigations::vu(kOrigin);
const auto noNav = Navigations::none();
const auto signInNav = Navigations::signInDocument(kOrigin);
// Left as nullopt rather than a typed optional, because the same word fills the reload,
// latestHello and trouble columns, whose optional types differ.
constexpr std::nullopt_t none = std::nullopt;

// Goes through the samples in their own order and looks up each row by name, so the order of rows
// in the table does not matter.
TEST(WindowState, DerivedValuesOfEverySample)
{
    // The loading rows show how payload becomes a derived value. "loading:cutOff" is cut off with
    // no navigation running, so lostTheVu is true, and its speaking bridge still gives hello 7.
    // "loading:slowSilent" has a silent bridge, so it does not speak; being slow gives the trouble
    // notReady, and having a document as well makes it offer to show anyway.
    const std::map<std::string, Derived> expected {
        // origin, trusted, navigations, reload, signingIn, loading, speaks, shown, latestHello, lostTheVu, trouble,
        // showAnyway, description
        { "connecting", { no, no, noNav, none, true, true, true, false, none, false, none, false, "connecting" } },
        { "waitingForVu",
          { no, no, noNav, Reload::askAgain, true, false, true, false, none, false, none, false, "waiting for Vu" } },
        { "opening",
          { o, no, signInNav, none, true, true, true, false, none, false, none, false, "opening the sign-in" } },
        { "opening+document",
          { o, no, signInNav, none, true, true, true, false, none, false, none, false, "opening the sign-in" } },
        { "checking",
          { o, no, noNav, none, true, true, true, false, none, false, none, false, "checking the sign-in" } },
        { "redeeming",
          { o, no, noNav, none, true, true, true, false, none, false, none, false, "redeeming an owner link" } },
        { "redeeming+refusedOnce",
          { o, no, noNav, none, true, true, true, false, none, false, none, false, "redeeming an owner link" } },
        { "signedOut", { o, o, vuNav, none, false, false, false, false, none, false, none, false, "signed out" } },
        { "measuring",
          { o, o, vuNav, Reload::signIn, false, true, true, false, none, false, none, false, "measuring the window" } },
        { "measuring+helloOwed",
          { o, o, vuNav, Reload::signIn, false, true, true, false, none, false, none, false, "measuring the window" } },
        { "loading:fresh",
          { o, o, vuNav, Reload::signIn, false, true, true, false, none, false, none, false,
            "loading: no document, navigating" } },
        { "loading:asking",
          { o, o, vuNav, Reload::signIn, false, true, true, false, 4, false, none, false,
            "loading: document, asked 4" } },
        { "loading:answered",
          { o, o, vuNav, Reload::signIn, false, true, true, false, 4, false, none, false,
            "loading: document, asked 4, navigating, ready meanwhile" } },
        { "loading:cutOff",
          { o, o, vuNav, Reload::signIn, false, true, true, false, 7, true, none, false,
            "loading: document, cut off" } },
        { "loading:slowSilent",
          { o, o, vuNav, Reload::signIn, false, true, false, false, none, false, Reason::notReady, true,
            "loading: document, slow" } },
        { "shown", { o, o, vuNav, Reload::inPlace, false, false, true, true, 4, false, none, false, "shown" } },
        { "shown:navigating",
          { o, o, vuNav, Reload::inPlace, false, false, true, true, 4, false, none, false, "shown, navigating" } },
        { "shown:silent", { o, o, vuNav, Reload::inPlace, false, false, false, true, 2, false, none, false, "shown" } },
        { "fallback:document",
          { o, o, vuNav, Reload::signIn, false, false, true, false, 4, false, Reason::notReady, true,
            "fallback: notReady" } },
        { "fallback:navigating",
          { o, o, vuNav, Reload::signIn, false, false, true, false, none, false, Reason::unreachable, false,
            "fallback: unreachable" } },
    };
    // Guards against a row without a sample or a sample without a row. It is an ASSERT so that the
    // test stops here instead of going on with mismatched tables.
    ASSERT_EQ(expected.size(), kSamples.size());
    for (const auto& s : kSamples) {
        SCOPED_TRACE(s.name);
        // at() throws for a name that has no row, so a renamed sample fails the test instead of
        // being compared with an empty record.
        EXPECT_EQ(derived(s.state), expected.at(s.name));
    }
}

// Covers payload combinations that no shared sample has, checking in each just the values that the
// combination affects.
TEST(WindowState, DerivedValuesOfFurtherLoadsAndFallbacks)
{
    const struct {
        WindowState state;
        // A function per row, because the rows look at different derived values and a full Derived
        // record would hide the point of each.
        std::function<void(const WindowState&)> check;
    } cases[] = {
        // Slow without a document: the trouble shows, but there is nothing to show anyway.
        { State::loading({ .origin = kOrigin, .document = false, .slow = true }),
          [](const WindowState& s) {
              // Compared with "loading:slowSilent", the missing document leaves the trouble as it
              // was and changes offersShowAnyway from true to false.
              EXPECT_EQ(s.trouble(), Reason::notReady);
              EXPECT_FALSE(s.offersShowAnyway());
          } },
        // Cut off, but a navigation still runs: not lost yet.
        { State::loading({ .origin = kOrigin, .document = true, .cutOff = true, .navigation = kNavigating }),
          [](const WindowState& s) { EXPECT_FALSE(s.lostTheVu()); } },
        { State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::speaking(std::nullopt) }),
          [](const WindowState& s) { EXPECT_EQ(s.latestHello(), std::nullopt); } },
        { State::fallback({ .origin = kOrigin, .reason = Reason::signInRefused, .document = false }),
          [](const WindowState& s) { EXPECT_EQ(s.description(), "fallback: signInRefused"); } },
        { State::fallback({ .origin = kOrigin, .reason = Reason::crashed, .document = false }),
          [](const WindowState& s) { EXPECT_EQ(s.description(), "fallback: crashed"); } },
        { State::shown({ .origin = kOrigin, .bridge = ShownBridge::silent(std::nullopt), .navigation = kNavigating }),
          [](const WindowState& s) {
              EXPECT_EQ(s.description(), "shown, navigating");
              // A silent bridge may lack a number: silent(std::nullopt) gives none here, while the
              // sample with silent(2) still reports 2.
              EXPECT_EQ(s.latestHello(), std::nullopt);
              EXPECT_FALSE(s.speaksBridge());
          } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.describe());
        c.check(c.state);
    }
}

// Fixes the wording and the order of the parts: document, cut off, asked, navigating, ready
// meanwhile, signed out meanwhile, slow. "ready meanwhile" needs both an answered bridge and a
// running navigation, so answered(3) while navigating has it and answered(12) without a navigation
// reads just "document, asked 12".
TEST(WindowState, LoadDescriptions)
{
    const struct {
        Loading loading;
        // The text of the load alone; the loop adds the "loading: " prefix that the enclosing
        // state puts before it.
        std::string text;
    } cases[] = {
        { { .origin = kOrigin, .document = false, .navigation = kNavigating }, "no document, navigating" },
        { { .origin = kOrigin, .document = true }, "document" },
        { { .origin = kOrigin,
            .document = true,
            .bridge = LoadBridge::answered(3),
            .navigation = kSignedOutMeanwhile,
            .slow = true },
          "document, asked 3, navigating, ready meanwhile, signed out meanwhile, slow" },
        { { .origin = kOrigin,
            .document = false,
            .cutOff = true,
            .bridge = LoadBridge::asking(2),
            .navigation = kSignedOutMeanwhile },
          "no document, cut off, asked 2, navigating, signed out meanwhile" },
        // The number of a speaking bridge is no hello awaited.
        { { .origin = kOrigin, .document = true, .bridge = LoadBridge::speaking(9) }, "document" },
        { { .origin = kOrigin, .document = true, .bridge = LoadBridge::answered(12) }, "document, asked 12" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.loading.description(), c.text);
        EXPECT_EQ(State::loading(c.loading).description(), "loading: " + c.text);
    }
}

// An answer counts when its sequence is at least the number awaited: asking(5) takes 5 and 6,
// while asking(6) turns down 5. A load must also have its document, and its bridge must be asking
// or answered. A shown page follows the same number rule while its bridge is asked, and takes
// nothing once it is silent.
TEST(WindowState, TakesOnlyAnswersToTheLatestHelloSaid)
{
    const struct {
        WindowState state;
        // The number that arrives with the answer, which may be higher than the one the state
        // awaits.
        std::int64_t sequence;
        bool takes;
    } cases[] = {
        { State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::asking(5) }), 5, true },
        { State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::asking(5) }), 6, true },
        { State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::asking(6) }), 5, false },
        // Before the page's own document is in, nothing it says is an answer.
        { State::loading({ .origin = kOrigin, .document = false, .bridge = LoadBridge::asking(5) }), 5, false },
        { State::loading({ .origin = kOrigin, .document = false, .bridge = LoadBridge::answered(5) }), 9, false },
        { State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::answered(3) }), 3, true },
        { State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::answered(3) }), 2, false },
        // A speaking bridge knows its latest hello but awaits no answer.
        { State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::speaking(7) }), 7, false },
        { State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::speaking(7) }), 8, false },
        { State::loading({ .origin = kOrigin, .document = true, .bridge = LoadBridge::silent() }), 0, false },
        { State::shown({ .origin = kOrigin, .bridge = ShownBridge::asked(4) }), 4, true },
        { State::shown({ .origin = kOrigin, .bridge = ShownBridge::asked(4) }), 100, true },
        { State::shown({ .origin = kOrigin, .bridge = ShownBridge::asked(4) }), 3, false },
        { State::shown({ .origin = kOrigin, .bridge = ShownBridge::silent(2) }), 5, false },
        { sample("fallback:document"), 4, false },
        { sample("signedOut"), 0, false },
        { sample("measuring"), 0, false },
        { sample("connecting"), 0, false },
    };
    // The rows have no names, so the message carries the state and the sequence to identify the
    // one that failed.
    for (const auto& c : cases)
        EXPECT_EQ(c.state.takesAnswers(c.sequence), c.takes) << c.state.describe() << " answer " << c.sequence;
}

// Reads the single accessors, with attention to the difference between a value that is empty and a
// state that has no such value.
TEST(WindowState, WhatTheMachineReads)
{
    // Loading and shown states have a page, with the flag false for the fresh load and true for
    // the shown one. Fallback and measuring give none, although both know an origin.
    EXPECT_EQ(sample("shown:silent").page(), (State::Page { kOrigin, true }));
    EXPECT_EQ(sample("loading:fresh").page(), (State::Page { kOrigin, false }));
    EXPECT_EQ(sample("fallback:document").page(), std::nullopt);
    EXPECT_EQ(sample("measuring").page(), std::nullopt);

    EXPECT_EQ(sample("loading:answered").navigation(), kNavigating);
    EXPECT_EQ(sample("shown:navigating").navigation(), kSignedOutMeanwhile);
    EXPECT_EQ(sample("fallback:navigating").navigation(), kSignedOutMeanwhile);
    EXPECT_EQ(sample("shown").navigation(), std::nullopt);
    // Opening has no navigation in progress here, even though navigations() gives it a sign-in
    // document value. The two accessors answer different questions.
    EXPECT_EQ(sample("opening").navigation(), std::nullopt);

    EXPECT_EQ(sample("loading:answered").retry(), Retry::owed);
    EXPECT_EQ(sample("shown:silent").retry(), Retry::asking);
    // The fallback sample sets no retry and reads as clear, whereas signedOut has no retry at all
    // and reads as nullopt. Callers must keep these two cases apart.
    EXPECT_EQ(sample("fallback:document").retry(), Retry::clear);
    EXPECT_EQ(sample("signedOut").retry(), std::nullopt);

    EXPECT_EQ(LoadBridge::asking(3).awaited(), 3);
    EXPECT_EQ(LoadBridge::answered(3).awaited(), 3);
    // Speaking remembers a number without waiting for it: awaited() is empty while latestHello()
    // on the same bridge is 3. This is why a speaking bridge takes no answers.
    EXPECT_EQ(LoadBridge::speaking(3).awaited(), std::nullopt);
    EXPECT_EQ(LoadBridge::silent().awaited(), std::nullopt);
    EXPECT_EQ(LoadBridge::speaking(3).latestHello(), 3);
    EXPECT_EQ(LoadBridge::silent().latestHello(), std::nullopt);
    EXPECT_EQ(ShownBridge::asked(8).latestHello(), 8);
    EXPECT_EQ(ShownBridge::silent(2).latestHello(), 2);
}

// The steps work on states they do not apply to by leaving them unchanged, so each is tried both
// where it acts and where it must do nothing.
TEST(WindowState, StepsOnTheState)
{
    // Starting a navigation keeps one in progress, with what it has seen.
    auto state = sample("shown:navigating");
    // The sample's navigation has signedOutMeanwhile set. Replacing it with a new one would reset
    // that flag, and the comparison below would fail.
    state.startNavigation();
    EXPECT_EQ(state, sample("shown:navigating"));
    state = sample("fallback:document");
    state.startNavigation();
    // With nothing in progress a new navigation begins, and its signedOutMeanwhile flag is false.
    EXPECT_EQ(state.navigation(), kNavigating);
    state = sample("measuring");
    // Measuring holds no navigation, so the call has nowhere to record one and the state stays
    // equal to the sample.
    state.startNavigation();
    EXPECT_EQ(state, sample("measuring"));

    state = sample("loading:fresh");
    state.changeRetry(Retry::owed);
    EXPECT_EQ(state.retry(), Retry::owed);
    state = sample("signedOut");
    // Signed out carries no retry, so there is nothing to change and no other state is entered.
    state.changeRetry(Retry::owed);
    EXPECT_EQ(state, sample("signedOut"));

    // Losing the document forgets the hello and what the navigation saw.
    state = sample("fallback:navigating");
    // This fallback already has no document, so the visible change is the navigation's flag going
    // back to false. The reason and the retry survive.
    state.loseTheFallbacksDocument();
    EXPECT_EQ(state, State::fallback({ .origin = kOrigin,
                                       .reason = Reason::unreachable,
                                       .document = false,
                                       .navigation = kNavigating,
                                       .retry = Retry::asking }));
    state = sample("fallback:document");
    // Here the document and hello 4 both go, and no navigation is made up where none was running.
    state.loseTheFallbacksDocument();
    EXPECT_EQ(state, State::fallback({ .origin = kOrigin, .reason = Reason::notReady, .document = false }));
    state = sample("loading:cutOff");
    // Applies to fallbacks alone: a load keeps its document, its cut-off flag and its bridge.
    state.loseTheFallbacksDocument();
    EXPECT_EQ(state, sample("loading:cutOff"));

    // A ready shows the page with the hello awaited, not the number the page sent.
    EXPECT_EQ(sample("loading:asking").ready(9),
              State::shown({ .origin = kOrigin, .bridge = ShownBridge::asked(4), .retry = Retry::asking }));
    // 3 is below the awaited 4, so this ready is stale and the state comes back as it was.
    EXPECT_EQ(sample("loading:asking").ready(3), sample("loading:asking"));
    // Shown would take 9 as an answer to hello 4, but the page is already up, so its bridge stays
    // at asked(4) and does not move on to 9.
    EXPECT_EQ(sample("shown").ready(9), sample("shown"));
}

// The raw strings must survive a round trip from reason to text and back, and the hash must agree
// with the hash of that text.
TEST(WindowState, ReasonRawValues)
{
    const std::pair<Reason, std::string_view> reasons[] = {
        { Reason::crashed, "crashed" },
        { Reason::unreachable, "unreachable" },
        { Reason::signInRefused, "signInRefused" },
        { Reason::notReady, "notReady" },
    };
    for (const auto& [reason, raw] : reasons) {
        EXPECT_EQ(rawValue(reason), raw);
        EXPECT_EQ(reasonFromRawValue(raw), reason);
        // Ties hashing to the raw string rather than to the enumerator's position, so reordering
        // the enumerators does not change it.
        EXPECT_EQ(std::hash<Reason>()(reason), std::hash<std::string_view>()(raw));
    }
    // Matching is exact: a different case, an added space or a trailing newline gives no reason
    // instead of the nearest one.
    for (std::string_view raw : { "Crashed", "", "crashed ", "signinrefused", "not ready", "notReady\n" })
        EXPECT_EQ(reasonFromRawValue(raw), std::nullopt) << raw;
}

// A field left out of a comparison would make two different states look equal, so the pairs below
// differ in as little as possible.
TEST(WindowState, EveryFieldCountsForEquality)
{
    // Each entry of the list below departs from this load in a single field, so a failure points
    // at the field that was not compared.
    const Loading base { .origin = kOrigin, .document = true };
    const Loading changed[] = {
        { .origin = kOther, .document = true },
        { .origin = kOrigin, .document = false },
        { .origin = kOrigin, .document = true, .cutOff = true },
        { .origin = kOrigin, .document = true, .bridge = LoadBridge::speaking(0) },
        { .origin = kOrigin, .document = true, .bridge = LoadBridge::silent() },
        { .origin = kOrigin, .document = true, .navigation = kNavigating },
        { .origin = kOrigin, .document = true, .retry = Retry::owed },
        { .origin = kOrigin, .document = true, .slow = true },
    };
    for (const auto& other : changed)
        EXPECT_NE(State::loading(base), State::loading(other)) << State::loading(other).describe();
    // Two loads built separately with the same fields are equal: the comparison goes by value, not
    // by identity.
    EXPECT_EQ(State::loading(base), State::loading({ .origin = kOrigin, .document = true }));

    // The same number in a different kind of bridge must still differ, since answered means that
    // the reply has come and asking that it has not.
    EXPECT_NE(LoadBridge::asking(4), LoadBridge::answered(4));
    EXPECT_NE(LoadBridge::asking(4), LoadBridge::asking(5));
    EXPECT_NE(ShownBridge::asked(2), ShownBridge::silent(2));
    EXPECT_NE(Navigation {}, kSignedOutMeanwhile);
    EXPECT_NE(State::opening(kOrigin, false), State::opening(kOrigin, true));
    EXPECT_NE(State::checking(kOrigin), State::checking(kOther));
    // The same origin in two different states: here the kind of state has to decide, not the
    // payload.
    EXPECT_NE(State::checking(kOrigin), State::signedOut(kOrigin));
    // Differs from the sample just in latestHello, 5 against 4.
    EXPECT_NE(sample("fallback:document"), State::fallback({ .origin = kOrigin,
                                                            .reason = Reason::notReady,
                                                            .document = true,
                                                            .latestHello = 5 }));
    // A default-constructed state is the connecting one, so a window needs no separate empty
    // state.
    EXPECT_EQ(WindowState(), State::connecting());

    using Event = WindowState::Event;
    using Effect = WindowState::Effect;
    EXPECT_NE(Event::lost("/a"), Event::lost("/b"));
    // A missing route is a value of its own and does not equal a given one.
    EXPECT_NE(Event::lost("/a"), Event::lost(std::nullopt));
    EXPECT_NE(Event::lost("/a"), Event::signInStarted("/a"));
    // Swapped flags must not compare equal, which shows that each is compared in its own place.
    EXPECT_NE(Event::committed(true, false), Event::committed(false, true));
    EXPECT_NE(Event::checked(WindowState::Checked::valid(true)), Event::checked(WindowState::Checked::valid(false)));
    EXPECT_NE(Event::redeemed(WindowState::Redeemed::refused()), Event::redeemed(WindowState::Redeemed::failed()));
    EXPECT_NE(Event::ready(4), Event::signedOut(4));
    EXPECT_EQ(Event::said(4), Event::said(4));
    EXPECT_NE(Effect::load(kOrigin, "/"), Effect::load(kOrigin, "/inbox"));
    // Load and reload carry the same origin and route, so just the kind of effect tells them
    // apart.
    EXPECT_NE(Effect::load(kOrigin, "/"), Effect::reload(kOrigin, "/"));
    EXPECT_NE(Effect::open(kOrigin), Effect::check(kOrigin));
    EXPECT_NE(Effect::redeem(kOrigin), Effect::redeem(kOther));
}

// describe() spells out the payload for failure messages, unlike the short wording of
// description(). Routes are quoted, a missing route is a bare none, and an effect without payload
// is its name alone.
TEST(WindowState, Describes)
{
    using Event = WindowState::Event;
    using Effect = WindowState::Effect;
    EXPECT_EQ(Effect::load(kOrigin, "/inbox?tab=2").describe(),
              "load(origin: https://vu.example:8443, route: \"/inbox?tab=2\")");
    EXPECT_EQ(Effect::giveAgain().describe(), "giveAgain");
    EXPECT_EQ(Event::committed(true, false).describe(), "committed(document: true, settled: false)");
    EXPECT_EQ(Event::lost(std::nullopt).describe(), "lost(route: none)");
    // A payload that is itself a variant is described inside the outer one, so the brackets nest.
    EXPECT_EQ(Event::checked(WindowState::Checked::valid(false)).describe(), "checked(valid(measured: false))");
    // Fields at their default values are printed too: cutOff and slow appear as false here, while
    // description() leaves them out.
    EXPECT_EQ(sample("loading:answered").describe(),
              "loading(origin: https://vu.example:8443, document: true, cutOff: false, bridge: answered(4), "
              "navigation: (signedOutMeanwhile: false), retry: owed, slow: false)");
}

} // namespace
} // namespace vu
