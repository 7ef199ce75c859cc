#include "base/Worker.h"

#include "base/Log.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vu {

namespace {

class WorkerPool {
public:
    void run(std::function<void()> job)
    {
        std::unique_lock guard(lock_);
        jobs_.push_back(std::move(job));
        // A new job gets a thread of its own while there are fewer than the cap, so a job waiting for another's
        // result is not kept from it; past the cap jobs wait in order of arrival.
        if (jobs_.size() <= static_cast<std::size_t>(idle_) || threads_ >= maxWorkerThreads) {
            // Said once, when jobs first have to wait, until no job waits any more.
            const bool saturating = jobs_.size() > static_cast<std::size_t>(idle_) && !saturated_;
            if (saturating)
                saturated_ = true;
            wake_.notify_one();
            guard.unlock();
            if (saturating)
                log::error(LogCategory::app, "workers: all {} threads are busy; later jobs wait for one",
                           maxWorkerThreads);
            return;
        }
        ++threads_;
        std::thread([this] { work(); }).detach();
    }

private:
    void work()
    {
        std::unique_lock guard(lock_);
        for (;;) {
            while (jobs_.empty()) {
                ++idle_;
                bool woke = wake_.wait_for(guard, std::chrono::seconds(30), [this] { return !jobs_.empty(); });
                --idle_;
                if (!woke) {
                    --threads_;
                    return;
                }
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            if (jobs_.empty())
                saturated_ = false;
            guard.unlock();
            job();
            job = nullptr;
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    int idle_ = 0;
    int threads_ = 0;
    bool saturated_ = false; // a job has waited for a thread since the queue was last empty
};

WorkerPool& pool()
{
    // Never destroyed: detached workers may still be finishing when the process exits.
    static auto* p = new WorkerPool;
    return *p;
}

} // namespace

void runOnWorker(std::function<void()> job) { pool().run(std::move(job)); }

} // namespace vu
