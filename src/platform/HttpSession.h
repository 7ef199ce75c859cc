#pragma once
// HTTP outside the web view (the view-cookie exchange, update feeds, promised files). A session is
// ephemeral: it has no cookie jar (it never sends a cookie and never keeps one from an answer), keeps no
// credentials or cache, and writes nothing to disk. Cookies of an answer are read, when wanted, with
// parseCookies(), and go wherever the caller puts them.

#include "base/Clock.h"
#include "base/Task.h"
#include "base/Url.h"
#include "platform/HttpCookie.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vu {

// Header fields in order; names as written. A name may repeat (several "Set-Cookie" fields stay apart).
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The first field of that name, compared without regard to ASCII case.
std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name);

// Why a request got no answer, in the app's own terms; the HTTP library's codes never leave the backend.
enum class HttpErrorKind {
    cannotConnect, // refused, unreachable network, no route
    connectionLost,
    hostNotFound,
    timedOut,
    cancelled,
    badCertificate,
    tooLarge, // the body ran over the request's bound
    other, // addresses that are not HTTP, too many redirects, unreadable answers, everything else
};

std::string_view name(HttpErrorKind kind);

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::other;
    // The library's own words. They carry no address, but they may name the host: a log that must not say
    // where the app connects shows the kind alone.
    std::string detail;

    std::string describe() const; // e.g. "timedOut(Socket I/O timed out)"
    friend bool operator==(const HttpError&, const HttpError&) = default;
};

// Which redirects a request follows: every one, as a browser does, only those that stay on the origin
// (scheme, host and port) of the address requested, or only those to https addresses. A redirect that is not
// followed is itself the answer, and nothing is sent to where it leads.
enum class HttpRedirects { follow, sameOrigin, https };

struct HttpRequest {
    Url url; // an "http" or "https" address
    HttpHeaders headers;
    HttpRedirects redirects = HttpRedirects::follow;
    // The whole exchange (redirects and the body included) ends within this, or fails with timedOut.
    std::optional<Duration> timeout;
    // The longest wait for the next data: connecting, the answer's head, each part of its body.
    Duration idleTimeout = std::chrono::seconds(60);
    // Whether the answer's body is handed back; the whole answer is awaited either way.
    bool wantsBody = false;
    // The most bytes the answer's body may have: one that runs over (or whose stated length does) fails with
    // tooLarge as soon as it does, and the rest is never read. None: no bound.
    std::optional<std::uint64_t> mostBodyBytes;
    // Where a wanted body goes instead of `body`, as it arrives: a file made new there (one that exists
    // already fails the request), readable by this user alone. A request that fails removes it again.
    std::optional<std::filesystem::path> bodyFile;

    friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

struct HttpResponse {
    int status = 0;
    // The address of the final answer, after the redirects that were followed.
    Url url;
    HttpHeaders headers; // in the order received
    std::optional<std::string> body; // only when the request wanted it, and in memory

    std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }
    friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

class HttpSession {
public:
    using Result = std::expected<HttpResponse, HttpError>;

    virtual ~HttpSession() = default;

    // A GET of `request.url`, following redirects as the request says; what counts is the final answer. An
    // answer of any status is a response; only a request that got no answer fails. A loopback address
    // (localhost, 127.0.0.0/8, ::1) is always reached directly, never through a proxy: what goes to this
    // machine's own servers stays on it. Runs on the main thread; cancellation of the awaiting task ends it
    // with `cancelled`.
    virtual Task<Result> get(HttpRequest request) = 0;

    // The cookies that the "Set-Cookie" fields among `headers` set for an answer from `url` (RFC 6265), in the
    // order of the fields. A field that sets no valid cookie there (no name, a Domain that the host does not
    // domain-match, a Domain that is a public suffix other than the host itself, Secure on an answer that
    // did not come over https) is left out.
    virtual std::vector<HttpCookie> parseCookies(const HttpHeaders& headers, const Url& url) const = 0;
};

} // namespace vu
