/*
 * Answers questions about one window's state, makes small changes to it, and turns states, events
 * and effects into text. Readers either switch on kind() or try as<Case>(), which gives a null
 * pointer when another case is held. Some build on each other: isSigningIn() decides
 * trustedOrigin(), which in turn decides navigations(), so a change to the first reaches both
 * others. A bridge handshake runs from Asking n through ready() to a shown page with Asked n, with
 * a stop at Answered n while a navigation is still in progress. startNavigation(), changeRetry()
 * and loseTheFallbacksDocument() change the state in place, while ready() is const and returns the
 * next state.
 */
#include "window/WindowState.h"

#include "base/Overloaded.h"

#include <fmt/format.h>

namespace vu {

namespace {

std::string_view yesNo(bool value)
{
    return value ? "true" : "false";
}

// Quotes a given route so that an empty one prints as "" and stays distinct from the bare word
// none, which means no route was given.
std::string routeText(const std::optional<std::string>& route)
{
    return route ? fmt::format("\"{}\"", *route) : std::string("none");
}

} // namespace

std::string_view name(WindowState::Retry retry)
{
    switch (retry) {
    case WindowState::Retry::clear:
        return "clear";
    case WindowState::Retry::owed:
        return "owed";
    case WindowState::Retry::asking:
        return "asking";
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler that checks enum switches can report a case added later.
    return "clear";
}

std::string_view name(WindowState::Reload reload)
{
    switch (reload) {
    case WindowState::Reload::inPlace:
        return "inPlace";
    case WindowState::Reload::signIn:
        return "signIn";
    case WindowState::Reload::askAgain:
        return "askAgain";
    }
    return "inPlace";
}

// These texts serve as keys as well as log text: reasonFromRawValue() compares against them and
// the hash of a Reason is computed from them. They must stay distinct, or two reasons could no
// longer be told apart when read back.
std::string_view rawValue(WindowState::Reason reason)
{
    switch (reason) {
    case WindowState::Reason::crashed:
        return "crashed";
    case WindowState::Reason::unreachable:
        return "unreachable";
    case WindowState::Reason::signInRefused:
        return "signInRefused";
    case WindowState::Reason::notReady:
        return "notReady";
    }
    return "crashed";
}

std::optional<WindowState::Reason> reasonFromRawValue(std::string_view raw)
{
    // Searches a handwritten list, so the reverse mapping cannot drift from the texts in
    // rawValue(). A new reason must be added here too, or its text is written but never read back.
    for (auto reason : { WindowState::Reason::crashed, WindowState::Reason::unreachable,
                         WindowState::Reason::signInRefused, WindowState::Reason::notReady })
        if (rawValue(reason) == raw)
            return reason;
    return std::nullopt;
}

// Checked, Redeemed

std::string WindowState::Checked::describe() const
{
    // Each case has its own lambda and there is no generic one, so a case added to Value does not
    // compile until it gets a text.
    return visit(Overloaded {
                     [](const Valid& v) { return fmt::format("valid(measured: {})", yesNo(v.measured)); },
                     [](const None&) { return std::string("none"); },
                     [](const Refused&) { return std::string("refused"); },
                     [](const Failed&) { return std::string("failed"); },
                 });
}

std::string WindowState::Redeemed::describe() const
{
    return visit(Overloaded {
                     [](const Kept& k) { return fmt::format("kept(measured: {})", yesNo(k.measured)); },
                     [](const Refused&) { return std::string("refused"); },
                     [](const Failed&) { return std::string("failed"); },
                 });
}

// Bridges

std::optional<std::int64_t> WindowState::Loading::Bridge::awaited() const
{
    // Asking and Answered both keep the number, so a load that was answered during a navigation
    // still knows which hello it belongs to. Speaking and Silent give none, which makes ready()
    // and takesAnswers() turn down every sequence number.
    if (auto asking = as<Asking>())
        return asking->n;
    if (auto answered = as<Answered>())
        return answered->n;
    return std::nullopt;
}

std::optional<std::int64_t> WindowState::Loading::Bridge::latestHello() const
{
    // Speaking returns its own number even when that is empty. The other cases fall through to
    // awaited(), which yields n for Asking and Answered and nothing for Silent.
    if (auto speaking = as<Speaking>())
        return speaking->latestHello;
    return awaited();
}

std::optional<std::int64_t> WindowState::Shown::Bridge::latestHello() const
{
    // The return type of the first lambda is spelled out because a.n is a plain integer while
    // Silent holds an optional, and a visitor must return one type for all cases.
    return visit(Overloaded {
                     [](const Asked& a) -> std::optional<std::int64_t> { return a.n; },
                     [](const Silent& s) { return s.latestHello; },
                 });
}

// Collects the parts in a fixed order and joins them with commas; the first part is always
// present, so the text is never empty. Without a document, with Asking 3 and a navigation in
// progress it gives "no document, asked 3, navigating". The retry value is left out; describe()
// prints it.
std::string WindowState::Loading::description() const
{
    std::vector<std::string> parts;
    parts.emplace_back(document ? "document" : "no document");
    if (cutOff)
        parts.emplace_back("cut off");
    if (auto n = bridge.awaited())
        parts.push_back(fmt::format("asked {}", *n));
    if (navigation) {
        // Answered matters to the text only during a navigation. Without one, an answered load
        // reads "asked n" just like an asking one.
        parts.emplace_back(bridge.is<Bridge::Answered>() ? "navigating, ready meanwhile" : "navigating");
        if (navigation->signedOutMeanwhile)
            parts.emplace_back("signed out meanwhile");
    }
    if (slow)
        parts.emplace_back("slow");
    return fmt::format("{}", fmt::join(parts, ", "));
}

// Derived values

std::optional<Url> WindowState::origin() const
{
    // The two states without an address have their own lambdas, which win over the generic one as
    // exact non-template matches. The generic lambda reads state.origin, so a new state without
    // that member does not compile until it is listed here.
    return visit(Overloaded {
                     [](const Connecting&) -> std::optional<Url> { return std::nullopt; },
                     [](const WaitingForVu&) -> std::optional<Url> { return std::nullopt; },
                     [](const auto& state) -> std::optional<Url> { return state.origin; },
                 });
}

// From signedOut, measuring, loading, shown and fallback this is the same as origin(). Opening,
// checking and redeeming do have an origin, but it is withheld here.
std::optional<Url> WindowState::trustedOrigin() const
{
    if (isSigningIn())
        return std::nullopt;
    return origin();
}

// The sign-in steps, connecting and signedOut give none, so the command has nothing to do there.
// Measuring, loading and fallback restart the sign-in, and only a shown page is reloaded where it
// is.
std::optional<WindowState::Reload> WindowState::reload() const
{
    switch (kind()) {
    case Kind::measuring:
    case Kind::loading:
    case Kind::fallback:
        return Reload::signIn;
    case Kind::shown:
        return Reload::inPlace;
    case Kind::waitingForVu:
        return Reload::askAgain;
    case Kind::opening:
    case Kind::checking:
    case Kind::redeeming:
    case Kind::signedOut:
    case Kind::connecting:
        break;
    }
    return std::nullopt;
}

WindowState::Navigations WindowState::navigations() const
{
    // Opening must be tested first: it counts as signing in, so trustedOrigin() is empty for it
    // and the sign-in document would otherwise be allowed no navigation. Checking and redeeming do
    // end up with none().
    if (auto opening = as<Opening>())
        return Navigations::signInDocument(opening->origin);
    if (auto trusted = trustedOrigin())
        return Navigations::vu(*trusted);
    return Navigations::none();
}

// Measuring already counts as signed in, so the origin becomes trusted from that state on. Moving
// a case between the two groups also changes trustedOrigin() and navigations().
bool WindowState::isSigningIn() const
{
    switch (kind()) {
    case Kind::opening:
    case Kind::checking:
    case Kind::redeeming:
    case Kind::connecting:
    case Kind::waitingForVu:
        return true;
    case Kind::signedOut:
    case Kind::measuring:
    case Kind::loading:
    case Kind::shown:
    case Kind::fallback:
        break;
    }
    return false;
}

// Differs from isSigningIn() in both directions: waitingForVu is a sign-in step without a spinner,
// while measuring and loading show a spinner after the sign-in.
bool WindowState::isLoading() const
{
    switch (kind()) {
    case Kind::opening:
    case Kind::checking:
    case Kind::redeeming:
    case Kind::measuring:
    case Kind::loading:
    case Kind::connecting:
        return true;
    case Kind::signedOut:
    case Kind::shown:
    case Kind::fallback:
    case Kind::waitingForVu:
        break;
    }
    return false;
}

bool WindowState::speaksBridge() const
{
    if (auto loading = as<Loading>())
        return !loading->bridge.is<Loading::Bridge::Silent>();
    if (auto shown = as<Shown>())
        return shown->bridge.is<Shown::Bridge::Asked>();
    // States without a bridge record count as speaking, except signedOut. That includes fallback,
    // which keeps a latest hello but not whether the page was silent.
    return !is(Kind::signedOut);
}

std::optional<std::int64_t> WindowState::latestHello() const
{
    // Fallback holds the number directly, while shown and loading ask their bridge. An empty
    // result can mean that the state keeps no number or that no hello has been said.
    if (auto fallback = as<Fallback>())
        return fallback->latestHello;
    if (auto shown = as<Shown>())
        return shown->bridge.latestHello();
    if (auto loading = as<Loading>())
        return loading->bridge.latestHello();
    return std::nullopt;
}

// With hello 3 said, sequence 2 is turned down and 3 or 4 is taken. A shown page that is silent
// takes nothing, even if it still keeps the number of an earlier hello.
bool WindowState::takesAnswers(std::int64_t sequence) const
{
    if (auto shown = as<Shown>())
        if (auto asked = shown->bridge.as<Shown::Bridge::Asked>())
            return sequence >= asked->n;
    // Until a document is committed, answers are turned down even if a hello is awaited, since
    // they cannot come from a page of this load.
    if (auto loading = as<Loading>(); loading && loading->document)
        if (auto awaited = loading->bridge.awaited())
            return sequence >= *awaited;
    return false;
}

bool WindowState::lostTheVu() const
{
    auto loading = as<Loading>();
    // The cut-off mark alone is not enough: while a navigation is in progress, this load may still
    // get its page.
    return loading && loading->cutOff && !loading->navigation;
}

std::optional<WindowState::Reason> WindowState::trouble() const
{
    // A slow load reports notReady while staying in the loading state, so a reason here does not
    // imply fallback. A fallback reports the reason it was entered with.
    if (auto loading = as<Loading>(); loading && loading->slow)
        return Reason::notReady;
    if (auto fallback = as<Fallback>())
        return fallback->reason;
    return std::nullopt;
}

bool WindowState::offersShowAnyway() const
{
    // Slowness alone does not suffice, because without a committed document there is no page to
    // show. A fallback needs only its document.
    if (auto loading = as<Loading>())
        return loading->slow && loading->document;
    if (auto fallback = as<Fallback>())
        return fallback->document;
    return false;
}

// Short text that drops most values: origins, hello numbers and retries are missing, and
// Navigation details appear only for a loading state. Use describe() where two states must be told
// apart.
std::string WindowState::description() const
{
    return visit(Overloaded {
                     [](const Opening&) { return std::string("opening the sign-in"); },
                     [](const Checking&) { return std::string("checking the sign-in"); },
                     [](const Redeeming&) { return std::string("redeeming an owner link"); },
                     [](const SignedOut&) { return std::string("signed out"); },
                     [](const Measuring&) { return std::string("measuring the window"); },
                     [](const Loading& l) { return "loading: " + l.description(); },
                     [](const Shown& s) { return std::string(s.navigation ? "shown, navigating" : "shown"); },
                     [](const Fallback& f) { return "fallback: " + std::string(rawValue(f.reason)); },
                     [](const Connecting&) { return std::string("connecting"); },
                     [](const WaitingForVu&) { return std::string("waiting for Vu"); },
                 });
}

// Prints every member of the held case, so a member added to a case has to be added to its format
// string here as well. Missing optionals print as none.
std::string WindowState::describe() const
{
    auto hello = [](const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : std::string("none"); };
    // Inside this method the name refers to this lambda and hides the member function
    // navigation(). The result separates no navigation (none) from one in progress, whose flag is
    // printed either way.
    auto navigation = [](const std::optional<Navigation>& n) {
        return n ? fmt::format("(signedOutMeanwhile: {})", yesNo(n->signedOutMeanwhile)) : std::string("none");
    };
    auto loadBridge = [&](const Loading::Bridge& b) {
        return std::visit(Overloaded {
                              [](const Loading::Bridge::Asking& a) { return fmt::format("asking({})", a.n); },
                              [](const Loading::Bridge::Answered& a) { return fmt::format("answered({})", a.n); },
                              [&](const Loading::Bridge::Speaking& s) {
                                  return fmt::format("speaking(latestHello: {})", hello(s.latestHello));
                              },
                              [](const Loading::Bridge::Silent&) { return std::string("silent"); },
                          },
                          b.value());
    };
    auto shownBridge = [&](const Shown::Bridge& b) {
        return std::visit(Overloaded {
                              [](const Shown::Bridge::Asked& a) { return fmt::format("asked({})", a.n); },
                              [&](const Shown::Bridge::Silent& s) {
                                  return fmt::format("silent(latestHello: {})", hello(s.latestHello));
                              },
                          },
                          b.value());
    };
    return visit(
        Overloaded {
            [](const Opening& s) {
                return fmt::format("opening(origin: {}, document: {})", s.origin.string(), yesNo(s.document));
            },
            [](const Checking& s) { return fmt::format("checking(origin: {})", s.origin.string()); },
            [](const Redeeming& s) {
                return fmt::format("redeeming(origin: {}, refusedOnce: {})", s.origin.string(), yesNo(s.refusedOnce));
            },
            [](const SignedOut& s) { return fmt::format("signedOut(origin: {})", s.origin.string()); },
            [](const Measuring& s) {
                return fmt::format("measuring(origin: {}, helloOwed: {})", s.origin.string(), yesNo(s.helloOwed));
            },
            [&](const Loading& s) {
                return fmt::format("loading(origin: {}, document: {}, cutOff: {}, bridge: {}, navigation: {}, "
                                   "retry: {}, slow: {})",
                                   s.origin.string(), yesNo(s.document), yesNo(s.cutOff), loadBridge(s.bridge),
                                   navigation(s.navigation), name(s.retry), yesNo(s.slow));
            },
            [&](const Shown& s) {
                return fmt::format("shown(origin: {}, bridge: {}, navigation: {}, retry: {})", s.origin.string(),
                                   shownBridge(s.bridge), navigation(s.navigation), name(s.retry));
            },
            [&](const Fallback& s) {
                return fmt::format("fallback(origin: {}, reason: {}, document: {}, latestHello: {}, navigation: {}, "
                                   "retry: {})",
                                   s.origin.string(), rawValue(s.reason), yesNo(s.document), hello(s.latestHello),
                                   navigation(s.navigation), name(s.retry));
            },
            [](const Connecting&) { return std::string("connecting"); },
            [](const WaitingForVu&) { return std::string("waitingForVu"); },
        });
}

// What the machine reads

std::optional<WindowState::Page> WindowState::page() const
{
    // Shown has no document flag because being shown implies one, hence the fixed true. Fallback
    // gives no page although it has a document flag, so callers must not read an empty result as
    // proof that the web view is empty.
    if (auto shown = as<Shown>())
        return Page { shown->origin, true };
    if (auto loading = as<Loading>())
        return Page { loading->origin, loading->document };
    return std::nullopt;
}

// Returns a copy, so changing the result does not change the state. Empty means either that
// nothing is navigating or that the state keeps no navigation.
std::optional<WindowState::Navigation> WindowState::navigation() const
{
    if (auto loading = as<Loading>())
        return loading->navigation;
    if (auto shown = as<Shown>())
        return shown->navigation;
    if (auto fallback = as<Fallback>())
        return fallback->navigation;
    return std::nullopt;
}

// Empty means the state has no retry record, which is different from Retry::clear, where there is
// a record and nothing is owed.
std::optional<WindowState::Retry> WindowState::retry() const
{
    if (auto loading = as<Loading>())
        return loading->retry;
    if (auto shown = as<Shown>())
        return shown->retry;
    if (auto fallback = as<Fallback>())
        return fallback->retry;
    return std::nullopt;
}

// Steps

void WindowState::startNavigation()
{
    auto start = [](std::optional<Navigation>& navigation) {
        // An existing navigation is kept as it is. Replacing it would reset signedOutMeanwhile and
        // lose a sign-out reported before a second start, for example one after a redirect.
        if (!navigation)
            navigation = Navigation {};
    };
    if (auto loading = as<Loading>())
        start(loading->navigation);
    else if (auto shown = as<Shown>())
        start(shown->navigation);
    else if (auto fallback = as<Fallback>())
        start(fallback->navigation);
}

// Sets the value whatever it was before; which transitions make sense is up to the caller.
void WindowState::changeRetry(Retry retry)
{
    if (auto loading = as<Loading>())
        loading->retry = retry;
    else if (auto shown = as<Shown>())
        shown->retry = retry;
    else if (auto fallback = as<Fallback>())
        fallback->retry = retry;
}

// Leaves this object untouched, so the caller has to store the result. Awaiting hello 3, a ready
// numbered 2 gives back an equal state, while 3 or 5 is accepted.
WindowState WindowState::ready(std::int64_t sequence) const
{
    auto loading = as<Loading>();
    if (!loading || !loading->document)
        return *this;
    auto awaited = loading->bridge.awaited();
    if (!awaited || sequence < *awaited)
        return *this;
    // The page is shown only once nothing is navigating. The bridge keeps the awaited number, not
    // the received one: a ready numbered 5 for hello 3 gives Asked 3, so later answers from 3 up
    // are still taken. The retry carries over, while the slow and cut-off marks end with the
    // loading state.
    if (!loading->navigation)
        return shown(Shown { loading->origin, Shown::Bridge::asked(*awaited), std::nullopt, loading->retry });
    // Works on a copy of the load, which stays loading and only records that the answer came.
    // Because awaited() also reads Answered, a repeated ready leads to the same state again.
    auto answered = *loading;
    answered.bridge = Loading::Bridge::answered(*awaited);
    return WindowState::loading(std::move(answered));
}

void WindowState::loseTheFallbacksDocument()
{
    auto fallback = as<Fallback>();
    if (!fallback)
        return;
    fallback->document = false;
    // The navigation goes on, so it is replaced and not removed; the fresh value clears
    // signedOutMeanwhile, which concerned the page that is gone. The retry value is left as it is.
    if (fallback->navigation)
        fallback->navigation = Navigation {};
    fallback->latestHello = std::nullopt;
}

// Event, Effect

std::string WindowState::Event::describe() const
{
    // Names such as Checked and SignedOut mean the event's own structs here, not the WindowState
    // types they hide. Outcomes print themselves, which nests the text: checked(valid(measured:
    // true)).
    return visit(
        Overloaded {
            [](const SignInStarted& e) { return fmt::format("signInStarted(route: {})", routeText(e.route)); },
            [](const Connected& e) { return fmt::format("connected(origin: {})", e.origin.string()); },
            [](const Checked& e) { return fmt::format("checked({})", e.outcome.describe()); },
            [](const Redeemed& e) { return fmt::format("redeemed({})", e.outcome.describe()); },
            [](const SignedOut& e) { return fmt::format("signedOut(sequence: {})", e.sequence); },
            [](const Committed& e) {
                return fmt::format("committed(document: {}, settled: {})", yesNo(e.document), yesNo(e.settled));
            },
            [](const NavigationEnded& e) { return fmt::format("navigationEnded(settled: {})", yesNo(e.settled)); },
            [](const Lost& e) { return fmt::format("lost(route: {})", routeText(e.route)); },
            [](const Ready& e) { return fmt::format("ready(sequence: {})", e.sequence); },
            [](const Said& e) { return fmt::format("said(hello: {})", e.hello); },
            [](const NoVu&) { return std::string("noVu"); },
            [](const Waited&) { return std::string("waited"); },
            [](const Measured&) { return std::string("measured"); },
            [](const NavigationStarted&) { return std::string("navigationStarted"); },
            [](const CutOff&) { return std::string("cutOff"); },
            [](const Crashed&) { return std::string("crashed"); },
            [](const Hello&) { return std::string("hello"); },
            [](const ForeignHello&) { return std::string("foreignHello"); },
            [](const Bye&) { return std::string("bye"); },
            [](const Delivered&) { return std::string("delivered"); },
            [](const ScriptFailed&) { return std::string("scriptFailed"); },
            [](const Slow&) { return std::string("slow"); },
            [](const ShowAnyway&) { return std::string("showAnyway"); },
            [](const RunStarted&) { return std::string("runStarted"); },
        });
}

// Routes of load and reload are plain strings, not optionals, so they are always quoted and an
// empty one prints as "". Reload here is the effect, which hides the WindowState enum of the same
// name.
std::string WindowState::Effect::describe() const
{
    return visit(
        Overloaded {
            [](const Open& e) { return fmt::format("open(origin: {})", e.origin.string()); },
            [](const Check& e) { return fmt::format("check(origin: {})", e.origin.string()); },
            [](const Redeem& e) { return fmt::format("redeem(origin: {})", e.origin.string()); },
            [](const Load& e) { return fmt::format("load(origin: {}, route: \"{}\")", e.origin.string(), e.route); },
            [](const Reload& e) {
                return fmt::format("reload(origin: {}, route: \"{}\")", e.origin.string(), e.route);
            },
            [](const Ask&) { return std::string("ask"); },
            [](const Wait&) { return std::string("wait"); },
            [](const Hello&) { return std::string("hello"); },
            [](const GiveAgain&) { return std::string("giveAgain"); },
        });
}

} // namespace vu
