/*
 * Decides what a server window does next: take() feeds one event to transition(), which replaces
 * or adjusts state_ and returns the effects for the caller to carry out, in order. The usual path
 * runs from connecting through opening, checking, perhaps redeeming and measuring, to loading and
 * shown, with waiting, fallback and signed-out states beside it. An event that does not fit the
 * current state mostly returns no effects and changes nothing, so late answers do no harm. Two
 * values outlive single states: route_, the page to load, and recovered_, which records that the
 * one automatic recovery has been used.
 */
#include "window/WindowMachine.h"

#include "base/PageRoute.h"

namespace vu {

namespace {
using Kind = WindowState::Kind;
using Loading = WindowState::Loading;
using Shown = WindowState::Shown;
using Fallback = WindowState::Fallback;
using Navigation = WindowState::Navigation;
using Retry = WindowState::Retry;
using Reason = WindowState::Reason;
} // namespace

// Goes through learn(), so a text that is no page route is dropped and the first load goes to "/".
WindowMachine::WindowMachine(std::optional<std::string> route)
{
    learn(route);
}

// Takes all three values as given; the route is not checked here as it is in learn().
WindowMachine::WindowMachine(WindowState state, bool recovered, std::optional<std::string> route)
    : state_(std::move(state))
    , recovered_(recovered)
    , route_(std::move(route))
{
}

std::vector<WindowState::Effect> WindowMachine::take(const Event& event)
{
    // Has to be read before transition(), which may replace the whole Loading value and its flag.
    const bool wasSlow = state_.as<Loading>() && state_.as<Loading>()->slow;
    auto effects = transition(event);
    // A load that follows a slow load on the same window stays slow, so "Show Anyway" stays offered.
    if (auto loading = state_.as<Loading>(); loading && wasSlow)
        loading->slow = true;
    // Reaching the page renews the recovery. A crash while loading sets recovered_ and reloads; if
    // the page is then shown, the next crash reloads again, but a second crash before that ends in
    // the fallback.
    if (state_.is<Shown>())
        recovered_ = false;
    return effects;
}

WindowMachine::Effects WindowMachine::transition(const Event& event)
{
    using E = Event::Kind;
    switch (event.kind()) {
    case E::signInStarted:
        return signInStarted(event.as<WindowState::Event::SignInStarted>()->route);
    case E::runStarted:
        return runStarted();
    case E::connected:
        if (!state_.is(Kind::connecting))
            return {};
        state_ = WindowState::opening(event.as<WindowState::Event::Connected>()->origin, false);
        return { Effect::open(event.as<WindowState::Event::Connected>()->origin) };
    case E::noVu:
        if (!state_.is(Kind::connecting))
            return {};
        state_ = WindowState::waitingForVu();
        return { Effect::wait() };
    // Waiting and asking can alternate without limit as long as no server is there, since neither
    // branch touches recovered_.
    case E::waited:
        if (!state_.is(Kind::waitingForVu))
            return {};
        state_ = WindowState::connecting();
        return { Effect::ask() };
    case E::checked:
        return checked(event.as<WindowState::Event::Checked>()->outcome);
    case E::redeemed:
        return redeemed(event.as<WindowState::Event::Redeemed>()->outcome);
    case E::measured:
        return measured();
    case E::committed:
        return committed(event.as<WindowState::Event::Committed>()->document,
                         event.as<WindowState::Event::Committed>()->settled);
    case E::navigationEnded:
        return navigationEnded(event.as<WindowState::Event::NavigationEnded>()->settled);
    case E::navigationStarted:
        state_.startNavigation();
        return {};
    // Counts only for a load that already has a document.
    case E::cutOff:
        if (auto loading = state_.as<Loading>(); loading && loading->document)
            loading->cutOff = true;
        return {};
    case E::slow:
        if (auto loading = state_.as<Loading>())
            loading->slow = true;
        return {};
    case E::crashed:
        return crashed();
    case E::lost:
        return lost(event.as<WindowState::Event::Lost>()->route);
    case E::hello:
        // The page's own load has not begun yet, so the hello is kept as a debt that measured()
        // pays after the load.
        if (auto measuring = state_.as<WindowState::Measuring>()) {
            measuring->helloOwed = true;
            return {};
        }
        return covered(true);
    // A hello from elsewhere is treated just like a goodbye: whatever spoke before no longer
    // covers this page.
    case E::foreignHello:
    case E::bye:
        return bye();
    case E::said:
        return said(event.as<WindowState::Event::Said>()->hello);
    case E::ready:
        state_ = state_.ready(event.as<WindowState::Event::Ready>()->sequence);
        return {};
    case E::signedOut:
        return signedOut(event.as<WindowState::Event::SignedOut>()->sequence);
    // Clears only a retry that is being asked. One still owed to the end of a navigation stays
    // owed.
    case E::delivered:
        if (state_.retry() == Retry::asking)
            state_.changeRetry(Retry::clear);
        return {};
    case E::scriptFailed:
        return scriptFailed();
    case E::showAnyway:
        return showAnyway();
    }
    return {};
}

// Sign-in phase

WindowMachine::Effects WindowMachine::signInStarted(const std::optional<std::string>& route)
{
    if (state_.isSigningIn())
        return {};
    learn(route);
    recovered_ = false;
    state_ = WindowState::connecting();
    return { Effect::giveAgain(), Effect::ask() };
}

WindowMachine::Effects WindowMachine::runStarted()
{
    if (!state_.isSigningIn())
        return {};
    state_ = WindowState::connecting();
    return { Effect::giveAgain(), Effect::ask() };
}

WindowMachine::Effects WindowMachine::checked(const WindowState::Checked& outcome)
{
    auto checking = state_.as<WindowState::Checking>();
    if (!checking)
        return {};
    // Copied because the steps below replace state_, and with it the Checking value this origin
    // lives in.
    const Url origin = checking->origin;
    if (outcome.is<WindowState::Checked::None>() || outcome.is<WindowState::Checked::Refused>())
        return redeem(origin, false);
    if (outcome.is<WindowState::Checked::Failed>())
        return unreachable(origin, false, {});
    return signedIn(origin, outcome.as<WindowState::Checked::Valid>()->measured);
}

WindowMachine::Effects WindowMachine::redeemed(const WindowState::Redeemed& outcome)
{
    auto redeeming = state_.as<WindowState::Redeeming>();
    if (!redeeming)
        return {};
    const Url origin = redeeming->origin;
    if (outcome.is<WindowState::Redeemed::Refused>()) {
        // The first refusal tries once more with refusedOnce set; the second gives up with
        // signInRefused. So a window that keeps being refused sends two redeem effects in all.
        if (!redeeming->refusedOnce)
            return redeem(origin, true);
        fallback(origin, Reason::signInRefused, false);
        return {};
    }
    if (outcome.is<WindowState::Redeemed::Failed>())
        return unreachable(origin, false, {});
    return signedIn(origin, outcome.as<WindowState::Redeemed::Kept>()->measured);
}

WindowMachine::Effects WindowMachine::measured()
{
    auto measuring = state_.as<WindowState::Measuring>();
    if (!measuring)
        return {};
    // Read before load() replaces the Measuring value. The hello is then added behind the load
    // effect, so the caller carries it out second.
    const bool helloOwed = measuring->helloOwed;
    auto effects = load(Url(measuring->origin));
    if (helloOwed)
        effects.push_back(Effect::hello());
    return effects;
}

// Page phase

WindowMachine::Effects WindowMachine::committed(bool document, bool settled)
{
    // Only notes whether a document came; navigationEnded() draws the conclusion once the
    // navigation has settled.
    if (auto opening = state_.as<WindowState::Opening>()) {
        opening->document = document;
        return {};
    }
    if (auto measuring = state_.as<WindowState::Measuring>()) {
        if (document)
            measuring->helloOwed = true;
        return {};
    }
    // A commit starts the load afresh even from shown, and asks for a new hello. The navigation
    // counts as still running only if there was one and it has not settled.
    if (auto page = state_.page())
        return commit(page->origin, document, state_.navigation() && !settled);
    // A fallback stays a fallback through a commit. A running navigation is replaced by a new one,
    // which drops any sign-out noted on it, and the retry and hello number of the previous
    // document are forgotten.
    if (auto fallback = state_.as<Fallback>()) {
        fallback->document = document;
        if (fallback->navigation)
            fallback->navigation = settled ? std::nullopt : std::optional(Navigation {});
        fallback->retry = Retry::clear;
        fallback->latestHello = std::nullopt;
    }
    return {};
}

WindowMachine::Effects WindowMachine::navigationEnded(bool settled)
{
    if (auto opening = state_.as<WindowState::Opening>()) {
        if (!settled)
            return {};
        const Url origin = opening->origin;
        // The navigation settled without a document, so there is nothing to check a sign-in
        // against and the server counts as unreachable.
        if (!opening->document)
            return unreachable(origin, false, {});
        state_ = WindowState::checking(origin);
        return { Effect::check(origin) };
    }
    if (state_.is(Kind::loading) || state_.is(Kind::shown) || state_.is(Kind::fallback))
        return pageNavigationEnded(*state_.origin(), settled);
    return {};
}

WindowMachine::Effects WindowMachine::crashed()
{
    if (state_.as<Fallback>()) {
        state_.loseTheFallbacksDocument();
        return {};
    }
    auto page = state_.page();
    if (!page)
        return {};
    // The first crash reloads the page at the last learned route; a crash after the recovery has
    // been used shows the fallback. As lost() and failed checks draw on the same flag, an earlier
    // one of those also uses up this reload.
    if (!recovered_) {
        recovered_ = true;
        state_ = WindowState::loading(freshLoad(page->origin, false, true));
        return { Effect::giveAgain(), Effect::reload(page->origin, routeOrRoot()) };
    }
    fallback(page->origin, Reason::crashed, false);
    state_.loseTheFallbacksDocument();
    return { Effect::giveAgain() };
}

WindowMachine::Effects WindowMachine::lost(const std::optional<std::string>& route)
{
    auto page = state_.page();
    if (!page)
        return {};
    // The route is learned first, so that the load after a successful recovery returns to the page
    // that was lost.
    learn(route);
    return unreachable(page->origin, page->document, { Effect::giveAgain() });
}

WindowMachine::Effects WindowMachine::bye()
{
    if (auto fallback = state_.as<Fallback>()) {
        fallback->latestHello = std::nullopt;
        return {};
    }
    if (auto measuring = state_.as<WindowState::Measuring>()) {
        measuring->helloOwed = false;
        return {};
    }
    return covered(false);
}

WindowMachine::Effects WindowMachine::said(std::int64_t hello)
{
    if (auto fallback = state_.as<Fallback>()) {
        fallback->latestHello = hello;
        return {};
    }
    if (auto shown = state_.as<Shown>()) {
        shown->bridge = Shown::Bridge::asked(hello);
        return { Effect::giveAgain() };
    }
    if (auto loading = state_.as<Loading>()) {
        // A load that already has its answer keeps it under the new number; otherwise it goes on
        // waiting, now for this number.
        loading->bridge = loading->bridge.is<Loading::Bridge::Answered>() ? Loading::Bridge::answered(hello)
                                                       : Loading::Bridge::asking(hello);
        return { Effect::giveAgain() };
    }
    return {};
}

WindowMachine::Effects WindowMachine::signedOut(std::int64_t sequence)
{
    auto latest = state_.latestHello();
    // A sign-out older than the latest hello comes from an earlier conversation. With hello 7 the
    // latest, sequence 6 is ignored while 7 and 8 count; with no hello at all, each is ignored.
    if (!latest || sequence < *latest)
        return {};
    auto page = state_.page();
    if (!page || !page->document)
        return {};
    // Relies on page() having a value in shown and loading only; in another state the second
    // pointer would be null.
    auto* navigation = state_.as<Shown>() ? &state_.as<Shown>()->navigation : &state_.as<Loading>()->navigation;
    // During a navigation the sign-out is only noted. pageNavigationEnded() acts on it, unless a
    // commit starts a fresh load first and so drops the note.
    if (*navigation)
        (*navigation)->signedOutMeanwhile = true;
    else
        state_ = WindowState::signedOut(page->origin);
    return {};
}

// The first failure sends the hello again and sets the retry to asking. If that fails too, a
// loading page falls back with notReady, a fallback clears its retry, and a shown page stays as it
// is. During a navigation the retry is only marked as owed, and owedHello() sends it at the end.
WindowMachine::Effects WindowMachine::scriptFailed()
{
    auto retry = state_.retry();
    if (!retry)
        return {};
    if (state_.navigation()) {
        state_.changeRetry(Retry::owed);
        return {};
    }
    if (*retry != Retry::asking) {
        state_.changeRetry(Retry::asking);
        return { Effect::hello() };
    }
    // The hello sent again has failed too.
    if (auto loading = state_.as<Loading>()) {
        // Cleared before fallback() runs, because that copies the retry from the current state;
        // otherwise the new fallback would start with a retry already used up.
        loading->retry = Retry::clear;
        fallback(Url(loading->origin), Reason::notReady, loading->document);
    } else if (auto fallback = state_.as<Fallback>()) {
        fallback->retry = Retry::clear;
    }
    return {};
}

WindowMachine::Effects WindowMachine::showAnyway()
{
    if (!state_.offersShowAnyway())
        return {};
    // Keeps the hello number, navigation and retry, so later answers, sign-outs and the end of the
    // navigation still match up. The bridge starts out silent.
    state_ = WindowState::shown(Shown { *state_.origin(), Shown::Bridge::silent(state_.latestHello()),
                                        state_.navigation(), state_.retry().value_or(Retry::clear) });
    return {};
}

// Steps

void WindowMachine::learn(const std::optional<std::string>& route)
{
    // A missing or invalid route leaves the last good one in place.
    if (route && PageRoute::is(*route))
        route_ = route;
}

WindowMachine::Effects WindowMachine::redeem(const Url& origin, bool refusedOnce)
{
    state_ = WindowState::redeeming(origin, refusedOnce);
    return { Effect::redeem(origin) };
}

WindowMachine::Effects WindowMachine::signedIn(const Url& origin, bool measured)
{
    if (measured)
        return load(origin);
    // Returns no effect: the machine rests here until the measured event, which starts the load.
    state_ = WindowState::measuring(origin, false);
    return {};
}

WindowMachine::Effects WindowMachine::load(const Url& origin)
{
    state_ = WindowState::loading(freshLoad(origin, false, true));
    return { Effect::load(origin, routeOrRoot()) };
}

// The first failure uses up the recovery and waits, adding the wait behind the effects in
// `before`; a later one falls back and returns `before` unchanged. For example, a failed check
// waits, asks and opens again, and if the second check fails too, the fallback appears.
WindowMachine::Effects WindowMachine::unreachable(const Url& origin, bool document, Effects before)
{
    if (recovered_) {
        fallback(origin, Reason::unreachable, document);
    } else {
        recovered_ = true;
        state_ = WindowState::waitingForVu();
        before.push_back(Effect::wait());
    }
    return before;
}

void WindowMachine::fallback(const Url& origin, Reason reason, bool document)
{
    // The hello number, navigation and retry are read from the old state while the new value is
    // being built, before the assignment discards it.
    state_ = WindowState::fallback(Fallback { origin, reason, document, state_.latestHello(), state_.navigation(),
                                              state_.retry().value_or(Retry::clear) });
}

WindowMachine::Effects WindowMachine::commit(const Url& origin, bool document, bool navigating)
{
    state_ = WindowState::loading(freshLoad(origin, document, navigating));
    return { Effect::hello() };
}

WindowMachine::Effects WindowMachine::pageNavigationEnded(const Url& origin, bool settled)
{
    // Until things have settled the page counts as navigating, so nothing owed is sent and no
    // sign-out is applied.
    if (!settled) {
        state_.startNavigation();
        return {};
    }
    // Taken out first, because the branches below clear the navigation and its sign-out note with
    // it.
    const auto navigation = state_.navigation();
    const bool signedOutMeanwhile = navigation && navigation->signedOutMeanwhile;
    auto loading = state_.as<Loading>();
    // The answer came before the navigation ended, so this is the moment the page becomes shown.
    // Without an answer the load just stops navigating and goes on waiting.
    if (loading && loading->bridge.is<Loading::Bridge::Answered>()) {
        state_ = WindowState::shown(Shown { origin, Shown::Bridge::asked(*loading->bridge.awaited()), std::nullopt,
                                            loading->retry });
    } else if (loading) {
        loading->navigation = std::nullopt;
    } else if (auto shown = state_.as<Shown>()) {
        shown->navigation = std::nullopt;
    } else if (auto fallback = state_.as<Fallback>()) {
        fallback->navigation = std::nullopt;
    }
    auto effects = owedHello();
    // Comes last and overrides the state chosen above, even shown. An owed hello is still
    // returned.
    if (signedOutMeanwhile)
        state_ = WindowState::signedOut(origin);
    return effects;
}

WindowMachine::Effects WindowMachine::owedHello()
{
    if (state_.retry() != Retry::owed)
        return {};
    state_.changeRetry(Retry::asking);
    return { Effect::hello() };
}

WindowMachine::Effects WindowMachine::covered(bool asking)
{
    // Worked out before the state is replaced, since it depends on it. A new hello keeps the
    // latest number; a goodbye drops it, and leaves the bridge silent if the state did not speak
    // it.
    const auto bridge = asking             ? Loading::Bridge::speaking(state_.latestHello())
        : state_.speaksBridge()            ? Loading::Bridge::speaking(std::nullopt)
                                           : Loading::Bridge::silent();
    // A shown page goes back to loading but keeps its document, navigation and retry, as the page
    // itself is not loaded again. A page already loading only changes its bridge.
    if (auto shown = state_.as<Shown>()) {
        state_ = WindowState::loading(
            Loading { shown->origin, true, false, bridge, shown->navigation, shown->retry, false });
    } else if (auto loading = state_.as<Loading>()) {
        loading->bridge = bridge;
    } else {
        return {};
    }
    return { asking ? Effect::hello() : Effect::giveAgain() };
}

std::string WindowMachine::routeOrRoot() const
{
    return route_.value_or("/");
}

// The common start for a new load, a commit and a reload after a crash: no hello number yet, no
// retry, and a navigation only if one is running.
WindowState::Loading WindowMachine::freshLoad(const Url& origin, bool document, bool navigating)
{
    return Loading { origin, document, false, Loading::Bridge::speaking(std::nullopt),
                     navigating ? std::optional(Navigation {}) : std::nullopt, Retry::clear, false };
}

} // namespace vu
