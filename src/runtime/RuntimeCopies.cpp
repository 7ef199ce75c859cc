/*
 * Runs the blocking copy and renewal on worker threads and lets callers on the main thread share
 * the results. copy() and renew() look the payload up in a map in the shared State; on a miss they
 * add an entry and spawn a task that sets its latch, and either way they wait on that latch. The
 * spawned tasks hold the State weakly, so once the keeper is gone a running operation still sets
 * its latch but leaves the maps alone. A renewal also updates the map of copies, so the next
 * copy() follows its outcome.
 */
#include "runtime/RuntimeCopies.h"

#include "base/MainLoop.h"
#include "base/Paths.h"
#include "base/Worker.h"
#include "runtime/Vu.h"

#include <sys/stat.h>

namespace vu {

namespace fs = std::filesystem;

// An empty function tests false, so the default arguments select the real operations. The lambda
// also picks the two-path overload of copyRuntime, which its bare name would leave ambiguous.
RuntimeCopies::RuntimeCopies(fs::path root, CopyFunction copy, RenewFunction renew)
    : root_(std::move(root))
    , copy_(copy ? std::move(copy) : CopyFunction([](const fs::path& from, const fs::path& into) { return copyRuntime(from, into); }))
    , renew_(renew ? std::move(renew) : RenewFunction([](const fs::path& from, const fs::path& into) { return renewRuntime(from, into); }))
    , state_(std::make_shared<State>())
{
}

std::shared_ptr<RuntimeCopies> RuntimeCopies::forApp()
{
    return std::make_shared<RuntimeCopies>(homeFolder() / vuSupportPath / "runtime");
}

std::optional<fs::path> RuntimeCopies::payload(const AppIdentity& bundle)
{
    if (bundle.resources.empty())
        return std::nullopt;
    auto folder = bundle.resources / "runtime";
    struct stat st {};
    if (::stat((folder / "MANIFEST").c_str(), &st) != 0)
        return std::nullopt;
    return folder;
}

Task<RuntimeCopies::Result> RuntimeCopies::copy(fs::path payload)
{
    assertMainThread("RuntimeCopies::copy");
    std::shared_ptr<Operation> operation;
    // An entry may be running or finished; the latch serves both. Paths compare as written, so two
    // spellings of one folder get separate entries.
    if (auto found = state_->copies.find(payload); found != state_->copies.end()) {
        operation = found->second;
    } else {
        operation = std::make_shared<Operation>();
        // Must come before the task is spawned: perform erases the entry on failure, and one added
        // after that would keep the failed result.
        state_->copies.emplace(payload, operation);
        spawn(perform(state_, payload, root_, copy_, operation));
    }
    co_return co_await shielded(wait(std::move(operation)));
}

Task<void> RuntimeCopies::perform(std::weak_ptr<State> state, fs::path payload, fs::path root, CopyFunction copy,
                                  std::shared_ptr<Operation> operation)
{
    auto job = [copy = std::move(copy), payload, root] { return copy(payload, root); };
    Result result = co_await onWorker(std::move(job));
    // Forgotten before the waiters wake, so one that asks again at once starts afresh.
    if (!result) {
        // The pointer comparison matters because a renewal may have put another Operation under
        // this payload while the copy ran; that one must stay.
        if (auto keeper = state.lock()) {
            auto found = keeper->copies.find(payload);
            if (found != keeper->copies.end() && found->second == operation)
                keeper->copies.erase(found);
        }
    }
    operation->result.set(std::move(result));
}

Task<RuntimeCopies::Result> RuntimeCopies::wait(std::shared_ptr<Operation> operation)
{
    auto result = co_await operation->result.value();
    co_return std::move(*result);
}

Task<RuntimeCopies::Renewal> RuntimeCopies::renew(fs::path payload)
{
    assertMainThread("RuntimeCopies::renew");
    std::shared_ptr<Renewing> renewing;
    // Unlike copies, this map holds only renewals still running, so a call made after one has
    // ended checks the disk again.
    if (auto found = state_->renewals.find(payload); found != state_->renewals.end()) {
        renewing = found->second;
    } else {
        renewing = std::make_shared<Renewing>();
        state_->renewals.emplace(payload, renewing);
        spawn(performRenewal(state_, payload, root_, renew_, renewing));
    }
    co_return co_await shielded(waitForRenewal(std::move(renewing)));
}

Task<void> RuntimeCopies::performRenewal(std::weak_ptr<State> state, fs::path payload, fs::path root,
                                         RenewFunction renew, std::shared_ptr<Renewing> renewing)
{
    auto job = [renew = std::move(renew), payload, root] { return renew(payload, root); };
    Renewal result = co_await onWorker(std::move(job));
    if (auto keeper = state.lock()) {
        // Removed whatever the outcome, and before the latch is set, so a woken caller that asks
        // again starts a new renewal.
        keeper->renewals.erase(payload);
        // A copy still running is kept on failure, since its own result is yet to come. Success
        // with an empty optional matches neither branch, and the remembered copy stays.
        if (!result) {
            // The remembered copy may be gone from the disk: the next call copies afresh.
            if (auto found = keeper->copies.find(payload); found != keeper->copies.end() && found->second->result.isSet())
                keeper->copies.erase(found);
        } else if (*result) {
            // The latch is set before the entry goes in, so copy() answers it without a worker.
            // Waiters on a replaced Operation still hold that one.
            auto fresh = std::make_shared<Operation>();
            fresh->result.set(Result((*result)->copy));
            keeper->copies.insert_or_assign(payload, std::move(fresh));
        }
    }
    renewing->result.set(std::move(result));
}

Task<RuntimeCopies::Renewal> RuntimeCopies::waitForRenewal(std::shared_ptr<Renewing> renewing)
{
    auto result = co_await renewing->result.value();
    co_return std::move(*result);
}

} // namespace vu
