#pragma once
// Folds one more hash into a running seed, so that records hash their fields in declared order.

#include <cstddef>

namespace vu {

inline void hashMix(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace vu
