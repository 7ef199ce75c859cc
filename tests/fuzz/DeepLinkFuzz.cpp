// Deep links the desktop hands the app.

#include "Fuzz.h"

#include "base/PageRoute.h"
#include "window/DeepLink.h"

using namespace vu;
using vu::fuzz::require;

// Parses arbitrary bytes as a deep link. A refused input only has its error described; an accepted
// one must carry a non-empty id and a route that PageRoute accepts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto link = DeepLink::parse(fuzz::text(data, size), "com.mollwick.vu-drem");
    if (!link) {
        (void)link.error().describe();
        return 0;
    }
    require(!link->id().empty(), "a link names a server id");
    require(link->route().starts_with('/') && PageRoute::is(link->route()), "a link's route is a page route");
    return 0;
}
