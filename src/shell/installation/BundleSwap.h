#pragma once
// Putting a new copy of the app bundle in place of the old one without a moment where neither is there: the
// move into the applications folder and an update's install both end here. The new tree waits under a
// hidden name in the same folder; one rename exchange swaps the two, so the hidden name then holds the old
// tree, which the caller disposes of only once the new one is in place, or swaps back.
//
// Several sessions (of one user or of several) may run one install at once, each with its own updater, so a
// hidden tree is only taken for a leftover when nothing holds it: a running copy holds its tree's folder
// (a shared flock, which follows the tree through renames) and a tree in the making holds its hidden name
// (an abstract socket address bound by this process, which no file outlives), both until the process ends.

#include "base/FileError.h"

#include <expected>
#include <filesystem>

namespace vu {

struct BundleSwap {
    BundleSwap() = delete;

    // What becomes of the old tree that another running copy still uses: left at the incoming name for the
    // caller, or moved to a hidden name of its own, which the caller's removal of the incoming name does not
    // reach and the leftover sweep clears once that copy has ended.
    enum class OldInUse { atIncoming, keptAside };

    // Puts `incoming` at `destination`. Answers true when an old tree was there, which `incoming` now names
    // (unless it was kept aside as above); false when the destination was empty and `incoming` is gone. A
    // destination that appears meanwhile is never replaced by the plain rename. Where the file system cannot
    // exchange in one step, the old tree is moved aside first (moveAside) and put back when the new one cannot
    // take its place.
    static std::expected<bool, FileError> exchange(const std::filesystem::path& incoming,
                                                   const std::filesystem::path& destination,
                                                   OldInUse inUse = OldInUse::keptAside);
    // The first step of that fallback: renames `bundle` to its old tree's name and answers that name. Until the
    // new tree takes its place, the old one under that name is what a sweep puts back.
    static std::expected<std::filesystem::path, FileError> moveAside(const std::filesystem::path& bundle);

    // A new hidden name in the folder of `bundle` for a copy of it in progress, ".<name>-<uuid>", which this
    // process holds from now on.
    static std::filesystem::path stagingName(const std::filesystem::path& bundle);
    // Whether `item` is such a name for `bundle`.
    static bool isStagingName(const std::filesystem::path& item, const std::filesystem::path& bundle);
    // Whether `item` is the name moveAside gives an old tree of `bundle`: ".<name>-<uuid>-old".
    static bool isAsideName(const std::filesystem::path& item, const std::filesystem::path& bundle);

    // Holds the tree at `bundle` as in use by this process (the running copy) until it ends or installs an
    // update over it.
    static void holdRunning(const std::filesystem::path& bundle);

    // Clears what a crash or a quit left in the folder of `bundle`: puts an old tree moved aside back when
    // nothing is at `bundle`, then removes every hidden tree of it that nothing holds.
    static void removeLeftovers(const std::filesystem::path& bundle);
};

} // namespace vu
