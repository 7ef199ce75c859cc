#include "base/MainLoop.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace vu {

namespace {

std::thread::id mainThreadId()
{
    // Fixed at static initialisation, which runs on the thread that runs main().
    static const std::thread::id id = std::this_thread::get_id();
    return id;
}
const std::thread::id initialised = mainThreadId();

GMainLoop* currentLoop = nullptr;

// Posted jobs wait in a queue under a lock of our own, which ThreadSanitizer sees (it cannot see GLib's), and
// one source of the main context runs them. The source is ready exactly while the queue holds a job: both
// change together under the lock, so no job is left waiting with the source asleep, and a job that iterates
// the loop itself (a nested wait) runs the next ones there, still in order.
struct Posted {
    std::mutex lock;
    std::deque<std::function<void()>> jobs;
    GSource* source = nullptr;
};
Posted& posted();

gboolean runPosted(GSource* source, GSourceFunc, gpointer)
{
    auto& queue = posted();
    std::size_t count;
    {
        std::lock_guard guard(queue.lock);
        count = queue.jobs.size();
    }
    // Only those queued when the turn began: jobs that keep posting more leave the loop's other sources their
    // turn.
    for (std::size_t i = 0; i < count; ++i) {
        std::function<void()> job;
        {
            std::lock_guard guard(queue.lock);
            if (queue.jobs.empty())
                break;
            job = std::move(queue.jobs.front());
            queue.jobs.pop_front();
            if (queue.jobs.empty())
                g_source_set_ready_time(source, -1);
        }
        job();
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs postedFunctions = { nullptr, nullptr, runPosted, nullptr, nullptr, nullptr };

Posted& posted()
{
    static Posted* queue = [] {
        auto* made = new Posted; // never destroyed: other threads may post until the process ends
        made->source = g_source_new(&postedFunctions, sizeof(GSource));
        g_source_set_priority(made->source, G_PRIORITY_DEFAULT);
        g_source_set_can_recurse(made->source, TRUE);
        g_source_set_ready_time(made->source, -1);
        g_source_attach(made->source, g_main_context_default());
        return made;
    }();
    return *queue;
}
// Made before any other thread starts.
Posted& madeAtStart = posted();

} // namespace

void postToMain(std::function<void()> fn)
{
    auto& queue = posted();
    std::lock_guard guard(queue.lock);
    queue.jobs.push_back(std::move(fn));
    if (queue.jobs.size() == 1)
        g_source_set_ready_time(queue.source, 0); // wakes the main context when called from another thread
}

bool isMainThread() { return std::this_thread::get_id() == mainThreadId(); }

void assertMainThread(const char* where)
{
    if (!isMainThread()) {
        std::fprintf(stderr, "%s called off the main thread\n", where);
        std::abort();
    }
}

void runMainLoop()
{
    assertMainThread("runMainLoop");
    GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
    GMainLoop* outer = currentLoop;
    currentLoop = loop;
    g_main_loop_run(loop);
    currentLoop = outer;
    g_main_loop_unref(loop);
}

void quitMainLoop()
{
    postToMain([] {
        if (currentLoop)
            g_main_loop_quit(currentLoop);
    });
}

bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    assertMainThread("runMainLoopUntil");
    const auto end = std::chrono::steady_clock::now() + limit;
    GMainContext* context = g_main_context_default();
    // A ticking source bounds each blocking iteration, so the limit is honoured when nothing else is pending.
    GSource* tick = g_timeout_source_new(5);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context);
    bool finished = done();
    while (!finished && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(context, TRUE);
        finished = done();
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    return finished;
}

} // namespace vu
