/*
 * Turns a "vu-look-up" answer into a VuLookUp in two stages. LookUpAnswer::decode checks the
 * JSON's shape, and lookUpFrom then applies the rules about kind, relay and identity. Both read(),
 * which takes a finished answer line, and lookUp(), which runs the command, end in lookUpFrom, so
 * the same rules hold for both.
 */
#include "directory/VuLookUp.h"

#include "directory/KestroCommands.h"

namespace vu {

namespace {

using Error = CommandChannelError;

std::unexpected<Error> fail(std::string message) { return std::unexpected(Error::unexpected(std::move(message))); }

constexpr std::string_view kestroRelay = "vu.kestro";

struct LookUpAnswer {
    std::string kind;
    std::optional<std::string> relay;
    struct Named {
        std::optional<std::string> gateway, organization, server;
    };
    std::optional<Named> vu;

    // Only `kind` is required at this stage. A missing relay or vu is let through, since whether
    // it is needed depends on the kind, which lookUpFrom judges.
    static std::optional<LookUpAnswer> decode(const Json& value)
    {
        LookUpAnswer a;
        std::optional<std::string> kind;
        if (!value.is_object() || !readOptionalString(value, "kind", kind) || !kind || !readOptionalString(value, "relay", a.relay))
            return std::nullopt;
        a.kind = std::move(*kind);
        // An absent or null "vu" leaves the field empty; any other value that is not an object
        // refuses the whole answer.
        if (auto it = value.find("vu"); it != value.end() && !it->is_null()) {
            Named named;
            if (!it->is_object() || !readOptionalString(*it, "gateway", named.gateway)
                || !readOptionalString(*it, "organization", named.organization) || !readOptionalString(*it, "server", named.server))
                return std::nullopt;
            a.vu = std::move(named);
        }
        return a;
    }
};

CommandChannel::Result<VuLookUp> lookUpFrom(LookUpAnswer answer)
{
    const auto& kind = answer.kind;
    // Comes before the relay checks because this kind needs no relay.
    if (kind == "notClaimed")
        return VuLookUp::notClaimed();
    if (kind != "vu" && kind != "unreachable" && kind != "signedOut")
        return fail("vu-look-up answered " + kind);
    if (!answer.relay)
        return fail("vu-look-up answered " + kind + " of no relay");
    // The relay outranks the kind: "unreachable" from "vu.other" becomes otherRelay("vu.other"),
    // so the cases below speak of Kestro alone.
    if (*answer.relay != kestroRelay)
        return VuLookUp::otherRelay(std::move(*answer.relay));
    if (kind == "unreachable")
        return VuLookUp::unreachable();
    if (kind == "signedOut")
        return VuLookUp::signedOut();
    const auto& named = answer.vu;
    // Each part is tested for presence before it is dereferenced, and one missing or refused part
    // fails the whole answer; no partial identity is built.
    if (named && named->gateway && isKestroGateway(*named->gateway) && named->organization
        && !named->organization->empty() && named->server && isKestroServerID(*named->server))
        return VuLookUp::vu(Vu::ID::kestro(*named->gateway, *named->organization, *named->server));
    return fail("vu-look-up named no Kestro Vu");
}

} // namespace

std::string VuLookUp::describe() const
{
    if (auto named = as<Named>())
        return "vu(" + named->id.describe() + ")";
    if (auto other = as<OtherRelay>())
        return "otherRelay(" + other->relay + ")";
    if (is<NotClaimed>())
        return "notClaimed";
    return is<Unreachable>() ? "unreachable" : "signedOut";
}

CommandChannel::Result<VuLookUp> VuLookUp::read(std::string_view answer)
{
    auto read = CommandChannel::readAnswer<LookUpAnswer>("vu-look-up", answer);
    if (!read)
        return std::unexpected(read.error());
    return lookUpFrom(std::move(*read));
}

CommandChannel::Args VuLookUp::args(const std::string& vu, const std::string& route)
{
    return { { "vu", vu }, { "route", route } };
}

// The parameters are taken by value because the coroutine can outlive the caller's arguments while
// it is suspended.
Task<CommandChannel::Result<VuLookUp>> lookUp(CommandChannel channel, std::string vu, std::string route)
{
    auto args = VuLookUp::args(vu, route);
    auto answer = co_await channel.run<LookUpAnswer>("vu-look-up", std::move(args));
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return lookUpFrom(std::move(*answer));
}

} // namespace vu
