#pragma once
// Writing and reading the files of the trees an installation test makes, byte for byte.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vu::test {

// Makes the file's folders as needed.
inline void write(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Empty when the file cannot be read.
inline std::string read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace vu::test
