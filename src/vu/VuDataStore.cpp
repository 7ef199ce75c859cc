/*
 * Derives stable identifiers for data stores, from a local data directory or from the three names
 * of a remote server. Both kinds of key pass through the same hash, so equal keys give equal
 * identifiers on every run, and a change to a prefix or separator gives every store a new one.
 */
#include "vu/VuDataStore.h"

#include "base/Sha256.h"
#include "base/Strings.h"

#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <system_error>

namespace vu {

// Trailing slashes go first, though "/" itself stays. If the path cannot be resolved, for instance
// because it does not exist, the unresolved path is returned instead of an error.
std::filesystem::path vuDataDirectory(const std::filesystem::path& directory)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(directory, error);
    std::string path = (error ? directory : absolute).string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // With a null buffer realpath() allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (real)
        return std::filesystem::path(real.get());
    return std::filesystem::path(path);
}

// Links are not resolved here: two spellings of one directory share an identifier only if
// vuDataDirectory() was applied first.
Uuid vuDataStoreID(const std::filesystem::path& dataDirectory)
{
    std::string key = dataDirectory.string();
    if (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return vuDataStoreKeyID(key);
}

Uuid vuDataStoreID(std::string_view gateway, std::string_view organization, std::string_view server)
{
    // The prefix keeps these keys apart from absolute directory paths, which begin with a slash.
    std::string key = "kestro:";
    key.append(gateway).append("/").append(organization).append("/").append(server);
    return vuDataStoreKeyID(key);
}

Uuid vuDataStoreKeyID(std::string_view key)
{
    auto digest = Sha256::of("vu-drem:" + std::string(key));
    // No version or variant bits: the identifier is the digest's first 16 bytes as they are.
    auto text = hexString(std::span<const unsigned char>(digest.data(), 16));
    // Inserted from the back, so that each dash leaves the earlier offsets valid: 32 digits become
    // groups of 8, 4, 4, 4 and 12.
    text.insert(20, "-").insert(16, "-").insert(12, "-").insert(8, "-");
    return *Uuid::parse(text);
}

} // namespace vu
