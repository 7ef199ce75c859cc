#include "directory/VuDataStore.h"

#include "base/Sha256.h"
#include "base/Strings.h"

#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <system_error>

namespace vu {

std::filesystem::path vuDataDirectory(const std::filesystem::path& directory)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(directory, error);
    std::string path = (error ? directory : absolute).string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (real)
        return std::filesystem::path(real.get());
    return std::filesystem::path(path);
}

Uuid vuDataStoreID(const std::filesystem::path& dataDirectory)
{
    std::string key = dataDirectory.string();
    if (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return vuDataStoreKeyID(key);
}

namespace {

// "%" and "/" written as their escapes, so that "/" can only be the separator of the parts.
std::string escapedPart(std::string_view part)
{
    std::string out;
    out.reserve(part.size());
    for (char c : part) {
        if (c == '%')
            out += "%25";
        else if (c == '/')
            out += "%2F";
        else
            out += c;
    }
    return out;
}

} // namespace

Uuid vuDataStoreID(std::string_view gateway, std::string_view organization, std::string_view server)
{
    // With no "/" in the two ids the first form reads back one way only (the last two parts are the ids), so
    // the stores made with it stay where they are. An id with "/" could make two servers share one store;
    // those get the second form, whose prefix no key of the first form or of a local server has.
    const bool plain = organization.find('/') == std::string_view::npos && server.find('/') == std::string_view::npos;
    std::string key;
    if (plain) {
        key = "kestro:";
        key.append(gateway).append("/").append(organization).append("/").append(server);
    } else {
        key = "kestro2:";
        key.append(escapedPart(gateway)).append("/").append(escapedPart(organization)).append("/").append(escapedPart(server));
    }
    return vuDataStoreKeyID(key);
}

Uuid vuDataStoreKeyID(std::string_view key)
{
    auto digest = Sha256::of("vu-drem:" + std::string(key));
    // No version or variant bits: the identifier is the digest's first 16 bytes as they are.
    auto text = hexString(std::span<const unsigned char>(digest.data(), 16));
    text.insert(20, "-").insert(16, "-").insert(12, "-").insert(8, "-");
    return *Uuid::parse(text);
}

} // namespace vu
