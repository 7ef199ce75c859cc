#include "runtime/ChildProcess.h"

#include "base/FileError.h"
#include "base/Strings.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace vu {

namespace {

std::atomic<ChildProcess::WaitFunction> currentWait { &::waitpid };

// ---- The end and the last error line ----

// One code point of valid UTF-8 at `at`: its value and length.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at)
{
    const auto b = static_cast<unsigned char>(text[at]);
    auto cont = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + k]) & 0x3f); };
    if (b < 0x80)
        return { b, 1 };
    if (b < 0xe0)
        return { (char32_t(b & 0x1f) << 6) | cont(1), 2 };
    if (b < 0xf0)
        return { (char32_t(b & 0x0f) << 12) | (cont(1) << 6) | cont(2), 3 };
    return { (char32_t(b & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3), 4 };
}

bool isLineBreak(char32_t c) { return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Tab and the space separators (general category Zs).
bool isBlank(char32_t c)
{
    return c == 0x09 || c == 0x20 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f
        || c == 0x205f || c == 0x3000;
}

std::string_view trimmedOfBlanks(std::string_view line)
{
    std::size_t first = 0;
    while (first < line.size()) {
        auto [c, n] = codePointAt(line, first);
        if (!isBlank(c))
            break;
        first += n;
    }
    std::size_t last = first; // one past the last code point that is not blank
    for (std::size_t i = first; i < line.size();) {
        auto [c, n] = codePointAt(line, i);
        i += n;
        if (!isBlank(c))
            last = i;
    }
    return line.substr(first, last - first);
}

// ---- Draining pipes ----

// A pipe's read end and what has been read from it. Shared by the collector and the drain thread, so the
// read end closes only when neither can still read it.
struct Stream {
    int reader = -1;
    std::uint64_t id = 0;
    std::mutex lock;
    std::string data;     // never more than the cap
    bool stopped = false; // no more bytes are kept once the collector has stopped draining
    Latch<std::monostate> closed;

    ~Stream()
    {
        if (reader >= 0)
            ::close(reader);
    }

    void append(const char* bytes, std::size_t count)
    {
        std::lock_guard guard(lock);
        if (stopped || data.size() >= ChildProcess::outputCap)
            return;
        data.append(bytes, std::min(count, ChildProcess::outputCap - data.size()));
    }
};

// One thread for the whole app that reads every collected pipe when it becomes readable. It never blocks on
// a single pipe, so a stream can be given up at any moment.
class Drain {
public:
    static Drain& shared()
    {
        static Drain* drain = new Drain(); // lives as long as the process; its thread never ends
        return *drain;
    }

    std::expected<void, ChildStartError> watch(const std::shared_ptr<Stream>& stream)
    {
        std::lock_guard guard(lock_);
        // Made on first use, and again after a failure (the process may have been out of descriptors).
        if (epoll_ < 0 && (epoll_ = epoll_create1(EPOLL_CLOEXEC)) < 0)
            return std::unexpected(ChildStartError { errno });
        if (!running_) {
            try {
                std::thread([this] { loop(); }).detach();
                running_ = true;
            } catch (const std::system_error& failure) {
                return std::unexpected(ChildStartError { failure.code().value() });
            }
        }
        stream->id = nextId_++;
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.u64 = stream->id;
        if (epoll_ctl(epoll_, EPOLL_CTL_ADD, stream->reader, &event) != 0)
            return std::unexpected(ChildStartError { errno });
        streams_.emplace(stream->id, stream);
        return {};
    }

    void unwatch(Stream& stream)
    {
        std::lock_guard guard(lock_);
        if (streams_.erase(stream.id))
            epoll_ctl(epoll_, EPOLL_CTL_DEL, stream.reader, nullptr);
    }

private:
    Drain() = default;

    void loop()
    {
        constexpr std::size_t chunk = 64 * 1024;
        auto buffer = std::make_unique<char[]>(chunk);
        epoll_event events[32];
        for (;;) {
            const int count = epoll_wait(epoll_, events, 32, -1);
            for (int i = 0; i < count; ++i) {
                std::shared_ptr<Stream> stream;
                {
                    std::lock_guard guard(lock_);
                    auto it = streams_.find(events[i].data.u64);
                    if (it == streams_.end())
                        continue;
                    stream = it->second;
                }
                const ssize_t got = ::read(stream->reader, buffer.get(), chunk);
                if (got > 0) {
                    stream->append(buffer.get(), static_cast<std::size_t>(got));
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    unwatch(*stream);
                    stream->closed.set({});
                }
            }
        }
    }

    std::mutex lock_;
    int epoll_ = -1;
    bool running_ = false;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::shared_ptr<Stream>> streams_;
};

// ---- Reaping ----

void reap(pid_t pid, ChildProcess::WaitFunction wait, Latch<ChildEnd>& ended)
{
    int status = 0;
    pid_t answered;
    do {
        answered = wait(pid, &status, 0);
    } while (answered < 0 && errno == EINTR);
    // A failed wait leaves the end unknown; it must never read as a clean exit.
    ended.set(answered < 0 ? ChildEnd::waitFailed(errno) : ChildEnd::fromWaitStatus(status));
}

// The one thread that reaps this child: blocked in the wait, it touches nothing but `ended`.
void startReaper(pid_t pid, std::shared_ptr<Latch<ChildEnd>> ended)
{
    auto wait = currentWait.load();
    try {
        std::thread([pid, wait, ended] { reap(pid, wait, *ended); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: end the child at once rather than leave it unreaped.
        ::kill(-pid, SIGKILL);
        reap(pid, wait, *ended);
    }
}

} // namespace

ChildEnd ChildEnd::fromWaitStatus(int status)
{
    if ((status & 0x7f) != 0)
        return signalled(status & 0x7f);
    return exited((status >> 8) & 0xff);
}

std::optional<std::int32_t> ChildEnd::exitCode() const
{
    if (auto* e = as<Exited>())
        return e->code;
    return std::nullopt;
}

std::optional<std::int32_t> ChildEnd::signal() const
{
    if (auto* s = as<Signalled>())
        return s->signal;
    return std::nullopt;
}

std::string ChildEnd::describe() const
{
    struct Text {
        std::string operator()(const Exited& e) const { return "exited(" + std::to_string(e.code) + ")"; }
        std::string operator()(const Signalled& s) const { return "signalled(" + std::to_string(s.signal) + ")"; }
        std::string operator()(const TimedOut&) const { return "timedOut"; }
        std::string operator()(const WaitFailed& w) const { return "waitFailed(" + errnoName(w.error) + ")"; }
    };
    return visit(Text {});
}

ChildOutcome::ChildOutcome(ChildEnd end, std::string output, std::string errors)
    : end(end), output(std::move(output)), errors(std::move(errors)), lastErrorLine(lastLine(this->errors))
{
}

std::optional<std::string> ChildOutcome::lastLine(std::string_view bytes)
{
    const std::string text = utf8Repaired(bytes);
    const std::string_view view = text;
    std::optional<std::string_view> last;
    std::size_t start = 0;
    auto endLine = [&](std::size_t end) {
        auto trimmed = trimmedOfBlanks(view.substr(start, end - start));
        if (!trimmed.empty())
            last = trimmed;
    };
    for (std::size_t i = 0; i < view.size();) {
        auto [c, n] = codePointAt(view, i);
        if (isLineBreak(c)) {
            endLine(i);
            start = i + n;
        }
        i += n;
    }
    endLine(view.size());
    if (!last)
        return std::nullopt;
    return std::string(*last);
}

std::string ChildStartError::describe() const { return "childStart(" + errnoName(code) + ")"; }

ChildProcess::WaitFunction ChildProcess::replaceWait(WaitFunction wait) { return currentWait.exchange(wait); }

// ---- Collecting a stream ----

// One pipe whose read end is drained into a bounded buffer from creation until end of file or until given up.
class ChildProcess::Collected {
public:
    static std::expected<std::unique_ptr<Collected>, ChildStartError> make()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return std::unexpected(ChildStartError { errno });
        std::unique_ptr<Collected> made(new Collected());
        made->writer_ = ends[1];
        made->stream_->reader = ends[0];
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        if (auto watched = Drain::shared().watch(made->stream_); !watched)
            return std::unexpected(watched.error());
        return made;
    }

    ~Collected()
    {
        closeWriter();
        abandon();
    }
    Collected(const Collected&) = delete;
    Collected& operator=(const Collected&) = delete;

    int writer() const { return writer_; }

    void closeWriter()
    {
        if (writer_ >= 0)
            ::close(writer_);
        writer_ = -1;
    }

    // Stops draining; bytes that arrive later are never read.
    void abandon()
    {
        Drain::shared().unwatch(*stream_);
        std::lock_guard guard(stream_->lock);
        stream_->stopped = true;
    }

    // Waits up to `limit` for end of file, stops draining and answers what was read.
    Task<std::string> taken(Clock& clock, Duration limit)
    {
        co_await stream_->closed.value(clock, limit);
        abandon();
        std::lock_guard guard(stream_->lock);
        co_return stream_->data;
    }

private:
    Collected() : stream_(std::make_shared<Stream>()) { }

    int writer_ = -1;
    std::shared_ptr<Stream> stream_;
};

// ---- Starting and running ----

std::expected<pid_t, ChildStartError> ChildProcess::spawn(const std::string& path,
                                                          const std::vector<std::string>& arguments, Leading leading,
                                                          const std::optional<Environment>& environment,
                                                          const std::optional<std::filesystem::path>& directory,
                                                          std::optional<int> output, std::optional<int> errors)
{
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (int failed = posix_spawnattr_init(&attributes))
        return std::unexpected(ChildStartError { failed });
    if (int failed = posix_spawn_file_actions_init(&actions)) {
        posix_spawnattr_destroy(&attributes);
        return std::unexpected(ChildStartError { failed });
    }
    struct Release {
        posix_spawnattr_t& attributes;
        posix_spawn_file_actions_t& actions;
        ~Release()
        {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
        }
    } release { attributes, actions };

    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    flags |= leading == Leading::session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    sigset_t every, none;
    sigfillset(&every);
    sigemptyset(&none);

    auto stream = [&](int fd, std::optional<int> given) {
        return given ? posix_spawn_file_actions_adddup2(&actions, *given, fd)
                     : posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    };
    int failed = posix_spawnattr_setflags(&attributes, flags);
    if (!failed && leading == Leading::group)
        failed = posix_spawnattr_setpgroup(&attributes, 0);
    if (!failed)
        failed = posix_spawnattr_setsigdefault(&attributes, &every);
    if (!failed)
        failed = posix_spawnattr_setsigmask(&attributes, &none);
    if (!failed)
        failed = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!failed)
        failed = stream(1, output);
    if (!failed)
        failed = stream(2, errors);
    // Nothing of the app's beyond the three standard descriptors reaches the child.
    if (!failed)
        failed = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!failed && directory)
        failed = posix_spawn_file_actions_addchdir_np(&actions, directory->c_str());
    if (failed)
        return std::unexpected(ChildStartError { failed });

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> entries;
    std::vector<char*> envp;
    if (environment) {
        entries.reserve(environment->size());
        envp.reserve(environment->size() + 1);
        for (auto& [name, value] : *environment)
            envp.push_back(entries.emplace_back(name + "=" + value).data());
        envp.push_back(nullptr);
    }

    pid_t pid = 0;
    if (int refused = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(),
                                  environment ? envp.data() : environ))
        return std::unexpected(ChildStartError { refused });
    return pid;
}

Task<std::expected<ChildOutcome, ChildStartError>> ChildProcess::run(std::filesystem::path program,
                                                                    std::vector<std::string> arguments,
                                                                    std::optional<Environment> environment,
                                                                    std::optional<std::filesystem::path> directory,
                                                                    bool keepOutput, Duration deadline, Clock& clock,
                                                                    Leading leading)
{
    // A collector that goes out of scope closes its write end and stops draining.
    std::unique_ptr<Collected> output;
    if (keepOutput) {
        auto made = Collected::make();
        if (!made)
            co_return std::unexpected(made.error());
        output = std::move(*made);
    }
    auto errorsMade = Collected::make();
    if (!errorsMade)
        co_return std::unexpected(errorsMade.error());
    std::unique_ptr<Collected> errors = std::move(*errorsMade);

    // Either way the child leads a process group whose id is its pid, which endGroup signals.
    auto pid = spawn(program.string(), arguments, leading, environment, directory,
                     output ? std::optional(output->writer()) : std::nullopt, errors->writer());
    if (!pid)
        co_return std::unexpected(pid.error());

    // End of file shows once the child, and whatever inherited the pipes from it, has closed its copies.
    if (output)
        output->closeWriter();
    errors->closeWriter();

    auto ended = std::make_shared<Latch<ChildEnd>>();
    startReaper(*pid, ended);

    auto end = co_await ended->value(clock, deadline);
    if (!end) {
        // Past the deadline or cancelled: the group is ended and the child reaped before we go on, whatever
        // happens to the caller meanwhile.
        co_await shielded(endGroup(*pid, ended, clock));
        end = ChildEnd::timedOut();
    }

    std::string kept;
    if (output)
        kept = co_await output->taken(clock, drainLimit);
    std::string written = co_await errors->taken(clock, drainLimit);
    co_return ChildOutcome(*end, std::move(kept), std::move(written));
}

Task<void> ChildProcess::endGroup(pid_t pid, std::shared_ptr<Latch<ChildEnd>> ended, Clock& clock)
{
    ::kill(-pid, SIGTERM);
    const Instant graceEnds = clock.now() + grace;
    while (::kill(-pid, 0) == 0 && clock.now() < graceEnds) {
        if (!co_await clock.sleepUntil(clock.now() + gracePollStep))
            break;
    }
    ::kill(-pid, SIGKILL);
    co_await ended->value();
}

} // namespace vu
