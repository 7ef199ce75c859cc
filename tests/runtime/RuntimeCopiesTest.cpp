/*
 * Drives RuntimeCopies with a copy procedure that blocks on a gate, so that several callers can be
 * lined up while one copy is still in flight. The fixture starts callers with ask(), turns the
 * main loop until the procedure has been entered, opens the gate and gathers the results through
 * settle(). The call counter then shows how many copies really ran. Two closing tests work without
 * the gate: they check where the app keeps its copies and when a bundle's folder counts as a
 * payload.
 */
#include "runtime/RuntimeCopies.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace vu {
namespace {

namespace fs = std::filesystem;
using Result = RuntimeCopies::Result;

// The answer depends on the arguments alone, so a test gets its expected value by calling this
// again. Just the last path component of the payload goes into the directory: "/app/runtime" under
// "/copies" gives "/copies/runtime".
RuntimeCopy copyFor(const fs::path& payload, const fs::path& root)
{
    return RuntimeCopy { std::string(64, 'a'), root / payload.filename(), RuntimeBuild { "c", {}, "n" } };
}

// A copy procedure that counts its calls and holds each one until the test opens the gate.
class HeldCopy {
public:
    RuntimeCopies::CopyFunction function()
    {
        // The lambda holds a bare `this`, so the HeldCopy must outlive every run of it.
        return [this](const fs::path& payload, const fs::path& root) -> Result {
            // Counted before the wait, so a test can see that a copy has begun while it is still
            // held.
            ++calls;
            ++running;
            std::unique_lock lock(mutex_);
            // The predicate lets a call through at once if the gate was opened earlier; the retry
            // and the later caller depend on that.
            opened_.wait(lock, [&] { return open_; });
            --running;
            // Read after the gate, so the value that counts is the one set when the call gets
            // through.
            if (fail)
                return std::unexpected(RuntimeCopyError::unlisted(".hidden"));
            return copyFor(payload, root);
        };
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

    std::atomic<int> calls = 0;
    std::atomic<int> running = 0;
    std::atomic<bool> fail = false;

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    // Guarded by `mutex_`. Once true it stays true, so a gate serves one opening per test.
    bool open_ = false;
};

class RuntimeCopiesTest : public testing::Test {
protected:
    ~RuntimeCopiesTest() override
    {
        // A test that failed early may leave copies on workers; they must be done before `held` goes.
        held.open();
        runMainLoopUntil([&] { return held.running == 0; }, std::chrono::seconds(10));
        test::drainMainLoop();
    }

    // Starts a caller and answers where its result will land.
    std::shared_ptr<std::optional<Result>> ask(const fs::path& payload, CancelToken token = CancelState::make())
    {
        // The slot is shared with the callback, so a result that arrives after the test has
        // returned still has somewhere to land. An empty optional means no answer yet.
        auto result = std::make_shared<std::optional<Result>>();
        spawn(copies.copy(payload), [result](Result&& r) { *result = std::move(r); }, std::move(token));
        return result;
    }
    bool settle(const std::vector<std::shared_ptr<std::optional<Result>>>& results)
    {
        return runMainLoopUntil([&] {
            return std::all_of(results.begin(), results.end(), [](const auto& r) { return r->has_value(); });
        }, std::chrono::seconds(10));
    }

    // Declared before `copies`, which calls held.function() while being built and is destroyed
    // first.
    HeldCopy held;
    fs::path root = "/copies";
    RuntimeCopies copies { root, held.function() };
};

TEST_F(RuntimeCopiesTest, CallersWhileACopyRunsShareItAndLaterCallersGetItAtOnce)
{
    auto first = ask("/app/runtime");
    auto second = ask("/app/runtime");
    ASSERT_TRUE(runMainLoopUntil([&] { return held.calls == 1; }));
    // The copy has been entered but is held, so a result here could not have come from it.
    EXPECT_FALSE(first->has_value());
    held.open();
    ASSERT_TRUE(settle({ first, second }));
    EXPECT_EQ(held.calls, 1);
    ASSERT_TRUE(**first);
    EXPECT_EQ(**first, copyFor("/app/runtime", root));
    EXPECT_EQ(**second, **first);

    auto later = test::runTask(copies.copy("/app/runtime"));
    EXPECT_EQ(later, **first);
    EXPECT_EQ(held.calls, 1);
}

TEST_F(RuntimeCopiesTest, AFailureReachesEveryWaiterAndIsNotRemembered)
{
    held.fail = true;
    auto first = ask("/app/runtime");
    auto second = ask("/app/runtime");
    ASSERT_TRUE(runMainLoopUntil([&] { return held.calls == 1; }));
    held.open();
    ASSERT_TRUE(settle({ first, second }));
    const Result failed = std::unexpected(RuntimeCopyError::unlisted(".hidden"));
    EXPECT_EQ(**first, failed);
    EXPECT_EQ(**second, failed);

    // The gate is still open from the first round, so the retry runs straight through. The second
    // call proves that the failure was not kept.
    held.fail = false;
    auto retried = test::runTask(copies.copy("/app/runtime"));
    EXPECT_EQ(held.calls, 2);
    EXPECT_EQ(retried, copyFor("/app/runtime", root));
}

TEST_F(RuntimeCopiesTest, EachPayloadHasItsOwnOperation)
{
    auto one = ask("/one/runtime");
    auto two = ask("/two/runtime");
    // Both payloads end in "runtime", so copyFor gives equal answers for them; the two calls are
    // what tells the operations apart.
    ASSERT_TRUE(runMainLoopUntil([&] { return held.calls == 2; }));
    held.open();
    ASSERT_TRUE(settle({ one, two }));
    EXPECT_EQ(**one, copyFor("/one/runtime", root));
    EXPECT_EQ(**two, copyFor("/two/runtime", root));
}

TEST_F(RuntimeCopiesTest, ACancelledCallerNeitherStopsTheCopyNorLosesItsResult)
{
    auto token = CancelState::make();
    auto cancelled = ask("/app/runtime", token);
    auto other = ask("/app/runtime");
    ASSERT_TRUE(runMainLoopUntil([&] { return held.calls == 1; }));
    // Cancelled while the copy is held, so the cancellation comes before any result exists.
    token->cancel();
    held.open();
    ASSERT_TRUE(settle({ cancelled, other }));
    EXPECT_EQ(**other, copyFor("/app/runtime", root));
    EXPECT_EQ(**cancelled, **other);
    EXPECT_EQ(held.calls, 1);
}

TEST(RuntimeCopiesPlaces, TheAppKeepsCopiesWhereTheProgramExpectsThem)
{
    test::ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(RuntimeCopies::forApp()->root(), fs::path("/home/someone/Library/Application Support/Vu/runtime"));
}

TEST(RuntimeCopiesPlaces, ThePayloadIsTheBundlesRuntimeFolderWithAManifest)
{
    test::TempDir temp;
    AppIdentity bundle;
    // The bundle gains one piece at a time, so each refusal is due to the piece named in its
    // message.
    EXPECT_EQ(RuntimeCopies::payload(bundle), std::nullopt) << "no resources folder";
    bundle.resources = temp.path();
    EXPECT_EQ(RuntimeCopies::payload(bundle), std::nullopt) << "no runtime folder";
    fs::create_directory(temp / "runtime");
    std::ofstream(temp / "runtime/build.json") << "{}";
    EXPECT_EQ(RuntimeCopies::payload(bundle), std::nullopt) << "no MANIFEST";
    // An empty MANIFEST is enough: the lookup asks whether the file is there, not what it says.
    std::ofstream(temp / "runtime/MANIFEST") << "";
    EXPECT_EQ(RuntimeCopies::payload(bundle), temp / "runtime");
}

} // namespace
} // namespace vu
