/*
 * Pins down how single JSON values sent by a page become checked native values. The readers take a
 * pointer, with null for a member that is missing, and give an empty optional for whatever they
 * refuse. Nothing is coerced: a string holding a digit is not a number, and a boolean is neither 0
 * nor 1. Most tests walk a table of JSON text, which the value and pointer helpers turn into what
 * a reader expects.
 */
#include "page/HostBridgeWire.h"

#include <gtest/gtest.h>

#include <limits>

namespace vu {
namespace {

TEST(HostBridgeWire, NumberTakesJsonNumbersOnlyAndBooleansAreNotNumbers)
{
    struct Case {
        const char* json;
        std::optional<double> expected;
    };
    // The largest case does not fit a double exactly: 18446744073709551615 rounds to the next
    // power of two. The expected C++ literal rounds the same way, so comparing for equality still
    // works.
    for (auto [json, expected] : {
             Case { "null", std::nullopt },
             Case { "true", std::nullopt },
             Case { "false", std::nullopt },
             Case { "\"1\"", std::nullopt },
             Case { "\"\"", std::nullopt },
             Case { "[1]", std::nullopt },
             Case { "{\"n\":1}", std::nullopt },
             Case { "0", 0.0 },
             Case { "-3", -3.0 },
             Case { "1.5", 1.5 },
             Case { "80.0", 80.0 },
             Case { "1e300", 1e300 },
             Case { "18446744073709551615", 18446744073709551615.0 },
             Case { "-9223372036854775808", -9223372036854775808.0 },
         }) {
        auto value = parseJson(json);
        // Stops on text that does not parse, so a slip in the table cannot be taken for a refusal
        // by the reader.
        ASSERT_TRUE(value) << json;
        EXPECT_EQ(HostBridgeWire::number(&*value), expected) << json;
    }
}

TEST(HostBridgeWire, NumberOfAMissingMemberIsNone) { EXPECT_EQ(HostBridgeWire::number(nullptr), std::nullopt); }

} // namespace
} // namespace vu

namespace vu {
namespace {

// The bare word missing is not valid JSON, which leaves it free to mark an absent member. Other
// text that does not parse throws, because an empty result would quietly satisfy the cases that
// expect a refusal.
std::optional<Json> value(const char* json)
{
    if (std::string_view(json) == "missing")
        return std::nullopt;
    auto parsed = parseJson(json);
    if (!parsed)
        throw std::invalid_argument(json);
    return parsed;
}

// The pointer leads into the optional passed in. Calling pointer(value(json)) as a reader's
// argument is fine, since the temporary lives until the full expression ends, but storing the
// result would leave it dangling.
const Json* pointer(const std::optional<Json>& json) { return json ? &*json : nullptr; }

// The top value is 2^53 - 1. From 2^53 on, a double can no longer tell neighbours apart, as 2^53 +
// 1 rounds to 2^53, so that value is already refused. A whole number written as 1.0 is still
// accepted.
TEST(HostBridgeWire, SequenceIsAWholeNumberFromOneToTheLastExactInteger)
{
    struct Case {
        const char* json;
        std::optional<std::int64_t> expected;
    };
    for (auto [json, expected] : {
             Case { "missing", std::nullopt },
             Case { "1", 1 },
             Case { "1.0", 1 },
             Case { "42", 42 },
             Case { "9007199254740991", 9007199254740991 },
             Case { "9007199254740992", std::nullopt },
             Case { "18446744073709551615", std::nullopt },
             Case { "0", std::nullopt },
             Case { "-1", std::nullopt },
             Case { "1.5", std::nullopt },
             Case { "true", std::nullopt },
             Case { "\"2\"", std::nullopt },
             Case { "null", std::nullopt },
         }) {
        EXPECT_EQ(HostBridgeWire::sequence(pointer(value(json))), expected) << json;
    }
}

TEST(HostBridgeWire, LengthIsFiniteFromZeroToOneHundredThousand)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        // Built directly instead of parsed, because infinity and NaN have no JSON text. This also
        // covers signed, unsigned and floating-point storage of a number.
        Json json;
        std::optional<double> expected;
    };
    // Both ends are included: 0 and 100000 pass, while -0.5 and 100000.0001 do not.
    for (const auto& [json, expected] : {
             Case { 0, 0.0 },
             Case { 12.25, 12.25 },
             Case { 100000, 100000.0 },
             Case { 100000u, 100000.0 },
             Case { 100000.0001, std::nullopt },
             Case { -0.5, std::nullopt },
             Case { infinity, std::nullopt },
             Case { std::numeric_limits<double>::quiet_NaN(), std::nullopt },
             Case { false, std::nullopt },
             Case { "3", std::nullopt },
         }) {
        EXPECT_EQ(HostBridgeWire::length(&json), expected) << json.dump();
    }
    EXPECT_EQ(HostBridgeWire::length(nullptr), std::nullopt);
}

// Each member follows the length rule, so -1 and 100001 spoil the whole rectangle. A fifth member
// is refused even beside four good ones, and the case with "depth" has four members but one wrong
// name, so counting them is not enough.
TEST(HostBridgeWire, RectHasExactlyFourLengthMembers)
{
    struct Case {
        const char* json;
        std::optional<Rect> expected;
    };
    for (auto [json, expected] : {
             Case { R"({"x": 1, "y": 2, "width": 3, "height": 4.5})", Rect { 1, 2, 3, 4.5 } },
             Case { R"({"x": 0, "y": 0, "width": 100000, "height": 0})", Rect { 0, 0, 100000, 0 } },
             Case { R"({"x": -1, "y": 0, "width": 10, "height": 10})", std::nullopt },
             Case { R"({"x": 0, "y": 0, "width": 100001, "height": 10})", std::nullopt },
             Case { R"({"x": 0, "y": 0, "width": 10})", std::nullopt },
             Case { R"({"x": 0, "y": 0, "width": 10, "height": 10, "z": 0})", std::nullopt },
             Case { R"({"x": 0, "y": 0, "width": 10, "depth": 10})", std::nullopt },
             Case { R"({"x": "0", "y": 0, "width": 10, "height": 10})", std::nullopt },
             Case { R"([0, 0, 10, 10])", std::nullopt },
             Case { "null", std::nullopt },
             Case { "missing", std::nullopt },
         }) {
        EXPECT_EQ(HostBridgeWire::rect(pointer(value(json))), expected) << json;
    }
}

// No trimming and no folding of case: "Dark" and " dark" are refused rather than mended.
TEST(HostBridgeWire, AppearanceIsOneOfItsTextsExactly)
{
    struct Case {
        const char* json;
        std::optional<Appearance> expected;
    };
    for (auto [json, expected] : {
             Case { R"("system")", Appearance::system },
             Case { R"("light")", Appearance::light },
             Case { R"("dark")", Appearance::dark },
             Case { R"("Dark")", std::nullopt },
             Case { R"(" dark")", std::nullopt },
             Case { R"("")", std::nullopt },
             Case { "1", std::nullopt },
             Case { "missing", std::nullopt },
         }) {
        EXPECT_EQ(HostBridgeWire::appearance(pointer(value(json))), expected) << json;
    }
}

TEST(HostBridgeWire, TextCountsUnicodeScalarsNotBytesOrUtf16Units)
{
    // "é" is 2 bytes, "語" 3, "😀" 4 bytes and 2 UTF-16 units: each counts one.
    EXPECT_EQ(HostBridgeWire::scalars(""), 0u);
    EXPECT_EQ(HostBridgeWire::scalars("abc"), 3u);
    EXPECT_EQ(HostBridgeWire::scalars("\xC3\xA9\xE8\xAA\x9E\xF0\x9F\x98\x80"), 3u);
    // A NUL counts like any other character. The explicit length is needed to get it into the
    // string at all.
    EXPECT_EQ(HostBridgeWire::scalars(std::string("a\0b", 3)), 3u);
    // Malformed UTF-8 gives no count instead of a partial one. Sequences cut short, overlong
    // forms, surrogates, values beyond U+10FFFF and stray continuation bytes are all refused.
    for (const char* invalid : { "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xE8\xAA" })
        EXPECT_EQ(HostBridgeWire::scalars(invalid), std::nullopt) << invalid;

    Json smile = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
    // The limits are inclusive, so exactly two scalars fit the range from 2 to 2.
    EXPECT_EQ(HostBridgeWire::text(&smile, 2, 2), smile.get<std::string>());
    // Two scalars are too few here. Counting UTF-16 units would give 4 and wrongly pass.
    EXPECT_EQ(HostBridgeWire::text(&smile, 3, 5), std::nullopt);
    EXPECT_EQ(HostBridgeWire::text(&smile, 0, 1), std::nullopt);
    Json empty = "";
    // An accepted empty text is "" and not an empty optional; callers have to keep the two apart.
    EXPECT_EQ(HostBridgeWire::text(&empty, 0, 1), "");
    EXPECT_EQ(HostBridgeWire::text(&empty, 1, 1), std::nullopt);
    Json number = 5;
    EXPECT_EQ(HostBridgeWire::text(&number, 0, 10), std::nullopt);
    EXPECT_EQ(HostBridgeWire::text(nullptr, 0, 10), std::nullopt);
}

} // namespace
} // namespace vu
