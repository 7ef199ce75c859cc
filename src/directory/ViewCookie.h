#pragma once
// The view cookie of a Kestro server's page. The local server that holds the account hands out a grant, an
// address that the app may open; exchange() fetches it the way a browser does when the user opens an address
// directly, and answers the cookie that the answer sets. The caller puts the cookie in the window's data store
// (a ViewCookieJar) and keeps it fresh; nothing here logs or keeps anything.

#include "base/Cases.h"
#include "base/Clock.h"
#include "base/Task.h"
#include "base/Url.h"
#include "platform/HttpCookie.h"
#include "platform/HttpSession.h"

#include <expected>
#include <string>
#include <variant>

namespace vu {

class ViewCookie {
public:
    ViewCookie() = delete;

    // The grant yielded no cookie.
    class Failure {
    public:
        // `status` is the HTTP status of the answer, or 0 when the grant was not an address to fetch.
        static Failure refused(int status) { return Failure(status); }
        bool isRefused() const { return true; }
        int status() const { return status_; }

        std::string describe() const; // "refused(403)"
        friend bool operator==(const Failure&, const Failure&) = default;

    private:
        explicit Failure(int status) : status_(status) { }
        int status_;
    };

    // An exchange fails with a Failure or with the request's own error, unchanged.
    class Error : public Cases<Error> {
    public:
        static Error failure(Failure failure) { return Error(failure); }
        static Error request(HttpError error) { return Error(std::move(error)); }
        static Error refused(int status) { return failure(Failure::refused(status)); }

        const std::variant<Failure, HttpError>& value() const { return value_; }
        // Only valid when is<Failure>() / is<HttpError>().
        const Failure& failure() const { return std::get<Failure>(value_); }
        const HttpError& request() const { return std::get<HttpError>(value_); }

        // The failure's description or the request error's kind, e.g. "refused(204)", "timedOut"; never the
        // library's own words, which may name the host.
        std::string describe() const;
        friend bool operator==(const Error&, const Error&) = default;

    private:
        explicit Error(Failure failure) : value_(failure) { }
        explicit Error(HttpError error) : value_(std::move(error)) { }
        std::variant<Failure, HttpError> value_;
    };

    using Result = std::expected<HttpCookie, Error>;

    // The request's own limit, and the session's limit on waiting for the next data.
    static constexpr Duration requestTimeout = std::chrono::seconds(60);
    static constexpr Duration idleTimeout = std::chrono::seconds(15);

    // Fetches the grant (without its "path" query items, which would ask for a redirect instead of the
    // cookie) through `session`, which must outlive the exchange, following only redirects that stay on the
    // grant's origin. Only a 204 answer that sets a cookie succeeds; the first cookie it sets for the grant
    // itself (its Domain, if any, one that the grant's host domain-matches) is the answer.
    static Task<Result> exchange(HttpSession& session, Url grant);
};

} // namespace vu
