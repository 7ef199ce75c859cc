#pragma once
// What a move or an update may leave behind in a folder: its hidden items.

#include <filesystem>
#include <vector>

namespace vu::test {

inline std::vector<std::filesystem::path> hiddenItems(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("."))
            out.push_back(entry.path());
    return out;
}

} // namespace vu::test
