#include "base/Worker.h"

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
            wake_.notify_one();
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
