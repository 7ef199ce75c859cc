#include "platform/gtk/SoupHttpSession.h"

#include "platform/gtk/SoupCookies.h"

#include "base/Combinators.h"
#include "base/MainLoop.h"
#include "base/Strings.h"
#include "platform/gtk/GtkAsync.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <climits>

namespace vu {

namespace {

using namespace std::string_view_literals;

constexpr auto kHttpUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

// The body of a finished exchange, or why there was none.
using Sent = std::expected<std::string, HttpError>;

bool isHttp(const Url& url)
{
    return (url.scheme() == "http" || url.scheme() == "https") && url.host() && !url.host()->empty();
}

// A field libsoup can write as given; anything else would be refused with a warning that shows the value.
bool isSendable(const std::string& name, const std::string& value)
{
    return !name.empty() && name.find_first_of(" \t\r\n:\0"sv) == std::string::npos
        && value.find_first_of("\r\n\0"sv) == std::string::npos;
}

HttpError httpError(const GError* error)
{
    auto kind = HttpErrorKind::other;
    std::string detail = error->message ? error->message : "";
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CANCELLED:
            kind = HttpErrorKind::cancelled;
            break;
        case G_IO_ERROR_TIMED_OUT:
            kind = HttpErrorKind::timedOut;
            break;
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            kind = HttpErrorKind::cannotConnect;
            break;
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_PARTIAL_INPUT:
        case G_IO_ERROR_NOT_CONNECTED:
            kind = HttpErrorKind::connectionLost;
            break;
        default:
            break;
        }
    } else if (error->domain == G_RESOLVER_ERROR) {
        kind = HttpErrorKind::hostNotFound;
    } else if (error->domain == G_TLS_ERROR) {
        if (error->code == G_TLS_ERROR_BAD_CERTIFICATE)
            kind = HttpErrorKind::badCertificate;
    } else if (error->domain == SOUP_SESSION_ERROR) {
        // Some of libsoup's own texts quote a redirect's address; say what happened in words of our own.
        switch (error->code) {
        case SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS:
            detail = "too many redirects";
            break;
        case SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION:
        case SOUP_SESSION_ERROR_REDIRECT_BAD_URI:
            detail = "a redirect without a usable address";
            break;
        default:
            detail = "an answer that cannot be read";
            break;
        }
    } else {
        detail = std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code);
    }
    return HttpError { kind, std::move(detail) };
}

Task<Sent> sendAndRead(GObjectRef<SoupSession> session, GObjectRef<SoupMessage> message)
{
    auto start = [session, message](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        soup_session_send_and_read_async(session.get(), message.get(), G_PRIORITY_DEFAULT, cancellable, callback,
                                         data);
    };
    auto finish = [](GObject* source, GAsyncResult* result) -> Sent {
        GError* error = nullptr;
        GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
        if (!bytes) {
            auto failure = httpError(error);
            g_clear_error(&error);
            return std::unexpected(std::move(failure));
        }
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        std::string body = data ? std::string(data, size) : std::string();
        g_bytes_unref(bytes);
        return body;
    };
    auto sending = awaitAsync<Sent>(std::move(start), std::move(finish));
    auto sent = co_await std::move(sending);
    if (!sent)
        co_return std::unexpected(HttpError { HttpErrorKind::cancelled, "cancelled" });
    co_return std::move(*sent);
}

Task<Sent> expire(Clock& clock, Duration limit)
{
    const bool due = co_await clock.sleepFor(limit);
    if (!due)
        co_return std::unexpected(HttpError { HttpErrorKind::cancelled, "cancelled" });
    co_return std::unexpected(HttpError { HttpErrorKind::timedOut, "the exchange did not end in time" });
}

Task<HttpSession::Result> exchange(GObjectRef<SoupSession> session, Clock& clock, HttpRequest request)
{
    if (!isHttp(request.url))
        co_return std::unexpected(HttpError { HttpErrorKind::other, "not an HTTP address" });
    GUri* uri = g_uri_parse(request.url.string().c_str(), kHttpUriFlags, nullptr);
    if (!uri)
        co_return std::unexpected(HttpError { HttpErrorKind::other, "not an HTTP address" });
    auto message = GObjectRef<SoupMessage>::adopt(soup_message_new_from_uri(SOUP_METHOD_GET, uri));
    g_uri_unref(uri);
    SoupMessageHeaders* fields = soup_message_get_request_headers(message.get());
    for (const auto& [name, value] : request.headers) {
        if (!isSendable(name, value))
            co_return std::unexpected(HttpError { HttpErrorKind::other, "a header field that cannot be sent" });
        soup_message_headers_append(fields, name.c_str(), value.c_str());
    }

    auto sending = sendAndRead(session, message);
    Sent sent;
    if (request.timeout) {
        auto racing = firstOf(std::move(sending), expire(clock, *request.timeout));
        sent = co_await std::move(racing);
    } else {
        sent = co_await std::move(sending);
    }
    if (!sent)
        co_return std::unexpected(std::move(sent.error()));

    HttpResponse response;
    response.status = static_cast<int>(soup_message_get_status(message.get()));
    char* arrived = g_uri_to_string(soup_message_get_uri(message.get()));
    response.url = Url::parse(arrived).value_or(request.url);
    g_free(arrived);
    SoupMessageHeadersIter fieldsIn;
    soup_message_headers_iter_init(&fieldsIn, soup_message_get_response_headers(message.get()));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&fieldsIn, &name, &value))
        response.headers.emplace_back(name, value);
    if (request.wantsBody)
        response.body = std::move(*sent);
    co_return response;
}

} // namespace

Task<HttpSession::Result> SoupHttpSession::get(HttpRequest request)
{
    assertMainThread("SoupHttpSession::get");
    auto session = sessionFor(request.idleTimeout);
    return exchange(std::move(session), clock_, std::move(request));
}

GObjectRef<SoupSession> SoupHttpSession::sessionFor(Duration idleTimeout)
{
    const auto whole = std::chrono::ceil<std::chrono::seconds>(idleTimeout).count();
    // libsoup reads 0 as "no time-out"; the shortest limit it can keep is one second.
    const auto seconds = static_cast<unsigned>(std::clamp<long long>(whole, 1, UINT_MAX));
    auto& session = sessions_[seconds];
    if (!session)
        session = GObjectRef<SoupSession>::adopt(soup_session_new_with_options("timeout", seconds, nullptr));
    return session;
}

std::vector<HttpCookie> SoupHttpSession::parseCookies(const HttpHeaders& headers, const Url& url) const
{
    std::vector<HttpCookie> cookies;
    if (!isHttp(url))
        return cookies;
    GUri* origin = g_uri_parse(url.string().c_str(), kHttpUriFlags, nullptr);
    if (!origin)
        return cookies;
    for (const auto& [field, value] : headers) {
        if (lowercased(field) != "set-cookie")
            continue;
        SoupCookie* cookie = soup_cookie_parse(value.c_str(), origin);
        if (!cookie)
            continue;
        // RFC 6265 5.2 ignores a cookie without a name; libsoup keeps one, with the text as its value.
        if (*soup_cookie_get_name(cookie))
            cookies.push_back(httpCookie(cookie));
        soup_cookie_free(cookie);
    }
    g_uri_unref(origin);
    return cookies;
}

} // namespace vu
