#pragma once
// Writing a whole file so that a reader sees the old text or the new, never part of either: the text goes
// to a temporary of this writer's own beside the file (".<name>.<uuid>", so that writers in other processes
// never share one), is synced, and is renamed over the file; the folder is synced after.

#include "base/FileError.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>

namespace vu {

// Makes the folder when it is missing. A failure leaves the file as it was and no temporary behind; its
// path is the one that failed.
std::expected<void, FileError> writeAtomically(const std::filesystem::path& path, std::string_view text, mode_t mode);

} // namespace vu
