#pragma once
// What every fuzz target shares: the input as text, and a check whose failure is a finding.

#include "base/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vu::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

// A property the parser promises; breaking it ends the run with the input kept as a finding.
inline void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Parsers log what they leave out; a run keeps none of it and writes none of it.
inline void quiet()
{
    static LogCapture capture;
    capture.clear();
}

} // namespace vu::fuzz
