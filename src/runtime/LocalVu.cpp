/*
 * Turns the decisions of a LocalVuMachine into work on a local server and feeds the results back
 * as events. An event enters through apply, which replaces the machine, tells the followers of a
 * changed state and hands each effect to run. There a coroutine is queued on the main loop, and it
 * applies the next event when its work is done. Copying, warming and starting share one allowance
 * for a renewed runtime copy, kept in renewalTried_. A stop also leaves its operation in
 * stopping_, on which stop() waits.
 */
#include "runtime/LocalVu.h"

#include "base/Log.h"
#include "base/MainLoop.h"
#include "base/Paths.h"
#include "runtime/LoginEnvironment.h"
#include "runtime/VuDremCommand.h"

namespace vu {

namespace {

// Any error of the exchange counts as no answer: a server that says it is still starting gives
// false, just as a missing one does.
Task<bool> answers(CommandChannel channel)
{
    auto origin = co_await channel.origin();
    co_return origin.has_value();
}

// The copies are taken by value so that the coroutine frame owns them for the whole wait. Were the
// lambda in forServer itself the coroutine, its captures would stay in the closure and could be
// gone when the work resumes.
Task<RuntimeCopies::Result> copyWith(std::shared_ptr<RuntimeCopies> copies, std::filesystem::path payload)
{
    co_return co_await copies->copy(std::move(payload));
}

Task<RuntimeCopies::Renewal> renewWith(std::shared_ptr<RuntimeCopies> copies, std::filesystem::path payload)
{
    co_return co_await copies->renew(std::move(payload));
}

Task<LocalVu::ChildResult> runChild(std::filesystem::path program, std::vector<std::string> arguments,
                                    std::optional<LocalVu::Environment> environment,
                                    std::optional<std::filesystem::path> directory, Duration deadline, Clock* clock)
{
    co_return co_await ChildProcess::run(std::move(program), std::move(arguments), std::move(environment),
                                         std::move(directory), false, deadline, *clock);
}

Task<LocalVu::Environment> loginEnvironment(Clock* clock)
{
    co_return co_await LoginEnvironment::read(LoginEnvironment::userShell(), LocalVu::loginEnvironmentLimit, *clock);
}

// Starts an operation from the main loop, so that run() returns before any of its work is done.
void startSoon(Task<void> operation)
{
    // The shared holder makes the lambda copyable while the task is moved out of it, so the
    // lambda's body may run only once.
    auto holder = std::make_shared<Task<void>>(std::move(operation));
    postToMain([holder] { spawn(std::move(*holder)); });
}

} // namespace

// The services share the runtime copies and hold their own channel, but keep the clock as a bare
// pointer: it must outlive them and the operations they start.
LocalVu::Services LocalVu::Services::forServer(CommandChannel channel, std::shared_ptr<RuntimeCopies> copies,
                                                Clock& clock)
{
    Services services;
    services.ask = [channel] { return answers(channel); };
    services.copy = [copies](std::filesystem::path payload) { return copyWith(copies, std::move(payload)); };
    services.renew = [copies](std::filesystem::path payload) { return renewWith(copies, std::move(payload)); };
    services.environment = [clock = &clock] { return loginEnvironment(clock); };
    services.run = [clock = &clock](std::filesystem::path program, std::vector<std::string> arguments,
                                    std::optional<Environment> environment,
                                    std::optional<std::filesystem::path> directory, Duration deadline) {
        return runChild(std::move(program), std::move(arguments), std::move(environment), std::move(directory),
                        deadline, clock);
    };
    services.processEnvironment = [] { return LoginEnvironment::processEnvironment(); };
    services.home = homeFolder();
    return services;
}

std::shared_ptr<LocalVu> LocalVu::make(std::string name, std::filesystem::path dataDirectory,
                                       std::optional<std::filesystem::path> payload,
                                       std::shared_ptr<RuntimeCopies> copies, Duration startDeadline, Clock& clock)
{
    CommandChannel channel(std::move(dataDirectory));
    // The channel is copied into the services in a statement of its own, because the call below
    // moves it away.
    auto services = Services::forServer(channel, std::move(copies), clock);
    return make(std::move(name), std::move(channel), std::move(payload), startDeadline, std::move(services));
}

// The object must be owned by a shared_ptr: run() and stop() call shared_from_this, which throws
// when there is no such owner.
std::shared_ptr<LocalVu> LocalVu::make(std::string name, CommandChannel channel,
                                       std::optional<std::filesystem::path> payload, Duration startDeadline,
                                       Services services)
{
    return std::make_shared<LocalVu>(std::move(name), std::move(channel), std::move(payload), startDeadline,
                                     std::move(services));
}

LocalVu::LocalVu(std::string name, CommandChannel channel, std::optional<std::filesystem::path> payload,
                 Duration startDeadline, Services services)
    : name_(std::move(name))
    , machine_(std::move(payload))
    , channel_(std::move(channel))
    , startDeadline_(startDeadline)
    , services_(std::move(services))
{
}

Uuid LocalVu::follow(std::function<void(const LocalVuState&)> handler)
{
    // Each handler reads the state anew: one that applies another event makes the later ones see the newer state.
    return followers_.follow([this, handler = std::move(handler)] { handler(state()); });
}

void LocalVu::unfollow(const Uuid& token) { followers_.unfollow(token); }

// Main thread only. The event is taken by a copy of the machine that replaces the old one when
// finished, so followers and effects see the new state.
void LocalVu::apply(const LocalVuMachine::Event& event)
{
    assertMainThread("LocalVu::apply");
    const LocalVuState before = machine_.state();
    auto next = machine_;
    auto effects = next.take(event);
    machine_ = std::move(next);
    if (machine_.state() != before) {
        log::info(LogCategory::localVu, "local Vu: {} ({})", machine_.state().description(), name_);
        // A follower may apply another event from in here. That inner call queues its own effects
        // before the ones below, which are held in a local list and so stay untouched.
        followers_.notify();
    }
    for (auto& effect : effects)
        run(effect);
}

void LocalVu::run(const LocalVuMachine::Effect& effect)
{
    // Each operation holds this pointer, so the object lives until the last of them ends, even
    // when its callers have let go of it.
    auto self = shared_from_this();
    if (effect.is<LocalVuMachine::Effect::Ask>())
        startSoon(ask(self));
    else if (auto copy = effect.as<LocalVuMachine::Effect::Copy>())
        startSoon(copyEffect(self, copy->payload));
    else if (auto warm = effect.as<LocalVuMachine::Effect::Warm>())
        startSoon(warmEffect(self, warm->copy));
    else if (auto start = effect.as<LocalVuMachine::Effect::Start>())
        startSoon(startEffect(self, start->copy, start->environment));
    else if (auto stop = effect.as<LocalVuMachine::Effect::Stop>()) {
        auto operation = std::make_shared<StopOperation>();
        // Stored now and not in the queued coroutine, so that stop() can find the operation as
        // soon as the effect has been run.
        stopping_ = operation;
        startSoon(stopEffect(self, stop->payload, operation));
    }
}

Task<void> LocalVu::ask(std::shared_ptr<LocalVu> self)
{
    bool answered = co_await self->services_.ask();
    self->apply(LocalVuMachine::Event::asked(answered));
}

Task<void> LocalVu::copyEffect(std::shared_ptr<LocalVu> self, std::filesystem::path payload)
{
    // A new copy opens a new round: the copy, warm and start steps that follow may renew the
    // runtime once between them.
    self->renewalTried_ = false;
    // The login shell is read while the runtime is copied.
    auto environment = std::make_shared<Latch<Environment>>();
    // The latch takes the environment whenever the shell is done, before or after the copy; the
    // event below needs both.
    auto reading = spawn(self->services_.environment(), [environment](Environment&& e) { environment->set(std::move(e)); });
    auto copy = co_await self->services_.copy(std::move(payload));
    if (!copy) {
        log::error(LogCategory::localVu, "local Vu: the runtime was not copied: {}", copy.error().describe());
        // A committed copy that lost its build record fails here on every start until it is made again.
        auto fresh = co_await renewed(self);
        if (!fresh) {
            // Reported before the shell reading is cancelled and waited for, so that followers
            // learn of the failure without that delay.
            self->apply(LocalVuMachine::Event::failed(LocalVuFailure::copy()));
            reading.cancel();
            co_await environment->value();
            co_return;
        }
        copy = std::move(*fresh);
    }
    auto read = co_await environment->value();
    self->apply(LocalVuMachine::Event::copied(*copy, std::move(*read)));
}

// Checks that the copied Node runs at all. The loop ends because renewed() gives a copy once per
// round: a first failed run may lead to a second with the fresh copy, and if that fails too,
// renewed() answers none and the node failure is applied.
Task<void> LocalVu::warmEffect(std::shared_ptr<LocalVu> self, RuntimeCopy copy)
{
    for (;;) {
        std::vector<std::string> arguments { "--version" };
        auto outcome = co_await self->services_.run(copy.node(), std::move(arguments), std::nullopt, std::nullopt,
                                                    nodeCheckDeadline);
        if (outcome && outcome->end.succeeded()) {
            self->apply(LocalVuMachine::Event::warmed());
            co_return;
        }
        log::error(LogCategory::localVu, "local Vu: Node did not run: {}",
                   outcome ? outcome->end.describe() : std::string("no start"));
        auto fresh = co_await renewed(self);
        if (!fresh)
            break;
        copy = std::move(*fresh);
    }
    self->apply(LocalVuMachine::Event::failed(LocalVuFailure::node()));
}

// Runs the start command, with one more try if a renewed copy is to be had. The environment is
// kept for that second try, so the shell is not read again.
Task<void> LocalVu::startEffect(std::shared_ptr<LocalVu> self, RuntimeCopy copy, Environment environment)
{
    auto& home = self->services_.home;
    for (;;) {
        auto outcome = co_await self->services_.run(copy.node(), arguments(copy, self->name_, "start"),
                                                    vuDremEnvironment(environment, home), home, self->startDeadline_);
        // Declared inside the loop, so what gets reported is the failure of the latest try. This
        // first value stands when the child could not be started.
        LocalVuFailure failure = LocalVuFailure::notSpawned();
        if (!outcome) {
            log::error(LogCategory::localVu, "local Vu: vu-drem did not start: {}", outcome.error().describe());
        } else if (outcome->end.succeeded()) {
            self->apply(LocalVuMachine::Event::startEnded());
            co_return;
        } else if (outcome->end.is<ChildEnd::TimedOut>()) {
            // The server may be running by now: nothing says that the copy is to blame.
            self->apply(LocalVuMachine::Event::failed(LocalVuFailure::timedOut()));
            co_return;
        } else {
            // A non-zero exit, a signal, or an end that could not be known: the start failed.
            log::error(LogCategory::localVu, "local Vu: vu-drem start ended {}", outcome->end.describe());
            const auto& line = outcome->lastErrorLine;
            failure = LocalVuFailure::drem(line, line ? logNamed(*line) : std::nullopt);
        }
        auto fresh = co_await renewed(self);
        if (!fresh) {
            self->apply(LocalVuMachine::Event::failed(std::move(failure)));
            co_return;
        }
        copy = std::move(*fresh);
    }
}

// Answers a fresh copy when the present one turned out damaged, and none when the caller should
// report its own failure: the round's renewal is used up, there is no payload or renew service,
// the renewal failed, or it found nothing to replace.
Task<std::optional<RuntimeCopy>> LocalVu::renewed(std::shared_ptr<LocalVu> self)
{
    const auto& payload = self->machine_.payload();
    if (self->renewalTried_ || !payload || !self->services_.renew)
        co_return std::nullopt;
    // Set before the wait, so a renewal that fails or finds no damage uses up the allowance too,
    // and the retry loops cannot go on.
    self->renewalTried_ = true;
    auto renewal = co_await self->services_.renew(*payload);
    if (!renewal) {
        log::error(LogCategory::localVu, "local Vu: the runtime was not copied again: {}", renewal.error().describe());
        co_return std::nullopt;
    }
    // The renewal worked but holds no new copy, so running the same one again would gain nothing.
    if (!*renewal)
        co_return std::nullopt;
    log::info(LogCategory::localVu, "local Vu: the runtime copy {} no longer matched its manifest ({}): copied again",
              (*renewal)->copy.key, (*renewal)->damage.describe());
    co_return std::move((*renewal)->copy);
}

Task<void> LocalVu::stopEffect(std::shared_ptr<LocalVu> self, std::filesystem::path payload,
                               std::shared_ptr<StopOperation> operation)
{
    auto failure = co_await runStop(self, std::move(payload));
    // A later Stop effect may have stored its own operation during the wait; clearing that one
    // would let stop() return before it ended.
    if (self->stopping_ == operation)
        self->stopping_.reset();
    // Applied before the latch is set, so a caller that resumes from stop() finds this result
    // already taken in by the machine.
    self->apply(failure ? LocalVuMachine::Event::failed(std::move(*failure)) : LocalVuMachine::Event::stopEnded());
    operation->ended.set({});
}

// None means that the stop succeeded. The copy is obtained from the payload here, so a stop relies
// on nothing left by an earlier Copy effect. Failures are reported at once, without a renewed
// copy.
Task<std::optional<LocalVuFailure>> LocalVu::runStop(std::shared_ptr<LocalVu> self, std::filesystem::path payload)
{
    auto copy = co_await self->services_.copy(std::move(payload));
    if (!copy) {
        log::error(LogCategory::localVu, "local Vu {}: vu-drem stop did not run: {}", self->name_,
                   copy.error().describe());
        co_return LocalVuFailure::notStopped(std::nullopt);
    }
    auto& home = self->services_.home;
    // The environment comes from processEnvironment, so a stop does not wait for the login shell.
    auto outcome = co_await self->services_.run(copy->node(), arguments(*copy, self->name_, "stop"),
                                                vuDremEnvironment(self->services_.processEnvironment(), home), home,
                                                stopDeadline);
    if (!outcome) {
        log::error(LogCategory::localVu, "local Vu {}: vu-drem stop did not run: {}", self->name_,
                   outcome.error().describe());
        co_return LocalVuFailure::notStopped(std::nullopt);
    }
    log::info(LogCategory::localVu, "local Vu {}: vu-drem stop ended {}", self->name_, outcome->end.describe());
    if (outcome->end.succeeded())
        co_return std::nullopt;
    if (outcome->end.is<ChildEnd::TimedOut>())
        co_return LocalVuFailure::stopTimedOut();
    co_return LocalVuFailure::notStopped(outcome->lastErrorLine);
}

// Waits for the operation that stopping_ holds after the request, and returns at once when there
// is none. The task carries no result: success or failure shows in the state.
Task<void> LocalVu::stop()
{
    auto self = shared_from_this();
    stopAsked();
    // The local pointer keeps the latch alive, since stopEffect clears stopping_ before it sets
    // it.
    if (auto operation = stopping_)
        co_await operation->ended.value();
}

// Arguments for Node, the script first. With the command "start", the name "default" gives the
// script and "start"; the name "work" gives the script, "--vu", "work" and "start".
std::vector<std::string> LocalVu::arguments(const RuntimeCopy& copy, const std::string& name,
                                            const std::string& command)
{
    std::vector<std::string> out { copy.drem().string() };
    if (name != "default") {
        out.push_back("--vu");
        out.push_back(name);
    }
    out.push_back(command);
    return out;
}

// Finds the log path at the end of an error line. In "exited; see /tmp/vu.log " the marker is at
// 6, the rest begins at 12, and trimming leaves "/tmp/vu.log". The last marker counts, and a
// relative path gives none.
std::optional<std::filesystem::path> LocalVu::logNamed(std::string_view line)
{
    constexpr std::string_view marker = "; see ";
    auto at = line.rfind(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    auto rest = line.substr(at + marker.size());
    auto first = rest.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    // Cannot miss: the check above has already found a character that is not blank.
    auto last = rest.find_last_not_of(" \t");
    rest = rest.substr(first, last - first + 1);
    if (!rest.starts_with('/'))
        return std::nullopt;
    return std::filesystem::path(rest);
}

} // namespace vu
