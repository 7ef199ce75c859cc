// Stored server identities, as JSON text.

#include "Fuzz.h"

#include "base/Json.h"
#include "runtime/Vu.h"

using namespace vu;
using vu::fuzz::require;

// Reads arbitrary JSON as a server identity, checks that an accepted one survives a round trip,
// then runs its other conversions for crashes alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto json = parseJson(fuzz::text(data, size));
    if (!json)
        return 0;
    auto id = Vu::ID::fromJson(*json);
    if (!id) {
        (void)id.error().describe();
        return 0;
    }
    // Fails when toJson drops or alters something fromJson reads.
    require(Vu::ID::fromJson(id->toJson()) == id, "an identity reads back as itself");
    (void)id->describe();
    (void)id->command();
    (void)id->presumedRoute("/home/fuzz");
    return 0;
}
