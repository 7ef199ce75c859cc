#include "shell/Background.h"

#include "base/Log.h"
#include "vu/LocalVus.h"
#include "vu/VuDirectory.h"

#include <algorithm>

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
    if (storedFlag(defaults, Background::askKey))
        return BackgroundQuestion::ask();
    return BackgroundQuestion::answered(storedFlag(defaults, Background::keepRunningKey));
}

// The list is read when the stop runs, not when it was asked for.
Task<void> stopOnHere(std::shared_ptr<VuDirectory> directory, std::shared_ptr<LocalVus> localVus)
{
    auto stop = localVus->stop(directory->onHere());
    co_await std::move(stop);
}

} // namespace

Background::Actions Background::Actions::app(std::shared_ptr<VuDirectory> directory,
                                             std::shared_ptr<LocalVus> localVus, Desktop desktop,
                                             std::function<void(Answer)> ask)
{
    Actions actions;
    actions.closeWindows = std::move(desktop.closeWindows);
    actions.dock = std::move(desktop.dock);
    actions.activate = std::move(desktop.activate);
    actions.ask = std::move(ask);
    actions.terminate = std::move(desktop.terminate);
    actions.vusOn = [directory] { return !directory->onHere().empty(); };
    actions.stopVus = [directory, localVus] { return stopOnHere(directory, localVus); };
    actions.loginItem = MainAppLoginItem::forApp();
    return actions;
}

Background::Background(Actions actions, std::shared_ptr<Defaults> defaults)
    : machine_(BackgroundMachine(storedQuestion(*defaults))), actions_(std::move(actions)),
      defaults_(std::move(defaults))
{
}

std::shared_ptr<Background> Background::make(Actions actions, std::shared_ptr<Defaults> defaults)
{
    auto background = std::make_shared<Background>(std::move(actions), std::move(defaults));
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
    machine_.set(after);
    if (after.phase() != before.phase())
        log::info(LogCategory::app, "background: {}", after.phase().describe());
    if (after.question() != before.question())
        persist(after.question());
    return effects;
}

void Background::persist(const BackgroundQuestion& question)
{
    if (auto* answered = question.asAnswered()) {
        defaults_->set(askKey, false);
        defaults_->set(keepRunningKey, answered->keepRunning);
    } else {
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
    self->apply(BackgroundMachine::Event::stopped());
}

void Background::run(const BackgroundMachine::Effect& effect)
{
    if (auto* dock = effect.asDock()) {
        actions_.dock(dock->shown);
    } else if (auto* loginItem = effect.asLoginItem()) {
        actions_.loginItem->set(loginItem->registered);
        menuOpened();
    } else if (effect.isCloseWindows()) {
        actions_.closeWindows();
    } else if (effect.isAsk()) {
        actions_.ask([weak = weak_from_this()](bool keepRunning, bool askAgain) {
            if (auto self = weak.lock())
                self->apply(BackgroundMachine::Event::answered(keepRunning, askAgain));
        });
    } else if (effect.isStopVus()) {
        // The task holds this object until it has applied `stopped`.
        spawn(stopThenApply(shared_from_this()));
    } else if (effect.isTerminate()) {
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
    for (const auto& effect : take(BackgroundMachine::Event::lastWindowClosed(actions_.vusOn()))) {
        if (effect.isTerminate())
            quits = true;
        else
            run(effect);
    }
    return quits;
}

void Background::quitChosen() { apply(BackgroundMachine::Event::quitChosen(actions_.vusOn())); }

void Background::windowOpening()
{
    apply(BackgroundMachine::Event::windowOpening());
    actions_.activate();
}

void Background::reopened() { apply(BackgroundMachine::Event::reopened()); }

void Background::menuOpened()
{
    loginItemNeedsApproval_.set(actions_.loginItem->status() == LoginItemStatus::requiresApproval);
}

void Background::openLoginItemsSettings() { }

} // namespace vu
