/*
 * Checks the text helpers by exact comparison: UTF-8 repair, one-line names, placeholders, UUIDs,
 * addresses, hashes, JSON and captured log lines. Most tests pair an input with the text expected
 * back. The address tests also parse their own output again, because a written address must read
 * as the same address.
 */
#include "base/Json.h"
#include "base/Log.h"
#include "base/Sha256.h"
#include "base/Strings.h"
#include "base/Tr.h"
#include "base/Url.h"
#include "base/Uuid.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vu {
namespace {

TEST(Strings, Utf8RepairReplacesEachMaximalInvalidSubpart)
{
    // E2 82 is a valid beginning cut short and gives one replacement. ED may not be followed by
    // A0, so there each of the three bytes is invalid alone and gives its own. The split literals
    // keep a hex escape from swallowing the letter after it.
    struct Case {
        std::string in, out;
    } cases[] = {
        { "plain", "plain" },
        { "a\xFF" "b", "a\xEF\xBF\xBD" "b" },
        { "\xE2\x82", "\xEF\xBF\xBD" },          // truncated three-byte sequence: one replacement
        { "\xE2\x82\xAC", "\xE2\x82\xAC" },      // euro sign stays
        { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // surrogate: each byte invalid
        { std::string("a\0b", 3), std::string("a\0b", 3) },
    };
    for (auto& c : cases)
        EXPECT_EQ(utf8Repaired(c.in), c.out) << c.in;
}

TEST(Strings, ANameShownOnOneLineHasSpacesForBreaksAndControls)
{
    // Each character becomes one space and runs are not merged, so \r\n gives two. Characters of
    // several bytes, such as C2 85 or E2 80 A8, still give a single space. Invalid bytes are
    // repaired rather than blanked.
    struct Case {
        std::string in, out;
    } cases[] = {
        { "Acme Labs", "Acme Labs" },
        { "two\nlines", "two lines" },
        { "a\r\nb", "a  b" },
        { "tab\tbell\aesc\x1B", "tab bell esc " },
        { std::string("nul\0end", 7), "nul end" },
        { "del\x7F", "del " },
        { "nel\xC2\x85" "c1\xC2\x80\xC2\x9F", "nel c1  " },
        { "line\xE2\x80\xA8para\xE2\x80\xA9", "line para " },
        // Neighbours of the replaced characters stay as they are.
        { "nbsp\xC2\xA0\xE2\x80\xA7\xE2\x80\xAA\xC3\xA9", "nbsp\xC2\xA0\xE2\x80\xA7\xE2\x80\xAA\xC3\xA9" },
        { "bad\xFF", "bad\xEF\xBF\xBD" },
        { "cut\xC2", "cut\xEF\xBF\xBD" },
        { "", "" },
    };
    for (auto& c : cases)
        EXPECT_EQ(shownOnOneLine(c.in), c.out) << c.in;
}

TEST(Tr, FillsPlaceholdersInOrder)
{
    EXPECT_EQ(tr("Open %@ on %@", { "a", "b" }), "Open a on b");
    EXPECT_EQ(tr("No values"), "No values");
    // A placeholder without a value stays in the text as it is.
    EXPECT_EQ(fillPlaceholders("%@ and %@", { "one" }), "one and %@");
}

TEST(Uuid, RandomTextIsUpperCaseAndParsesBack)
{
    auto u = Uuid::random();
    auto text = u.text();
    // 32 hex digits and four hyphens.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text, [&] {
        std::string upper = text;
        for (auto& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    EXPECT_EQ(Uuid::parse(text), u);
    EXPECT_EQ(Uuid::parse(lowercased(text)), u);
    EXPECT_NE(Uuid::random(), u);
    EXPECT_EQ(Uuid::parse("not-a-uuid"), std::nullopt);
    // Digits alone are not enough: a hyphen in the wrong place is refused.
    EXPECT_EQ(Uuid::parse("0000000000000000000000000000000000-0"), std::nullopt);
}

// The scheme is lower-cased but the host keeps its case here. Path, query and fragment keep their
// escapes, so %2F in a query is not mistaken for a slash; decodedPath is the separate way to the
// plain text.
TEST(Url, KeepsEncodedPartsAndDecodedHost)
{
    auto url = Url::parse("HTTP://user@Example.com:8080/a%20b/c?q=%2F#frag%21");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_EQ(url->host(), "Example.com");
    EXPECT_EQ(url->port(), 8080);
    EXPECT_EQ(url->path(), "/a%20b/c");
    EXPECT_EQ(url->query(), "q=%2F");
    EXPECT_EQ(url->fragment(), "frag%21");
    EXPECT_EQ(url->decodedPath(), "/a b/c");
    EXPECT_EQ(Url::parse("not a url"), std::nullopt);
    EXPECT_EQ(Url::parse("/relative"), std::nullopt);
}

TEST(Url, AddressesWithoutAHostOrWithALonePercentParseAndWriteBackTheSame)
{
    struct Case {
        std::string_view text;
        std::string_view written;
        std::string_view path;
    };
    // In the third row the .. has nothing to climb out of and goes, which leaves the path //x.
    // Written bare, that would read as the host x, so /. is put in front. In %4 the second hex
    // digit is missing, so its percent sign is literal and is written as %25.
    for (const auto& [text, written, path] : {
             // A host-less path that begins with "//" keeps the "/." that tells it from an authority.
             Case { "x:/.//a", "x:/.//a", "//a" },
             Case { "https:/.//x", "https:/.//x", "//x" },
             Case { "http:/..//x#t", "http:/.//x#t", "//x" },
             // A "%" that begins no escape is a literal "%".
             Case { "http://127.0.0.1:8080/search?q=100%", "http://127.0.0.1:8080/search?q=100%25", "/search" },
             Case { "http://h/a%zz%4#%", "http://h/a%25zz%254#%25", "/a%25zz%254" },
             Case { "http://h/%", "http://h/%25", "/%25" },
             // Escapes of unreserved characters are decoded, others kept; dot segments go.
             Case { "http://h/%5Fa/%2e%2e/b%2F%7e", "http://h/b%2F~", "/b%2F~" },
         }) {
        auto url = Url::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(url->string(), written) << text;
        EXPECT_EQ(url->path(), path) << text;
        // Writing must be stable: parsing the written form gives an equal address.
        EXPECT_EQ(Url::parse(url->string()), url) << text;
    }
    EXPECT_EQ(Url::parse("x:/.//a")->host(), std::nullopt);
    // withPath supplies a missing leading slash and, without a host, the /. before a double slash.
    EXPECT_EQ(Url::parse("http://h/a")->withPath("b").string(), "http://h/b");
    EXPECT_EQ(Url::parse("x:/a")->withPath("//b").string(), "x:/.//b");
    EXPECT_EQ(Url::parse("http://h/a")->resolve("?q=1%")->string(), "http://h/a?q=1%25");
}

TEST(Url, ABracketedHostMustBeAnIpAddress)
{
    auto loopback = Url::parse("http://[::1]:8080/x");
    ASSERT_TRUE(loopback);
    // host() drops the brackets and string() puts them back, without which the port could not be
    // told from the last group.
    EXPECT_EQ(loopback->host(), "::1");
    EXPECT_EQ(loopback->string(), "http://[::1]:8080/x");
    EXPECT_EQ(Url::parse(loopback->string()), loopback);
    // Written back without its brackets such a host would read as another name.
    for (std::string_view text : { "hw://[:%%%%\xd1\x9d" "C73:774:769D:8CC:C73:40C]/_u", "http://[a:b]/",
                                   "http://[127.0.0.1]/", "http://[]/" })
        EXPECT_EQ(Url::parse(text), std::nullopt) << text;
}

TEST(Url, FileAddressesRoundTripTheirPath)
{
    // The argument is a plain path, so its percent sign is a character of the name and is encoded;
    // filePath() undoes exactly that.
    auto url = Url::file("/tmp/a b/%c");
    EXPECT_TRUE(url.isFile());
    EXPECT_EQ(url.string(), "file:///tmp/a%20b/%25c");
    EXPECT_EQ(url.filePath(), "/tmp/a b/%c");
}

TEST(Url, ResolvesReferences)
{
    auto base = Url::parse("http://127.0.0.1:5000/a/b?x=1");
    ASSERT_TRUE(base);
    // A reference with a leading slash replaces the whole path, one without it just the last
    // segment; the base's query goes in both cases.
    EXPECT_EQ(base->resolve("/c")->string(), "http://127.0.0.1:5000/c");
    EXPECT_EQ(base->resolve("d")->string(), "http://127.0.0.1:5000/a/d");
}

TEST(Sha256, BytesAndFilesAgree)
{
    EXPECT_EQ(hex(Sha256::of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    test::TempDir dir;
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before it is hashed.
    std::ofstream(dir / "f") << "abc";
    auto digest = Sha256::ofFile(dir / "f");
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, Sha256::of("abc"));
    // A missing file comes back as an error value that names the cause and the path.
    auto missing = Sha256::ofFile(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().describe(), "file(ENOENT, " + (dir / "none").string() + ")");
}

TEST(Json, CompactFormSortsKeysAndKeepsSlashes)
{
    // The keys are given out of order at both levels, so the expected text shows that nested
    // objects are sorted as well.
    Json j = { { "name", "owner-link" }, { "args", { { "z", 1 }, { "a", "http://x/y" } } } };
    EXPECT_EQ(compactJson(j), R"({"args":{"a":"http://x/y","z":1},"name":"owner-link"})");
    EXPECT_EQ(parseJson("{"), std::nullopt);
}

TEST(Log, CaptureRecordsLinesWithTheirCategory)
{
    LogCapture capture;
    log::info(LogCategory::localVu, "local Vu: {} is {}", "default", "started");
    log::error(LogCategory::kestro, "Kestro: failed");
    // The captured lines hold the formatted text, with level and category kept apart from it.
    EXPECT_EQ(capture.lines(), (std::vector<LogLine> {
                                   { LogLevel::info, LogCategory::localVu, "local Vu: default is started" },
                                   { LogLevel::error, LogCategory::kestro, "Kestro: failed" },
                               }));
    EXPECT_EQ(name(LogCategory::localVu), "local-vu");
}

} // namespace
} // namespace vu
