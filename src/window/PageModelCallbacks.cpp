// What a page model is told by the outbox, the sign-in group and the page host.
#include "window/PageModel.h"

#include "base/PageRoute.h"

#include <type_traits>

namespace vu {

using Kind = WindowState::Kind;

void PageModel::scriptEnded(ScriptOutcome outcome)
{
    auto view = view_.lock();
    if (!view)
        return;
    switch (outcome) {
    case ScriptOutcome::delivered:
        apply(Event::delivered());
        return;
    case ScriptOutcome::failed:
        // A failed script counts only if the view has an address; a view that holds no page has
        // nothing the failure could say something about.
        if (view->hasAddress())
            apply(Event::scriptFailed());
        return;
    }
}

bool PageModel::measuredView() const
{
    auto view = view_.lock();
    return view && view->isMeasured();
}

// Whatever is neither valid, refused nor none counts as failed. Only a valid sign-in also needs to
// know whether the view is measured.
WindowState::Checked PageModel::checked(const KeptSignIn& kept) const
{
    if (kept.is<KeptSignIn::Valid>())
        return WindowState::Checked::valid(measuredView());
    if (kept.is<KeptSignIn::Refused>())
        return WindowState::Checked::refused();
    if (kept.is<KeptSignIn::None>())
        return WindowState::Checked::none();
    return WindowState::Checked::failed();
}

// A ticket counts while its sign-in and its run are both the latest and that run is active. A
// ticket with sign-in 2 and run 5 is void once signIns_ is 3, even if run 5 goes on.
bool PageModel::counts(const SignInGroup::Ticket& ticket) const
{
    return ticket.signIn == signIns_ && ticket.run == runs_ && pending_;
}

void PageModel::redeemed(SignInGroup::Outcome outcome, const SignInGroup::Ticket& ticket)
{
    if (!counts(ticket))
        return;
    switch (outcome) {
    case SignInGroup::Outcome::kept:
        apply(Event::redeemed(WindowState::Redeemed::kept(measuredView())));
        return;
    case SignInGroup::Outcome::refused:
        apply(Event::redeemed(WindowState::Redeemed::refused()));
        return;
    case SignInGroup::Outcome::failed:
        apply(Event::redeemed(WindowState::Redeemed::failed()));
        return;
    }
}

// Callbacks of the page host.

std::optional<std::string> PageModel::route() const
{
    auto view = view_.lock();
    if (!view)
        return std::nullopt;
    auto address = view->address();
    // An address on another origin, or a state without a matching origin, gives no route, so
    // callers fall back to what they remember.
    if (!address || !PageRoute::sameOrigin(*address, state().origin()))
        return std::nullopt;
    return PageRoute::route(*address);
}

std::optional<std::string> PageModel::shownRoute() const
{
    if (auto shown = route())
        return shown;
    if (lastRoute_)
        return lastRoute_;
    return machine().route();
}

bool PageModel::unreachable(const NavigationError& error)
{
    switch (error.kind) {
    case NavigationErrorKind::cannotConnect:
    case NavigationErrorKind::connectionLost:
    case NavigationErrorKind::hostNotFound:
    case NavigationErrorKind::timedOut:
        return true;
    // A cancelled navigation says nothing about the server, so it must not send the window back to
    // waiting.
    case NavigationErrorKind::cancelled:
    case NavigationErrorKind::other:
        return false;
    }
    return false;
}

void PageModel::take(const PageMessage& message)
{
    auto view = view_.lock();
    if (!view)
        return;
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, PageMessage::Hello>) {
                // A hello comes from a new page, so any drag state of the page before it is
                // cleared before the machine hears of it.
                view->follow(FileDragChange::reset());
                view->follow(m.appearance);
                apply(Event::hello());
            } else if constexpr (std::is_same_v<M, PageMessage::Ready>) {
                apply(Event::ready(m.sequence));
            } else if constexpr (std::is_same_v<M, PageMessage::AppearanceChange>) {
                view->follow(m.appearance);
            } else if constexpr (std::is_same_v<M, PageMessage::Pointer>) {
                // Pointer answers go straight to the view, so their sequence is tested here; ready
                // and signedOut hand theirs to the machine instead.
                if (state().takesAnswers(m.sequence))
                    view->take(PointerAnswer { m.ask, m.control });
            } else if constexpr (std::is_same_v<M, PageMessage::SignedOut>) {
                apply(Event::signedOut(m.sequence));
            } else if constexpr (std::is_same_v<M, PageMessage::Drag>) {
                if (state().is<WindowState::Shown>())
                    view->follow(FileDragChange::offered(m.files));
            } else if constexpr (std::is_same_v<M, PageMessage::Download>) {
                view->follow(FileDragChange::answered(m.ask, m.url));
            } else if constexpr (std::is_same_v<M, PageMessage::ForeignHello>) {
                apply(Event::foreignHello());
            } else if constexpr (std::is_same_v<M, PageMessage::Bye>) {
                view->follow(FileDragChange::reset());
                apply(Event::bye());
            } else {
                // Keeps this list complete: a message type added without a branch of its own fails
                // to compile here.
                static_assert(std::is_same_v<M, PageMessage::Route>);
                view->historyMoved();
            }
        },
        message.value());
}

void PageModel::navigationStarted()
{
    if (view_.expired())
        return;
    // A kept reload would later act on whatever address the view has by then. It is turned into a
    // load of the route shown now: a reload kept for /a while the view shows /b becomes a load of
    // /b. The new effect is built before the assignment replaces the one that the reference points
    // into.
    if (deferredLoad_ && deferredLoad_->is<WindowState::Effect::Reload>()) {
        const auto& reload = *deferredLoad_->as<WindowState::Effect::Reload>();
        deferredLoad_ = Effect::load(reload.origin, route().value_or(reload.route));
    }
    apply(Event::navigationStarted());
}

void PageModel::committed()
{
    auto view = view_.lock();
    if (!view)
        return;
    auto address = view->address();
    const bool document = address && PageRoute::sameOrigin(*address, state().origin());
    // Applying this event also drops a deferred load, whatever page was committed.
    apply(Event::committed(document, true));
}

void PageModel::finished()
{
    auto view = view_.lock();
    if (!view || !view->hasAddress())
        return;
    apply(Event::navigationEnded(!view->isLoading()));
}

void PageModel::failed(const PageFailure& failure)
{
    auto view = view_.lock();
    if (!view)
        return;
    if (auto provisional = failure.as<PageFailure::Provisional>()) {
        navigationFailed(unreachable(provisional->error));
    } else if (auto other = failure.as<PageFailure::Other>()) {
        // The cut-off is applied first, so that navigationFailed sees the resulting state and
        // reports the loss if that state says the server is lost.
        if (unreachable(other->error))
            apply(Event::cutOff());
        navigationFailed(false);
    } else {
        // For a crash during sign-in the navigation is ended first, so the machine takes the crash
        // in the state that follows.
        if (state().isSigningIn())
            apply(Event::navigationEnded(!view->isLoading()));
        apply(Event::crashed());
    }
}

void PageModel::navigationFailed(bool lost)
{
    // Asked anew each time, because an event applied in between may have started another load.
    auto loadingView = [this] {
        auto view = view_.lock();
        return view && view->isLoading();
    };
    apply(Event::navigationEnded(!loadingView()));
    if (lost || state().lostTheVu())
        apply(Event::lost(route()));
    // Starts the load that was held back while the view was busy, provided that the window still
    // wants one.
    if (deferredLoad_ && pending_ && state().is(Kind::loading) && !loadingView()) {
        // A copy, since start() clears deferredLoad_ before it reads the effect.
        auto deferred = *deferredLoad_;
        start(deferred);
    }
}

// Not a pure question: a true answer has already applied the loss. The route the connection names
// wins over the one in the view.
bool PageModel::losesTheVu(const Url& url)
{
    if (view_.expired())
        return false;
    auto origin = state().origin();
    if (!origin)
        return false;
    auto loss = connection_->loss(url, *origin);
    if (!loss)
        return false;
    apply(Event::lost(loss->route ? loss->route : route()));
    return true;
}

void PageModel::addressChanged()
{
    auto view = view_.lock();
    if (!view)
        return;
    // An address without a page route leaves the last known route in place for shownRoute().
    if (auto shown = route())
        lastRoute_ = shown;
    view->historyMoved();
}

} // namespace vu
