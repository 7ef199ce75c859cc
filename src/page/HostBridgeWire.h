#pragma once
// The readers of values in the messages a server page posts to the app. Each takes the member's JSON value,
// absent (nullptr) when the member is missing, and answers none for a value that breaks its rule.

#include "base/Json.h"
#include "page/Appearance.h"
#include "page/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vu {

struct HostBridgeWire {
    // A JSON number, as a double; a boolean is not a number. The command channel reads with the same rule
    // (vu/JsonNumber.h holds it, below this layer).
    static std::optional<double> number(const Json* value);

    // A whole number from 1 to 2^53 - 1: the page counts in JavaScript numbers, exact only up to there.
    static constexpr std::int64_t maxSequence = 9'007'199'254'740'991;
    static std::optional<std::int64_t> sequence(const Json* value);

    // A finite number from 0 to 100,000.
    static constexpr double maxLength = 100'000;
    static std::optional<double> length(const Json* value);

    // An object of exactly "x", "y", "width" and "height", each a length (so no negative coordinates).
    static std::optional<Rect> rect(const Json* value);

    // A string that is exactly one of the appearance texts.
    static std::optional<Appearance> appearance(const Json* value);

    // A string of `least` to `most` Unicode scalars.
    static std::optional<std::string> text(const Json* value, std::size_t least, std::size_t most);

    // The number of Unicode scalars of UTF-8 text; none when the bytes are not valid UTF-8.
    static std::optional<std::size_t> scalars(std::string_view utf8);
};

} // namespace vu
