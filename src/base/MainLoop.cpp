#include "base/MainLoop.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace vu {

namespace {

// ThreadSanitizer cannot see the locks inside GLib, so the hand-over of a posted job to the main thread is
// told to it: everything done before postToMain happens before the job runs.
void handOver(void* job)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(job);
#else
    (void)job;
#endif
}
void takeOver(void* job)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(job);
#else
    (void)job;
#endif
}

std::thread::id mainThreadId()
{
    // Fixed at static initialisation, which runs on the thread that runs main().
    static const std::thread::id id = std::this_thread::get_id();
    return id;
}
const std::thread::id initialised = mainThreadId();

GMainLoop* currentLoop = nullptr;

gboolean runPosted(gpointer data)
{
    takeOver(data);
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    return G_SOURCE_REMOVE;
}

void freePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

} // namespace

void postToMain(std::function<void()> fn)
{
    auto* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    auto* job = new std::function<void()>(std::move(fn));
    handOver(job);
    g_source_set_callback(source, runPosted, job, freePosted);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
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
