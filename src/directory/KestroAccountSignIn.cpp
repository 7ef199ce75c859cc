/*
 * Drives the account's state machine: `apply` feeds it an event, tells followers if the state
 * changed, and starts a command for each effect it returns. `ask` runs that command and feeds the
 * answer back through `apply`, which closes the loop. Status is asked for when the app becomes
 * active or a menu opens; sign-out enters the loop only after confirmation.
 */
#include "directory/KestroAccountSignIn.h"

#include "base/Log.h"
#include "base/MainLoop.h"

namespace vu {

namespace {

using Machine = KestroAccountSignInMachine;

// Starts an operation from the main loop, so that apply() has returned before any of its work is done.
void startSoon(Task<void> operation)
{
    // The shared holder lets the lambda be copied without copying the task, which is moved out
    // when the loop runs it.
    auto holder = std::make_shared<Task<void>>(std::move(operation));
    postToMain([holder] { spawn(std::move(*holder)); });
}

} // namespace

std::shared_ptr<KestroAccountSignIn> KestroAccountSignIn::make(CommandChannel channel, ConfirmSignOut confirmSignOut,
                                                               AccountCommand command)
{
    // Has to come before `channel` is moved into the constructor below, because the default
    // command captures a copy of it.
    if (!command)
        command = [channel](std::string name) { return kestroAccount(channel, std::move(name)); };
    std::shared_ptr<KestroAccountSignIn> signIn(
        new KestroAccountSignIn(std::move(channel), std::move(confirmSignOut), std::move(command)));
    // The registrations hold the tracker weakly and end with it.
    auto& observers = signIn->observers_.emplace(signIn);
    for (auto notification : { AppNotification::didBecomeActive, AppNotification::menuDidBeginTracking })
        observers.observe(notification, [](KestroAccountSignIn& self) { self.apply(Machine::Event::statusAsked()); });
    return signIn;
}

KestroAccountSignIn::KestroAccountSignIn(CommandChannel channel, ConfirmSignOut confirmSignOut,
                                         AccountCommand command)
    : channel_(std::move(channel))
    , confirmSignOut_(std::move(confirmSignOut))
    , command_(std::move(command))
{
}

void KestroAccountSignIn::signOut()
{
    // The confirmation may be answered after the tracker is gone; a weak pointer makes that answer
    // do nothing.
    std::weak_ptr<KestroAccountSignIn> weak = weak_from_this();
    confirmSignOut_([weak](bool confirmed) {
        if (!confirmed)
            return;
        if (auto self = weak.lock())
            self->apply(Machine::Event::signOutConfirmed());
    });
}

void KestroAccountSignIn::apply(const Machine::Event& event)
{
    assertMainThread("KestroAccountSignIn::apply");
    const Machine before = machine_;
    auto effects = machine_.take(event);
    // Followers hear of the new state before any command starts, and an event that leaves the
    // machine equal is not announced.
    if (machine_ != before)
        followers_.notify();
    for (auto effect : effects) {
        const bool logout = effect == Machine::Effect::askLogout;
        // The task owns a strong reference, so the tracker survives until its answer has been
        // applied.
        startSoon(ask(shared_from_this(), logout ? "kestro-logout" : "kestro-status", logout));
    }
}

Task<void> KestroAccountSignIn::ask(std::shared_ptr<KestroAccountSignIn> self, std::string command, bool logout)
{
    // `command` is passed as a copy because the failure log below still needs it.
    auto answer = co_await self->command_(command);
    KestroAccountAnswer outcome = KestroAccountAnswer::failed();
    if (answer) {
        outcome = KestroAccountAnswer::state(std::move(*answer));
    } else {
        log::error(LogCategory::kestro, "kestro: {} failed: {}", command, answer.error().describe());
    }
    // Failures are applied too, so the machine gets an answer to what it asked either way.
    self->apply(logout ? Machine::Event::logoutAnswered(std::move(outcome)) : Machine::Event::read(std::move(outcome)));
}

} // namespace vu
