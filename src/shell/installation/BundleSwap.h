#pragma once
// Putting a new copy of the app bundle in place of the old one without a moment where neither is there: the
// move into the applications folder and an update's install both end here. The new tree waits under a
// hidden name in the same folder; one rename exchange swaps the two, so the hidden name then holds the old
// tree, which the caller disposes of only once the new one is in place, or swaps back.

#include "base/FileError.h"

#include <expected>
#include <filesystem>

namespace vu {

struct BundleSwap {
    BundleSwap() = delete;

    // Puts `incoming` at `destination`. Answers true when an old tree was there, which `incoming` now names;
    // false when the destination was empty and `incoming` is gone. A destination that appears meanwhile is
    // never replaced by the plain rename. Where the file system cannot exchange in one step, the old tree is
    // renamed aside first and put back when the new one cannot take its place.
    static std::expected<bool, FileError> exchange(const std::filesystem::path& incoming,
                                                   const std::filesystem::path& destination);

    // The hidden name in the folder of `bundle` for a copy of it in progress: ".<name>-<uuid>".
    static std::filesystem::path stagingName(const std::filesystem::path& bundle);
    // Whether `item` is such a name for `bundle` (a leftover of a copy that never finished).
    static bool isStagingName(const std::filesystem::path& item, const std::filesystem::path& bundle);
    // Removes the copies of `bundle` under such names that a crash or a quit left in its folder.
    static void removeLeftovers(const std::filesystem::path& bundle);
};

} // namespace vu
