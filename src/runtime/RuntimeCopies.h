#pragma once
// The app's one keeper of runtime copies: finds the payload in the app bundle and hands out the copy of a
// payload, running at most one copy operation per payload however many callers ask at once. A finished copy
// is remembered for the keeper's life; a failed one is forgotten, so the next call tries again.

#include "base/AppIdentity.h"
#include "base/Latch.h"
#include "base/Task.h"
#include "runtime/Runtime.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vu {

class RuntimeCopies {
public:
    using Result = std::expected<RuntimeCopy, RuntimeCopyFailure>;
    // The blocking copy an operation runs on a worker thread: copyRuntime(from, into) unless a test puts in
    // another.
    using CopyFunction = std::function<Result(const std::filesystem::path& payload, const std::filesystem::path& root)>;
    // A fresh copy in place of a damaged one, none when nothing needed renewing, or why it could not be done.
    using Renewal = std::expected<std::optional<RenewedRuntimeCopy>, RuntimeCopyFailure>;
    // The blocking renewal: renewRuntime(from, into) unless a test puts in another.
    using RenewFunction = std::function<Renewal(const std::filesystem::path& payload, const std::filesystem::path& root)>;

    explicit RuntimeCopies(std::filesystem::path root, CopyFunction copy = {}, RenewFunction renew = {});
    RuntimeCopies(const RuntimeCopies&) = delete;
    RuntimeCopies& operator=(const RuntimeCopies&) = delete;

    // The app's keeper: copies under "Library/Application Support/Vu/runtime" in the home folder, where the
    // vu-drem program expects them. Nothing is created on disk before the first copy.
    static std::shared_ptr<RuntimeCopies> forApp();

    // The bundle's "runtime" folder when it holds a "MANIFEST"; none otherwise. On the main thread.
    static std::optional<std::filesystem::path> payload(const AppIdentity& bundle);

    const std::filesystem::path& root() const { return root_; }

    // The copy of `payload`, made on a worker thread on first use. On the main thread. The wait is not cut
    // short by the caller's cancellation: the operation runs to its end and serves every caller.
    Task<Result> copy(std::filesystem::path payload);

    // After a start from the copy of `payload` failed: checks the committed copy against its manifest and
    // makes it again when it no longer matches (renewRuntime), on a worker thread. From then on copy()
    // answers the fresh copy; after a failure it copies afresh. Callers that ask while a renewal runs share
    // it. On the main thread.
    Task<Renewal> renew(std::filesystem::path payload);

private:
    struct Operation {
        Latch<Result> result;
    };
    struct Renewing {
        Latch<Renewal> result;
    };
    struct State {
        std::map<std::filesystem::path, std::shared_ptr<Operation>> copies;
        std::map<std::filesystem::path, std::shared_ptr<Renewing>> renewals;
    };

    static Task<void> perform(std::weak_ptr<State> state, std::filesystem::path payload, std::filesystem::path root,
                              CopyFunction copy, std::shared_ptr<Operation> operation);
    static Task<Result> wait(std::shared_ptr<Operation> operation);
    static Task<void> performRenewal(std::weak_ptr<State> state, std::filesystem::path payload,
                                     std::filesystem::path root, RenewFunction renew,
                                     std::shared_ptr<Renewing> renewing);
    static Task<Renewal> waitForRenewal(std::shared_ptr<Renewing> renewing);

    std::filesystem::path root_;
    CopyFunction copy_;
    RenewFunction renew_;
    std::shared_ptr<State> state_;
};

} // namespace vu
