/*
 * Turns the app's events into effects and carries them out. An event goes through take(), which
 * steps the state machine, publishes it and saves a changed question; apply() then runs the
 * effects in order, while lastWindowClosed() hands a terminate back to its caller. Asking and
 * stopping finish later, when their callbacks feed `answered` or `stopped` back in as new events.
 * The free functions work out which local servers may be running, from the directory and a shared
 * map of last reported states, and stop them together under one time limit.
 */
#include "shell/Background.h"

#include "base/Combinators.h"
#include "base/Latch.h"
#include "base/Log.h"
#include "runtime/LocalVus.h"
#include "directory/VuDirectory.h"

#include <algorithm>
#include <map>

namespace vu {

namespace {

// A stored choice; absent or of another type, it reads as true.
bool storedFlag(const Defaults& defaults, const char* key)
{
    auto value = defaults.value(key);
    return value && value->is_boolean() ? value->get<bool>() : true;
}

BackgroundQuestion storedQuestion(const Defaults& defaults)
{
    // With nothing stored both flags read true, so the question is asked. With only askKey stored,
    // as false, the standing answer is to keep running.
    if (storedFlag(defaults, Background::askKey))
        return BackgroundQuestion::ask();
    return BackgroundQuestion::answered(storedFlag(defaults, Background::keepRunningKey));
}

// The local servers the app has seen, by name, in the state the collection last reported for them.
using SeenServers = std::map<std::string, LocalVuState>;

bool mayRun(const LocalVuState& state)
{
    using Kind = LocalVuState::Kind;
    // A server whose stop timed out or failed may well be running still.
    if (const auto* failed = state.as<LocalVuState::Failed>())
        return failed->failure.is<LocalVuFailure::NotStopped>();
    switch (state.kind()) {
    // A server halfway through starting or stopping counts as running, so it is still included in
    // the stop and named in the log if time runs out.
    case Kind::warming:
    case Kind::checking:
    case Kind::copying:
    case Kind::starting:
    case Kind::attached:
    case Kind::started:
    case Kind::stopping:
        return true;
    case Kind::failed:
    case Kind::idle:
    case Kind::unavailable:
    case Kind::stopped:
        return false;
    }
    return false;
}

// The servers to stop: the directory's on-here list, then those the app is starting or running itself.
std::vector<std::string> serversOn(const VuDirectory& directory, const SeenServers& seen)
{
    std::vector<std::string> names;
    for (const auto& vu : directory.onHere())
        if (auto local = vu.id.as<Vu::ID::Local>())
            names.push_back(local->name);
    // If the directory lists a and b, and the map holds b as started, c as starting and d as
    // stopped, the result is a, b, c. The find keeps b from being listed, and so stopped, twice.
    for (const auto& [name, state] : seen)
        if (mayRun(state) && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    return names;
}

// True once the server's state changed, false when cancelled first.
Task<bool> changed(std::shared_ptr<LocalVu> vu)
{
    auto latch = std::make_shared<Latch<bool>>();
    // The handler shares ownership of the latch, so the latch lives as long as the handler may be
    // called.
    const auto token = vu->follow([latch](const LocalVuState&) { latch->set(true); });
    auto got = co_await latch->value();
    vu->unfollow(token);
    co_return got.has_value();
}

// A stop asked for while a server starts is not taken, so the start is waited out first.
Task<void> settleThenStop(std::shared_ptr<LocalVu> vu)
{
    // This goes false only when changed() was cancelled, and then no stop is sent. A server that
    // is not starting skips the loop and is stopped at once.
    bool waiting = true;
    while (waiting && vu->state().isStarting())
        waiting = co_await changed(vu);
    if (waiting)
        co_await vu->stop();
}

Task<bool> stopAll(std::vector<std::shared_ptr<LocalVu>> vus)
{
    // The tasks are gathered first and awaited together, so a server that is slow to start does
    // not hold up the stopping of the others.
    std::vector<Task<void>> stops;
    for (auto& vu : vus)
        stops.push_back(settleThenStop(vu));
    co_await whenAll(std::move(stops));
    co_return true;
}

// Answers false where stopAll answers true, so the race in stopOn can tell from the result which
// of the two finished first.
Task<bool> timeUp(Clock& clock, Duration limit)
{
    co_await clock.sleepFor(limit);
    co_return false;
}

// The list is read when the stop runs, not when it was asked for.
Task<void> stopOn(std::shared_ptr<VuDirectory> directory, std::shared_ptr<LocalVus> localVus,
                  std::shared_ptr<SeenServers> seen, Clock& clock)
{
    std::vector<std::shared_ptr<LocalVu>> vus;
    for (const auto& name : serversOn(*directory, *seen))
        if (auto vu = localVus->start(Vu::ID::local(name)))
            vus.push_back(std::move(vu));
    // The list is copied here, not moved, because it is needed again below to name the servers
    // that may still run.
    auto stops = stopAll(vus);
    auto limit = timeUp(clock, Background::stopLimit);
    if (co_await firstOf(std::move(stops), std::move(limit)))
        co_return;
    std::string left;
    for (const auto& vu : vus)
        if (mayRun(vu->state()))
            left += (left.empty() ? "" : ", ") + vu->name();
    log::error(LogCategory::app, "background: the local servers did not stop within {} seconds; these may still run: {}",
               std::chrono::duration_cast<std::chrono::seconds>(Background::stopLimit).count(), left);
}

} // namespace

Background::Actions Background::Actions::app(std::shared_ptr<VuDirectory> directory,
                                             std::shared_ptr<LocalVus> localVus, Desktop desktop,
                                             std::function<void(Answer)> ask, Clock& clock)
{
    // The follower, vusOn and stopVus share this map, so both actions see the states reported up
    // to the moment they run. The default server is entered by hand with its present state; others
    // are entered when a state is reported for them.
    auto seen = std::make_shared<SeenServers>();
    seen->insert_or_assign(localVus->defaultVu()->name(), localVus->defaultVu()->state());
    // For the collection's whole life, like the actions.
    localVus->follow([seen](const Vu::ID& id, const LocalVuState& state) {
        if (auto local = id.as<Vu::ID::Local>())
            seen->insert_or_assign(local->name, state);
    });

    Actions actions;
    actions.closeWindows = std::move(desktop.closeWindows);
    actions.dock = std::move(desktop.dock);
    actions.activate = std::move(desktop.activate);
    actions.ask = std::move(ask);
    actions.terminate = std::move(desktop.terminate);
    actions.vusOn = [directory, seen] { return !serversOn(*directory, *seen).empty(); };
    // stopOn takes the shared pointers by value, so a running stop keeps them alive itself. The
    // clock is held by reference and must outlive these actions.
    actions.stopVus = [directory, localVus, seen, &clock] { return stopOn(directory, localVus, seen, clock); };
    actions.loginItem = MainAppLoginItem::forApp();
    return actions;
}

// Members are initialised in the order the class declares them, so machine_ reads the stored
// answer through `defaults` before defaults_ moves the pointer away.
Background::Background(Actions actions, std::shared_ptr<Defaults> defaults)
    : machine_(BackgroundMachine(storedQuestion(*defaults))), actions_(std::move(actions)),
      defaults_(std::move(defaults))
{
}

std::shared_ptr<Background> Background::make(Actions actions, std::shared_ptr<Defaults> defaults)
{
    auto background = std::make_shared<Background>(std::move(actions), std::move(defaults));
    // This needs the owning shared_ptr, which does not exist yet while the constructor runs.
    background->observers_ = std::make_unique<Observers<Background>>(background);
    background->observers_->observe(AppNotification::menuDidBeginTracking,
                                    [](Background& self) { self.menuOpened(); });
    return background;
}

Uuid Background::followMachine(std::function<void(const BackgroundMachine&)> handler)
{
    return machine_.follow(std::move(handler));
}

void Background::unfollowMachine(const Uuid& token) { machine_.unfollow(token); }

Uuid Background::followLoginItemNeedsApproval(std::function<void(const bool&)> handler)
{
    return loginItemNeedsApproval_.follow(std::move(handler));
}

void Background::unfollowLoginItemNeedsApproval(const Uuid& token) { loginItemNeedsApproval_.unfollow(token); }

std::vector<BackgroundMachine::Effect> Background::take(const BackgroundMachine::Event& event)
{
    const BackgroundMachine before = machine_.get();
    BackgroundMachine after = before;
    auto effects = after.take(event);
    // The new state is published before the caller runs any effect, so whatever an effect sets off
    // finds the machine already in its new phase.
    machine_.set(after);
    if (after.phase() != before.phase())
        log::info(LogCategory::app, "background: {}", after.phase().describe());
    if (after.question() != before.question())
        persist(after.question());
    return effects;
}

void Background::persist(const BackgroundQuestion& question)
{
    if (auto* answered = question.as<BackgroundQuestion::Answered>()) {
        defaults_->set(askKey, false);
        defaults_->set(keepRunningKey, answered->keepRunning);
    } else {
        // The old keepRunningKey value stays stored. It does no harm, since storedQuestion reads
        // askKey first and the next standing answer overwrites it.
        defaults_->set(askKey, true);
    }
}

void Background::apply(const BackgroundMachine::Event& event)
{
    for (const auto& effect : take(event))
        run(effect);
}

Task<void> Background::stopThenApply(std::shared_ptr<Background> self)
{
    auto stop = self->actions_.stopVus();
    co_await std::move(stop);
    // stopVus also completes when its time limit is reached, so this event comes even if servers
    // may still run. In the stopping phase it leads to terminate; in the windows phase the machine
    // ignores it.
    self->apply(BackgroundMachine::Event::stopped());
}

void Background::run(const BackgroundMachine::Effect& effect)
{
    if (auto* dock = effect.as<BackgroundMachine::Effect::Dock>()) {
        actions_.dock(dock->shown);
    } else if (auto* loginItem = effect.as<BackgroundMachine::Effect::LoginItem>()) {
        actions_.loginItem->set(loginItem->registered);
        // Changing the registration can change the item's status, so the approval flag is read
        // again.
        menuOpened();
    } else if (effect.is<BackgroundMachine::Effect::CloseWindows>()) {
        actions_.closeWindows();
    } else if (effect.is<BackgroundMachine::Effect::Ask>()) {
        // The weak pointer keeps an unanswered question from holding this object alive; an answer
        // that comes after it is gone is dropped.
        actions_.ask([weak = weak_from_this()](bool keepRunning, bool askAgain) {
            if (auto self = weak.lock())
                self->apply(BackgroundMachine::Event::answered(keepRunning, askAgain));
        });
    } else if (effect.is<BackgroundMachine::Effect::StopVus>()) {
        // The task holds this object until it has applied `stopped`.
        spawn(stopThenApply(shared_from_this()));
    } else if (effect.is<BackgroundMachine::Effect::Terminate>()) {
        actions_.terminate();
    }
}

void Background::launched(bool login, bool vusSwitchedOn)
{
    actions_.loginItem->launched();
    apply(BackgroundMachine::Event::launched(login, vusSwitchedOn));
}

bool Background::lastWindowClosed()
{
    // The caller quits the app itself when told to, so terminate is answered rather than run.
    bool quits = false;
    // With no server on, the only effect is terminate, so this answers true. With a standing yes,
    // dock(false) runs and it answers false. With a standing no it also answers false, and the app
    // quits through actions_.terminate once the stop is done.
    for (const auto& effect : take(BackgroundMachine::Event::lastWindowClosed(actions_.vusOn()))) {
        if (effect.is<BackgroundMachine::Effect::Terminate>())
            quits = true;
        else
            run(effect);
    }
    return quits;
}

void Background::quitChosen() { apply(BackgroundMachine::Event::quitChosen(actions_.vusOn())); }

Task<void> Background::stopThenTerminate(std::shared_ptr<Background> self)
{
    auto stop = self->actions_.stopVus();
    co_await std::move(stop);
    self->actions_.terminate();
}

void Background::quitNow()
{
    // In the ending phase terminate has already been asked for. The flag is needed as well because
    // this path goes round the machine and leaves its phase as it was.
    if (quittingNow_ || machine().phase().is<BackgroundPhase::Ending>())
        return;
    quittingNow_ = true;
    log::info(LogCategory::app, "background: quitting now");
    // Only a standing yes spares the servers. While the question is still unanswered the standing
    // value is `ask`, so servers that are on get stopped before the app quits.
    const auto* answered = machine().question().as<BackgroundQuestion::Answered>();
    if ((answered && answered->keepRunning) || !actions_.vusOn()) {
        actions_.terminate();
        return;
    }
    spawn(stopThenTerminate(shared_from_this()));
}


void Background::windowOpening()
{
    // The machine goes first, so that coming from the background phase the app has its dock
    // presence back before it is activated.
    apply(BackgroundMachine::Event::windowOpening());
    actions_.activate();
}

void Background::reopened() { apply(BackgroundMachine::Event::reopened()); }

void Background::menuOpened()
{
    loginItemNeedsApproval_.set(actions_.loginItem->status() == LoginItemStatus::requiresApproval);
}

void Background::openLoginItemsSettings()
{
    actions_.loginItem->enable();
    menuOpened();
}

} // namespace vu
