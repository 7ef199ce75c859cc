#include "platform/gtk/SoupHttpSession.h"

#include "platform/gtk/LoopbackProxy.h"

#include "platform/gtk/SoupCookies.h"

#include "base/Combinators.h"
#include "base/MainLoop.h"
#include "base/Origin.h"
#include "base/Strings.h"
#include "platform/gtk/GtkAsync.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vu {

namespace {

using namespace std::string_view_literals;

constexpr auto kHttpUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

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

HttpError cancelledError() { return HttpError { HttpErrorKind::cancelled, "cancelled" }; }

HttpError tooLargeError(std::uint64_t most)
{
    return HttpError { HttpErrorKind::tooLarge, "a body over " + std::to_string(most) + " bytes" };
}

using Bytes = std::shared_ptr<GBytes>;

Bytes adoptBytes(GBytes* bytes) { return Bytes(bytes, g_bytes_unref); }

// One message in flight, from its head to the end of its body. Every step takes the message's own
// cancellable, which ends the exchange once it is cancelled even after the head arrived: a body left unread
// is then dropped with its connection, where closing the stream would read it to its end. The steps' results
// own what they hold, so a step that ends after its awaiting task is gone frees it all the same.
class InFlight {
public:
    InFlight(GObjectRef<SoupSession> session, GObjectRef<SoupMessage> message)
        : session_(std::move(session))
        , message_(std::move(message))
        , cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new()))
    {
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    ~InFlight()
    {
        if (!finished_)
            g_cancellable_cancel(cancellable_.get());
    }

    SoupMessage* message() const { return message_.get(); }

    // Sends the request and waits for the head of the answer.
    Task<std::expected<void, HttpError>> send()
    {
        using Sent = std::expected<GObjectRef<GInputStream>, HttpError>;
        auto start = [session = session_, message = message_, cancellable = cancellable_](
                         GCancellable*, GAsyncReadyCallback callback, gpointer data) {
            soup_session_send_async(session.get(), message.get(), G_PRIORITY_DEFAULT, cancellable.get(), callback,
                                    data);
        };
        auto finish = [](GObject* source, GAsyncResult* result) -> Sent {
            GError* error = nullptr;
            GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
            if (!stream) {
                auto failure = httpError(error);
                g_clear_error(&error);
                return std::unexpected(std::move(failure));
            }
            return GObjectRef<GInputStream>::adopt(stream);
        };
        auto sending = awaitAsync<Sent>(std::move(start), std::move(finish));
        auto sent = co_await std::move(sending);
        if (!sent)
            co_return std::unexpected(cancelledError());
        if (!*sent)
            co_return std::unexpected(std::move(sent->error()));
        body_ = std::move(**sent);
        co_return std::expected<void, HttpError>();
    }

    // The next part of the body; an empty one at its end.
    Task<std::expected<Bytes, HttpError>> read()
    {
        using Read = std::expected<Bytes, HttpError>;
        constexpr gsize kChunk = 64 * 1024;
        auto start = [stream = body_, cancellable = cancellable_](GCancellable*, GAsyncReadyCallback callback,
                                                                  gpointer data) {
            g_input_stream_read_bytes_async(stream.get(), kChunk, G_PRIORITY_DEFAULT, cancellable.get(), callback,
                                            data);
        };
        auto finish = [](GObject* source, GAsyncResult* result) -> Read {
            GError* error = nullptr;
            GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
            if (!bytes) {
                auto failure = httpError(error);
                g_clear_error(&error);
                return std::unexpected(std::move(failure));
            }
            return adoptBytes(bytes);
        };
        auto reading = awaitAsync<Read>(std::move(start), std::move(finish));
        auto read = co_await std::move(reading);
        if (!read)
            co_return std::unexpected(cancelledError());
        if (*read && g_bytes_get_size((*read)->get()) == 0)
            finished_ = true;
        co_return std::move(*read);
    }

    // Writes a part of the body to `out` with the message's cancellable.
    Task<std::expected<void, HttpError>> write(GObjectRef<GOutputStream> out, Bytes bytes)
    {
        using Written = std::expected<void, HttpError>;
        auto start = [out, bytes, cancellable = cancellable_](GCancellable*, GAsyncReadyCallback callback,
                                                              gpointer data) {
            gsize size = 0;
            const void* at = g_bytes_get_data(bytes.get(), &size);
            g_output_stream_write_all_async(out.get(), at, size, G_PRIORITY_DEFAULT, cancellable.get(), callback,
                                            data);
        };
        // The bytes stay held until the write has ended, whoever still waits for it.
        auto finish = [bytes](GObject* source, GAsyncResult* result) -> Written {
            GError* error = nullptr;
            if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error)) {
                HttpError failure { HttpErrorKind::other, std::string("the body cannot be written: ") + error->message };
                g_clear_error(&error);
                return std::unexpected(std::move(failure));
            }
            return {};
        };
        auto writing = awaitAsync<Written>(std::move(start), std::move(finish));
        auto written = co_await std::move(writing);
        if (!written)
            co_return std::unexpected(cancelledError());
        co_return std::move(*written);
    }

private:
    GObjectRef<SoupSession> session_;
    GObjectRef<SoupMessage> message_;
    GObjectRef<GCancellable> cancellable_;
    GObjectRef<GInputStream> body_;
    bool finished_ = false;
};

// A body file being written; removed again unless kept.
struct BodyFile {
    std::filesystem::path path;
    GObjectRef<GOutputStream> stream;
    bool kept = false;

    BodyFile() = default;
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;
    ~BodyFile()
    {
        stream = {};
        if (!kept && !path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
};

// Reads the answer's body to its end: into `body`, into the request's file, or nowhere when it is not
// wanted; never past the request's bound.
Task<std::expected<std::optional<std::string>, HttpError>> readBody(InFlight& flight, const HttpRequest& request)
{
    using Read = std::expected<std::optional<std::string>, HttpError>;
    const auto most = request.mostBodyBytes;
    if (most) {
        SoupMessageHeaders* answered = soup_message_get_response_headers(flight.message());
        if (soup_message_headers_get_encoding(answered) == SOUP_ENCODING_CONTENT_LENGTH
            && static_cast<std::uint64_t>(soup_message_headers_get_content_length(answered)) > *most)
            co_return Read(std::unexpect, tooLargeError(*most));
    }
    BodyFile file;
    if (request.wantsBody && request.bodyFile) {
        GFile* at = g_file_new_for_path(request.bodyFile->c_str());
        GError* error = nullptr;
        // Made new, for this user alone; never one already there, nor through a link in its place.
        GFileOutputStream* out = g_file_create(at, G_FILE_CREATE_PRIVATE, nullptr, &error);
        g_object_unref(at);
        if (!out) {
            HttpError failure { HttpErrorKind::other, std::string("the body's file cannot be made: ") + error->message };
            g_clear_error(&error);
            co_return Read(std::unexpect, std::move(failure));
        }
        file.path = *request.bodyFile;
        file.stream = GObjectRef<GOutputStream>::adopt(G_OUTPUT_STREAM(out));
    }
    std::string body;
    std::uint64_t got = 0;
    for (;;) {
        auto reading = flight.read();
        auto chunk = co_await std::move(reading);
        if (!chunk)
            co_return Read(std::unexpect, std::move(chunk.error()));
        const gsize size = g_bytes_get_size(chunk->get());
        if (size == 0)
            break;
        got += size;
        if (most && got > *most)
            co_return Read(std::unexpect, tooLargeError(*most));
        if (!request.wantsBody)
            continue;
        if (file.stream) {
            auto writing = flight.write(file.stream, *chunk);
            auto written = co_await std::move(writing);
            if (!written)
                co_return Read(std::unexpect, std::move(written.error()));
        } else {
            const auto* data = static_cast<const char*>(g_bytes_get_data(chunk->get(), nullptr));
            body.append(data, size);
        }
    }
    if (!request.wantsBody)
        co_return Read(std::nullopt);
    if (file.stream) {
        GError* error = nullptr;
        const bool closed = g_output_stream_close(file.stream.get(), nullptr, &error);
        if (!closed) {
            HttpError failure { HttpErrorKind::other, std::string("the body cannot be written: ") + error->message };
            g_clear_error(&error);
            co_return Read(std::unexpect, std::move(failure));
        }
        file.kept = true;
        co_return Read(std::nullopt);
    }
    co_return Read(std::move(body));
}

Task<HttpSession::Result> expire(Clock& clock, Duration limit)
{
    const bool due = co_await clock.sleepFor(limit);
    if (!due)
        co_return std::unexpected(HttpError { HttpErrorKind::cancelled, "cancelled" });
    co_return std::unexpected(HttpError { HttpErrorKind::timedOut, "the exchange did not end in time" });
}

// The redirects libsoup would follow itself; 300, 304 and 305 are answers.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a redirect from `from` leads, when that is an HTTP address.
std::optional<Url> redirectTarget(GUri* from, const char* location)
{
    if (!location)
        return std::nullopt;
    GUri* target = g_uri_parse_relative(from, location, kHttpUriFlags, nullptr);
    if (!target)
        return std::nullopt;
    char* text = g_uri_to_string(target);
    g_uri_unref(target);
    auto url = Url::parse(text);
    g_free(text);
    if (!url || !isHttp(*url))
        return std::nullopt;
    return url;
}

std::string originOf(const Url& url)
{
    auto origin = Origin::of(url);
    return origin ? origin->serialized() : std::string();
}

// Sends the request, and each redirect it follows, one hop at a time: which redirects are followed is the
// request's to say, and each hop picks its own way out (loopback addresses never through a proxy).
Task<HttpSession::Result> hops(std::function<GObjectRef<SoupSession>(const Url&)> sessionFor, HttpRequest request)
{
    constexpr int kMostRedirects = 20; // as many as libsoup follows
    const auto requestedOrigin = originOf(request.url);
    Url at = request.url;
    for (int redirects = 0;; ++redirects) {
        GUri* uri = g_uri_parse(at.string().c_str(), kHttpUriFlags, nullptr);
        if (!uri)
            co_return std::unexpected(HttpError { HttpErrorKind::other, "not an HTTP address" });
        auto message = GObjectRef<SoupMessage>::adopt(soup_message_new_from_uri(SOUP_METHOD_GET, uri));
        soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
        SoupMessageHeaders* fields = soup_message_get_request_headers(message.get());
        for (const auto& [name, value] : request.headers)
            soup_message_headers_append(fields, name.c_str(), value.c_str());

        InFlight flight(sessionFor(at), message);
        auto sending = flight.send();
        auto sent = co_await std::move(sending);
        if (!sent) {
            g_uri_unref(uri);
            co_return std::unexpected(std::move(sent.error()));
        }

        const int status = static_cast<int>(soup_message_get_status(message.get()));
        SoupMessageHeaders* answered = soup_message_get_response_headers(message.get());
        if (isRedirect(status)) {
            auto target = redirectTarget(uri, soup_message_headers_get_one(answered, "Location"));
            g_uri_unref(uri);
            if (!target)
                co_return std::unexpected(HttpError { HttpErrorKind::other, "a redirect without a usable address" });
            const bool followed = request.redirects == HttpRedirects::follow
                || (request.redirects == HttpRedirects::sameOrigin && originOf(*target) == requestedOrigin)
                || (request.redirects == HttpRedirects::https && target->scheme() == "https");
            if (followed) {
                if (redirects == kMostRedirects)
                    co_return std::unexpected(HttpError { HttpErrorKind::other, "too many redirects" });
                // The redirect's own body is left unread: the flight ends with it.
                at = std::move(*target);
                continue;
            }
        } else {
            g_uri_unref(uri);
        }

        HttpResponse response;
        response.status = status;
        response.url = at;
        SoupMessageHeadersIter fieldsIn;
        soup_message_headers_iter_init(&fieldsIn, answered);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&fieldsIn, &name, &value))
            response.headers.emplace_back(name, value);
        auto reading = readBody(flight, request);
        auto body = co_await std::move(reading);
        if (!body)
            co_return std::unexpected(std::move(body.error()));
        response.body = std::move(*body);
        co_return response;
    }
}

Task<HttpSession::Result> exchange(std::function<GObjectRef<SoupSession>(const Url&)> sessionFor, Clock& clock,
                                   HttpRequest request)
{
    if (!isHttp(request.url))
        co_return std::unexpected(HttpError { HttpErrorKind::other, "not an HTTP address" });
    for (const auto& [name, value] : request.headers)
        if (!isSendable(name, value))
            co_return std::unexpected(HttpError { HttpErrorKind::other, "a header field that cannot be sent" });
    const auto timeout = request.timeout;
    auto sending = hops(std::move(sessionFor), std::move(request));
    if (!timeout)
        co_return co_await std::move(sending);
    auto racing = firstOf(std::move(sending), expire(clock, *timeout));
    co_return co_await std::move(racing);
}

// RFC 6265 5.3 steps 5 and 6 for a cookie libsoup parsed for `host`: a Domain attribute (libsoup writes it
// with a leading ".") must be one that the host domain-matches, where libsoup matches any suffix, and one
// that is no public suffix, unless it is the host itself, which makes the cookie the host's alone.
bool takesDomain(SoupCookie* cookie, const std::string& host)
{
    const char* domain = soup_cookie_get_domain(cookie);
    if (!domain || *domain != '.')
        return true;
    if (!cookieDomainMatches(host, domain))
        return false;
    if (!soup_tld_domain_is_public_suffix(domain + 1))
        return true;
    if (lowercased(domain + 1) != host)
        return false;
    soup_cookie_set_domain(cookie, host.c_str());
    return true;
}

} // namespace

Task<HttpSession::Result> SoupHttpSession::get(HttpRequest request)
{
    assertMainThread("SoupHttpSession::get");
    const auto idleTimeout = request.idleTimeout;
    // The exchange shares the sessions, so it may outlive this object.
    auto sessionFor = [sessions = sessions_, idleTimeout, authorities = authorities_](const Url& url) {
        return SoupHttpSession::sessionFor(*sessions, idleTimeout, isLoopback(url), authorities);
    };
    return exchange(std::move(sessionFor), clock_, std::move(request));
}

GObjectRef<SoupSession> SoupHttpSession::sessionFor(Sessions& sessions, Duration idleTimeout, bool direct,
                                                    const std::optional<std::filesystem::path>& authorities)
{
    const auto whole = std::chrono::ceil<std::chrono::seconds>(idleTimeout).count();
    // libsoup reads 0 as "no time-out"; the shortest limit it can keep is one second.
    const auto seconds = static_cast<unsigned>(std::clamp<long long>(whole, 1, UINT_MAX));
    auto& session = sessions[{ seconds, direct }];
    if (!session) {
        session = GObjectRef<SoupSession>::adopt(soup_session_new_with_options("timeout", seconds, nullptr));
        // Without a resolver libsoup connects directly; otherwise it asks the system's (and the environment's).
        if (direct)
            soup_session_set_proxy_resolver(session.get(), nullptr);
        if (authorities) {
            GTlsDatabase* database = g_tls_file_database_new(authorities->c_str(), nullptr);
            // Trusting the system's instead would fail open; a caller that names a file means it.
            if (!database)
                throw std::invalid_argument("no certificate authorities in " + authorities->string());
            soup_session_set_tls_database(session.get(), database);
            g_object_unref(database);
        }
    }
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
    const std::string host = lowercased(url.host().value_or(""));
    const bool secure = url.scheme() == "https";
    for (const auto& [field, value] : headers) {
        if (lowercased(field) != "set-cookie")
            continue;
        SoupCookie* cookie = soup_cookie_parse(value.c_str(), origin);
        if (!cookie)
            continue;
        // RFC 6265 5.2 ignores a cookie without a name; libsoup keeps one, with the text as its value. A
        // Secure cookie set over plain http is ignored as well (RFC 6265bis 5.7 step 13): it is meant only for
        // a channel that an eavesdropper can neither read nor forge.
        if (*soup_cookie_get_name(cookie) && !(soup_cookie_get_secure(cookie) && !secure) && takesDomain(cookie, host))
            cookies.push_back(httpCookie(cookie));
        soup_cookie_free(cookie);
    }
    g_uri_unref(origin);
    return cookies;
}

} // namespace vu
