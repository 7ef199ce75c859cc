#include "directory/ViewCookie.h"

#include "base/Strings.h"

namespace vu {

namespace {

bool isFetchable(const Url& grant)
{
    return (grant.scheme() == "http" || grant.scheme() == "https") && grant.host() && !grant.host()->empty();
}

// The grant without its "path" items; the other items keep their order and their encoding as written.
Url withoutPathItems(const Url& grant)
{
    if (!grant.query())
        return grant;
    std::string kept;
    bool first = true;
    for (const auto item : split(*grant.query(), '&')) {
        const auto name = percentDecoded(item.substr(0, item.find('=')));
        if (name && *name == "path")
            continue;
        if (!first)
            kept += '&';
        kept += item;
        first = false;
    }
    return grant.withQuery(std::move(kept));
}

HttpRequest navigation(Url address)
{
    HttpRequest request;
    request.url = std::move(address);
    // What a browser sends for a top-level navigation that the user started.
    request.headers = {
        { "Sec-Fetch-Mode", "navigate" },
        { "Sec-Fetch-Dest", "document" },
        { "Sec-Fetch-Site", "none" },
    };
    // A grant answers for its own origin only: an answer from anywhere else, or over plain HTTP after HTTPS,
    // must never pass for the grant's cookie.
    request.redirects = HttpRedirects::sameOrigin;
    request.timeout = ViewCookie::requestTimeout;
    request.idleTimeout = ViewCookie::idleTimeout;
    request.wantsBody = false;
    return request;
}

} // namespace

std::string ViewCookie::Failure::describe() const
{
    return "refused(" + std::to_string(status_) + ")";
}

std::string ViewCookie::Error::describe() const
{
    // The library's words may name the host, or the grant itself: the kind alone is logged.
    return is<Failure>() ? failure().describe() : std::string(name(request().kind));
}

Task<ViewCookie::Result> ViewCookie::exchange(HttpSession& session, Url grant)
{
    if (!isFetchable(grant))
        co_return std::unexpected(Error::refused(0));
    auto fetching = session.get(navigation(withoutPathItems(grant)));
    auto answer = co_await std::move(fetching);
    if (!answer)
        co_return std::unexpected(Error::request(std::move(answer.error())));
    if (answer->status == 204) {
        auto cookies = session.parseCookies(answer->headers, grant);
        if (!cookies.empty())
            co_return std::move(cookies.front());
    }
    co_return std::unexpected(Error::refused(answer->status));
}

} // namespace vu
