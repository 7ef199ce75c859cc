/*
 * Runs LocalSocket::exchange over real Unix-domain sockets and checks the answer or the
 * CommandChannelError it ends with. The fixture gives every test a private directory holding the
 * path of "server.sock"; a test then puts a scripted LocalListener, a bare socket, some other file
 * or nothing at that path. Scripts run on the listener's thread while the exchange is driven from
 * the test's own, so what they share is atomic or read only after a signal from the script. A
 * listener leaves its socket file behind, so a test that listens again on the same path has to
 * remove the file first.
 */
#include "runtime/LocalSocket.h"

#include "runtime/LocalListener.h"
#include "runtime/CommandChannelPrinting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

#include <fstream>

using namespace std::chrono_literals;

namespace vu {
namespace {

using Answer = std::expected<std::string, CommandChannelError>;
using Script = test::LocalListener::Script;

// Serves as the owner of a directory given away and as the effective id a listener listens under;
// both uses need root.
constexpr uid_t nobody = 65534;

void answerPong(test::LocalListener::Connection& c)
{
    // The request has to be taken off the socket before the script returns: the listener closes at
    // once, and on Linux closing a Unix stream socket with unread data resets the peer, which
    // could then see an error instead of the answer.
    c.readLine();
    c.write("pong\n");
}

// A data directory "d" (mode 0700) inside a short temporary folder.
class LocalSocketTest : public testing::Test {
protected:
    LocalSocketTest() { makeDirectory(dir); }

    static void makeDirectory(const std::filesystem::path& path, mode_t mode = 0700)
    {
        // The mode a new directory gets is cut down by the umask, so the exact mode is set in a
        // second step.
        std::filesystem::create_directory(path);
        ::chmod(path.c_str(), mode);
    }

    // Sends `line` as it is, so it must carry its own line feed; the scripts' readLine() waits for
    // one.
    Answer exchange(std::string line = "ping\n", Duration timeout = 5s)
    {
        return test::runTask(LocalSocket::exchange(dir, std::move(line), timeout));
    }

    // The next two members are built from this one, so the order of declaration matters.
    test::TempDir tmp;
    std::filesystem::path dir = tmp / "d";
    std::filesystem::path socket = dir / "server.sock";
};

TEST_F(LocalSocketTest, OnlyADirectoryOfTheUserWithNoRightsForOthersIsTrusted)
{
    test::LocalListener listener(socket, answerPong);
    struct Case {
        mode_t mode;
        Answer expected;
    };
    // The refused modes each keep a bit for group or others: 0750 leaves 050, 0701 leaves 1 and
    // 0702 leaves 2, while 0700 leaves none. The listener would answer every round alike, so a
    // different result can come only from the mode.
    for (auto [mode, expected] : { Case { 0700, "pong" }, Case { 0750, std::unexpected(CommandChannelError::notOwners()) },
                                   Case { 0701, std::unexpected(CommandChannelError::notOwners()) },
                                   Case { 0702, std::unexpected(CommandChannelError::notOwners()) } }) {
        ::chmod(dir.c_str(), mode);
        EXPECT_EQ(exchange(), expected) << std::oct << mode;
    }
}

TEST_F(LocalSocketTest, AMissingDirectoryIsNoVu)
{
    std::filesystem::remove(dir);
    EXPECT_EQ(exchange(), std::unexpected(CommandChannelError::noVu()));
}

TEST_F(LocalSocketTest, ADirectoryOfAnotherUserIsNotTrusted)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to give the directory away";
    test::LocalListener listener(socket, answerPong);
    // The mode stays 0700 and the listener still runs as the test's own user, so the owner is the
    // only difference from the case that gets "pong".
    ASSERT_EQ(::chown(dir.c_str(), nobody, nobody), 0);
    EXPECT_EQ(exchange(), std::unexpected(CommandChannelError::notOwners()));
}

TEST_F(LocalSocketTest, APeerOfAnotherUserIsNotTrusted)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    std::atomic<bool> answered = false; // set on the listener's thread
    // The captured flag is declared before the listener, whose destructor joins the thread, so the
    // script cannot outlive it. The directory and the socket file keep their owner here; only
    // listen() runs under the other id.
    test::LocalListener listener(socket, [&](auto& c) {
        // readLine() returns an empty string when the client closes without sending, so the flag
        // turns true only if request bytes arrived.
        answered = !c.readLine().empty();
        c.write("pong\n");
    }, nobody);
    EXPECT_EQ(exchange(), std::unexpected(CommandChannelError::notOwners()));
    EXPECT_FALSE(answered) << "the request went to a peer that was not checked";
}

TEST_F(LocalSocketTest, TheSocketPathFitsInOneHundredAndSevenBytes)
{
    // tmp / name / "server.sock", sized to the byte.
    auto directoryFor = [&](std::size_t socketPathBytes) {
        // `fixed` covers the temporary path, one slash and "server.sock"; the extra 1 is the slash
        // after the new name. With a temporary path of 15 bytes it is 27, the name gets 107 - 27 -
        // 1 = 79 bytes, and 15 + 1 + 79 + 1 + 11 gives 107 again.
        auto fixed = (tmp / "" / "server.sock").string().size();
        return tmp / std::string(socketPathBytes - fixed - 1, 'n');
    };
    auto longest = directoryFor(107);
    makeDirectory(longest);
    ASSERT_EQ((longest / "server.sock").string().size(), 107u);
    test::LocalListener listener(longest / "server.sock", answerPong);
    EXPECT_EQ(test::runTask(LocalSocket::exchange(longest, "ping\n", 5s)), "pong");

    // No listener is set up here, as LocalListener itself throws for a path this long. The
    // directory does exist, so the error expected is the one about length and not the one for a
    // missing directory.
    auto tooLong = directoryFor(108);
    makeDirectory(tooLong);
    EXPECT_EQ(test::runTask(LocalSocket::exchange(tooLong, "ping\n", 5s)),
              std::unexpected(CommandChannelError::unexpected(
                  "the socket path is 108 bytes, longer than the 107 a socket address holds")));
}

TEST_F(LocalSocketTest, NothingListeningIsNoVuAtOnce)
{
    auto none = [] { };
    auto staleSocket = [&] {
        // The destructor closes the socket but does not unlink it, so the file stays with nobody
        // listening behind it.
        test::LocalListener gone(socket, answerPong);
    };
    auto plainFile = [&] { std::ofstream(socket) << "x"; };
    auto folder = [&] { std::filesystem::create_directory(socket); };
    for (auto& [name, make] : std::initializer_list<std::pair<const char*, std::function<void()>>> {
             { "no file", none }, { "stale socket", staleSocket }, { "plain file", plainFile }, { "folder", folder } }) {
        // Clears what the round before left, which may be a directory, so that each `make` starts
        // from an unused path.
        std::filesystem::remove_all(socket);
        make();
        auto start = std::chrono::steady_clock::now();
        // The timeout is far above the 5 s bound checked next, so a result that came only from the
        // deadline would fail the test.
        EXPECT_EQ(exchange("ping\n", 30s), std::unexpected(CommandChannelError::noVu())) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << name;
    }
}

TEST_F(LocalSocketTest, AServerThatNeverAnswersIsSilentAtTheDeadline)
{
    // hold() ends when the listener's destructor sets its stop flag, so the script does not delay
    // the end of the test.
    test::LocalListener listener(socket, [](auto& c) { c.hold(); });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange("ping\n", 300ms), std::unexpected(CommandChannelError::silent()));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 5s);
}

TEST_F(LocalSocketTest, AServerThatNoLongerAcceptsIsSilentAtTheDeadline)
{
    // Linux makes a blocking connect wait while the listener's backlog is full; the deadline still holds.
    int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Linux lets a Unix socket queue one connection more than its backlog, so with 0 the first
    // connect succeeds and the second has to wait.
    ASSERT_EQ(::listen(server, 0), 0);
    int waiting = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Takes the only place in the queue and keeps it, since nothing here calls accept().
    ASSERT_EQ(::connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange("ping\n", 300ms), std::unexpected(CommandChannelError::silent()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ::close(waiting);
    ::close(server);
}

TEST_F(LocalSocketTest, TheAnswerIsTheFirstCompleteLine)
{
    // The limit counts the answer without its line feed: exactly this many bytes and then a line
    // feed are accepted, one byte more is refused.
    const std::string mebibyte(LocalSocket::answerLimit, 'x');
    struct Case {
        const char* name;
        Script script;
        Answer expected;
    };
    const Case cases[] = {
        { "one line", answerPong, "pong" },
        { "an empty line", [](auto& c) { c.readLine(); c.write("\n"); }, "" },
        { "later lines are dropped", [](auto& c) { c.readLine(); c.write("one\ntwo\nthree"); }, "one" },
        { "small pieces are joined",
          [](auto& c) {
              // The pauses give the client time to read the pieces separately. Joined they are
              // "small pieces", a line feed and "rest", which is dropped.
              c.readLine();
              for (auto piece : { "sm", "all ", "pie", "ces\nrest" }) {
                  c.write(piece);
                  c.pause(20ms);
              }
          },
          "small pieces" },
        { "closed without a line feed", [](auto& c) { c.readLine(); c.write("{\"kind\":\"run"); },
          std::unexpected(CommandChannelError::noVu()) },
        { "closed at once", [](auto&) { }, std::unexpected(CommandChannelError::noVu()) },
        { "exactly 1 MiB", [&](auto& c) { c.readLine(); c.write(mebibyte + "\n"); }, mebibyte },
        { "1 MiB and a byte, line feed in the same read", [&](auto& c) { c.readLine(); c.write(mebibyte + "y\nz\n"); },
          std::unexpected(CommandChannelError::unexpected("an answer over 1 MiB")) },
        { "more than 1 MiB and no line feed", [&](auto& c) { c.readLine(); c.write(mebibyte + mebibyte); c.hold(); },
          std::unexpected(CommandChannelError::unexpected("an answer over 1 MiB")) },
    };
    for (const auto& [name, script, expected] : cases) {
        // bind() fails on a path that exists, and the listener of the round before has left its
        // file there.
        std::filesystem::remove(socket);
        test::LocalListener listener(socket, script);
        auto answer = exchange();
        EXPECT_EQ(answer.has_value(), expected.has_value()) << name;
        // Compared with == inside EXPECT_TRUE so that a mismatch prints sizes and not up to 1 MiB
        // of text.
        if (answer && expected) {
            EXPECT_TRUE(*answer == *expected) << name << ": " << answer->size() << " bytes";
        } else if (!answer && !expected) {
            EXPECT_EQ(answer.error(), expected.error()) << name << ": " << answer.error().describe();
        }
    }
}

TEST_F(LocalSocketTest, TheWholeRequestIsWrittenUnchanged)
{
    // Larger than the socket's buffers, so it goes out in several writes.
    std::string request = "{\"text\":\"caf\xc3\xa9 " + std::string(1024 * 1024, 'r') + "\"}\n";
    // Needs no lock: the script fills it before it answers, and the test reads it only after the
    // exchange has returned.
    std::string received;
    test::LocalListener listener(socket, [&](auto& c) {
        received = c.readLine();
        c.write("ok\n");
    });
    EXPECT_EQ(exchange(request), "ok");
    EXPECT_TRUE(received == request) << received.size() << " of " << request.size() << " bytes";
}

// Runs an exchange under `token` and waits for its result on the main loop.
Answer exchangeUnder(const CancelToken& token, const std::filesystem::path& dir, const std::function<void()>& meanwhile = {})
{
    std::optional<Answer> answer;
    spawn(LocalSocket::exchange(dir, "ping\n", 5s), [&](Answer&& a) { answer = std::move(a); }, token);
    // Runs after the exchange is spawned and before this function enters the main loop, so a
    // callback can cancel an exchange under way.
    if (meanwhile)
        meanwhile();
    runMainLoopUntil([&] { return answer.has_value(); }, 20s);
    // Stands for a callback that never came within 20 s; no test expects this error, so it cannot
    // pass for a real result.
    return answer.value_or(std::unexpected(CommandChannelError::unexpected("test: no result")));
}

TEST_F(LocalSocketTest, CancellingBeforeTheWriteEndsTheExchangeUnwritten)
{
    std::atomic<bool> served = false;
    std::string received = "unset";
    test::LocalListener listener(socket, [&](auto& c) {
        received = c.readLine();
        // Set last, so that whoever sees it true may read `received`.
        served = true;
    });
    auto token = CancelState::make();
    token->cancel();
    EXPECT_EQ(exchangeUnder(token, dir), std::unexpected(CommandChannelError::cancelled()));
    // The script runs only for an accepted connection, so the cancelled exchange is expected to
    // connect and close without sending. "unset" would then have become the empty string.
    ASSERT_TRUE(runMainLoopUntil([&] { return served.load(); }, 10s));
    EXPECT_EQ(received, "");
}

TEST_F(LocalSocketTest, CancellingWhileWaitingForTheAnswerEndsTheExchangeAndLetsItsWorkerGo)
{
    // The server reads the request and never answers: before its deadline only the cancellation can end the
    // exchange, and the worker is free again once the caller has its answer.
    std::atomic<bool> requested = false;
    test::LocalListener listener(socket, [&](auto& c) {
        c.readLine();
        requested = true;
        c.hold();
    });
    auto token = CancelState::make();
    auto answer = exchangeUnder(token, dir, [&] {
        // Cancelling waits until the server has read the request, which places it in the wait for
        // the answer and not before the write.
        ASSERT_TRUE(runMainLoopUntil([&] { return requested.load(); }, 10s));
        token->cancel();
    });
    EXPECT_EQ(answer, std::unexpected(CommandChannelError::cancelled()));
}

std::size_t openDescriptors()
{
    // Counts the descriptors of the whole process, including the one the iterator itself holds;
    // that one is in both counts and cancels out.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

TEST_F(LocalSocketTest, NoExchangeLeavesADescriptorOpen)
{
    {
        // Whatever a first exchange opens for the life of the process is in place before the count
        // is taken.
        test::LocalListener warmUp(socket, answerPong);
        ASSERT_EQ(exchange(), "pong");
    }
    std::filesystem::remove(socket);
    auto before = openDescriptors();
    {
        // A plain int is enough, as the listener runs its script for one connection at a time on a
        // single thread.
        int round = 0;
        test::LocalListener listener(socket, [&](auto& c) {
            c.readLine();
            switch (round++) {
            case 0: c.write("pong\n"); break;
            case 1: c.write("no line feed"); break;
            case 2: c.write(std::string(LocalSocket::answerLimit + 1, 'x')); break;
            // Holds the fourth connection until the listener stops, so no later one is accepted;
            // the cancelled exchange that follows gets no further than the listener's queue.
            default: c.hold(); break;
            }
        });
        EXPECT_EQ(exchange(), "pong");
        EXPECT_EQ(exchange(), std::unexpected(CommandChannelError::noVu()));
        EXPECT_FALSE(exchange().has_value());
        EXPECT_EQ(exchange("ping\n", 100ms), std::unexpected(CommandChannelError::silent()));
        auto cancelled = CancelState::make();
        cancelled->cancel();
        EXPECT_EQ(exchangeUnder(cancelled, dir), std::unexpected(CommandChannelError::cancelled()));
        ::chmod(dir.c_str(), 0750);
        EXPECT_EQ(exchange(), std::unexpected(CommandChannelError::notOwners()));
    }
    // Taken after the inner block, when the listener has joined its thread and closed its own
    // descriptors.
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
} // namespace vu
