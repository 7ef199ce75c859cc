/*
 * Sorts the answer to one question into a section heading and a listing. Where an outcome changes
 * both, the heading is settled before the listing is set. A failure other than an unknown command
 * leaves the heading alone and carries the servers shown so far into the failed listing, so a
 * default server that falls silent for a while does not empty the section.
 */
#include "directory/KestroSource.h"

#include "base/Log.h"
#include "base/Tr.h"

#include <vector>

namespace vu {

KestroSource::KestroSource(CommandChannel defaultVu, VusQuestion question)
    : channel_(std::move(defaultVu))
    , question_(std::move(question))
{
    // Calling an empty std::function throws, so a source made without a question gets the real one
    // here.
    if (!question_)
        question_ = [](CommandChannel channel) { return kestroVus(std::move(channel)); };
}

std::string KestroSource::title() const { return organization_ ? *organization_ : tr("Kestro"); }

Task<void> KestroSource::refresh()
{
    auto answer = co_await question_(channel_);
    if (answer && answer->is<KestroVus::NotEnabled>()) {
        setOrganization(std::nullopt);
        setListing(VuListing::notEnabled());
        log::info(LogCategory::kestro, "Kestro: Vu not offered to the account");
        co_return;
    }
    if (answer && answer->is<KestroVus::SignedOut>()) {
        setOrganization(std::nullopt);
        setListing(VuListing::signedOut(KestroSignIn { channel_ }));
        log::info(LogCategory::kestro, "Kestro: signed out");
        co_return;
    }
    if (answer) {
        // The other two cases have returned above, so this dereference relies on KestroVus having
        // no further kind of answer.
        const auto& [account, listed] = *answer->as<KestroVus::Vus>();
        // An empty name counts as none, which lets title() fall back to its localised word.
        setOrganization(account.organizationName.empty() ? std::nullopt
                                                         : std::optional<std::string>(account.organizationName));
        std::vector<Vu> servers;
        servers.reserve(listed.size());
        for (const auto& entry : listed)
            servers.push_back(vu(entry, account, channel_.dataDirectory()));
        setListing(VuListing::loaded(std::move(servers)));
        log::info(LogCategory::kestro, "Kestro: {} Vus listed", listed.size());
        co_return;
    }

    const auto& error = answer.error();
    if (error.is<CommandChannelError::UnknownCommand>()) {
        setOrganization(std::nullopt);
        setListing(VuListing::unavailable());
        log::info(LogCategory::kestro, "Kestro: the default Vu has no {}: an older version of Vu Drem", error.text());
        co_return;
    }
    // Logged even when the return below keeps the failure off the screen.
    log::error(LogCategory::kestro, "Kestro: kestro-vus failed: {}", error.describe());
    // Before the first listing, a default server that is not up yet is no failure worth showing.
    if (listing().is<VuListing::Loading>() && isNotRunning(error))
        co_return;
    // The section keeps its heading and its servers while the default server does not answer.
    setListing(VuListing::failed(error.describe(), listing().vus()));
}

Vu KestroSource::vu(const KestroVus::Listed& listed, const KestroAccount& account, const std::filesystem::path& via)
{
    // KestroConnection::listed() compares the same expression with the organization kept in the
    // route, so both must form it alike or a listed server is not found again.
    const auto& organization = listed.whose.organization(account.organization);
    auto id = Vu::ID::kestro(account.gateway, organization, listed.server);
    auto name = listed.name ? *listed.name : id.name();
    // A server "studio" shared by the organization "Lab" reads "studio · Lab" in the untranslated
    // form.
    if (auto shared = listed.whose.as<KestroVus::Whose::Shared>())
        name = tr("%@ · %@", { name, shared->organizationName });
    const bool running = listed.state == Vu::State::running;
    return Vu {
        .id = id,
        .name = std::move(name),
        .state = listed.state,
        .routes = { Vu::Route::kestro(account.gateway, organization, listed.server, via) },
        .kestroServer = std::nullopt,
        // A running server whose page offers no host bridge cannot be shown in the app's window.
        .showable = running ? listed.hostBridge : true,
        .shared = listed.whose.is<KestroVus::Whose::Shared>(),
    };
}

bool KestroSource::isNotRunning(const CommandChannelError& error)
{
    return error.is<CommandChannelError::NoVu>() || error.is<CommandChannelError::Starting>()
        || error.is<CommandChannelError::Silent>();
}

void KestroSource::setOrganization(std::optional<std::string> organization)
{
    // Followers are told of real changes, not of each refresh. The new value is stored before they
    // hear, because title() reads it.
    if (organization == organization_)
        return;
    organization_ = std::move(organization);
    titleChanged();
}

} // namespace vu
