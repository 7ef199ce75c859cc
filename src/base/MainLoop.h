#pragma once
// The app's one main thread: GLib's default main context. Model objects live on it and take no locks;
// other threads hand work back with postToMain().

#include <chrono>
#include <functional>

namespace vu {

// Queues fn to run on the main thread. Callable from any thread; jobs posted from one thread run in order.
void postToMain(std::function<void()> fn);

// True on the thread that first touched the main loop (the thread that runs main()).
bool isMainThread();

// Aborts with a message when called off the main thread: a programming error.
void assertMainThread(const char* where);

// Runs the main loop until quitMainLoop() is called.
void runMainLoop();
void quitMainLoop();

// Iterates the main context until done() is true or the wall-clock limit passes; answers done().
// For tests and for the entry's shutdown path.
bool runMainLoopUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace vu
