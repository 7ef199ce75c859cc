#pragma once
// An HTTP session for tests: it answers from a script, in order, and records every request and every
// cookie parse it was asked for. A request with no scripted answer waits for the next answer() call, or
// ends with `cancelled` when its task is cancelled first. A scripted body is held to the request's bound
// and written to its body file, as the real session does.
//
// Its cookie parser reads what tests need and no more: the name and value (a field without "=" or with an
// empty name sets nothing), Domain (kept with a leading "."; one that the host does not domain-match sets
// nothing; public suffixes are not known here), Path (the address's default path when absent or not starting with "/"), Secure (which
// sets nothing on an address that is not https), HttpOnly and SameSite (none when absent, as the real parser). Expires and Max-Age are not read: every cookie it makes
// is a session cookie.

#include "base/Latch.h"
#include "platform/HttpSession.h"

#include <deque>
#include <memory>

namespace vu {

class FakeHttpSession final : public HttpSession {
public:
    struct CookieParse {
        HttpHeaders headers;
        Url url;
        friend bool operator==(const CookieParse&, const CookieParse&) = default;
    };

    // The answer to the oldest waiting request, or else to the next request. A response without an address
    // is answered from the request's own.
    void answer(Result result);
    // Shorthand: a response of `status` with these header fields.
    void answer(int status, HttpHeaders headers = {});

    const std::vector<HttpRequest>& requests() const { return requests_; }
    const std::vector<CookieParse>& cookieParses() const { return parses_; }
    // Requests waiting for an answer now.
    std::size_t waiting() const { return waiting_.size(); }

    Task<Result> get(HttpRequest request) override;
    std::vector<HttpCookie> parseCookies(const HttpHeaders& headers, const Url& url) const override;

private:
    std::vector<HttpRequest> requests_;
    mutable std::vector<CookieParse> parses_;
    std::deque<Result> scripted_;
    std::deque<std::shared_ptr<Latch<Result>>> waiting_;
};

} // namespace vu
