/*
 * Turns the JSON answers of the Kestro commands into values the app can rely on, in two stages. A
 * decode step checks that the fields have the right types, then a rule function checks what they
 * say and picks the case, or fails. The coroutines at the end send a command and apply its rule to
 * the decoded answer, while the KestroCommands readers apply the same rule to an answer given as
 * text, so a change to a rule reaches both. Nothing is kept between calls.
 */
#include "directory/KestroCommands.h"

#include "base/Log.h"
#include "base/Origin.h"
#include "base/Strings.h"

#include <fmt/format.h>

#include <set>
#include <utility>

namespace vu {

namespace {

using Error = CommandChannelError;
template<class T>
using Result = CommandChannel::Result<T>;

std::unexpected<Error> fail(std::string message) { return std::unexpected(Error::unexpected(std::move(message))); }

// Keeps the rule that a name is never empty: an empty string becomes none, any other text passes
// unchanged.
std::optional<std::string> nonEmpty(std::optional<std::string> text)
{
    if (text && text->empty())
        return std::nullopt;
    return text;
}

// The answer objects, one per command.

struct StatusAnswer {
    std::optional<std::string> server, name;
    static std::optional<StatusAnswer> decode(const Json& value)
    {
        StatusAnswer a;
        // The object check comes first, so the field readers run only on an object. Whether the
        // server is a proper id is left to statusFrom.
        if (!value.is_object() || !readOptionalString(value, "server", a.server) || !readOptionalString(value, "name", a.name))
            return std::nullopt;
        return a;
    }
};

// The account side of an answer. "kestro-status" is decoded in two ways: kestroStatus() takes
// server and name from it, kestroAccount() takes these fields. The organization is optional here
// because only a signed-in answer needs one; accountFrom() insists on it then.
struct AccountAnswer {
    std::string status;
    std::optional<std::string> organization;
    static std::optional<AccountAnswer> decode(const Json& value)
    {
        AccountAnswer a;
        if (!value.is_object() || !readRequiredString(value, "status", a.status)
            || !readOptionalString(value, "organization", a.organization))
            return std::nullopt;
        return a;
    }
};

struct LoginAnswer {
    // All three are optional, so that an answer lacking one is judged by loginFrom() and comes out
    // as a refusal.
    std::optional<std::string> status, way, url;
    static std::optional<LoginAnswer> decode(const Json& value)
    {
        LoginAnswer a;
        if (!value.is_object() || !readOptionalString(value, "status", a.status) || !readOptionalString(value, "way", a.way)
            || !readOptionalString(value, "url", a.url))
            return std::nullopt;
        return a;
    }
};

struct OrganizationAnswer {
    std::string id, name;
    // Absent or null is none; anything but an object with the two strings fails.
    static bool read(const Json& object, const char* key, std::optional<OrganizationAnswer>& out)
    {
        auto it = object.find(key);
        if (it == object.end() || it->is_null())
            return true;
        // Filled apart from `out`, so that a failed read leaves `out` as it was.
        OrganizationAnswer o;
        if (!it->is_object() || !readRequiredString(*it, "id", o.id) || !readRequiredString(*it, "name", o.name))
            return false;
        out = std::move(o);
        return true;
    }
};

struct ListedAnswer {
    std::optional<std::string> server, name, status;
    std::optional<bool> hostBridge, shared;
    std::optional<OrganizationAnswer> organization;
    static std::optional<ListedAnswer> decode(const Json& value)
    {
        ListedAnswer a;
        if (!value.is_object() || !readOptionalString(value, "server", a.server) || !readOptionalString(value, "name", a.name)
            || !readOptionalString(value, "status", a.status) || !readOptionalBool(value, "hostBridge", a.hostBridge)
            || !readOptionalBool(value, "shared", a.shared) || !OrganizationAnswer::read(value, "organization", a.organization))
            return std::nullopt;
        return a;
    }
};

struct VusAnswer {
    std::string kind;
    std::optional<std::string> gateway;
    std::optional<OrganizationAnswer> organization;
    std::optional<std::vector<ListedAnswer>> vus;
    static std::optional<VusAnswer> decode(const Json& value)
    {
        VusAnswer a;
        if (!value.is_object() || !readRequiredString(value, "kind", a.kind) || !readOptionalString(value, "gateway", a.gateway)
            || !OrganizationAnswer::read(value, "organization", a.organization))
            return std::nullopt;
        // An absent or null list leaves `vus` without a value, which vusFrom() refuses for a
        // signed-in account.
        if (auto it = value.find("vus"); it != value.end() && !it->is_null()) {
            if (!it->is_array())
                return std::nullopt;
            // Set before the loop, so that an empty array counts as a list with no servers and not
            // as a missing list.
            a.vus.emplace();
            for (const auto& entry : *it) {
                auto listed = ListedAnswer::decode(entry);
                // One entry with a field of the wrong type fails the whole answer. An entry that
                // decodes but names no proper server id is only left out later, in vusFrom().
                if (!listed)
                    return std::nullopt;
                a.vus->push_back(std::move(*listed));
            }
        }
        return a;
    }
};

struct OpenAnswer {
    std::string kind;
    // Optional because only the "grant" kind needs an address.
    std::optional<std::string> url;
    static std::optional<OpenAnswer> decode(const Json& value)
    {
        OpenAnswer a;
        if (!value.is_object() || !readRequiredString(value, "kind", a.kind) || !readOptionalString(value, "url", a.url))
            return std::nullopt;
        return a;
    }
};

// The rules that turn each answer into the app's value.

Result<KestroStatus> statusFrom(StatusAnswer answer)
{
    // A missing server is accepted and stays none; one that is present but malformed fails the
    // answer. The name is treated more mildly: an empty one just becomes none.
    if (answer.server && !isKestroServerID(*answer.server))
        return fail("kestro-status named no Kestro server id");
    return KestroStatus { std::move(answer.server), nonEmpty(std::move(answer.name)) };
}

// `command` serves only to name the right command in the error messages, since a status read and a
// logout share this rule.
Result<KestroAccountState> accountFrom(std::string_view command, AccountAnswer answer)
{
    const auto& status = answer.status;
    // A sign-in still in progress, or one that has to be repeated, counts as signed out, because
    // KestroAccountState has no third case.
    if (status == "signedOut" || status == "signingIn" || status == "signInAgain")
        return KestroAccountState::signedOut();
    if (status == "signedIn") {
        // An empty id is refused like a missing one, which keeps SignedIn::organization non-empty.
        if (answer.organization && !answer.organization->empty())
            return KestroAccountState::signedIn(std::move(*answer.organization));
        return fail(std::string(command) + " answered a sign-in without its organization");
    }
    // An unfamiliar status is an error and is not taken for signed out.
    return fail(std::string(command) + " answered " + status);
}

std::expected<Url, KestroSignIn::Error> loginFrom(const LoginAnswer& answer)
{
    // An optional without a value equals no string, so a missing status or way falls through to
    // the refusal. A missing, unparsable or unaccepted address ends there too, so noBrowserWay
    // does not tell these cases apart.
    if (answer.status == "signingIn" && answer.way == "browser" && answer.url)
        if (auto url = Url::parse(*answer.url); url && isKestroAddress(*url))
            return *url;
    return std::unexpected(KestroSignIn::Error::refused(KestroSignIn::Refusal::noBrowserWay));
}

// A missing or unfamiliar word gives unknown instead of failing, so one odd status does not cost
// the user the whole list.
Vu::State kestroState(const std::optional<std::string>& status)
{
    if (status == "online")
        return Vu::State::running;
    if (status == "offline")
        return Vu::State::stopped;
    return Vu::State::unknown;
}

Result<KestroVus> vusFrom(VusAnswer answer)
{
    if (answer.kind == "signedOut")
        return KestroVus::signedOut();
    if (answer.kind == "notEnabled")
        return KestroVus::notEnabled();
    if (answer.kind != "vus")
        return fail("kestro-vus answered " + answer.kind);
    // Has to pass before the account is built below, which dereferences the gateway and the
    // organization. The organization's name is not checked, as it may be empty.
    if (!answer.gateway || !isKestroGateway(*answer.gateway) || !answer.organization || answer.organization->id.empty()
        || !answer.vus)
        return fail("kestro-vus answered Vus without their account");

    KestroAccount account { std::move(*answer.gateway), std::move(answer.organization->id),
                            std::move(answer.organization->name) };
    std::vector<KestroVus::Listed> listed;
    std::set<std::pair<std::string, std::string>> seen; // organization, server: one entry each
    for (auto& entry : *answer.vus) {
        // From here on a faulty entry is logged and skipped while the others are kept.
        if (!entry.server || !isKestroServerID(*entry.server)) {
            log::error(LogCategory::kestro, "Kestro: kestro-vus listed a Vu without a Kestro server id: left out");
            continue;
        }
        auto whose = KestroVus::Whose::own();
        // An entry without the flag counts as the account's own, and any organization it names is
        // then ignored.
        if (entry.shared.value_or(false)) {
            if (!entry.organization || entry.organization->id.empty()) {
                log::error(LogCategory::kestro, "Kestro: kestro-vus listed a shared Vu without its organization: left out");
                continue;
            }
            whose = KestroVus::Whose::shared(entry.organization->id, entry.organization->name);
        }
        // The first entry of a pair wins. With account o1, an own server s and a server s shared
        // by o1 both give (o1, s), so the second is dropped; s shared by o2 gives (o2, s) and
        // stays. This must come before the entry's fields are moved out below, and `account` may
        // be moved only after the loop because its id is read here each time.
        if (!seen.emplace(whose.organization(account.organization), *entry.server).second)
            continue;
        listed.push_back(KestroVus::Listed { std::move(*entry.server), nonEmpty(std::move(entry.name)),
                                             kestroState(entry.status), entry.hostBridge.value_or(false),
                                             std::move(whose) });
    }
    return KestroVus::vus(std::move(account), std::move(listed));
}

Result<KestroGrant> grantFrom(const OpenAnswer& answer)
{
    if (answer.kind == "signedOut")
        return KestroGrant::signedOut();
    if (answer.kind == "notEnabled")
        return KestroGrant::notEnabled();
    if (answer.kind == "notFound")
        return KestroGrant::notFound();
    if (answer.kind != "grant")
        return fail("kestro-open answered " + answer.kind);
    if (answer.url)
        if (auto url = Url::parse(*answer.url); url && isKestroAddress(*url))
            return KestroGrant::grant(std::move(*url));
    // Reached when the address is missing, does not parse or fails isKestroAddress(). The message
    // leaves the address out because a grant must not reach a log.
    return fail("kestro-open answered no grant the app takes");
}

// The reading of an answer object, then the rule that turns it into the app's value.
template<class A, class F>
auto then(Result<A> read, F rule) -> decltype(rule(std::move(*read)))
{
    // The rule does not run on a failed read; the error is handed on as it is. This works only for
    // rules whose result has the same error type, so readLogin() does without this helper.
    if (!read)
        return std::unexpected(read.error());
    return rule(std::move(*read));
}

// Upper-case digits are refused, so "A" fails where "a" passes.
bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

} // namespace

// Descriptions

std::string KestroStatus::describe() const
{
    return fmt::format("KestroStatus(server: {}, name: {})", server.value_or("none"), name.value_or("none"));
}

std::string KestroAccountState::describe() const
{
    if (auto in = as<SignedIn>())
        return "signedIn(organization: " + in->organization + ")";
    return "signedOut";
}

// Returns a reference into this object or to `own` itself, so the caller must keep both alive
// while using it; a temporary passed as `own` would leave the result dangling.
const std::string& KestroVus::Whose::organization(const std::string& own) const
{
    if (auto s = as<Shared>())
        return s->organization;
    return own;
}

std::string KestroVus::describe() const
{
    // Gives the number of servers and the account they belong to, without naming the servers.
    if (auto v = as<Vus>())
        return fmt::format("vus({} of {} {})", v->listed.size(), v->account.gateway, v->account.organization);
    return is<SignedOut>() ? "signedOut" : "notEnabled";
}

std::string KestroGrant::describe() const
{
    // Leaves out the address, which is secret.
    if (is<Grant>())
        return "grant";
    if (is<SignedOut>())
        return "signedOut";
    return is<NotEnabled>() ? "notEnabled" : "notFound";
}

std::string KestroSignIn::Error::describe() const
{
    if (auto channel = as<CommandChannelError>())
        return channel->describe();
    // Holds while Refusal has a single value; a second one would need its own text here.
    return "noBrowserWay";
}

// The channel is copied into the coroutine, so the task does not depend on this handle staying
// alive.
Task<std::expected<Url, KestroSignIn::Error>> KestroSignIn::start() const { return kestroLogin(channel); }

// Checks

bool isKestroServerID(std::string_view text)
{
    static constexpr std::size_t lengths[] = { 8, 4, 4, 4, 12 };
    auto pieces = split(text, '-');
    // Also keeps the index into `lengths` within range in the loop below.
    if (pieces.size() != std::size(lengths))
        return false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].size() != lengths[i])
            return false;
        // Only the shape is checked, not the version or variant digits of a UUID: an id made up of
        // zeros in the right groups passes.
        for (char c : pieces[i])
            if (!isLowerHex(c))
                return false;
    }
    return true;
}

// Wider than isKestroAddress(): "http" is accepted on any host, and a user or password in the
// address does not matter.
bool isKestroGateway(std::string_view text)
{
    auto url = Url::parse(text);
    return url && url->host() && !url->host()->empty() && (url->scheme() == "https" || url->scheme() == "http");
}

bool isKestroAddress(const Url& url)
{
    // The host is tested first because it is dereferenced below.
    if (!url.host() || url.host()->empty() || url.userinfo() || !Origin::of(url))
        return false;
    const auto& host = *url.host();
    return url.scheme() == "https" || (url.scheme() == "http" && (host == "127.0.0.1" || host == "localhost"));
}

// Readers

CommandChannel::Result<KestroStatus> KestroCommands::readStatus(std::string_view answer)
{
    return then(CommandChannel::readAnswer<StatusAnswer>("kestro-status", answer), statusFrom);
}

CommandChannel::Result<KestroAccountState> KestroCommands::readAccount(std::string_view command, std::string_view answer)
{
    // The lambda holds only a view of `command`, which is enough because it is called before this
    // function returns.
    return then(CommandChannel::readAnswer<AccountAnswer>(command, answer),
                [command](AccountAnswer a) { return accountFrom(command, std::move(a)); });
}

std::expected<Url, KestroSignIn::Error> KestroCommands::readLogin(std::string_view answer)
{
    auto read = CommandChannel::readAnswer<LoginAnswer>("kestro-login", answer);
    // The channel's error has to be wrapped, since a KestroSignIn::Error can also be a refusal.
    if (!read)
        return std::unexpected(KestroSignIn::Error::channel(read.error()));
    return loginFrom(*read);
}

CommandChannel::Result<KestroVus> KestroCommands::readVus(std::string_view answer)
{
    return then(CommandChannel::readAnswer<VusAnswer>("kestro-vus", answer), vusFrom);
}

CommandChannel::Result<KestroGrant> KestroCommands::readOpen(std::string_view answer)
{
    return then(CommandChannel::readAnswer<OpenAnswer>("kestro-open", answer), grantFrom);
}

// loginFrom() accepts only an answer with this same way, so the two must change together.
CommandChannel::Args KestroCommands::loginArgs() { return { { "way", "browser" } }; }

// An organization that is given but empty is still sent; only a missing one is left out.
CommandChannel::Args KestroCommands::openArgs(const std::string& server, const std::string& path,
                                              const std::optional<std::string>& organization)
{
    CommandChannel::Args args { { "server", server }, { "path", path } };
    if (organization)
        args.emplace("organization", *organization);
    return args;
}

// Commands

Task<CommandChannel::Result<KestroStatus>> kestroStatus(CommandChannel channel)
{
    auto answer = co_await channel.run<StatusAnswer>("kestro-status");
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return statusFrom(std::move(*answer));
}

// `command` is taken by value so that it lives in the coroutine across the wait; accountFrom()
// gets a view of it afterwards.
Task<CommandChannel::Result<KestroAccountState>> kestroAccount(CommandChannel channel, std::string command)
{
    auto answer = co_await channel.run<AccountAnswer>(command);
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return accountFrom(command, std::move(*answer));
}

Task<std::expected<Url, KestroSignIn::Error>> kestroLogin(CommandChannel channel)
{
    auto args = KestroCommands::loginArgs();
    auto answer = co_await channel.run<LoginAnswer>("kestro-login", std::move(args));
    if (!answer)
        co_return std::unexpected(KestroSignIn::Error::channel(answer.error()));
    co_return loginFrom(*answer);
}

Task<CommandChannel::Result<KestroVus>> kestroVus(CommandChannel channel)
{
    auto answer = co_await channel.run<VusAnswer>("kestro-vus");
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return vusFrom(std::move(*answer));
}

// The strings are taken by value, so the caller's own may go away while the command is under way.
Task<CommandChannel::Result<KestroGrant>> kestroOpen(CommandChannel channel, std::string server, std::string path,
                                                     std::optional<std::string> organization)
{
    auto args = KestroCommands::openArgs(server, path, organization);
    auto answer = co_await channel.run<OpenAnswer>("kestro-open", std::move(args));
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return grantFrom(*answer);
}

} // namespace vu
