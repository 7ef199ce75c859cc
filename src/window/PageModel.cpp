#include "window/PageModel.h"

#include "base/Latch.h"
#include "base/Log.h"
#include "base/MainLoop.h"
#include "base/Origin.h"
#include "base/PageRoute.h"

#include <algorithm>
#include <deque>
#include <type_traits>

namespace vu {

using Kind = WindowState::Kind;

// One run's queue of pending work: unbounded, written by the model, read by the run. A reader that waits
// is woken on a later turn of the main loop, so queued work never starts inside the apply that queued it.
struct PageModel::Queue {
    std::deque<Pending> items;
    bool finished = false;
    std::shared_ptr<Latch<std::monostate>> wake;

    void push(Pending item)
    {
        if (finished)
            return;
        items.push_back(std::move(item));
        poke();
    }
    void finish()
    {
        if (finished)
            return;
        finished = true;
        poke();
    }
    void poke()
    {
        if (!wake)
            return;
        auto woken = std::exchange(wake, nullptr);
        postToMain([woken] { woken->set({}); });
    }
};

namespace {

// The children of one run: they share a token, and the run waits for the last one before it returns.
struct Children {
    CancelToken token;
    int live = 0;
    std::shared_ptr<Latch<std::monostate>> ended;

    void start(std::shared_ptr<Children> self, Task<void> child)
    {
        ++live;
        auto done = [self] {
            if (--self->live == 0 && self->ended)
                self->ended->set({});
        };
        spawn(std::move(child), std::move(done), token);
    }
};

Task<void> until(std::shared_ptr<Latch<std::monostate>> latch) { co_await latch->value(); }

Task<void> endAll(std::shared_ptr<Children> children)
{
    children->token->cancel();
    if (children->live == 0)
        co_return;
    children->ended = std::make_shared<Latch<std::monostate>>();
    auto waiting = shielded(until(children->ended));
    co_await std::move(waiting);
}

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

std::vector<PageModel::Effect> PageModel::apply(const Event& event)
{
    const WindowState before = state();
    WindowMachine copy = machine_.get();
    auto effects = copy.take(event);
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
    if (startsSigningIn(event, before, copy.state()))
        ++signIns_;
    machine_.set(std::move(copy));

    std::optional<std::string> route;
    if (auto started = std::get_if<Event::SignInStarted>(&event.value()))
        route = started->route;
    else if (auto lost = event.as<WindowState::Event::Lost>())
        route = lost->route;
    if (route && machine().route() == route)
        lastRoute_ = route;

    followAnswers(before);
    followSigning(state().isSigningIn() && pending_);

    if (!before.is(Kind::loading) && state().is(Kind::loading)) {
        ++loadings_;
        slowAt_ = clock_.now() + slowLimit;
        queue(Pending { Pending::Slow { loadings_, slowAt_, runs_ } });
    }
    if (auto view = view_.lock()) {
        const WindowState shown = state();
        view->show(shown, shown != before);
    }
    for (const auto& effect : effects)
        execute(effect);
    return effects;
}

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
    if (signing == signing_)
        return;
    signing_ = signing;
    if (signing)
        SignInGroup::join(storeID_);
    else
        SignInGroup::leave(storeID_);
}

void PageModel::queue(Pending item)
{
    if (pending_)
        pending_->push(std::move(item));
}

void PageModel::execute(const Effect& effect)
{
    switch (effect.kind()) {
    case Effect::Kind::open:
    case Effect::Kind::load:
    case Effect::Kind::reload:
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
        if (pending_)
            SignInGroup::takeTurn(weak_from_this(), effect.as<WindowState::Effect::Redeem>()->origin,
                                  SignInGroup::Ticket { signIns_, runs_ });
        return;
    case Effect::Kind::wait:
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

Task<void> PageModel::run()
{
    auto token = co_await currentCancellation();
    if (token->isCancelled())
        co_return;
    // A run keeps its model alive: its children use the model until the run has waited for them.
    auto self = shared_from_this();
    const auto run = ++runs_;
    auto queue = std::make_shared<Queue>();
    if (pending_)
        pending_->finish();
    pending_ = queue;

    if (post_) {
        auto flight = *post_;
        auto flying = flight.result();
        co_await std::move(flying);
    }

    if (!token->isCancelled() && run == runs_) {
        apply(Event::runStarted());
        auto deferred = std::exchange(deferredLoad_, std::nullopt);
        if (state().is(Kind::measuring)) {
            auto view = view_.lock();
            if (view && view->isMeasured())
                apply(Event::measured());
        } else if (state().is(Kind::loading)) {
            this->queue(Pending { Pending::Slow { loadings_, slowAt_, runs_ } });
            if (deferred) {
                auto view = view_.lock();
                if (view && view->isLoading())
                    deferredLoad_ = deferred;
                else
                    start(*deferred);
            }
        }

        auto children = std::make_shared<Children>();
        children->token = token->child();
        children->start(children, connection_->keepUp());
        for (;;) {
            while (!queue->items.empty() && !token->isCancelled()) {
                auto item = std::move(queue->items.front());
                queue->items.pop_front();
                children->start(children, perform(std::move(item)));
            }
            if (queue->finished || token->isCancelled())
                break;
            auto latch = std::make_shared<Latch<std::monostate>>();
            queue->wake = latch;
            auto woke = co_await latch->value();
            if (!woke)
                break;
        }
        auto ending = endAll(children);
        co_await std::move(ending);
    }

    queue->finish();
    if (run == runs_) {
        pending_.reset();
        followSigning(false);
    }
}

Task<void> PageModel::perform(Pending item)
{
    auto token = co_await currentCancellation();
    if (auto work = std::get_if<Pending::Work>(&item.value)) {
        auto current = [&] { return !token->isCancelled() && work->signIn == signIns_ && work->run == runs_; };
        if (!current())
            co_return;
        auto asking = result(work->effect);
        auto event = co_await std::move(asking);
        if (event && current())
            apply(*event);
    } else if (auto wait = std::get_if<Pending::Wait>(&item.value)) {
        auto sleeping = clock_.sleepFor(wait->after);
        if (!co_await std::move(sleeping))
            co_return;
        if (wait->wait == waits_ && wait->signIn == signIns_ && wait->run == runs_ && !pausesWaits())
            apply(Event::waited());
    } else if (auto slow = std::get_if<Pending::Slow>(&item.value)) {
        auto sleeping = clock_.sleepUntil(slow->at);
        if (!co_await std::move(sleeping))
            co_return;
        if (slow->loading == loadings_ && slow->run == runs_)
            apply(Event::slow());
    }
}

Task<std::optional<WindowState::Event>> PageModel::result(Effect effect)
{
    if (auto check = effect.as<WindowState::Effect::Check>()) {
        auto view = view_.lock();
        if (!view)
            co_return std::nullopt;
        auto checking = PageSignIn::checkKept(check->origin, *view);
        auto kept = co_await std::move(checking);
        co_return Event::checked(checked(kept));
    }
    if (effect.is<WindowState::Effect::Ask>()) {
        auto asking = connection_->origin();
        auto origin = co_await std::move(asking);
        if (origin)
            co_return Event::connected(std::move(*origin));
        co_return Event::noVu();
    }
    co_return std::nullopt;
}

VuWait PageModel::waiting() const
{
    return listed_ ? connection_->waiting() : VuWait::backoff(unlistedFirstWait, unlistedLongestWait);
}

Duration PageModel::nextWait()
{
    const auto waiting = this->waiting();
    if (auto fixed = waiting.as<VuWait::Fixed>())
        return fixed->interval;
    const auto* backoff = waiting.as<VuWait::Backoff>();
    const auto current = backoff_.value_or(backoff->first);
    backoff_ = std::min<Duration>(current * 2, backoff->longest);
    return current;
}

bool PageModel::pausesWaits() const { return waiting().is<VuWait::Backoff>() && !watched_; }

void PageModel::follow(bool watched)
{
    if (watched == watched_)
        return;
    watched_ = watched;
    if (watched)
        attended();
}

void PageModel::attended()
{
    if (!waiting().is<VuWait::Backoff>())
        return;
    backoff_.reset();
    askAgain();
}

void PageModel::followListing(bool listed)
{
    if (listed == listed_)
        return;
    listed_ = listed;
    backoff_.reset();
    if (listed)
        askAgain();
}

void PageModel::askAgain()
{
    if (state().is(Kind::waitingForVu) && pending_)
        apply(Event::waited());
}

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
                view->follow(FileDragChange::reset());
                view->follow(m.appearance);
                apply(Event::hello());
            } else if constexpr (std::is_same_v<M, PageMessage::Ready>) {
                apply(Event::ready(m.sequence));
            } else if constexpr (std::is_same_v<M, PageMessage::AppearanceChange>) {
                view->follow(m.appearance);
            } else if constexpr (std::is_same_v<M, PageMessage::Pointer>) {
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
        if (unreachable(other->error))
            apply(Event::cutOff());
        navigationFailed(false);
    } else {
        if (state().isSigningIn())
            apply(Event::navigationEnded(!view->isLoading()));
        apply(Event::crashed());
    }
}

void PageModel::navigationFailed(bool lost)
{
    auto loadingView = [this] {
        auto view = view_.lock();
        return view && view->isLoading();
    };
    apply(Event::navigationEnded(!loadingView()));
    if (lost || state().lostTheVu())
        apply(Event::lost(route()));
    if (deferredLoad_ && pending_ && state().is(Kind::loading) && !loadingView()) {
        auto deferred = *deferredLoad_;
        start(deferred);
    }
}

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
    if (auto shown = route())
        lastRoute_ = shown;
    view->historyMoved();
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
    outbox_->update(std::move(areas));
    if (state().is(Kind::measuring) && !pending_)
        return;
    apply(Event::measured());
}

} // namespace vu
