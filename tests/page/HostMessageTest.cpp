/*
 * Fixes the exact text of the messages that the host writes for a page. Messages are built by
 * named factories and turned into text by json() or into a JSON object by encode(), and the safe
 * areas that some of them carry have a json() of their own. The sample from areas() and its
 * expected text in areasJson belong together, so a change to one needs the same change in the
 * other. The remaining tests cover number types, rectangles with negative sizes and equality.
 */
#include "page/HostMessage.h"

#include <gtest/gtest.h>

namespace vu {
namespace {

// Mixes whole and fractional values on purpose, so that both number forms show up in the text: 52
// and 0.5, 1020 and 12.25.
SafeAreas areas()
{
    return SafeAreas {
        .insets = { .top = 52, .right = 0, .bottom = 0, .left = 0.5 },
        .titlebarArea = { 80, 0, 1020, 52 },
        .titlebarAreaInsetRight = 12.25,
        .regions = { { "backForward", { 84, 10, 60, 32 } }, { "downloads", { 1000, 10, 32, 32 } } },
    };
}

// The safe areas keep one form inside the otherwise sorted message: keys in the order the page reads them,
// whole numbers without a fraction.
constexpr const char* areasJson
    = R"({"insets":{"top":52,"right":0,"bottom":0,"left":0.5},)"
      R"("titlebarArea":{"x":80,"y":0,"width":1020,"height":52},"titlebarAreaInsetRight":12.25,)"
      R"("regions":[{"id":"backForward","x":84,"y":10,"width":60,"height":32},)"
      R"({"id":"downloads","x":1000,"y":10,"width":32,"height":32}]})";

// Keys outside the safe areas are in alphabetical order. Points keep a fraction even when whole,
// so a y of 2 is written 2.0, whereas the safe areas write 52. In the last case quotes are escaped
// while slashes and non-ASCII bytes go out as they are; those bytes stand outside the raw
// literals, where escapes would not be processed.
TEST(HostMessage, EveryCaseIsWrittenAsItsExactJson)
{
    struct Case {
        HostMessage message;
        std::string json;
    };
    // A std::string is needed for the concatenations below, since two character pointers cannot be
    // added.
    const std::string values = areasJson;
    for (const auto& [message, json] : {
             Case { HostMessage::hello(1, areas()),
                    R"({"capabilities":["pointer","signIn","fileDrag","route"],"kind":"hello","sequence":1,"values":)"
                        + values + R"(,"version":1})" },
             Case { HostMessage::values(9007199254740991, areas()),
                    R"({"kind":"values","sequence":9007199254740991,"values":)" + values + R"(,"version":1})" },
             Case { HostMessage::pointer(3, std::nullopt), R"({"ask":3,"at":null,"kind":"pointer","version":1})" },
             Case { HostMessage::pointer(4, Point { 10.5, 2 }),
                    R"({"ask":4,"at":{"x":10.5,"y":2.0},"kind":"pointer","version":1})" },
             Case { HostMessage::download(5, "f-1"), R"({"ask":5,"file":"f-1","kind":"download","version":1})" },
             Case { HostMessage::over(std::nullopt), R"({"at":null,"kind":"over","version":1})" },
             Case { HostMessage::over(Point { -4, 300 }), R"({"at":{"x":-4.0,"y":300.0},"kind":"over","version":1})" },
             Case { HostMessage::drop(Point { 1, 2 }), R"({"at":{"x":1.0,"y":2.0},"kind":"drop","version":1})" },
             Case { HostMessage::navigate("/"), R"({"entry":"push","key":"/","kind":"navigate","version":1})" },
             Case { HostMessage::navigate("/a \"b\"/\xC3\xA9"),
                    R"({"entry":"push","key":"/a \"b\"/)" "\xC3\xA9" R"(","kind":"navigate","version":1})" },
         }) {
        // Compares text and not parsed values, because key order and number form would be lost in
        // parsing.
        EXPECT_EQ(message.json(), json) << message.describe();
        EXPECT_EQ(parseJson(message.json()), parseJson(json)) << message.describe();
    }
}

TEST(HostMessage, EncodeWritesIntegersAsIntegers)
{
    Json object;
    HostMessage::hello(7, areas()).encode(object);
    // Asks for the stored type, since a floating-point 1.0 could still compare equal to 1.
    EXPECT_TRUE(object["version"].is_number_integer());
    EXPECT_TRUE(object["sequence"].is_number_integer());
    EXPECT_EQ(object["values"]["insets"]["top"], 52);
    EXPECT_EQ(object["values"]["insets"]["left"], 0.5);
}

TEST(HostMessage, SafeAreasWriteRectanglesByTheirMinimumCorner)
{
    SafeAreas flipped;
    // The negative width runs left from x = 100, so the corner moves to 100 - 40 = 60 and the
    // width becomes 40. Likewise y becomes 50 - 50 = 0 with a height of 50.
    flipped.titlebarArea = { 100, 50, -40, -50 };
    flipped.regions = { { "r", { 10, 10, -10, 5 } } };
    auto json = flipped.json();
    EXPECT_EQ(json["titlebarArea"], (Json { { "x", 60.0 }, { "y", 0.0 }, { "width", 40.0 }, { "height", 50.0 } }));
    EXPECT_EQ(json["regions"][0],
              (Json { { "id", "r" }, { "x", 0.0 }, { "y", 10.0 }, { "width", 10.0 }, { "height", 5.0 } }));
    // Without regions the page still gets an empty array, not null or a missing key.
    EXPECT_EQ(SafeAreas {}.json()["regions"], Json::array());
}

TEST(HostMessage, EqualityCountsEveryField)
{
    auto other = areas();
    // Changes a single id deep inside the safe areas, so equality has to compare the nested
    // regions too.
    other.regions[1].id = "home";
    EXPECT_EQ(HostMessage::hello(1, areas()), HostMessage::hello(1, areas()));
    EXPECT_NE(HostMessage::hello(1, areas()), HostMessage::hello(1, other));
    EXPECT_NE(HostMessage::hello(1, areas()), HostMessage::values(1, areas()));
    // A missing point is not the same as a point with default coordinates.
    EXPECT_NE(HostMessage::pointer(1, std::nullopt), HostMessage::pointer(1, Point {}));
    EXPECT_NE(HostMessage::over(Point { 1, 2 }), HostMessage::over(Point { 2, 1 }));
}

} // namespace
} // namespace vu
