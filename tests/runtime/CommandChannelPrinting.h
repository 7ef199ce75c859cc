/*
 * Prints an error, or the value or error of an expected, in GoogleTest messages, which find these
 * overloads through the error type's namespace.
 */
#pragma once
// Readable test output for the channel's results.

#include "runtime/CommandChannelError.h"

#include <gtest/gtest.h>

#include <expected>
#include <ostream>
#include <string>

namespace vu {

inline void PrintTo(const CommandChannelError& e, std::ostream* os) { *os << e.describe(); }

template<class T>
void PrintTo(const std::expected<T, CommandChannelError>& r, std::ostream* os)
{
    if (r)
        *os << testing::PrintToString(*r);
    else
        *os << r.error().describe();
}

} // namespace vu
