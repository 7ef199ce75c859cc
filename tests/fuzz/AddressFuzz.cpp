// Addresses as the engine, servers and stored windows hand them over: Url, Origin and PageRoute.

#include "Fuzz.h"

#include "base/Origin.h"
#include "base/PageRoute.h"
#include "base/Url.h"

using namespace vu;
using vu::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = fuzz::text(data, size);

    if (auto url = Url::parse(input)) {
        // What the parser writes reads back as the same address.
        auto again = Url::parse(url->string());
        require(again && *again == *url, "an address reads back as itself");
        auto origin = Origin::of(*url);
        if (origin)
            require(Origin::of(*Url::parse(origin->serialized())) == origin, "an origin reads back as itself");
        if (auto route = PageRoute::route(*url)) {
            require(PageRoute::is(*route), "a route of an address is a page route");
            if (origin) {
                const auto at = PageRoute::address(*route, *url);
                require(PageRoute::sameOrigin(at, *url), "a route stays on its origin");
            }
        }
        (void)url->decodedPath();
        (void)url->resolve(input);
    }

    // The same text as a route on a fixed origin: it never leaves it, and a page route never loads a
    // service path.
    static const Url base = *Url::parse("http://127.0.0.1:4000/");
    const auto at = PageRoute::address(input, base);
    require(PageRoute::sameOrigin(at, base), "a route stays on the origin of its base");
    if (PageRoute::is(input))
        require(PageRoute::route(at).has_value(), "a page route loads as a page route");

    // And as a host.
    (void)Origin::of("http", input, 80);
    return 0;
}
