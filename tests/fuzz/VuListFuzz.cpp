// The answer of `vu-drem list --json`.

#include "Fuzz.h"

#include "vu/ThisMacSource.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

using namespace vu;
using vu::fuzz::require;

namespace {

// A home with the servers' folder and one server in it, so that listed data directories can resolve.
std::filesystem::path makeHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vu-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    std::filesystem::path home = pattern;
    std::filesystem::create_directories(Vu::vusFolder(home) / "default");
    std::filesystem::create_directories(Vu::vusFolder(home) / "work");
    return home;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path home = makeHome();
    fuzz::quiet();
    auto listed = ThisMacSource::read(fuzz::text(data, size), home);
    if (!listed) {
        (void)listed.error().describe();
        return 0;
    }
    for (const auto& entry : *listed)
        require(Vu::isVuName(entry.name), "a listed server has a valid name");
    const auto vus = ThisMacSource::vus(*listed, home);
    require(!vus.empty() && vus.front().id == Vu::ID::local("default"), "the default server comes first");
    return 0;
}
