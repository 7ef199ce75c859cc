/*
 * Keeps sends in one deque that a single coroutine on the main loop works through. State::send()
 * records the generations, origin and page of the moment, runQueue() takes the sends in order, and
 * deliver() compares the connection generation at each turn, runs the script and then calls
 * `done`. For pointer queries and drag positions that callback clears the in-flight flag and
 * flushes the value that waits. A new origin or falling silent removes nothing from the deque: the
 * raised connection generation lets old sends run out without a script.
 */
#include "page/BridgeOutbox.h"

#include "base/MainLoop.h"

#include <deque>
#include <variant>

namespace vu {

namespace {

// What a send carries until its turn comes. Hello and values messages take the safe areas of the moment
// they run, so a waiting values message always carries the newest ones.
struct HelloOut {
    std::int64_t sequence;
};
struct ValuesOut {
    std::int64_t sequence;
};
using Outgoing = std::variant<HelloOut, ValuesOut, HostMessage>;

// None for a hello or values message without safe areas; a ready HostMessage goes out as it was
// queued.
std::optional<HostMessage> wire(const Outgoing& outgoing, const std::optional<SafeAreas>& values)
{
    if (auto hello = std::get_if<HelloOut>(&outgoing))
        return values ? std::optional(HostMessage::hello(hello->sequence, *values)) : std::nullopt;
    if (auto update = std::get_if<ValuesOut>(&outgoing))
        return values ? std::optional(HostMessage::values(update->sequence, *values)) : std::nullopt;
    return std::get<HostMessage>(outgoing);
}

struct PointerQuery {
    std::int64_t ask;
    std::optional<Point> at;
};

// One queued send with what was captured when it was queued.
struct Send {
    Outgoing outgoing;
    std::function<void()> done;
    std::uint64_t connectionGeneration;
    std::uint64_t helloGeneration;
    Origin origin;
    std::weak_ptr<BridgeOutbox::Page> page;
};

// The chain of sends: one runner works through it, so scripts run strictly one at a time, in the order of
// the send calls. Shared with the runner, which outlives the outbox when the outbox goes mid-script.
struct SendQueue {
    std::deque<Send> pending;
    bool running = false;
};

} // namespace

struct BridgeOutbox::State : std::enable_shared_from_this<State> {
    std::weak_ptr<Page> page;
    std::optional<Origin> origin;
    std::function<void(ScriptOutcome)> onScript;
    bool isSpeaking = true;
    std::int64_t sequence = 0;
    std::uint64_t connectionGeneration = 0;
    std::uint64_t helloGeneration = 0;
    bool isHelloInFlight = false;
    std::optional<SafeAreas> current;
    // The sequence number of the values message still in the queue. While it is set, update() only
    // replaces `current`.
    std::optional<std::int64_t> waitingValues;
    std::shared_ptr<SendQueue> sending = std::make_shared<SendQueue>();
    std::optional<PointerQuery> nextPointer;
    bool isPointerInFlight = false;
    // The outer level tells whether a position waits, the inner one is that position, or none for
    // a drag that left.
    std::optional<std::optional<Point>> nextOver;
    bool isOverInFlight = false;

    void send(Outgoing outgoing, std::function<void()> done = {});
    void flushPointer();
    void flushOver();
    bool canSend() const { return isSpeaking && origin && !page.expired(); }
};

namespace {

Task<void> deliver(Send send, std::weak_ptr<BridgeOutbox::State> outbox)
{
    auto state = outbox.lock();
    // Its turn has come: a later update needs a values message of its own.
    auto values = std::get_if<ValuesOut>(&send.outgoing);
    // The numbers must match: if values 5 was queued before a new origin and values 8 after it,
    // the turn of 5 must not clear the mark of 8.
    if (values && state && state->waitingValues == values->sequence)
        state->waitingValues.reset();

    // This strong reference keeps the page alive until its script has completed.
    auto page = send.page.lock();
    std::optional<HostMessage> message;
    if (state && page && state->connectionGeneration == send.connectionGeneration)
        message = wire(send.outgoing, state->current);
    state.reset(); // held weakly across the script: the outbox may go meanwhile

    if (message) {
        const bool isHello = std::holds_alternative<HelloOut>(send.outgoing);
        auto script = page->runScript(std::move(*message), send.origin);
        auto ran = co_await std::move(script);
        const auto outcome = ran ? ScriptOutcome::delivered : ScriptOutcome::failed;
        state = outbox.lock();
        // A hello reports either outcome, other messages only failure. Both generations are
        // compared again because they may have moved on while the script ran.
        if ((outcome == ScriptOutcome::failed || isHello) && state
            && state->connectionGeneration == send.connectionGeneration
            && state->helloGeneration == send.helloGeneration) {
            // Cleared before the callback, so that a new hello sent from inside it keeps its own
            // flag.
            if (isHello)
                state->isHelloInFlight = false;
            // A copy: the owner may drop the outbox, and with it the callback, while told.
            auto onScript = state->onScript;
            state.reset();
            if (onScript)
                onScript(outcome);
        }
    }
    // Runs even when no script did; otherwise a dropped pointer query would leave its in-flight
    // flag set and block later ones.
    if (send.done)
        send.done();
}

Task<void> runQueue(std::shared_ptr<SendQueue> queue, std::weak_ptr<BridgeOutbox::State> outbox)
{
    // Sends added while a script runs are picked up by this same loop. Nothing suspends between
    // finding the queue empty and clearing `running`, so no send is left without a runner.
    while (!queue->pending.empty()) {
        Send next = std::move(queue->pending.front());
        queue->pending.pop_front();
        co_await deliver(std::move(next), outbox);
    }
    queue->running = false;
}

} // namespace

void BridgeOutbox::State::send(Outgoing outgoing, std::function<void()> done)
{
    // Here `done` runs inside the send call itself, so callers must have their flags set
    // beforehand.
    if (!canSend()) {
        if (done)
            done();
        return;
    }
    // Marked only once the send is certain to be queued; a refused one would never get the turn
    // that clears the mark.
    if (auto values = std::get_if<ValuesOut>(&outgoing))
        waitingValues = values->sequence;
    sending->pending.push_back(
        Send { std::move(outgoing), std::move(done), connectionGeneration, helloGeneration, *origin, page });
    if (sending->running)
        return;
    sending->running = true;
    // Started on a later turn of the loop, as its own task.
    postToMain([queue = sending, outbox = weak_from_this()] { spawn(runQueue(queue, outbox)); });
}

void BridgeOutbox::State::flushPointer()
{
    if (!nextPointer)
        return;
    auto query = *nextPointer;
    // Emptied and flagged before send(), which may call `done` at once: the nested flush then
    // finds nothing and stops, and the flag ends up false.
    nextPointer.reset();
    isPointerInFlight = true;
    auto done = [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->isPointerInFlight = false;
            self->flushPointer();
        }
    };
    send(HostMessage::pointer(query.ask, query.at), std::move(done));
}

void BridgeOutbox::State::flushOver()
{
    if (!nextOver)
        return;
    auto at = *nextOver;
    nextOver.reset();
    isOverInFlight = true;
    auto done = [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->isOverInFlight = false;
            self->flushOver();
        }
    };
    send(HostMessage::over(at), std::move(done));
}

BridgeOutbox::BridgeOutbox() : state_(std::make_shared<State>()) { }

BridgeOutbox::~BridgeOutbox() = default;

void BridgeOutbox::setPage(std::weak_ptr<Page> page) { state_->page = std::move(page); }

const std::optional<Origin>& BridgeOutbox::origin() const { return state_->origin; }

void BridgeOutbox::setOrigin(std::optional<Origin> origin)
{
    auto& s = *state_;
    s.origin = std::move(origin);
    // A running send always finishes and clears its own flag, so the in-flight flags stay.
    ++s.connectionGeneration;
    s.nextPointer.reset();
    s.nextOver.reset();
    s.waitingValues.reset();
    // An outcome from the old connection no longer passes the generation check in deliver(), so
    // the flag has to be cleared here.
    s.isHelloInFlight = false;
}

void BridgeOutbox::setOnScript(std::function<void(ScriptOutcome)> onScript) { state_->onScript = std::move(onScript); }

void BridgeOutbox::speak() { state_->isSpeaking = true; }

bool BridgeOutbox::fallSilent()
{
    auto& s = *state_;
    if (!s.isSpeaking)
        return false;
    s.isSpeaking = false;
    // Sends queued before the silence stay dropped even if speak() follows before their turn.
    ++s.connectionGeneration;
    s.nextPointer.reset();
    s.nextOver.reset();
    s.waitingValues.reset();
    return std::exchange(s.isHelloInFlight, false);
}

std::optional<std::int64_t> BridgeOutbox::sendHello()
{
    auto& s = *state_;
    if (!s.current || !s.isSpeaking)
        return std::nullopt;
    // Raised before the send captures it, so an earlier hello still under way can no longer report
    // or clear the flag.
    ++s.helloGeneration;
    s.isHelloInFlight = !s.page.expired() && s.origin.has_value();
    // The number is used up and returned even when send() refuses for lack of a page or an origin.
    const auto sequence = ++s.sequence;
    s.send(HelloOut { sequence });
    return sequence;
}

void BridgeOutbox::update(SafeAreas values)
{
    auto& s = *state_;
    const bool hadValues = s.current.has_value();
    s.current = std::move(values);
    // With values 4 waiting, two more updates queue nothing, and 4 carries the second one's areas.
    if (hadValues && !s.waitingValues)
        s.send(ValuesOut { ++s.sequence });
}

void BridgeOutbox::sendPointer(std::optional<Point> at, std::int64_t ask)
{
    auto& s = *state_;
    if (!s.isSpeaking)
        return;
    s.nextPointer = PointerQuery { ask, at };
    if (!s.isPointerInFlight)
        s.flushPointer();
}

void BridgeOutbox::sendOver(std::optional<Point> at)
{
    auto& s = *state_;
    if (!s.isSpeaking)
        return;
    // An empty `at` still fills the outer optional, so the drag's leaving is sent too.
    s.nextOver = at;
    if (!s.isOverInFlight)
        s.flushOver();
}

void BridgeOutbox::sendDrop(Point at)
{
    // Otherwise the waiting position would be queued behind the drop. One already in the queue
    // still runs before it.
    state_->nextOver.reset();
    state_->send(HostMessage::drop(at));
}

void BridgeOutbox::sendNavigate(std::string key) { state_->send(HostMessage::navigate(std::move(key))); }

bool BridgeOutbox::sendDownload(std::int64_t ask, std::string file)
{
    // Asked first because send() does not tell its caller when it refuses.
    if (!state_->canSend())
        return false;
    state_->send(HostMessage::download(ask, std::move(file)));
    return true;
}

bool BridgeOutbox::isSpeaking() const { return state_->isSpeaking; }
bool BridgeOutbox::isHelloInFlight() const { return state_->isHelloInFlight; }
std::int64_t BridgeOutbox::sequence() const { return state_->sequence; }
const std::optional<SafeAreas>& BridgeOutbox::current() const { return state_->current; }
std::uint64_t BridgeOutbox::connectionGeneration() const { return state_->connectionGeneration; }
std::uint64_t BridgeOutbox::helloGeneration() const { return state_->helloGeneration; }

} // namespace vu
