#pragma once
// A file-system error as the platform reported it: the error code and the path it concerned.

#include <filesystem>
#include <string>
#include <system_error>

namespace vu {

struct FileError {
    std::error_code code;
    std::filesystem::path path;

    static FileError fromErrno(int err, std::filesystem::path path)
    {
        return FileError { std::error_code(err, std::generic_category()), std::move(path) };
    }

    // e.g. "file(ENOENT, /tmp/x)"
    std::string describe() const;
    friend bool operator==(const FileError&, const FileError&) = default;
};

// The symbolic name of an errno value ("ENOENT"), or its number as text when it has none.
std::string errnoName(int err);

} // namespace vu
