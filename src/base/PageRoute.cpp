#include "base/PageRoute.h"

#include "base/Origin.h"

namespace vu {

bool PageRoute::is(std::string_view route)
{
    return !route.starts_with(servicePrefix) && !route.starts_with(secondServicePrefix);
}

std::optional<std::string> PageRoute::route(const Url& url)
{
    std::string route = url.path().empty() ? "/" : url.path();
    if (url.query())
        route += "?" + *url.query();
    if (url.fragment())
        route += "#" + *url.fragment();
    if (!is(route))
        return std::nullopt;
    return route;
}

Url PageRoute::address(std::string_view route, const Url& base)
{
    auto origin = Origin::of(base);
    if (!origin)
        return base;
    if (route.starts_with('/'))
        if (auto url = Url::parse(origin->serialized() + std::string(route)))
            return *url;
    if (auto url = Url::parse(origin->serialized() + "/"))
        return *url;
    return base;
}

bool PageRoute::sameOrigin(const Url& url, const std::optional<Url>& other)
{
    if (!other)
        return false;
    auto a = Origin::of(url);
    auto b = Origin::of(*other);
    return a && b && *a == *b;
}

bool PageRoute::isSignInDocument(const Url& url, const Url& origin)
{
    return sameOrigin(url, origin) && url.path() == signInDocumentPath;
}

} // namespace vu
