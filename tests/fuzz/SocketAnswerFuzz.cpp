// Answer lines of a local server's command socket: the status, the owner link, the look-up and the Kestro
// commands. The first byte picks the reader; the rest is the line.

#include "Fuzz.h"

#include "vu/CommandChannel.h"
#include "vu/KestroCommands.h"
#include "vu/VuLookUp.h"

using namespace vu;
using vu::fuzz::require;

namespace {

template<class R>
void described(const R& result)
{
    if (result)
        (void)result->describe();
    else
        (void)result.error().describe();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    fuzz::quiet();
    const auto line = fuzz::text(data + 1, size - 1);
    static const Url origin = *Url::parse("http://127.0.0.1:4000");
    switch (data[0] % 9) {
    case 0:
        if (auto status = CommandChannel::readStatus(std::string(line)))
            require(status->host() == "127.0.0.1" && status->port() && !status->userinfo(), "an origin on this machine");
        break;
    case 1:
        if (auto text = CommandChannel::readAnswer<std::string>("owner-link", line))
            if (auto link = CommandChannel::readOwnerLink(*text, origin))
                require(link->scheme() == "http" && link->host() == "127.0.0.1" && !link->userinfo()
                            && link->port() == origin.port() && link->fragment() && !link->fragment()->empty(),
                        "an owner link points at the server");
        break;
    case 2:
        if (auto link = CommandChannel::readOwnerLink(line, origin))
            require(link->host() == "127.0.0.1" && !link->userinfo(), "an owner link points at the server");
        break;
    case 3:
        described(VuLookUp::read(line));
        break;
    case 4:
        described(KestroCommands::readStatus(line));
        break;
    case 5:
        described(KestroCommands::readAccount("kestro-logout", line));
        break;
    case 6:
        if (auto login = KestroCommands::readLogin(line))
            require(isKestroAddress(*login), "a sign-in address the app may open");
        else
            (void)login.error().describe();
        break;
    case 7:
        described(KestroCommands::readVus(line));
        break;
    case 8:
        if (auto grant = KestroCommands::readOpen(line)) {
            if (auto* g = grant->asGrant())
                require(isKestroAddress(g->url), "a grant the app may open");
        } else {
            (void)grant.error().describe();
        }
        break;
    }
    return 0;
}
