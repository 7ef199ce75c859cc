// What the channel adds to a status round trip: origin() (worker hop, owner checks, poll, JSON reading and
// the hand-back to the main loop) against a bare blocking Unix-socket exchange of the same bytes, both on a
// fresh connection to the same in-process server. Goal: origin() at most 3x the bare exchange.

#include "runtime/CommandChannel.h"
#include "runtime/LocalSocket.h"

#include "base/MainLoop.h"
#include "base/Task.h"

#include <benchmark/benchmark.h>

#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The closing line feed is what readLine looks for. Without it in the request, the server would
// keep reading while the client waits for its answer.
constexpr std::string_view request = "{\"kind\":\"status\"}\n";
constexpr std::string_view answer = "{\"kind\":\"running\",\"port\":4123}\n";

sockaddr_un addressOf(const std::filesystem::path& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds, so the zeroed struct supplies the
    // terminator. The server's path, such as /tmp/vu-bench-XXXXXX/server.sock, has 32 characters.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// Reads up to the first line feed; false when the peer closes first.
bool readLine(int fd)
{
    char buffer[4096];
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        // Searching only the newest chunk is enough, since a single byte cannot be split between
        // two reads.
        if (std::memchr(buffer, '\n', static_cast<std::size_t>(n)))
            return true;
    }
}

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process. A send may take only part of the bytes, so the loop goes on with the
        // rest. Failure is not reported here; a client notices when its readLine returns false.
        auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A status server in a private temporary directory: one connection at a time, one answer line each.
class StatusServer {
public:
    StatusServer()
    {
        char pattern[] = "/tmp/vu-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp");
        dir_ = pattern;
        ::chmod(dir_.c_str(), 0700);
        socket_ = dir_ / "server.sock";
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = addressOf(socket_);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 64) != 0)
            throw std::runtime_error("listen");
        // Started last, when the socket already listens: a client that connects before the first
        // accept4 waits in the backlog.
        thread_ = std::thread([this] {
            for (;;) {
                int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                // Comes before the test for a failed accept: after the destructor's shutdown
                // accept4 fails, and continuing then would loop without end.
                if (stopping_)
                    break;
                if (client < 0)
                    continue;
                if (readLine(client))
                    writeAll(client, answer);
                ::close(client);
            }
        });
    }

    ~StatusServer()
    {
        // Set before the shutdown that wakes accept4, so the woken thread sees it and leaves. The
        // descriptor is closed only after the join, when the thread can no longer use it.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    const std::filesystem::path& dir() const { return dir_; }
    const std::filesystem::path& socket() const { return socket_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path socket_;
    int fd_ = -1;
    std::atomic<bool> stopping_ { false };
    std::thread thread_;
};

void LocalSocketBareExchange(benchmark::State& state)
{
    StatusServer server;
    auto address = addressOf(server.socket());
    for (auto _ : state) {
        // Each round needs a new socket, because the server closes the connection after one
        // answer.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            state.SkipWithError("connect");
            ::close(fd);
            break;
        }
        writeAll(fd, request);
        if (!readLine(fd))
            state.SkipWithError("no answer");
        ::close(fd);
    }
}
BENCHMARK(LocalSocketBareExchange)->UseRealTime();

void LocalSocketBlockingExchange(benchmark::State& state)
{
    StatusServer server;
    auto token = vu::CancelState::make();
    for (auto _ : state) {
        // The deadline is absolute, so it is set anew each round; one made before the loop would
        // run out during a long measurement. The token is shared by the rounds and is not
        // cancelled here.
        auto until = vu::ContinuousClock::now() + std::chrono::seconds(5);
        auto got = vu::LocalSocket::blockingExchange(server.dir(), std::string(request), until, token);
        if (!got)
            state.SkipWithError(got.error().describe().c_str());
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK(LocalSocketBlockingExchange)->UseRealTime();

void LocalSocketChannelOrigin(benchmark::State& state)
{
    StatusServer server;
    // Made once outside the loop, so its construction is not in the measured time.
    vu::CommandChannel channel(server.dir());
    for (auto _ : state) {
        bool done = false;
        bool ok = false;
        vu::spawn(channel.origin(), [&](auto&& origin) {
            ok = origin.has_value();
            done = true;
        });
        // Blocks in the main loop until the callback has run, which also keeps done and ok alive
        // for as long as the callback refers to them.
        while (!done)
            g_main_context_iteration(g_main_context_default(), TRUE);
        if (!ok)
            state.SkipWithError("no origin");
    }
}
BENCHMARK(LocalSocketChannelOrigin)->UseRealTime();

} // namespace
