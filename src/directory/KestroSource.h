#pragma once
// The directory source of the Vu servers of the user's Kestro account. The app never talks to Kestro: each
// refresh sends "kestro-vus" over the default local server's command channel, which holds the account, and
// turns the answer into a listing (the account's servers, signed out, not offered, or a server too old to
// know the command). The account's organization names the source's section in menus. Main thread only.

#include "base/Task.h"
#include "runtime/CommandChannel.h"
#include "runtime/CommandChannelError.h"
#include "directory/KestroCommands.h"
#include "runtime/Vu.h"
#include "directory/VuSource.h"

#include <functional>
#include <optional>
#include <string>

namespace vu {

class KestroSource final : public VuSource {
public:
    // Asks for the account's servers; kestroVus() on the channel unless a test puts in a fake.
    using VusQuestion = std::function<Task<CommandChannel::Result<KestroVus>>(CommandChannel channel)>;

    // On the default local server's channel, which also becomes the `via` of every route this source makes.
    explicit KestroSource(CommandChannel defaultVu, VusQuestion question = {});

    // The organization's name when known, else the localised "Kestro"; followers hear when it changes.
    std::string title() const override;
    // Every Kestro identity.
    bool lists(const Vu::ID& id) const override { return id.is<Vu::ID::Kestro>(); }
    // One "kestro-vus" question. The source must outlive it (the directory holds its sources while they
    // refresh).
    Task<void> refresh() override;

    // The display name of the signed-in account's organization; none until known, and after the account
    // was signed out or is not offered.
    const std::optional<std::string>& organization() const { return organization_; }
    const CommandChannel& channel() const { return channel_; }

    // One listed server as the directory shows it, reached through the server holding the account at `via`.
    static Vu vu(const KestroVus::Listed& listed, const KestroAccount& account, const std::filesystem::path& via);
    // Whether a failure only says that the default server does not answer yet.
    static bool isNotRunning(const CommandChannelError& error);

private:
    void setOrganization(std::optional<std::string> organization);

    CommandChannel channel_;
    VusQuestion question_;
    std::optional<std::string> organization_;
};

} // namespace vu
