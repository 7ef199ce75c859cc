#pragma once
// Helpers shared by the tests: running tasks to completion on the main loop, and short temporary folders.

#include "base/MainLoop.h"
#include "base/Task.h"
#include "base/Url.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vu::test {

// Runs the task on the main loop until it finishes; fails the test (throws) after `limit`.
template<class T>
T runTask(Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    if constexpr (std::is_void_v<T>) {
        bool done = false;
        auto handle = spawn(std::move(task), [&] { done = true; });
        if (!runMainLoopUntil([&] { return done; }, limit)) {
            handle.cancel();
            runMainLoopUntil([&] { return done; }, std::chrono::seconds(10));
            throw std::runtime_error("task did not finish in time");
        }
    } else {
        std::optional<T> result;
        auto handle = spawn(std::move(task), [&](T&& v) { result.emplace(std::move(v)); });
        if (!runMainLoopUntil([&] { return result.has_value(); }, limit)) {
            handle.cancel();
            runMainLoopUntil([&] { return result.has_value(); }, std::chrono::seconds(10));
            throw std::runtime_error("task did not finish in time");
        }
        return std::move(*result);
    }
}

// A web address the test knows to be valid; throws (failing the test) when it is not.
inline Url url(std::string_view text)
{
    auto parsed = Url::parse(text);
    if (!parsed)
        throw std::invalid_argument(std::string(text));
    return *parsed;
}

// Lets posted jobs run: iterates the main context until nothing is pending.
void drainMainLoop();

// A fresh folder under /tmp with a short name (socket paths must stay under 108 bytes), removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A dbus-daemon of the test's own, a session bus that ends with this object or with the test process, however
// that ends: a test killed by a sanitizer or a timeout runs no destructor, and a daemon left behind keeps the
// test's standard error, and so ctest reading it, open. The address is empty when the daemon cannot start.
class BusDaemon {
public:
    BusDaemon();
    ~BusDaemon();
    BusDaemon(const BusDaemon&) = delete;
    BusDaemon& operator=(const BusDaemon&) = delete;
    const std::string& address() const { return address_; }
    int pid() const { return pid_; }

private:
    int pid_ = 0;
    std::string address_;
};

} // namespace vu::test
