#pragma once
// A window's connection to a server of the user's Kestro account. The window never holds Kestro
// credentials: the local server that holds the account hands out a grant for the server, the grant is traded
// for a view cookie that goes into the window's website data store, and the page loads from the grant's
// origin. While the page is shown the cookie is renewed every six hours, from a grant on that same origin.
// The connection is a value: what it knows lives in the local server (account, listing, grants), in the
// cookie jar, and in the page's origin, which its copies share with it.

#include "base/Clock.h"
#include "base/Task.h"
#include "base/Url.h"
#include "platform/HttpSession.h"
#include "runtime/CommandChannel.h"
#include "directory/KestroCommands.h"
#include "directory/ViewCookieJar.h"
#include "directory/VuConnection.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vu {

class KestroConnection final : public VuConnection {
public:
    // Why the connection cannot open its server.
    enum class Refusal {
        signedOut,  // no account is signed in on the local server
        notEnabled, // the local server has Kestro switched off
        notListed,  // the account does not list this server under this gateway and organization
        offline,    // the account lists the server as stopped
        unknown,    // the account lists the server in another state than running or stopped
        notFound,   // asked for a grant, the local server found no such server
        otherOrigin, // a renewal's grant is not on the origin that origin() last answered
    };

    // The account's answers for this connection: kestroVus() and kestroOpen() on the channel, unless a test
    // puts in its own.
    struct Account {
        using Vus = std::function<Task<CommandChannel::Result<KestroVus>>()>;
        using Open = std::function<Task<CommandChannel::Result<KestroGrant>>(
            std::string server, std::string path, std::optional<std::string> organization)>;
        Vus vus;
        Open open;
    };

    // A page that is not reachable yet is tried again after 5 seconds, then after twice as long each time,
    // up to a minute.
    static constexpr Duration firstWait = std::chrono::seconds(5);
    static constexpr Duration longestWait = std::chrono::seconds(60);
    // How long a view cookie serves before it is renewed, and how soon a failed renewal is tried again.
    static constexpr Duration renewal = std::chrono::hours(6);
    static constexpr Duration renewalRetry = std::chrono::minutes(5);

    // `clock` (the app passes the continuous clock) and `session` (the app's HTTP session, through which
    // grants are traded) must outlive the connection and every task it hands out. The jar is shared with the
    // connection's copies.
    KestroConnection(CommandChannel channel, std::string gateway, std::string organization, std::string server,
                     std::shared_ptr<ViewCookieJar> cookies, Clock& clock, HttpSession& session,
                     Account account = {});

    const CommandChannel& channel() const { return channel_; }
    const std::string& gateway() const { return gateway_; }
    const std::string& organization() const { return organization_; }
    const std::string& server() const { return server_; }
    const std::shared_ptr<ViewCookieJar>& cookies() const { return cookies_; }
    Clock& clock() const { return *clock_; }

    VuWait waiting() const override { return VuWait::backoff(firstWait, longestWait); }
    // Places a fresh view cookie, then answers the grant's origin. Fails with a Refusal, or with the error of
    // the command channel, the Kestro command or the view-cookie exchange beneath it; on failure the jar is
    // left as it was.
    Task<Result<Url>> origin() override;
    // The Kestro sign-in page on the origin of `address` ("/_vu-drem/sign-in/kestro/"), or `address` itself
    // when it has no origin. Never fails.
    Task<Result<Url>> signInLink(Url address) override;
    // Renews the view cookie every six hours until cancelled; a failed renewal is logged and tried again
    // five minutes later. A grant on another origin than the page's fails the renewal (`otherOrigin`): its
    // cookie would never reach the page, whose own cookie would expire. Never fails.
    Task<void> keepUp() override;
    // A navigation to "/vu/forward" on another origin than the page's: the server's page sent the browser
    // away for want of a view cookie. The loss carries the page route it names in its "path" item, if any; a
    // path under "/api/", "/_vu-drem/" or "/_p4/" is none.
    std::optional<VuLoss> loss(const Url& url, const Url& origin) const override;

private:
    // The tasks hold copies of the connection, never the connection itself, so they may outlive it.
    static Task<Result<KestroVus::Listed>> listed(KestroConnection self);
    static Task<Result<Url>> grant(KestroConnection self, KestroVus::Listed listed);
    static Task<std::expected<void, VuConnectionError>> placeCookie(KestroConnection self, Url grant);
    static Task<Result<Url>> opened(KestroConnection self);
    static Task<std::expected<void, VuConnectionError>> renewed(KestroConnection self);
    static Task<void> keptUp(KestroConnection self);

    CommandChannel channel_;
    std::string gateway_;
    std::string organization_;
    std::string server_;
    std::shared_ptr<ViewCookieJar> cookies_;
    Clock* clock_;
    HttpSession* session_;
    Account account_;
    // The serialized origin that origin() last answered, where the page loads from.
    std::shared_ptr<std::optional<std::string>> pageOrigin_ = std::make_shared<std::optional<std::string>>();
};

// The case name, e.g. "notListed".
std::string describe(KestroConnection::Refusal refusal);

} // namespace vu
