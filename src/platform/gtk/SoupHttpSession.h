#pragma once
// The HTTP session on libsoup 3. Its SoupSessions carry no cookie jar, cache, HSTS store or credentials,
// so nothing is sent from, or kept for, earlier exchanges and nothing reaches the disk. libsoup's I/O
// time-out is a property of a whole SoupSession, so there is one SoupSession per idle time-out asked for,
// made on first use and kept for the life of this object. The whole-exchange time-out is measured on the
// given clock. Cookies are parsed with libsoup's RFC 6265 parser.

#include "platform/HttpSession.h"
#include "platform/gtk/GObjectRef.h"

#include <map>

typedef struct _SoupSession SoupSession;

namespace vu {

class SoupHttpSession final : public HttpSession {
public:
    // On the main thread; `clock` must outlive the session.
    explicit SoupHttpSession(Clock& clock = Clock::continuous()) : clock_(clock) { }

    Task<Result> get(HttpRequest request) override;
    std::vector<HttpCookie> parseCookies(const HttpHeaders& headers, const Url& url) const override;

private:
    GObjectRef<SoupSession> sessionFor(Duration idleTimeout);

    Clock& clock_;
    std::map<unsigned, GObjectRef<SoupSession>> sessions_; // by I/O time-out in seconds
};

} // namespace vu
