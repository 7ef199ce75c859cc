#pragma once
// Awaiting a GIO-style asynchronous call from a task: the call gets a GCancellable, a callback and its data;
// `finish` turns the result into a value and always runs, so it can free what the call returned. When the
// awaiting task is cancelled first, the call is cancelled and the answer is none.

#include "base/Latch.h"
#include "base/Task.h"
#include "platform/gtk/GObjectRef.h"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>

namespace vu {

template<class T>
Task<std::optional<T>> awaitAsync(std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)> start,
                                  std::function<T(GObject*, GAsyncResult*)> finish)
{
    struct State {
        Latch<T> done;
        std::function<T(GObject*, GAsyncResult*)> finish;
    };
    auto state = std::make_shared<State>();
    state->finish = std::move(finish);
    auto cancellable = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    start(
        cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<State>> held(static_cast<std::shared_ptr<State>*>(data));
            (*held)->done.set((*held)->finish(source, result));
        },
        new std::shared_ptr<State>(state));
    auto value = co_await state->done.value();
    if (!value)
        g_cancellable_cancel(cancellable.get());
    co_return value;
}

} // namespace vu
