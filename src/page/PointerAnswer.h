#pragma once
// The page's answer to a pointer query: which query it answers and the frame of the page control under
// that position, none when no control lies there.

#include "page/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vu {

struct PointerAnswer {
    std::int64_t ask = 0;
    std::optional<Rect> control;
    friend bool operator==(const PointerAnswer&, const PointerAnswer&) = default;
};

// "pointer answer(ask: 3, control: none)"
std::string describe(const PointerAnswer& answer);

} // namespace vu
