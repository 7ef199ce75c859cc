// The driver of one window's state machine: applying events, carrying out their effects, and the commands.
#include "window/PageModel.h"

#include "base/Log.h"
#include "base/Origin.h"
#include "base/PageRoute.h"

namespace vu {

using Kind = WindowState::Kind;

namespace {

// True for an event that begins a new sign-in attempt. A run that starts while the state is
// already signing in counts too, although the state then need not change, so answers to the
// attempt before it go stale.
bool startsSigningIn(const WindowState::Event& event, const WindowState& before, const WindowState& after)
{
    return (event.is(WindowState::Event::Kind::runStarted) && after.isSigningIn())
        || (!before.isSigningIn() && after.isSigningIn());
}

// `address` is a page of the server at `origin`: same origin, and a page route.
bool isPage(const Url& address, const Url& origin)
{
    return PageRoute::sameOrigin(address, origin) && PageRoute::route(address).has_value();
}

} // namespace

PageModel::PageModel(WindowMachine machine, std::shared_ptr<VuConnection> connection, Uuid storeID,
                     std::shared_ptr<BridgeOutbox> outbox, Clock& clock)
    : machine_(std::move(machine))
    , slowAt_(clock.now())
    , storeID_(std::move(storeID))
    , connection_(std::move(connection))
    , outbox_(std::move(outbox))
    , clock_(clock)
{
}

std::shared_ptr<PageModel> PageModel::make(WindowMachine machine, std::shared_ptr<VuConnection> connection,
                                           Uuid storeID, std::shared_ptr<BridgeOutbox> outbox, Clock& clock)
{
    std::shared_ptr<PageModel> model(
        new PageModel(std::move(machine), std::move(connection), std::move(storeID), std::move(outbox), clock));
    // The callback needs a weak pointer to the model, which exists only once a shared pointer owns
    // it, so it is installed here and not in the constructor. The outbox may outlive the model;
    // the callback then does nothing.
    std::weak_ptr<PageModel> weak = model;
    model->outbox_->setOnScript([weak](ScriptOutcome outcome) {
        if (auto alive = weak.lock())
            alive->scriptEnded(outcome);
    });
    model->followBridge(model->state());
    return model;
}

PageModel::~PageModel()
{
    if (signing_)
        SignInGroup::leave(storeID_);
}

Uuid PageModel::followMachine(std::function<void(const WindowMachine&)> handler)
{
    return machine_.follow(std::move(handler));
}

void PageModel::unfollowMachine(const Uuid& token) { machine_.unfollow(token); }

void PageModel::attach(std::weak_ptr<PageView> view) { view_ = std::move(view); }

// The event is taken by a copy of the machine, which is stored in one go, so followers see the
// settled result and no halfway state. The counters are raised and the machine stored before the
// effects run, because effects are stamped with those counters and may call apply again.
std::vector<PageModel::Effect> PageModel::apply(const Event& event)
{
    const WindowState before = state();
    WindowMachine copy = machine_.get();
    auto effects = copy.take(event);
    // When silencing the outbox answers true, the machine takes delivered within the same step,
    // and the effects of that come after the event's own.
    if (followBridge(copy.state())) {
        auto more = copy.take(Event::delivered());
        effects.insert(effects.end(), more.begin(), more.end());
    }
    if (copy.state() != before)
        log::info(LogCategory::window, "window: {}", copy.state().description());
    if (event.is(Event::Kind::committed))
        deferredLoad_.reset();
    if (event.is(Event::Kind::connected))
        backoff_.reset();
    // Must come before the effects run: a check queued below has to carry the new number, or
    // perform would drop it as stale.
    if (startsSigningIn(event, before, copy.state()))
        ++signIns_;
    machine_.set(std::move(copy));

    std::optional<std::string> route;
    if (auto started = std::get_if<Event::SignInStarted>(&event.value()))
        route = started->route;
    else if (auto lost = event.as<WindowState::Event::Lost>())
        route = lost->route;
    // The event's route is remembered only if the machine took it over; a route the machine
    // ignored leaves lastRoute_ as it was.
    if (route && machine().route() == route)
        lastRoute_ = route;

    followAnswers(before);
    // Membership of the sign-in group needs both a signing-in state and an active run.
    followSigning(state().isSigningIn() && pending_);

    // Only entering loading starts the clock. Between runs the queue drops this item, but slowAt_
    // stays, and run() queues it again with the same instant: a loading entered at 0 s whose run
    // starts at 5 s turns slow at 8 s, not 13 s.
    if (!before.is(Kind::loading) && state().is(Kind::loading)) {
        ++loadings_;
        slowAt_ = clock_.now() + slowLimit;
        queue(Pending { Pending::Slow { loadings_, slowAt_, runs_ } });
    }
    if (auto view = view_.lock()) {
        const WindowState shown = state();
        // The view is told after every event, even when the state is equal; the second argument
        // says whether it changed.
        view->show(shown, shown != before);
    }
    // An effect may apply an event of its own, as hello does; that nested apply finishes, effects
    // included, before the next effect here.
    for (const auto& effect : effects)
        execute(effect);
    return effects;
}

// Brings the outbox in line with a state: the origin first, which is cleared when the state trusts
// none, then speaking or silence. The answer is true only when the outbox had to be silenced and
// reports so.
bool PageModel::followBridge(const WindowState& state)
{
    std::optional<Origin> origin;
    if (auto trusted = state.trustedOrigin())
        origin = Origin::of(*trusted);
    if (outbox_->origin() != origin)
        outbox_->setOrigin(origin);
    if (state.speaksBridge()) {
        outbox_->speak();
        return false;
    }
    return outbox_->fallSilent();
}

// Tells the view once per loss that the server stopped answering. The flag is not raised by the
// event that leaves waitingForVu, only by a later one, so an attempt that falls back to waiting
// with the very next event does not tell the view again.
void PageModel::followAnswers(const WindowState& before)
{
    if (before.is(Kind::waitingForVu))
        return;
    if (state().is(Kind::waitingForVu) && answered_) {
        answered_ = false;
        if (auto view = view_.lock())
            view->vuStoppedAnswering();
    } else if (state().origin()) {
        answered_ = true;
    }
}

void PageModel::followSigning(bool signing)
{
    // Keeps join and leave strictly paired, so repeated calls with the same value are harmless.
    if (signing == signing_)
        return;
    signing_ = signing;
    if (signing)
        SignInGroup::join(storeID_);
    else
        SignInGroup::leave(storeID_);
}

void PageModel::execute(const Effect& effect)
{
    switch (effect.kind()) {
    case Effect::Kind::open:
    case Effect::Kind::load:
    case Effect::Kind::reload:
        // A page load outside a run is kept for the next one. There is one slot, so a later load
        // replaces an earlier one.
        if (pending_)
            start(effect);
        else
            deferredLoad_ = effect;
        return;
    case Effect::Kind::check:
    case Effect::Kind::ask:
        queue(Pending { Pending::Work { effect, signIns_, runs_ } });
        return;
    case Effect::Kind::redeem:
        // The outcome comes back through redeemed(), which compares this ticket with the counters
        // of that moment.
        if (pending_)
            SignInGroup::takeTurn(weak_from_this(), effect.as<WindowState::Effect::Redeem>()->origin,
                                  SignInGroup::Ticket { signIns_, runs_ });
        return;
    case Effect::Kind::wait:
        // Raised even without a run, so that a wait still sleeping no longer counts. The back-off
        // itself advances only when a wait is really queued.
        ++waits_;
        if (pending_) {
            auto after = nextWait();
            queue(Pending { Pending::Wait { waits_, after, signIns_, runs_ } });
        }
        return;
    case Effect::Kind::hello:
        if (auto hello = outbox_->sendHello())
            apply(Event::said(*hello));
        else
            apply(Event::delivered());
        return;
    case Effect::Kind::giveAgain:
        if (auto view = view_.lock())
            view->giveAgain();
        return;
    }
}

void PageModel::start(const Effect& effect)
{
    deferredLoad_.reset();
    auto view = view_.lock();
    if (!view)
        return;
    // Reloading in place is possible only while the view is still on a page of that origin.
    // Otherwise, for instance with no address yet, the effect's route is loaded afresh.
    if (auto reload = effect.as<WindowState::Effect::Reload>()) {
        auto address = view->address();
        if (address && isPage(*address, reload->origin)) {
            view->reload();
            return;
        }
        view->load(LoadRequest { PageRoute::address(reload->route, reload->origin), loadTimeout });
    } else if (auto load = effect.as<WindowState::Effect::Load>()) {
        view->load(LoadRequest { PageRoute::address(load->route, load->origin), loadTimeout });
    } else if (auto open = effect.as<WindowState::Effect::Open>()) {
        view->load(LoadRequest { PageRoute::address(PageRoute::signInDocumentPath, open->origin),
                                 signInDocumentTimeout });
    }
}

// Commands.

void PageModel::signIn() { apply(Event::signInStarted(route())); }

void PageModel::showAnyway() { apply(Event::showAnyway()); }

void PageModel::reload()
{
    auto reload = state().reload();
    if (!reload)
        return;
    switch (*reload) {
    case WindowState::Reload::inPlace:
        if (auto view = view_.lock())
            view->reload();
        return;
    case WindowState::Reload::signIn:
        signIn();
        return;
    case WindowState::Reload::askAgain:
        askAgain();
        return;
    }
}

void PageModel::goHome()
{
    if (state().is<WindowState::Shown>())
        outbox_->sendNavigate("/");
}

void PageModel::measured(SafeAreas areas)
{
    // The areas reach the outbox in any case, but a measuring window without a run is not moved
    // on; run() applies the event once it starts and finds the view measured.
    outbox_->update(std::move(areas));
    if (state().is(Kind::measuring) && !pending_)
        return;
    apply(Event::measured());
}

} // namespace vu
