/*
 * Asks an instance of the app over a local socket where it is running and for its owner link, and
 * turns each answer into a value or an error. A request is one line of JSON, and an answer is
 * judged first by its "kind" member. The origin comes from the status answer's port and is always
 * on 127.0.0.1. An owner link is then checked against an origin the caller supplies, so the origin
 * has to be known first.
 */
#include "runtime/CommandChannel.h"

#include "runtime/JsonNumber.h"
#include "runtime/LocalSocket.h"

#include <algorithm>
#include <cmath>

namespace vu {

namespace {

using Error = CommandChannelError;

std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

const Error noJsonObject = Error::unexpected("no JSON object");

// Arrays, strings and numbers at the top level are refused too, so callers can look up members
// straight away.
std::optional<Json> jsonObject(std::string_view text)
{
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

// The port of a "running" status: a whole number from 1 to 65535 (80.0 counts as 80).
std::optional<int> port(const Json& status)
{
    auto member = status.find("port");
    auto number = jsonNumber(member == status.end() ? nullptr : &*member);
    // The range is checked before the cast below, as converting a double that int cannot hold is
    // undefined. 8080.5 fails because it truncates to 8080.
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number || *number < 1 || *number > 65535)
        return std::nullopt;
    return static_cast<int>(*number);
}

// Judged on the parsed link, the form the page will load: a check of the text as written could split it
// where the parser does not (at another "@", say). User info has no place in an owner link.
bool isOwnersLink(const Url& link, const Url& origin)
{
    // The fragment must be present and non-empty, so a link ending in a bare "#" is refused.
    return link.scheme() == "http" && !link.userinfo() && link.host() == "127.0.0.1" && link.port() == origin.port()
        && (link.path() == "/_vu-drem/sign-in/owner/" || link.path() == "/_p4/sign-in/owner/") && link.fragment()
        && !link.fragment()->empty();
}

} // namespace

std::optional<std::string> CommandAnswer<std::string>::read(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

std::string CommandChannel::statusRequest() { return "{\"kind\":\"status\"}\n"; }

std::string CommandChannel::commandRequest(std::string_view name, const std::optional<Args>& args)
{
    Json request = { { "kind", "command" }, { "name", name } };
    // No args leaves the member out; an empty map is an empty object.
    if (args) {
        auto& members = request["args"] = Json::object();
        for (const auto& [key, value] : *args)
            members[key] = value;
    }
    return compactJson(request) + "\n";
}

CommandChannel::Result<Url> CommandChannel::readStatus(const Result<std::string>& answer)
{
    // A failed exchange loses its own error here and reads the same as text that is no JSON
    // object.
    if (!answer)
        return fail(noJsonObject);
    auto status = jsonObject(*answer);
    if (!status)
        return fail(noJsonObject);
    auto kind = status->find("kind");
    if (kind == status->end() || !kind->is_string())
        return fail(Error::unexpected("status without kind"));
    const auto& text = kind->get_ref<const std::string&>();
    if (text == "starting")
        return fail(Error::starting());
    // With a missing or invalid port, "running" falls through to the last line and becomes the
    // error "status running".
    if (text == "running")
        if (auto p = port(*status))
            return *Url::parse("http://127.0.0.1:" + std::to_string(*p));
    return fail(Error::unexpected("status " + text));
}

CommandChannel::Result<Json> CommandChannel::answered(std::string_view name, std::string_view answer)
{
    auto object = jsonObject(answer);
    if (!object)
        return fail(noJsonObject);
    // A missing or null kind means the command answered nothing; a kind of another non-string type
    // counts as no JSON object.
    auto kind = object->find("kind");
    if (kind == object->end() || kind->is_null())
        return fail(Error::unexpected(std::string(name) + " answered nothing"));
    if (!kind->is_string())
        return fail(noJsonObject);
    const auto& text = kind->get_ref<const std::string&>();
    if (text == "starting")
        return fail(Error::starting());
    if (text == "unknown")
        return fail(Error::unknownCommand(std::string(name)));
    // The whole object is handed on, "kind" included. `text` points into it and must not be used
    // after the move.
    if (text == "answer")
        return std::move(*object);
    return fail(Error::unexpected(std::string(name) + " answered " + text));
}

CommandChannel::Result<Url> CommandChannel::readOwnerLink(std::string_view text, const Url& origin)
{
    auto link = Url::parse(text);
    if (!link)
        return fail(Error::unexpected("an owner-link answer without a link"));
    if (!isOwnersLink(*link, origin))
        return fail(Error::unexpected("an owner link that is not the Vu's"));
    return *link;
}

Task<CommandChannel::Result<std::string>> CommandChannel::exchange(std::filesystem::path in, std::string request)
{
    return LocalSocket::exchange(std::move(in), std::move(request), timeout);
}

Task<CommandChannel::Result<Url>> CommandChannel::originOf(std::filesystem::path in)
{
    co_return readStatus(co_await exchange(std::move(in), statusRequest()));
}

Task<CommandChannel::Result<Url>> CommandChannel::ownerLinkOf(std::filesystem::path in, Url origin)
{
    // Unlike in `originOf`, a failure keeps its own error. `origin` is taken by value so that it
    // outlives the suspension here.
    auto text = co_await runIn<std::string>(std::move(in), "owner-link", std::nullopt);
    if (!text)
        co_return fail(text.error());
    co_return readOwnerLink(*text, origin);
}

} // namespace vu
