/*
 * Checks the plain value types of a child's result without starting a process. ChildOutcome works
 * out its last error line from the raw error bytes when it is constructed; ChildEnd tells the ways
 * a child can end apart and decodes wait statuses; ChildStartError wraps an errno.
 */
#include "runtime/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace std::string_literals;

namespace vu {
namespace {

TEST(ChildOutcome, LastErrorLineIsTheLastNonBlankLineTrimmed)
{
    struct Case {
        const char* name;
        std::string errors;
        std::optional<std::string> expected;
    };
    // Literals are split after some escapes because a hex escape takes in every hex digit that
    // follows: "\x85b" would be one escape. The s suffix in the last case keeps the text beyond
    // the NUL, which a plain C string would lose.
    const Case cases[] = {
        { "nothing", "", std::nullopt },
        { "blank lines only", "\n \n\t\n\r\n", std::nullopt },
        { "padded line among blank ones", "warning: slow disk\n\n  the failure  \n\n\n", "the failure" },
        { "no final line break", "first\nsecond", "second" },
        { "CR LF and lone CR", "one\r\ntwo\rthree\r\n", "three" },
        { "form feed and vertical tab break lines", "a\fb\vc", "c" },
        { "NEL, LS and PS break lines", "a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d\xE2\x80\xA9", "d" },
        { "Unicode spaces are trimmed", "\xE3\x80\x80\xC2\xA0 text\xE2\x80\x83\t\n", "text" },
        { "inner spaces stay", "  two  words  \n", "two  words" },
        { "a line of Unicode spaces is blank", "real\n\xE2\x80\x82\xE2\x80\xAF\n", "real" },
        { "invalid bytes become U+FFFD", "bad \xFF byte\n", "bad \xEF\xBF\xBD byte" },
        { "truncated sequence is one U+FFFD", "cut \xE2\x80\n", "cut \xEF\xBF\xBD" },
        { "a lone invalid byte is a line", "ok\n\xC0\n", "\xEF\xBF\xBD" },
        { "NUL is not white space", "x\n\0\n"s, "\0"s },
    };
    for (const auto& c : cases) {
        ChildOutcome outcome(ChildEnd::exited(1), "", c.errors);
        EXPECT_EQ(outcome.lastErrorLine, c.expected) << c.name;
        // The raw bytes stay as they came; trimming and U+FFFD apply to the last line only.
        EXPECT_EQ(outcome.errors, c.errors) << c.name;
    }
}

TEST(ChildEnd, TextFormAndEquality)
{
    EXPECT_EQ(ChildEnd::exited(1).describe(), "exited(1)");
    EXPECT_EQ(ChildEnd::signalled(9).describe(), "signalled(9)");
    EXPECT_EQ(ChildEnd::timedOut().describe(), "timedOut");
    EXPECT_EQ(ChildEnd::waitFailed(ECHILD).describe(), "waitFailed(ECHILD)");

    EXPECT_EQ(ChildEnd::exited(3), ChildEnd::exited(3));
    EXPECT_NE(ChildEnd::exited(3), ChildEnd::exited(4));
    EXPECT_NE(ChildEnd::exited(9), ChildEnd::signalled(9));
    // The kind counts as well as the number, so a failed wait with error 0 does not pass for a
    // clean exit.
    EXPECT_NE(ChildEnd::waitFailed(0), ChildEnd::exited(0));
}

TEST(ChildEnd, OnlyAKnownCleanExitSucceeds)
{
    EXPECT_TRUE(ChildEnd::exited(0).succeeded());
    EXPECT_FALSE(ChildEnd::exited(1).succeeded());
    EXPECT_FALSE(ChildEnd::signalled(15).succeeded());
    EXPECT_FALSE(ChildEnd::timedOut().succeeded());
    EXPECT_FALSE(ChildEnd::waitFailed(ECHILD).succeeded());
    EXPECT_FALSE(ChildEnd::waitFailed(0).succeeded());
    EXPECT_EQ(ChildEnd::waitFailed(ECHILD).exitCode(), std::nullopt);
}

TEST(ChildEnd, FromWaitStatus)
{
    // On Linux the exit code is in bits 8 to 15 and the signal in the low seven: 42 << 8 is
    // 0x2A00, code 42 with no signal. Bit 0x80 marks a core dump and must not change the signal
    // number.
    EXPECT_EQ(ChildEnd::fromWaitStatus(0), ChildEnd::exited(0));
    EXPECT_EQ(ChildEnd::fromWaitStatus(42 << 8), ChildEnd::exited(42));
    EXPECT_EQ(ChildEnd::fromWaitStatus(255 << 8), ChildEnd::exited(255));
    EXPECT_EQ(ChildEnd::fromWaitStatus(SIGKILL), ChildEnd::signalled(9));
    EXPECT_EQ(ChildEnd::fromWaitStatus(SIGSEGV | 0x80), ChildEnd::signalled(SIGSEGV)); // with a core dump
}

TEST(ChildStartError, TextFormNamesTheError)
{
    EXPECT_EQ(ChildStartError { ENOENT }.describe(), "childStart(ENOENT)");
    EXPECT_EQ(ChildStartError { EACCES }, ChildStartError { EACCES });
    EXPECT_NE(ChildStartError { EACCES }, ChildStartError { ENOENT });
}

} // namespace
} // namespace vu
