/*
 * Checks the small value types behind a runtime copy: the build record decoded from JSON, the
 * date-time parser it needs, the paths derived from a copy's directory, and equality. Accepted and
 * refused inputs stand in tables, and a failing row prints its own text. Nothing here touches the
 * disk.
 */
#include "runtime/RuntimeCopy.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// 2024-05-01T12:00:00Z, the instant that most rows below must come out as, whatever zone they are
// written in.
constexpr sys_seconds kMayFirstNoon = sys_days(2024y / May / 1) + 12h;

TEST(RuntimeBuild, Decodes)
{
    auto build = RuntimeBuild::decode(R"({"commit":"4f1e","committedAt":"2024-05-01T12:00:00Z","node":"v20.11.1"})");
    ASSERT_TRUE(build);
    EXPECT_EQ(*build, (RuntimeBuild { "4f1e", kMayFirstNoon, "v20.11.1" }));
}

TEST(RuntimeBuild, IgnoresOtherMembers)
{
    // The extra members include an array and an object, so unknown values of any shape must be
    // passed over without spoiling the three that are read.
    auto build = RuntimeBuild::decode(
        R"({"commit":"c","committedAt":"2024-05-01T12:00:00Z","node":"n","arch":"x64","files":[1,2],"extra":{}})");
    ASSERT_TRUE(build);
    EXPECT_EQ(*build, (RuntimeBuild { "c", kMayFirstNoon, "n" }));
}

TEST(RuntimeBuild, ReadsTheZone)
{
    // The offset is subtracted from the written time to get UTC: 14:00 at +02:00 is 12:00, and
    // 07:30 at -04:30 is 12:00. With 00:30 on 2 May at +12:30 the subtraction crosses midnight,
    // back to noon on 1 May. The last row needs the leap day to be accepted.
    const struct {
        std::string text;
        sys_seconds when;
    } cases[] = {
        { "2024-05-01T12:00:00Z", kMayFirstNoon },
        { "2024-05-01T14:00:00+02:00", kMayFirstNoon },
        { "2024-05-01T07:30:00-04:30", kMayFirstNoon },
        { "2024-05-01T12:00:00+00:00", kMayFirstNoon },
        { "2024-05-02T00:30:00+12:30", kMayFirstNoon },
        { "2024-02-29T23:59:59Z", sys_days(2024y / February / 29) + 23h + 59min + 59s },
    };
    for (const auto& c : cases) {
        auto when = parseInternetDateTime(c.text);
        ASSERT_TRUE(when) << c.text;
        EXPECT_EQ(*when, c.when) << c.text;
    }
}

TEST(RuntimeBuild, Refusals)
{
    // Most rows spoil one point of a record that would otherwise decode, so a row that starts to
    // pass shows which check was lost. The result is a plain nullopt in each case; the cause is
    // not reported.
    const char* cases[] = {
        R"({"commit":"c","committedAt":"2024-05-01T12:00:00Z"})",              // no node
        R"({"committedAt":"2024-05-01T12:00:00Z","node":"n"})",                // no commit
        R"({"commit":"c","node":"n"})",                                        // no committedAt
        R"({"commit":"c","committedAt":"2024-05-01T12:00:00Z","node":20})",    // node not a string
        R"({"commit":null,"committedAt":"2024-05-01T12:00:00Z","node":"n"})",  // commit not a string
        R"({"commit":"c","committedAt":1714564800,"node":"n"})",               // a number, not a date-time
        R"({"commit":"c","committedAt":"2024-05-01T12:00:00","node":"n"})",    // no zone
        R"({"commit":"c","committedAt":"2024-05-01T12:00:00.250Z","node":"n"})", // fractional seconds
        R"({"commit":"c","committedAt":"2024-05-01","node":"n"})",             // date alone
        R"({"commit":"c","committedAt":"2024-05-01 12:00:00Z","node":"n"})",   // blank for "T"
        R"({"commit":"c","committedAt":"2024-02-30T12:00:00Z","node":"n"})",   // no such day
        R"({"commit":"c","committedAt":"2024-05-01T24:00:00Z","node":"n"})",   // no such hour
        R"({"commit":"c","committedAt":"2024-05-01T12:00:00+0200","node":"n"})", // offset without colon
        R"({"commit":"c","committedAt":"2024-05-01T12:00:00Z ","node":"n"})",  // trailing blank
        R"({"commit":"c","committedAt":"","node":"n"})",
        R"([{"commit":"c","committedAt":"2024-05-01T12:00:00Z","node":"n"}])", // not an object
        R"("build")",
        R"({"commit":"c",)",                                                   // not JSON
        "",
    };
    for (const char* text : cases)
        EXPECT_EQ(RuntimeBuild::decode(text), std::nullopt) << text;
}

TEST(RuntimeCopy, DerivedLocations)
{
    // The build is left at its defaults, since the two paths follow from the directory alone.
    RuntimeCopy copy { std::string(64, 'a'), "/r/" + std::string(64, 'a'), {} };
    EXPECT_EQ(copy.node(), copy.directory / "node/bin/node");
    EXPECT_EQ(copy.drem(), copy.directory / "vu-drem/node_modules/@mollwick-works/vu-drem/dist/vu-drem.js");
}

TEST(RuntimeCopy, EqualityCoversKeyDirectoryAndBuild)
{
    const RuntimeCopy base { "abc", "/r/abc", { "c1", kMayFirstNoon, "v20" } };
    EXPECT_EQ(base, (RuntimeCopy { "abc", "/r/abc", { "c1", kMayFirstNoon, "v20" } }));
    // Each row changes one field of `base`, so a comparison that skipped that field would fail on
    // its row. The time differs by a single second, the finest step the type holds.
    const RuntimeCopy different[] = {
        { "abd", "/r/abc", { "c1", kMayFirstNoon, "v20" } },
        { "abc", "/s/abc", { "c1", kMayFirstNoon, "v20" } },
        { "abc", "/r/abc", { "c2", kMayFirstNoon, "v20" } },
        { "abc", "/r/abc", { "c1", kMayFirstNoon + 1s, "v20" } },
        { "abc", "/r/abc", { "c1", kMayFirstNoon, "v21" } },
    };
    for (const auto& other : different)
        EXPECT_NE(base, other) << other.key << ' ' << other.directory << ' ' << other.build.commit;
}

} // namespace
} // namespace vu
