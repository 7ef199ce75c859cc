// What a login shell prints around and between the environment markers.

#include "Fuzz.h"

#include "runtime/LoginEnvironment.h"

using namespace vu;
using vu::fuzz::require;

// Parses arbitrary shell output and checks every variable of an accepted environment.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto environment = LoginEnvironment::parse(fuzz::text(data, size));
    if (!environment)
        return 0;
    require(environment->contains("PATH"), "a parsed environment has a PATH");
    // Only names are barred from holding '=': in NAME=a=b the value a=b is legitimate, while an
    // '=' left in a name means a wrong split.
    for (const auto& [name, value] : *environment)
        require(!name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos
                    && value.find('\0') == std::string::npos,
                "names are whole and nothing holds a NUL");
    return 0;
}
