#pragma once
// The desktop's trash: an item put there can be brought back by the user, so nothing is lost outright.

#include "base/FileError.h"

#include <expected>
#include <filesystem>

namespace vu {

class FileTrash {
public:
    virtual ~FileTrash() = default;

    // Moves the item at `path` (a symbolic link itself, not its target) into the trash.
    virtual std::expected<void, FileError> trash(const std::filesystem::path& path) = 0;
};

// The freedesktop.org trash through GIO (g_file_trash): the user's trash on the home's file system, a
// ".Trash-<uid>" folder at the top of another one; an error where neither can be used.
class GioFileTrash final : public FileTrash {
public:
    std::expected<void, FileError> trash(const std::filesystem::path& path) override;
};

} // namespace vu
