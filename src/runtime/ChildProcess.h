#pragma once
// Running other programs as children of the app. `run` starts a child in a process group of its own, waits
// for it within a deadline, ends the whole group when the deadline passes (or the caller is cancelled) and
// answers how it ended with what it wrote; `spawn` only starts a child, for callers that must not wait.
// A non-zero exit, a signal or a time-out is an outcome, never an error; only a failed start is an error.

#include "base/Cases.h"
#include "base/Clock.h"
#include "base/Latch.h"
#include "base/Task.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vu {

// How a child ended.
class ChildEnd : public Cases<ChildEnd> {
public:
    struct Exited {
        std::int32_t code; // 0-255
        friend bool operator==(const Exited&, const Exited&) = default;
    };
    struct Signalled {
        std::int32_t signal;
        friend bool operator==(const Signalled&, const Signalled&) = default;
    };
    struct TimedOut {
        friend bool operator==(const TimedOut&, const TimedOut&) = default;
    };
    // Waiting for the child failed (with this errno), so how it ended is not known. Never a success.
    struct WaitFailed {
        std::int32_t error;
        friend bool operator==(const WaitFailed&, const WaitFailed&) = default;
    };

    static ChildEnd exited(std::int32_t code) { return ChildEnd(Exited { code }); }
    static ChildEnd signalled(std::int32_t signal) { return ChildEnd(Signalled { signal }); }
    static ChildEnd timedOut() { return ChildEnd(TimedOut {}); }
    static ChildEnd waitFailed(std::int32_t error) { return ChildEnd(WaitFailed { error }); }

    // The end a wait status describes: signalled when bits 0-6 are non-zero, else exited with bits 8-15.
    static ChildEnd fromWaitStatus(int status);

    // Only a child known to have exited with code 0 succeeded.
    bool succeeded() const { return *this == exited(0); }

    std::optional<std::int32_t> exitCode() const;
    std::optional<std::int32_t> signal() const;

    // The form used in log lines: "exited(1)", "signalled(9)", "timedOut", "waitFailed(ECHILD)".
    std::string describe() const;

    const std::variant<Exited, Signalled, TimedOut, WaitFailed>& value() const { return value_; }

    friend bool operator==(const ChildEnd&, const ChildEnd&) = default;

private:
    template<class Case>
    explicit ChildEnd(Case c) : value_(c) { }
    std::variant<Exited, Signalled, TimedOut, WaitFailed> value_;
};

// The result of a finished child.
struct ChildOutcome {
    ChildEnd end;
    std::string output;                        // standard output, at most 1 MiB; empty when not kept
    std::string errors;                        // standard error, at most 1 MiB
    std::optional<std::string> lastErrorLine;  // the last non-blank line of `errors`, trimmed

    ChildOutcome(ChildEnd end, std::string output, std::string errors);

    // The last non-blank line of bytes decoded as UTF-8 (invalid sequences become U+FFFD), trimmed of
    // white space that is not a line break; none when every line is blank.
    static std::optional<std::string> lastLine(std::string_view bytes);

    friend bool operator==(const ChildOutcome&, const ChildOutcome&) = default;
};

// A child could not be started: the errno of a failed pipe, or what posix_spawn answered.
struct ChildStartError {
    std::int32_t code;

    // e.g. "childStart(ENOENT)"
    std::string describe() const;
    friend bool operator==(const ChildStartError&, const ChildStartError&) = default;
};

class ChildProcess {
public:
    ChildProcess() = delete;

    // How the child is set apart from the app's own process group.
    enum class Leading {
        group,   // leader of a new process group (id = its pid), in the app's session
        session, // leader of a new session, for a process that must outlive the app
    };

    using Environment = std::map<std::string, std::string>;

    static constexpr std::size_t outputCap = 1'048'576;
    static constexpr Duration drainLimit = std::chrono::milliseconds(500);
    static constexpr Duration grace = std::chrono::seconds(2);
    static constexpr Duration gracePollStep = std::chrono::milliseconds(20);

    // Starts `program` (a full path; no search along PATH) leading a new process group (or, with
    // Leading::session, a session of its own, apart from the app's terminal), with standard input at end of
    // file, and waits for it. Standard error is always collected; standard output only when
    // `keepOutput` (else it goes to /dev/null). `environment` none inherits the app's, `directory` none the
    // app's working directory. Past `deadline` from its start (or when the caller is cancelled) the group
    // gets SIGTERM, SIGKILL after the grace, and the end is timedOut; `run` returns only once the child has
    // been reaped. Each stream is taken at most `drainLimit` after the child's end, whatever still holds it.
    static Task<std::expected<ChildOutcome, ChildStartError>> run(std::filesystem::path program,
                                                                 std::vector<std::string> arguments,
                                                                 std::optional<Environment> environment,
                                                                 std::optional<std::filesystem::path> directory,
                                                                 bool keepOutput, Duration deadline,
                                                                 Clock& clock = Clock::continuous(),
                                                                 Leading leading = Leading::group);

    // Starts a child and answers its pid; nothing reaps it unless the caller does. Standard input is
    // /dev/null; `output` and `errors` become its standard output and error (none: /dev/null). No other
    // descriptor of the app reaches it; every signal has its default action and none is blocked.
    static std::expected<pid_t, ChildStartError> spawn(const std::string& path,
                                                       const std::vector<std::string>& arguments, Leading leading,
                                                       const std::optional<Environment>& environment,
                                                       const std::optional<std::filesystem::path>& directory,
                                                       std::optional<int> output, std::optional<int> errors);

    // The wait each reaper thread calls, waitpid unless replaced. Tests put in another to make a wait fail;
    // answers the one it replaces.
    using WaitFunction = pid_t (*)(pid_t pid, int* status, int options);
    static WaitFunction replaceWait(WaitFunction wait);

private:
    class Collected;

    // Ends the process group `pid` (SIGTERM, SIGKILL after the grace) and waits until the child is reaped.
    static Task<void> endGroup(pid_t pid, std::shared_ptr<Latch<ChildEnd>> ended, Clock& clock);
};

} // namespace vu
