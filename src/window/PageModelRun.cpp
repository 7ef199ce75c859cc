// The run loop of a page model: its queue of pending work, the children it waits for, and the waits it backs off by.
#include "window/PageModel.h"

#include "base/Latch.h"
#include "base/MainLoop.h"

#include <algorithm>
#include <deque>

namespace vu {

using Kind = WindowState::Kind;

// One run's queue of pending work: unbounded, written by the model, read by the run. A reader that waits
// is woken on a later turn of the main loop, so queued work never starts inside the apply that queued it.
struct PageModel::Queue {
    std::deque<Pending> items;
    // Once set, pushes are dropped, and the reader still empties what is queued before it leaves
    // its loop.
    bool finished = false;
    // Present only while the run waits for work; otherwise a push need not wake it.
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
        // Taking the latch out first means that several pushes in one turn wake the reader just
        // once.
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
        // Counted before the spawn, so a child that ends at once cannot bring the count below
        // zero. The callback holds the shared pointer, which keeps this struct alive until the
        // last child has ended.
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
    // Shielded because the run's own task may already be cancelled here, and returning early would
    // leave children using the model.
    auto waiting = shielded(until(children->ended));
    co_await std::move(waiting);
}

} // namespace

void PageModel::queue(Pending item)
{
    if (pending_)
        pending_->push(std::move(item));
}

Task<void> PageModel::run()
{
    auto token = co_await currentCancellation();
    if (token->isCancelled())
        co_return;
    // A run keeps its model alive: its children use the model until the run has waited for them.
    auto self = shared_from_this();
    // The counter goes up and the new queue is installed before the first wait below, so the older
    // run finds itself outdated and new work lands in this queue.
    const auto run = ++runs_;
    auto queue = std::make_shared<Queue>();
    if (pending_)
        pending_->finish();
    pending_ = queue;

    // A sign-in post left in flight is waited for before the machine hears of this run.
    // Cancellation or a newer run may come meanwhile, hence the second test after it.
    if (post_) {
        auto flight = *post_;
        auto flying = flight.result();
        co_await std::move(flying);
    }

    if (!token->isCancelled() && run == runs_) {
        apply(Event::runStarted());
        // Taken after runStarted: if that event began a load itself, start() has already emptied
        // the slot and the old load is not repeated.
        auto deferred = std::exchange(deferredLoad_, std::nullopt);
        if (state().is(Kind::measuring)) {
            auto view = view_.lock();
            if (view && view->isMeasured())
                apply(Event::measured());
        } else if (state().is(Kind::loading)) {
            this->queue(Pending { Pending::Slow { loadings_, slowAt_, runs_ } });
            if (deferred) {
                auto view = view_.lock();
                // The view is still busy, so the load goes back into its slot, where a commit
                // drops it or a failed navigation starts it.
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
                // Children run side by side; a sleeping wait does not hold up a check queued after
                // it.
                children->start(children, perform(std::move(item)));
            }
            if (queue->finished || token->isCancelled())
                break;
            // Nothing suspends between finding the queue empty and setting the latch, so on the
            // main thread no push can slip by unnoticed.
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
    // Only the latest run may clear these; an older one ending late would otherwise take away its
    // successor's queue.
    if (run == runs_) {
        pending_.reset();
        followSigning(false);
    }
}

Task<void> PageModel::perform(Pending item)
{
    auto token = co_await currentCancellation();
    if (auto work = std::get_if<Pending::Work>(&item.value)) {
        // Tested before the work and again after it, as a new sign-in or run may begin while the
        // answer is on its way.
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
        // A back-off wait that ends while the window is unseen is dropped, with no new one queued;
        // follow(true) asks again through attended().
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
    // Other effects have no asynchronous answer, and perform applies nothing for them.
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
    // Returns the current step and stores the doubled one, up to the longest. An unlisted server
    // gives 5, 10, 20, 40, 60 and then 60 seconds again.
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
    // Fixed waits neither pause nor grow, so attention changes nothing for them.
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
    // Reset in both directions, because the stored step belongs to the schedule being left.
    backoff_.reset();
    if (listed)
        askAgain();
}

void PageModel::askAgain()
{
    // The sleeping wait is not cancelled; it goes stale when the next wait raises waits_.
    if (state().is(Kind::waitingForVu) && pending_)
        apply(Event::waited());
}

} // namespace vu
