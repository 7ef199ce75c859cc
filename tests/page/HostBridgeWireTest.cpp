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
        ASSERT_TRUE(value) << json;
        EXPECT_EQ(HostBridgeWire::number(&*value), expected) << json;
    }
}

TEST(HostBridgeWire, NumberOfAMissingMemberIsNone) { EXPECT_EQ(HostBridgeWire::number(nullptr), std::nullopt); }

} // namespace
} // namespace vu
