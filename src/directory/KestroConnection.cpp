#include "directory/KestroConnection.h"

#include "base/Log.h"
#include "base/Origin.h"
#include "base/PageRoute.h"
#include "base/Strings.h"
#include "directory/ViewCookie.h"

namespace vu {

namespace {

using Done = std::expected<void, VuConnectionError>;

constexpr std::string_view signInPath = "/_vu-drem/sign-in/kestro/";
// Where a Kestro server's page sends a browser that holds no view cookie for it.
constexpr std::string_view forwardPath = "/vu/forward";
// The server's interface for programs, under the page's origin but never a place to return a viewer to.
constexpr std::string_view apiPrefix = "/api/";

Task<VuConnection::Result<Url>> ready(Url url) { co_return url; }

std::unexpected<VuConnectionError> refused(KestroConnection::Refusal refusal)
{
    return std::unexpected(VuConnectionError(refusal));
}

// The value of the first query item named "path", decoded; none when there is no such item, it has no value,
// or the query up to it cannot be decoded.
std::optional<std::string> pathItem(const Url& url)
{
    if (!url.query())
        return std::nullopt;
    for (const auto item : split(*url.query(), '&')) {
        const auto equals = item.find('=');
        const auto name = percentDecoded(item.substr(0, equals));
        if (!name)
            return std::nullopt;
        if (*name != "path")
            continue;
        if (equals == std::string_view::npos)
            return std::nullopt;
        return percentDecoded(item.substr(equals + 1));
    }
    return std::nullopt;
}

} // namespace

std::string describe(KestroConnection::Refusal refusal)
{
    using R = KestroConnection::Refusal;
    switch (refusal) {
    case R::signedOut:
        return "signedOut";
    case R::notEnabled:
        return "notEnabled";
    case R::notListed:
        return "notListed";
    case R::offline:
        return "offline";
    case R::unknown:
        return "unknown";
    case R::notFound:
        return "notFound";
    case R::otherOrigin:
        return "otherOrigin";
    }
    return "unknown";
}

KestroConnection::KestroConnection(CommandChannel channel, std::string gateway, std::string organization,
                                   std::string server, std::shared_ptr<ViewCookieJar> cookies, Clock& clock,
                                   HttpSession& session, Account account)
    : channel_(std::move(channel))
    , gateway_(std::move(gateway))
    , organization_(std::move(organization))
    , server_(std::move(server))
    , cookies_(std::move(cookies))
    , clock_(&clock)
    , session_(&session)
    , account_(std::move(account))
{
    if (!account_.vus)
        account_.vus = [channel = channel_] { return kestroVus(channel); };
    if (!account_.open)
        account_.open = [channel = channel_](std::string server, std::string path,
                                             std::optional<std::string> organization) {
            return kestroOpen(channel, std::move(server), std::move(path), std::move(organization));
        };
}

Task<VuConnection::Result<Url>> KestroConnection::origin() { return opened(*this); }

Task<VuConnection::Result<Url>> KestroConnection::signInLink(Url address)
{
    return ready(PageRoute::address(signInPath, address));
}

Task<void> KestroConnection::keepUp() { return keptUp(*this); }

std::optional<VuLoss> KestroConnection::loss(const Url& url, const Url& origin) const
{
    if (url.path() != forwardPath || PageRoute::sameOrigin(url, origin))
        return std::nullopt;
    auto route = pathItem(url);
    if (route && route->starts_with('/') && !route->starts_with(apiPrefix) && PageRoute::is(*route))
        return VuLoss { std::move(route) };
    // The page model goes back to the route it shows.
    return VuLoss {};
}

Task<VuConnection::Result<KestroVus::Listed>> KestroConnection::listed(KestroConnection self)
{
    auto listing = self.account_.vus();
    auto answer = co_await std::move(listing);
    if (!answer)
        co_return std::unexpected(VuConnectionError(std::move(answer.error())));
    if (answer->is<KestroVus::SignedOut>())
        co_return refused(Refusal::signedOut);
    if (answer->is<KestroVus::NotEnabled>())
        co_return refused(Refusal::notEnabled);
    const auto& vus = *answer->as<KestroVus::Vus>();
    if (vus.account.gateway != self.gateway_)
        co_return refused(Refusal::notListed);
    for (const auto& listed : vus.listed)
        if (listed.server == self.server_ && listed.whose.organization(vus.account.organization) == self.organization_)
            co_return listed;
    co_return refused(Refusal::notListed);
}

Task<VuConnection::Result<Url>> KestroConnection::grant(KestroConnection self, KestroVus::Listed listed)
{
    // A server shared with the account is named with its organization; the account's own are not.
    std::optional<std::string> organization;
    if (listed.whose.is<KestroVus::Whose::Shared>())
        organization = self.organization_;
    auto opening = self.account_.open(self.server_, "/", std::move(organization));
    auto answer = co_await std::move(opening);
    if (!answer)
        co_return std::unexpected(VuConnectionError(std::move(answer.error())));
    if (const auto* granted = answer->as<KestroGrant::Grant>())
        co_return granted->url;
    if (answer->is<KestroGrant::SignedOut>())
        co_return refused(Refusal::signedOut);
    if (answer->is<KestroGrant::NotEnabled>())
        co_return refused(Refusal::notEnabled);
    co_return refused(Refusal::notFound);
}

Task<Done> KestroConnection::placeCookie(KestroConnection self, Url grant)
{
    auto exchanging = ViewCookie::exchange(*self.session_, std::move(grant));
    auto cookie = co_await std::move(exchanging);
    if (!cookie)
        co_return std::unexpected(VuConnectionError(std::move(cookie.error())));
    auto setting = self.cookies_->set(std::move(*cookie));
    co_await std::move(setting);
    co_return Done();
}

Task<VuConnection::Result<Url>> KestroConnection::opened(KestroConnection self)
{
    auto listing = listed(self);
    auto found = co_await std::move(listing);
    if (!found)
        co_return std::unexpected(std::move(found.error()));
    if (found->state == Vu::State::stopped)
        co_return refused(Refusal::offline);
    if (found->state != Vu::State::running)
        co_return refused(Refusal::unknown);

    auto granting = grant(self, std::move(*found));
    auto granted = co_await std::move(granting);
    if (!granted)
        co_return std::unexpected(std::move(granted.error()));
    // The address check of the grant makes sure of an origin that reads back; it is formed before the
    // cookie is placed all the same, so that no failure leaves a cookie behind.
    std::optional<Url> origin;
    const auto formed = Origin::of(*granted);
    if (formed)
        origin = Url::parse(formed->serialized());
    if (!origin)
        co_return std::unexpected(
            VuConnectionError(CommandChannelError::unexpected("kestro-open answered no grant the app takes")));

    auto placing = placeCookie(self, std::move(*granted));
    auto placed = co_await std::move(placing);
    if (!placed)
        co_return std::unexpected(std::move(placed.error()));
    *self.pageOrigin_ = formed->serialized();
    co_return std::move(*origin);
}

Task<Done> KestroConnection::renewed(KestroConnection self)
{
    // The listed state is not looked at: origin() decides whether the page loads; this only keeps it fresh.
    auto listing = listed(self);
    auto found = co_await std::move(listing);
    if (!found)
        co_return std::unexpected(std::move(found.error()));
    auto granting = grant(self, std::move(*found));
    auto granted = co_await std::move(granting);
    if (!granted)
        co_return std::unexpected(std::move(granted.error()));
    // A cookie for another origin would not reach the page, and the page's own would be left to expire.
    const auto formed = Origin::of(*granted);
    if (!formed || !*self.pageOrigin_ || formed->serialized() != **self.pageOrigin_)
        co_return refused(Refusal::otherOrigin);
    auto placing = placeCookie(self, std::move(*granted));
    co_return co_await std::move(placing);
}

Task<void> KestroConnection::keptUp(KestroConnection self)
{
    for (;;) {
        auto waiting = self.clock_->sleepFor(renewal);
        const bool due = co_await std::move(waiting);
        if (!due)
            co_return;
        for (;;) {
            auto renewing = renewed(self);
            auto result = co_await std::move(renewing);
            if (result)
                break;
            // The cookie already in the jar stays until a renewal replaces it.
            log::error(LogCategory::kestro, "Kestro: renewing the view cookie failed: {}", result.error().describe());
            auto pausing = self.clock_->sleepFor(renewalRetry);
            const bool again = co_await std::move(pausing);
            if (!again)
                co_return;
        }
    }
}

} // namespace vu
