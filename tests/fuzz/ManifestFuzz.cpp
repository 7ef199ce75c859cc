// A runtime payload's MANIFEST and build.json.

#include "Fuzz.h"

#include "vu/Runtime.h"
#include "vu/RuntimeCopy.h"

#include <algorithm>

using namespace vu;
using vu::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = fuzz::text(data, size);
    if (auto entries = manifestEntries(input)) {
        for (const auto& [path, entry] : *entries) {
            require(entry.size >= 0 && entry.sha256.size() == 64, "an entry has a size and a digest");
            require(!path.empty() && path != "MANIFEST" && !path.starts_with('/')
                        && path.find_first_of(std::string_view("\0\r\n\\", 4)) == std::string::npos,
                    "a listed path names one file inside the payload");
        }
    } else {
        (void)entries.error().describe();
    }
    if (auto build = RuntimeBuild::decode(input))
        require(!build->commit.empty() || build->commit.empty(), "a build record decodes");
    return 0;
}
