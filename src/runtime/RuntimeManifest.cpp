// The reading of a payload's manifest: its lines, their fields and the entries it must hold.
#include "runtime/Runtime.h"

#include "base/Strings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vu {

namespace {

bool validHash(std::string_view field)
{
    return field.size() == 64
        && std::all_of(field.begin(), field.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Decimal digits only: no sign, not even on a zero.
std::optional<std::int64_t> validSize(std::string_view field)
{
    if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value, 10);
    if (ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

// A NUL cuts a path short for the file system, a CR or a backslash names another file than it seems to, and
// the manifest never lists itself.
bool validPath(std::string_view path)
{
    if (startsWith(path, "/") || path == "MANIFEST" || path.find_first_of(std::string_view("\0\r\\", 3)) != std::string_view::npos)
        return false;
    for (auto component : split(path, '/'))
        if (component.empty() || component == "." || component == "..")
            return false;
    return true;
}

} // namespace

std::expected<ManifestEntries, RuntimeCopyError> manifestEntries(std::string_view data)
{
    // Invalid UTF-8 is replaced, not rejected, so it fails the rules below with its line number.
    const std::string text = utf8Repaired(data);
    const auto lines = split(text, '\n');
    ManifestEntries entries;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const std::string_view line = lines[i];
        if (line.empty()) {
            if (i + 1 == lines.size())
                break;
            return std::unexpected(RuntimeCopyError::badManifest(number));
        }
        const auto first = line.find(' ');
        const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos)
            return std::unexpected(RuntimeCopyError::badManifest(number));
        const auto hash = line.substr(0, first);
        const auto size = validSize(line.substr(first + 1, second - first - 1));
        const auto path = line.substr(second + 1);
        if (!validHash(hash) || !size || !validPath(path))
            return std::unexpected(RuntimeCopyError::badManifest(number));
        if (!entries.emplace(std::string(path), ManifestEntry { *size, std::string(hash) }).second)
            return std::unexpected(RuntimeCopyError::badManifest(number));
    }
    for (std::string_view required : { std::string_view("build.json"), nodePath, vuDremPath })
        if (!entries.contains(std::string(required)))
            return std::unexpected(RuntimeCopyError::incompleteManifest(std::string(required)));
    return entries;
}

} // namespace vu
