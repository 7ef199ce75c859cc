#pragma once
// Readable test output for servers and listings: every field, so a failed comparison shows what differs.

#include "runtime/Vu.h"
#include "directory/VuSource.h"

#include <fmt/format.h>

#include <ostream>

namespace vu {

inline void PrintTo(const Vu& vu, std::ostream* os)
{
    *os << fmt::format("Vu({}, name: {}, {}, routes: [", vu.id.describe(), vu.name, describe(vu.state));
    for (const auto& route : vu.routes)
        *os << route.describe() << " ";
    *os << fmt::format("], kestroServer: {}, showable: {}, shared: {})", vu.kestroServer.value_or("none"), vu.showable,
                       vu.shared);
}

inline void PrintTo(const VuListing& listing, std::ostream* os)
{
    *os << listing.describe();
    for (const auto& vu : listing.vus()) {
        *os << "\n  ";
        PrintTo(vu, os);
    }
}

} // namespace vu
