#pragma once
// An in-process server on a Unix-domain socket for the socket and channel tests: it accepts connections one
// after another on a thread of its own and hands each to a script, then closes it.

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace vu::test {

class LocalListener {
public:
    // What a script sees of one accepted connection.
    class Connection {
    public:
        Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) { }
        int fd() const { return fd_; }

        // Reads up to and including the first line feed (dropping anything read after it); less when the
        // peer closes first.
        std::string readLine()
        {
            std::string line;
            char buffer[65536];
            for (;;) {
                auto n = ::read(fd_, buffer, sizeof buffer);
                if (n <= 0)
                    return line;
                std::string_view piece(buffer, static_cast<std::size_t>(n));
                if (auto end = piece.find('\n'); end != std::string_view::npos)
                    return line.append(piece.substr(0, end + 1));
                line.append(piece);
            }
        }

        void write(std::string_view bytes)
        {
            while (!bytes.empty()) {
                auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                bytes.remove_prefix(static_cast<std::size_t>(n));
            }
        }

        // Waits for `d`, or less when the listener is being stopped.
        void pause(std::chrono::milliseconds d)
        {
            auto end = std::chrono::steady_clock::now() + d;
            while (!stopping_ && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }

        // Keeps the connection open, answering nothing, until the listener is stopped.
        void hold() { pause(std::chrono::hours(1)); }

    private:
        int fd_;
        const std::atomic<bool>& stopping_;
    };

    using Script = std::function<void(Connection&)>;

    // Listens at `path`. With `listenAs`, the socket is put into listening state under that effective user id
    // (root only), which is what the peer credentials of its connections then report.
    LocalListener(const std::filesystem::path& path, Script script, std::optional<uid_t> listenAs = std::nullopt)
        : script_(std::move(script))
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        auto text = path.string();
        if (fd_ < 0 || text.size() >= sizeof address.sun_path)
            throw std::runtime_error("listener: bad socket or path");
        std::memcpy(address.sun_path, text.data(), text.size());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::system_error(errno, std::generic_category(), "bind " + text);
        // A raw setresuid changes only this thread's credentials, and listen() records them for the peers.
        if (listenAs)
            ::syscall(SYS_setresuid, -1, *listenAs, -1);
        int listened = ::listen(fd_, 16);
        if (listenAs)
            ::syscall(SYS_setresuid, -1, 0, -1);
        if (listened != 0)
            throw std::system_error(errno, std::generic_category(), "listen");
        thread_ = std::thread([this] { serve(); });
    }

    ~LocalListener()
    {
        stopping_ = true;
        thread_.join();
        ::close(fd_);
    }

    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    int accepted() const { return accepted_; }

private:
    void serve()
    {
        while (!stopping_) {
            pollfd entry { fd_, POLLIN, 0 };
            if (::poll(&entry, 1, 10) <= 0)
                continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++accepted_;
            Connection connection(client, stopping_);
            script_(connection);
            ::close(client);
        }
    }

    Script script_;
    int fd_ = -1;
    std::atomic<bool> stopping_ { false };
    std::atomic<int> accepted_ { 0 };
    std::thread thread_;
};

// A server's data directory, made with mode 0700 at `directory`, and a listener on its "server.sock" that
// records every request line and answers it with what `answer` gives for it (without the line feed).
class RecordingServer {
public:
    RecordingServer(std::filesystem::path directory, std::function<std::string(const std::string& line)> answer)
        : directory_(made(std::move(directory)))
        , answer_(std::move(answer))
        , listener_(directory_ / "server.sock", [this](LocalListener::Connection& c) {
            auto line = c.readLine();
            {
                std::lock_guard guard(lock_);
                received_.push_back(line);
            }
            c.write(answer_(line) + "\n");
        })
    {
    }

    const std::filesystem::path& directory() const { return directory_; }

    std::vector<std::string> requests() const
    {
        std::lock_guard guard(lock_);
        return received_;
    }

private:
    static std::filesystem::path made(std::filesystem::path directory)
    {
        std::filesystem::create_directory(directory);
        ::chmod(directory.c_str(), 0700);
        return directory;
    }

    std::filesystem::path directory_;
    std::function<std::string(const std::string&)> answer_;
    mutable std::mutex lock_;
    std::vector<std::string> received_;
    LocalListener listener_;
};

} // namespace vu::test
