// Answer lines of a local server's command socket: the status, the owner link, the look-up and the Kestro
// commands. The first byte picks the reader; the rest is the line.

#include "Fuzz.h"

#include "runtime/CommandChannel.h"
#include "directory/KestroCommands.h"
#include "directory/VuLookUp.h"

#include <set>
#include <string>
#include <utility>

using namespace vu;
using vu::fuzz::require;

namespace {

// Feeds one answer line to one of nine readers and aborts when an accepted answer breaks a rule.
// The overloads of holds take the structured results, chosen by result type: a failure only has
// its error described, a success has its ids, names and organizations checked. Readers that yield
// an address or an origin are checked in the switch itself.
void holds(const CommandChannel::Result<VuLookUp>& lookUp)
{
    if (!lookUp)
        return (void)lookUp.error().describe();
    if (auto named = lookUp->as<VuLookUp::Named>()) {
        // Null when the id is of another kind, which the check below also counts as broken.
        const auto* kestro = named->id.as<Vu::ID::Kestro>();
        require(kestro && isKestroGateway(kestro->gateway) && !kestro->organization.empty()
                    && isKestroServerID(kestro->server),
                "a looked-up server is a Kestro server the app can name");
    } else if (auto other = lookUp->as<VuLookUp::OtherRelay>()) {
        require(other->relay != "vu.kestro", "another relay is not Kestro's");
    }
}

void holds(const CommandChannel::Result<KestroStatus>& status)
{
    if (!status)
        return (void)status.error().describe();
    // Server and name are each optional; only a value that is present has to be well formed.
    require(!status->server || isKestroServerID(*status->server), "a local server's Kestro id is a server id");
    require(!status->name || !status->name->empty(), "a local server's Kestro name is not empty");
}

void holds(const CommandChannel::Result<KestroAccountState>& account)
{
    if (!account)
        return (void)account.error().describe();
    if (auto in = account->as<KestroAccountState::SignedIn>())
        require(!in->organization.empty(), "a signed-in account names its organization");
}

void holds(const CommandChannel::Result<KestroVus>& vus)
{
    if (!vus)
        return (void)vus.error().describe();
    auto listing = vus->as<KestroVus::Vus>();
    // An answer of another kind carries no list to check.
    if (!listing)
        return;
    require(isKestroGateway(listing->account.gateway) && !listing->account.organization.empty(),
            "a listing belongs to an account with a gateway and an organization");
    // Organization and server id together make the key, so one server id may appear under two
    // organizations.
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& listed : listing->listed) {
        require(isKestroServerID(listed.server), "a listed server has a server id");
        // emplace reports false for a pair already present: ("a", s) then ("b", s) passes, a
        // second ("a", s) aborts.
        require(seen.emplace(listed.whose.organization(listing->account.organization), listed.server).second,
                "a server is listed once per organization");
        require(!listed.name || !listed.name->empty(), "a listed server's name is not empty");
        if (auto shared = listed.whose.as<KestroVus::Whose::Shared>())
            require(!shared->organization.empty(), "a shared server names the organization sharing it");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without this, data[0] would read past the input and size - 1 would wrap around.
    if (size == 0)
        return 0;
    fuzz::quiet();
    const auto line = fuzz::text(data + 1, size - 1);
    // Parsed once and kept for all runs; owner links are read against it, and case 1 also compares
    // their port with its 4000.
    static const Url origin = *Url::parse("http://127.0.0.1:4000");
    // Byte 14 picks case 5, as 14 % 9 = 5. A new case needs a larger divisor, which changes the
    // reader that existing inputs reach.
    switch (data[0] % 9) {
    case 0:
        if (auto status = CommandChannel::readStatus(std::string(line)))
            require(status->host() == "127.0.0.1" && status->port() && !status->userinfo(), "an origin on this machine");
        break;
    case 1:
        // Two stages: the answer is unwrapped first, then its text is read as a link.
        if (auto text = CommandChannel::readAnswer<std::string>("owner-link", line))
            if (auto link = CommandChannel::readOwnerLink(*text, origin))
                require(link->scheme() == "http" && link->host() == "127.0.0.1" && !link->userinfo()
                            && link->port() == origin.port() && link->fragment() && !link->fragment()->empty(),
                        "an owner link points at the server");
        break;
    case 2:
        // Hands the line straight to the link reader, so inputs need not form a valid answer
        // first.
        if (auto link = CommandChannel::readOwnerLink(line, origin))
            require(link->host() == "127.0.0.1" && !link->userinfo(), "an owner link points at the server");
        break;
    case 3:
        holds(VuLookUp::read(line));
        break;
    case 4:
        holds(KestroCommands::readStatus(line));
        break;
    case 5:
        // Both commands are reachable because 9 is odd: byte 5 gives the logout, byte 14 the
        // status.
        holds(KestroCommands::readAccount(data[0] % 2 ? "kestro-logout" : "kestro-status", line));
        break;
    case 6:
        if (auto login = KestroCommands::readLogin(line))
            require(isKestroAddress(*login), "a sign-in address the app may open");
        else
            (void)login.error().describe();
        break;
    case 7:
        holds(KestroCommands::readVus(line));
        break;
    case 8:
        if (auto grant = KestroCommands::readOpen(line)) {
            // Any other kind of answer passes unchecked.
            if (auto* g = grant->as<KestroGrant::Grant>())
                require(isKestroAddress(g->url), "a grant the app may open");
        } else {
            (void)grant.error().describe();
        }
        break;
    }
    return 0;
}
