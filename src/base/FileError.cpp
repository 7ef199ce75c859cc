/*
 * Turns errno values and file errors into short text.
 */
#include "base/FileError.h"

#include <cstring>

namespace vu {

std::string errnoName(int err)
{
    if (const char* n = strerrorname_np(err))
        return n;
    return std::to_string(err);
}

std::string FileError::describe() const
{
    // Both categories hold errno values here; another category's numbers would get wrong names.
    auto codeText = code.category() == std::generic_category() || code.category() == std::system_category()
        ? errnoName(code.value())
        : code.message();
    return "file(" + codeText + ", " + path.string() + ")";
}

} // namespace vu
