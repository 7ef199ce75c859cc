#pragma once
// One request and its answer over a running local server's Unix-domain socket ("server.sock" in its data
// directory): connect, check that the directory and the peer belong to this user, write one line, read one
// line, close — all before one deadline. The blocking work runs on a worker; the caller only suspends.

#include "base/Cancel.h"
#include "base/Clock.h"
#include "base/Task.h"
#include "runtime/CommandChannelError.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace vu {

class LocalSocket {
public:
    // sockaddr_un holds 108 path bytes on Linux, one of them the terminating NUL.
    static constexpr std::size_t longestSocketPath = 107;
    // Only an answer line longer than this fails.
    static constexpr std::size_t answerLimit = 1024 * 1024;
    static constexpr std::size_t readBufferSize = 4096;
    static constexpr const char* socketName = "server.sock";

    // Sends `line` (the request bytes, written unchanged; it already ends in a newline) to the server whose
    // data directory is `in`, and answers the bytes it sent before its first newline. The deadline is now plus
    // `timeout`. A cancelled task ends the exchange with `cancelled` before the next write, or at once while it
    // waits to write or for the answer, so its worker is not held until the deadline.
    static Task<std::expected<std::string, CommandChannelError>> exchange(std::filesystem::path in, std::string line,
                                                                          Duration timeout);

    // The whole exchange on the calling thread, against an absolute deadline on the continuous clock and a
    // token whose cancellation stops it before a write or during a wait.
    static std::expected<std::string, CommandChannelError> blockingExchange(const std::filesystem::path& in,
                                                                            const std::string& line, Instant until,
                                                                            const CancelToken& unless);
};

} // namespace vu
