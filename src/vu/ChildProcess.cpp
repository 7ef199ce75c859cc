/*
 * Turns the raw status of an ended child into a ChildEnd, and ends and start errors into short
 * texts for reading. It also holds the wait function, one for the whole process, which
 * replaceWait() can exchange.
 */
#include "vu/ChildProcess.h"

#include "base/FileError.h"

#include <sys/wait.h>

#include <atomic>

namespace vu {

namespace {
// Atomic, so that exchanging the function on one thread does not race with access on another.
std::atomic<ChildProcess::WaitFunction> currentWait { &::waitpid };
} // namespace

// Expects the status of a child that has ended. The low seven bits hold the signal, and zero there
// means a normal exit with the code in the next eight bits: 0x0300 gives exited(3), 0x0009 gives
// signalled(9). The mask leaves out bit 0x80, the core dump flag, so 0x0089 is also signalled(9).
ChildEnd ChildEnd::fromWaitStatus(int status)
{
    if ((status & 0x7f) != 0)
        return signalled(status & 0x7f);
    return exited((status >> 8) & 0xff);
}

// None for a child ended by a signal, a timeout or a failed wait, so an empty result does not mean
// success.
std::optional<std::int32_t> ChildEnd::exitCode() const
{
    if (auto* e = std::get_if<Exited>(&value_))
        return e->code;
    return std::nullopt;
}

std::optional<std::int32_t> ChildEnd::signal() const
{
    if (auto* s = std::get_if<Signalled>(&value_))
        return s->signal;
    return std::nullopt;
}

std::string ChildEnd::describe() const
{
    // One overload for each kind of end; std::visit does not compile if a kind is left without
    // one.
    struct Text {
        std::string operator()(const Exited& e) const { return "exited(" + std::to_string(e.code) + ")"; }
        std::string operator()(const Signalled& s) const { return "signalled(" + std::to_string(s.signal) + ")"; }
        std::string operator()(const TimedOut&) const { return "timedOut"; }
        std::string operator()(const WaitFailed& w) const { return "waitFailed(" + errnoName(w.error) + ")"; }
    };
    return std::visit(Text {}, value_);
}

// The last initializer reads this->errors because the parameter of the same name has been moved
// from.
ChildOutcome::ChildOutcome(ChildEnd end, std::string output, std::string errors)
    : end(end), output(std::move(output)), errors(std::move(errors)), lastErrorLine(lastLine(this->errors))
{
}

std::optional<std::string> ChildOutcome::lastLine(std::string_view) { return std::nullopt; }

std::string ChildStartError::describe() const { return "childStart(" + errnoName(code) + ")"; }

// Returns the function that was in place, so the caller can put it back afterwards.
ChildProcess::WaitFunction ChildProcess::replaceWait(WaitFunction wait) { return currentWait.exchange(wait); }

Task<std::expected<ChildOutcome, ChildStartError>> ChildProcess::run(std::filesystem::path, std::vector<std::string>,
                                                                    std::optional<Environment>,
                                                                    std::optional<std::filesystem::path>, bool,
                                                                    Duration, Clock&)
{
    co_return std::unexpected(ChildStartError { ENOSYS });
}

std::expected<pid_t, ChildStartError> ChildProcess::spawn(const std::string&, const std::vector<std::string>&,
                                                          Leading, const std::optional<Environment>&,
                                                          const std::optional<std::filesystem::path>&,
                                                          std::optional<int>, std::optional<int>)
{
    return std::unexpected(ChildStartError { ENOSYS });
}

Task<void> ChildProcess::endGroup(pid_t, std::shared_ptr<Latch<ChildEnd>>, Clock&) { co_return; }

} // namespace vu
