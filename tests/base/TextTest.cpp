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

TEST(Tr, FillsPlaceholdersInOrder)
{
    EXPECT_EQ(tr("Open %@ on %@", { "a", "b" }), "Open a on b");
    EXPECT_EQ(tr("No values"), "No values");
    EXPECT_EQ(fillPlaceholders("%@ and %@", { "one" }), "one and %@");
}

TEST(Uuid, RandomTextIsUpperCaseAndParsesBack)
{
    auto u = Uuid::random();
    auto text = u.text();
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
    EXPECT_EQ(Uuid::parse("0000000000000000000000000000000000-0"), std::nullopt);
}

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

TEST(Url, FileAddressesRoundTripTheirPath)
{
    auto url = Url::file("/tmp/a b/%c");
    EXPECT_TRUE(url.isFile());
    EXPECT_EQ(url.string(), "file:///tmp/a%20b/%25c");
    EXPECT_EQ(url.filePath(), "/tmp/a b/%c");
}

TEST(Url, ResolvesReferences)
{
    auto base = Url::parse("http://127.0.0.1:5000/a/b?x=1");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->resolve("/c")->string(), "http://127.0.0.1:5000/c");
    EXPECT_EQ(base->resolve("d")->string(), "http://127.0.0.1:5000/a/d");
}

TEST(Sha256, BytesAndFilesAgree)
{
    EXPECT_EQ(hex(Sha256::of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    test::TempDir dir;
    std::ofstream(dir / "f") << "abc";
    auto digest = Sha256::ofFile(dir / "f");
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, Sha256::of("abc"));
    auto missing = Sha256::ofFile(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().describe(), "file(ENOENT, " + (dir / "none").string() + ")");
}

TEST(Json, CompactFormSortsKeysAndKeepsSlashes)
{
    Json j = { { "name", "owner-link" }, { "args", { { "z", 1 }, { "a", "http://x/y" } } } };
    EXPECT_EQ(compactJson(j), R"({"args":{"a":"http://x/y","z":1},"name":"owner-link"})");
    EXPECT_EQ(parseJson("{"), std::nullopt);
}

TEST(Log, CaptureRecordsLinesWithTheirCategory)
{
    LogCapture capture;
    log::info(LogCategory::localVu, "local Vu: {} is {}", "default", "started");
    log::error(LogCategory::kestro, "Kestro: failed");
    EXPECT_EQ(capture.lines(), (std::vector<LogLine> {
                                   { LogLevel::info, LogCategory::localVu, "local Vu: default is started" },
                                   { LogLevel::error, LogCategory::kestro, "Kestro: failed" },
                               }));
    EXPECT_EQ(name(LogCategory::localVu), "local-vu");
}

} // namespace
} // namespace vu
