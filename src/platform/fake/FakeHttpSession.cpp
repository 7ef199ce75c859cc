/*
 * Matches answers to requests through two queues, one of results scripted ahead and one of latches
 * for requests already waiting. answer() serves the oldest latch before it scripts anything, and
 * get() takes a scripted result before it waits. On either way a result passes through answered(),
 * which fits it to the request that receives it. Cookie parsing stands apart and adds only to its
 * own record.
 */
#include "platform/fake/FakeHttpSession.h"

#include "base/Strings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace vu {

namespace {

// The scripted answer as the request would receive it: at the request's address unless it names its own,
// its body bounded and in the request's file when it asks for one.
HttpSession::Result answered(HttpSession::Result result, const HttpRequest& request)
{
    if (!result)
        return result;
    if (result->url.string().empty())
        result->url = request.url;
    if (!result->body)
        return result;
    // The bound itself is allowed: with a bound of 10, a body of 10 bytes passes and one of 11
    // fails. Checked before the file is made, so a refused body leaves none.
    if (request.mostBodyBytes && result->body->size() > *request.mostBodyBytes)
        return std::unexpected(HttpError { HttpErrorKind::tooLarge,
                                           "a body over " + std::to_string(*request.mostBodyBytes) + " bytes" });
    if (request.wantsBody && request.bodyFile) {
        // With O_EXCL an existing file or link at this name makes the open fail, so nothing
        // already there is overwritten.
        const int fd = ::open(request.bodyFile->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return std::unexpected(HttpError { HttpErrorKind::other, "the body's file cannot be made" });
        const auto& body = *result->body;
        // A short write counts as a failure too, and the partial file is then removed.
        const bool written = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
        ::close(fd);
        if (!written) {
            std::error_code ignored;
            std::filesystem::remove(*request.bodyFile, ignored);
            return std::unexpected(HttpError { HttpErrorKind::other, "the body cannot be written" });
        }
        // The body is now in the file alone; a request without a body file keeps it in the
        // response.
        result->body.reset();
    }
    return result;
}

// RFC 6265 5.1.4: the request path up to, not including, its last "/"; "/" when that leaves nothing.
std::string defaultPath(const Url& url)
{
    const auto& path = url.path();
    if (path.empty() || path.front() != '/')
        return "/";
    // "/a/b" gives "/a" and "/a/b/" gives "/a/b", while "/a" has its last slash at 0 and gives
    // "/".
    const auto last = path.rfind('/');
    return last == 0 ? std::string("/") : path.substr(0, last);
}

std::optional<HttpCookie> parseOne(std::string_view field, const Url& url)
{
    const auto parts = split(field, ';');
    const auto pair = parts.front();
    // Only the first "=" divides, so "a=b=c" is the name "a" with the value "b=c".
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    HttpCookie cookie;
    cookie.name = std::string(trimmed(pair.substr(0, equals)));
    cookie.value = std::string(trimmed(pair.substr(equals + 1)));
    if (cookie.name.empty())
        return std::nullopt;
    const auto host = lowercased(url.host().value_or(""));
    // The bare host stands unless a Domain attribute is accepted, which is stored with a leading
    // dot; the two forms stay distinct.
    cookie.domain = host;
    cookie.path = defaultPath(url);
    cookie.sameSite = CookieSameSite::none;
    // Attributes apply in order, so a later Path or SameSite overrides an earlier one.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const auto attribute = parts[i];
        const auto at = attribute.find('=');
        // Without "=" `at` is npos and substr takes the whole attribute, so a bare "Secure" still
        // yields its key.
        const auto key = lowercased(trimmed(attribute.substr(0, at)));
        const auto value = at == std::string_view::npos ? std::string_view() : trimmed(attribute.substr(at + 1));
        if (key == "domain" && !value.empty()) {
            auto domain = lowercased(value.front() == '.' ? value.substr(1) : value);
            if (!cookieDomainMatches(host, domain))
                return std::nullopt;
            cookie.domain = "." + domain;
        } else if (key == "path") {
            cookie.path = !value.empty() && value.front() == '/' ? std::string(value) : defaultPath(url);
        } else if (key == "secure") {
            cookie.secure = true;
        } else if (key == "httponly") {
            cookie.httpOnly = true;
        } else if (key == "samesite") {
            const auto policy = lowercased(value);
            cookie.sameSite = policy == "strict" ? CookieSameSite::strict
                : policy == "lax"                ? CookieSameSite::lax
                                                 : CookieSameSite::none;
        }
    }
    // Checked after the loop because Secure may stand anywhere among the attributes.
    if (cookie.secure && url.scheme() != "https")
        return std::nullopt;
    return cookie;
}

} // namespace

void FakeHttpSession::answer(Result result)
{
    if (waiting_.empty()) {
        scripted_.push_back(std::move(result));
        return;
    }
    auto latch = waiting_.front();
    waiting_.pop_front();
    latch->set(std::move(result));
}

void FakeHttpSession::answer(int status, HttpHeaders headers)
{
    HttpResponse response;
    response.status = status;
    response.headers = std::move(headers);
    answer(Result(std::move(response)));
}

Task<HttpSession::Result> FakeHttpSession::get(HttpRequest request)
{
    requests_.push_back(request);
    if (!scripted_.empty()) {
        auto result = std::move(scripted_.front());
        scripted_.pop_front();
        co_return answered(std::move(result), request);
    }
    // Shared by the queue and this coroutine, so the latch outlives its removal from the queue by
    // answer().
    auto latch = std::make_shared<Latch<Result>>();
    waiting_.push_back(latch);
    auto reply = co_await latch->value();
    if (!reply) {
        // Without this a later answer() would go to the cancelled request instead of the next one.
        std::erase(waiting_, latch);
        co_return std::unexpected(HttpError { HttpErrorKind::cancelled, "cancelled" });
    }
    co_return answered(std::move(*reply), request);
}

std::vector<HttpCookie> FakeHttpSession::parseCookies(const HttpHeaders& headers, const Url& url) const
{
    parses_.push_back(CookieParse { headers, url });
    std::vector<HttpCookie> cookies;
    // Each matching field is parsed by itself, so one that sets nothing does not stop the others.
    for (const auto& [field, value] : headers)
        if (lowercased(field) == "set-cookie")
            if (auto cookie = parseOne(value, url))
                cookies.push_back(std::move(*cookie));
    return cookies;
}

} // namespace vu
