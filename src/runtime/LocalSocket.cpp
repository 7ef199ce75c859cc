#include "runtime/LocalSocket.h"

#include "base/FileError.h"
#include "base/Worker.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace vu {

namespace {

using Error = CommandChannelError;
template<class T>
using Result = std::expected<T, Error>;
using Done = Result<void>;

std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

// Closes the socket on every path out of the exchange.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) { }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) { }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// An eventfd that turns readable when the exchange's task is cancelled, so a poll on the socket wakes for it
// and the worker is let go at once rather than at the deadline. The cancel handler owns the descriptor too:
// it may still run on the cancelling thread after the exchange has ended.
class Wakeup {
public:
    explicit Wakeup(const CancelToken& token)
        : fd_(std::make_shared<Descriptor>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)))
        , token_(token)
    {
        if (!token_ || fd_->get() < 0)
            return;
        handler_ = token_->onCancel([fd = fd_] {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(fd->get(), &one, sizeof one);
        });
    }
    ~Wakeup()
    {
        if (token_)
            token_->remove(handler_);
    }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // -1 when no eventfd could be made: poll then ignores it and the exchange ends by its deadline.
    int fd() const { return fd_->get(); }
    bool cancelled() const { return token_ && token_->isCancelled(); }

private:
    std::shared_ptr<Descriptor> fd_;
    CancelToken token_;
    std::uint64_t handler_ = 0;
};

Done checkOwnersDirectory(const std::filesystem::path& in)
{
    struct stat info {};
    if (::stat(in.c_str(), &info) != 0)
        return fail(Error::noVu());
    // Whether it is a directory plays no part: what matters is that nobody else could have put a socket there.
    if (info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return fail(Error::notOwners());
    return {};
}

struct SocketAddress {
    sockaddr_un address {};
    socklen_t length = 0;
};

Result<SocketAddress> socketAddress(const std::string& path)
{
    if (path.size() > LocalSocket::longestSocketPath)
        return fail(Error::unexpected("the socket path is " + std::to_string(path.size()) + " bytes, longer than the "
                                      + std::to_string(LocalSocket::longestSocketPath)
                                      + " a socket address holds"));
    SocketAddress a;
    a.address.sun_family = AF_UNIX;
    std::memcpy(a.address.sun_path, path.data(), path.size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return a;
}

timeval asTimeval(Duration d)
{
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return timeval { static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000) };
}

Result<Descriptor> connected(const std::string& path, Instant until)
{
    auto address = socketAddress(path);
    if (!address)
        return fail(address.error());
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return fail(Error::unexpected("socket: " + errnoName(errno)));
    // On Linux a blocking connect to a listener whose backlog is full waits for a place instead of being
    // refused; bound that wait by the deadline (0 would mean forever, so at least 1 ms). It also bounds the
    // blocking writes that follow.
    auto send = asTimeval(std::max<Duration>(until - ContinuousClock::now(), std::chrono::milliseconds(1)));
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTSOCK || err == ECONNREFUSED)
            return fail(Error::noVu());
        if (err == EAGAIN)
            return fail(Error::silent());
        return fail(Error::unexpected("connect: " + errnoName(err)));
    }
    return fd;
}

Done checkPeer(int fd)
{
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer
        || peer.uid != ::getuid())
        return fail(Error::notOwners());
    return {};
}

// Waits for `events` on the socket; a cancelled task ends the wait at once.
Done wait(int fd, short events, Instant until, const Wakeup& wakeup)
{
    for (;;) {
        if (wakeup.cancelled())
            return fail(Error::cancelled());
        auto remaining = until - ContinuousClock::now();
        if (remaining <= Duration::zero())
            return fail(Error::silent());
        auto ms = std::min<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(remaining).count(),
                                      INT_MAX);
        pollfd entries[2] = { { fd, events, 0 }, { wakeup.fd(), POLLIN, 0 } };
        int ready = ::poll(entries, 2, static_cast<int>(ms));
        if (ready > 0 && (entries[1].revents & POLLIN))
            return fail(Error::cancelled());
        if (ready > 0)
            return {};
        if (ready == 0 || errno == EINTR)
            continue;
        return fail(Error::unexpected("poll: " + errnoName(errno)));
    }
}

Done writeRequest(int fd, const std::string& line, Instant until, const Wakeup& wakeup)
{
    std::size_t written = 0;
    while (written < line.size()) {
        if (auto ready = wait(fd, POLLOUT, until, wakeup); !ready)
            return ready;
        if (ContinuousClock::now() >= until)
            return fail(Error::silent());
        if (wakeup.cancelled())
            return fail(Error::cancelled());
        // MSG_NOSIGNAL: a peer that has gone gives EPIPE here, not a SIGPIPE for the whole app.
        ssize_t n = ::send(fd, line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (n <= 0)
            return fail(Error::noVu());
        written += static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::string> readAnswer(int fd, Instant until, const Wakeup& wakeup)
{
    std::string answer;
    char buffer[LocalSocket::readBufferSize] = {};
    for (;;) {
        if (auto ready = wait(fd, POLLIN, until, wakeup); !ready)
            return fail(ready.error());
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return fail(Error::noVu());
        auto size = static_cast<std::size_t>(n);
        auto* newline = static_cast<const char*>(std::memchr(buffer, '\n', size));
        answer.append(buffer, newline ? static_cast<std::size_t>(newline - buffer) : size);
        if (answer.size() > LocalSocket::answerLimit)
            return fail(Error::unexpected("an answer over 1 MiB"));
        // Whatever follows the first line is dropped.
        if (newline)
            return answer;
    }
}

} // namespace

std::expected<std::string, CommandChannelError> LocalSocket::blockingExchange(const std::filesystem::path& in,
                                                                              const std::string& line,
                                                                              Instant until,
                                                                              const CancelToken& unless)
{
    if (auto owned = checkOwnersDirectory(in); !owned)
        return fail(owned.error());
    auto fd = connected((in / socketName).string(), until);
    if (!fd)
        return fail(fd.error());
    if (auto peer = checkPeer(fd->get()); !peer)
        return fail(peer.error());
    const Wakeup wakeup(unless);
    if (auto written = writeRequest(fd->get(), line, until, wakeup); !written)
        return fail(written.error());
    return readAnswer(fd->get(), until, wakeup);
}

Task<std::expected<std::string, CommandChannelError>> LocalSocket::exchange(std::filesystem::path in,
                                                                            std::string line, Duration timeout)
{
    const Instant until = ContinuousClock::now() + timeout;
    auto job = [in = std::move(in), line = std::move(line), until](CancelToken token) {
        return blockingExchange(in, line, until, token);
    };
    co_return co_await onWorker(std::move(job));
}

} // namespace vu
