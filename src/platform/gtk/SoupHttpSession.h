#pragma once
// The HTTP session on libsoup 3. Its SoupSessions carry no cookie jar, cache, HSTS store or credentials,
// so nothing is sent from, or kept for, earlier exchanges and nothing reaches the disk. libsoup's I/O
// time-out is a property of a whole SoupSession, so there is one SoupSession per idle time-out asked for,
// made on first use and kept for the life of this object, and one more of each for loopback addresses, with
// no proxy resolver. Redirects are followed here, one hop at a time, not by libsoup, so that each hop is
// judged by the request's rule and takes its own way out. Bodies are read part by part as they arrive, into
// memory or a file, and an exchange whose body runs over its bound ends there, its connection dropped. The whole-exchange time-out is measured on the
// given clock. Cookies are parsed with libsoup's RFC 6265 parser, with domains checked against the host and
// the public suffix list.

#include "platform/HttpSession.h"
#include "platform/gtk/GObjectRef.h"

#include <filesystem>
#include <map>
#include <memory>
#include <utility>

typedef struct _SoupSession SoupSession;

namespace vu {

class SoupHttpSession final : public HttpSession {
public:
    // On the main thread; `clock` must outlive the session. `authorities`, a PEM file of certificate
    // authorities, replaces the system's for https (tests pass their own).
    explicit SoupHttpSession(Clock& clock = Clock::continuous(),
                             std::optional<std::filesystem::path> authorities = std::nullopt)
        : clock_(clock)
        , authorities_(std::move(authorities))
    {
    }

    Task<Result> get(HttpRequest request) override;
    std::vector<HttpCookie> parseCookies(const HttpHeaders& headers, const Url& url) const override;

private:
    // By I/O time-out in seconds, and whether it connects without a proxy.
    using Sessions = std::map<std::pair<unsigned, bool>, GObjectRef<SoupSession>>;
    static GObjectRef<SoupSession> sessionFor(Sessions& sessions, Duration idleTimeout, bool direct,
                                              const std::optional<std::filesystem::path>& authorities);

    Clock& clock_;
    std::optional<std::filesystem::path> authorities_;
    std::shared_ptr<Sessions> sessions_ = std::make_shared<Sessions>();
};

} // namespace vu
