/*
 * Turns update events into reminders and installs. A found or aborted update, the user's restart,
 * an answer to the question and a reminder that falls due each become an event for apply(), which
 * steps a copy of the update machine, stores it, tells followers and then runs the effects the
 * machine returned. Effects can start the reminder task or ask the question, and both lead back to
 * apply() later. make() sets the delegate, so it comes before start(). Callbacks and the reminder
 * task hold the updater weakly and do nothing once it is gone.
 */
#include "shell/installation/Updater.h"

#include "base/Log.h"
#include "base/MainLoop.h"
#include "base/Overloaded.h"
#include "base/Url.h"

#include <cmath>

namespace vu {

// A missing, infinite or NaN interval gives the default. Any other is held between one hour and
// ten years of 365 days: 600 seconds or a negative number become one hour, 7200 seconds stay two
// hours.
Duration Updater::patience(const AppIdentity& identity)
{
    const auto seconds = identity.updateReminderSeconds;
    if (!seconds || !std::isfinite(*seconds))
        return defaultPatience;
    // Clamped in seconds first: a huge value must not overflow the nanosecond count.
    const double longest = 10.0 * 365 * 24 * 3600;
    // The upper limit is 315,360,000 seconds, about 3.2e17 nanoseconds, well inside a signed
    // 64-bit count.
    const auto asked = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(std::min(*seconds, longest)));
    return std::max(asked, shortestPatience);
}

std::shared_ptr<Updater> Updater::make(const AppIdentity& identity, std::shared_ptr<UpdateFramework> framework,
                                       Clock& clock, std::shared_ptr<ReminderQuestion> question,
                                       std::shared_ptr<Activation> activation)
{
    if (!identity.updateFeed || identity.updateFeed->empty())
        return nullptr;
    auto updater = std::make_shared<Updater>(*identity.updateFeed, patience(identity), std::move(framework), clock,
                                             std::move(question), std::move(activation));
    // weak_from_this() is empty until a shared_ptr owns the object, so this step cannot move into
    // the constructor.
    updater->connect();
    return updater;
}

Updater::Updater(std::string feed, Duration patience, std::shared_ptr<UpdateFramework> framework, Clock& clock,
                 std::shared_ptr<ReminderQuestion> question, std::shared_ptr<Activation> activation)
    : machine_(UpdateMachine(patience))
    , feed_(std::move(feed))
    , framework_(std::move(framework))
    , clock_(clock)
    , question_(std::move(question))
    , activation_(std::move(activation))
{
}

// The question is shared and may outlive the updater, so it is withdrawn here rather than left
// open with nobody to take the answer.
Updater::~Updater()
{
    reminder_.cancel();
    question_->withdraw();
}

// The updater owns a share of the framework, which is handed these callbacks; strong captures
// could form a cycle that keeps both alive.
void Updater::connect()
{
    std::weak_ptr<Updater> weak = weak_from_this();
    UpdateFramework::Delegate delegate;
    delegate.feed = [weak]() -> std::optional<std::string> {
        if (auto self = weak.lock())
            return self->feed_;
        return std::nullopt;
    };
    delegate.willInstallOnQuit = [weak](std::string version, UpdateInstall install) {
        if (auto self = weak.lock())
            self->waits(std::move(version), std::move(install));
    };
    delegate.aborted = [weak](std::string error) {
        if (auto self = weak.lock())
            self->aborted(error);
    };
    delegate.canCheckChanged = [weak](bool canCheck) {
        if (auto self = weak.lock(); self && self->canCheck_.set(canCheck))
            self->changes_.notify();
    };
    delegate.downloadingChanged = [weak](bool downloading) {
        if (auto self = weak.lock(); self && self->downloading_.set(downloading))
            self->changes_.notify();
    };
    framework_->setDelegate(std::move(delegate));
    // Takes the framework's present value, so that canCheck_ does not stay false until the first
    // change is reported.
    if (canCheck_.set(framework_->canCheckForUpdates()))
        changes_.notify();
}

void Updater::start()
{
    const auto url = Url::parse(feed_);
    if (!url || url->scheme() != "https" || !url->host() || url->host()->empty()) {
        log::error(LogCategory::app, "the updater did not start: the feed {} is no https URL with a host", feed_);
        apply(UpdateMachine::Event::failedToStart());
        return;
    }
    if (auto started = framework_->start(); !started) {
        log::error(LogCategory::app, "the updater did not start: {}", started.error());
        apply(UpdateMachine::Event::failedToStart());
    }
}

void Updater::checkForUpdates() { framework_->checkForUpdates(); }

void Updater::restartToUpdate() { apply(UpdateMachine::Event::restart()); }

// Goes straight to the framework, past the machine: no event is applied and no follower is told
// from here.
void Updater::appWillTerminate() { framework_->appWillTerminate(); }

Uuid Updater::follow(std::function<void()> handler) { return changes_.follow(std::move(handler)); }

void Updater::unfollow(const Uuid& token) { changes_.unfollow(token); }

// The install travels inside the event, so it is not run here; that waits for an Install effect.
void Updater::waits(std::string version, UpdateInstall install)
{
    apply(UpdateMachine::Event::found(std::move(version), std::move(install)));
}

void Updater::aborted(const std::string& error)
{
    // Read before the event is applied, which may change the state. Only the loss of an update
    // that was ready is logged as an error.
    if (machine_.get().state().is<UpdateMachine::State::Ready>())
        log::error(LogCategory::app, "the update that waited ended: {}", error);
    apply(UpdateMachine::Event::aborted());
}

// The one place where the machine moves on. The new state is stored and announced before the
// effects run, so an effect that reads the state or applies another event starts from the new
// machine. Effects run even when the stored machine did not change.
void Updater::apply(const UpdateMachine::Event& event)
{
    auto machine = machine_.get();
    const auto effects = machine.take(event);
    if (machine_.set(std::move(machine)))
        changes_.notify();
    for (const auto& effect : effects)
        run(effect);
}

void Updater::run(const UpdateMachine::Effect& effect)
{
    std::weak_ptr<Updater> weak = weak_from_this();
    std::visit(Overloaded {
                   [&](const UpdateMachine::Effect::Remind& remind) {
                       // Cancelling the old task first keeps at most one reminder pending.
                       reminder_.cancel();
                       reminder_ = spawn(Updater::remind(weak, clock_, clock_.now() + remind.after, activation_));
                   },
                   [&](const UpdateMachine::Effect::Ask& ask) {
                       // Copied out because the effect is gone by the time the user answers. The
                       // number goes back with the answer, so the machine can tell which question
                       // was meant.
                       const int question = ask.question;
                       question_->ask([weak, question](ReminderAnswer answer) {
                           // Answered on a later turn of the loop, never inside the effect that withdrew it.
                           postToMain([weak, question, answer] {
                               if (auto self = weak.lock())
                                   self->apply(UpdateMachine::Event::answered(question, answer));
                           });
                       });
                   },
                   [&](const UpdateMachine::Effect::Install& install) { install.install.run(); },
                   [&](const UpdateMachine::Effect::Withdraw&) {
                       // Stops both ways a reminder can still reach the user: the pending task and
                       // a question already asked.
                       reminder_.cancel();
                       reminder_ = {};
                       question_->withdraw();
                   },
               },
               effect.value());
}

// Static, with its own share of the activation, because the task may still be suspended when the
// updater is destroyed. The updater is locked only at the end, so waiting does not prolong its
// life.
Task<void> Updater::remind(std::weak_ptr<Updater> weak, Clock& clock, Instant deadline,
                           std::shared_ptr<Activation> activation)
{
    if (!co_await clock.sleepUntil(deadline))
        co_return;
    // A reminder that falls due while the app is in the background waits until the app is active.
    // The test is repeated after each wake, as the app may have become inactive again.
    while (!activation->isActive()) {
        if (!co_await activation->activated())
            co_return;
    }
    // Cancellation may arrive after the last wait has already succeeded, or when no activation
    // wait was needed. Without this check a withdrawn reminder could still apply its event.
    auto token = co_await currentCancellation();
    if (token->isCancelled())
        co_return;
    if (auto self = weak.lock())
        self->apply(UpdateMachine::Event::due());
}

} // namespace vu
