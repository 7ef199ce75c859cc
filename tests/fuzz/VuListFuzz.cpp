// The answer of `vu-drem list --json`.

#include "Fuzz.h"

#include "directory/ThisMacSource.h"

#include <filesystem>

using namespace vu;
using vu::fuzz::require;

// Reads arbitrary text as a server listing, checks each entry's name and directory, then turns the
// accepted listing into the app's servers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path home = "/home/fuzz";
    fuzz::quiet();
    auto listed = ThisMacSource::read(fuzz::text(data, size));
    if (!listed) {
        (void)listed.error().describe();
        return 0;
    }
    for (const auto& entry : *listed)
        require(Vu::isVuName(entry.name) && entry.dataDirectory.is_absolute(),
                "a listed server has a valid name and an absolute data directory");
    // Runs for every accepted listing, so even an empty one has to yield the default server, and
    // in front.
    const auto vus = ThisMacSource::vus(*listed, home);
    require(!vus.empty() && vus.front().id == Vu::ID::local("default"), "the default server comes first");
    return 0;
}
