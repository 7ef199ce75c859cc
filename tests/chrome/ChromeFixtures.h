#pragma once
// What the chrome tests build menus and switchers from: sources whose listings a test publishes, the
// directory over them, and local servers whose starts and stops go nowhere.

#include "base/Defaults.h"
#include "support/FakeServers.h"
#include "support/TestSupport.h"
#include "runtime/LocalVus.h"
#include "directory/VuConnection.h"
#include "directory/VuDirectory.h"

#include <memory>
#include <string>
#include <vector>

namespace vu::test {

inline Vu local(std::string name, Vu::State state = Vu::State::running, bool showable = true)
{
    return Vu { Vu::ID::local(name), name, state, { Vu::Route::socket("/vus/" + name) }, std::nullopt, showable };
}

inline Vu cloud(std::string server, Vu::State state = Vu::State::running, bool shared = false)
{
    return Vu { Vu::ID::kestro("gw", "org", server), server + " in the cloud", state,
                { Vu::Route::kestro("gw", "org", server, "/vus/default") }, std::nullopt, true, shared };
}

// Local servers whose starts and stops go nowhere.
using Servers = FakeLocalServers;

// A server that never answers: the windows and page models stay on their covers.
class SilentConnection final : public VuConnection {
public:
    VuWait waiting() const override { return VuWait::fixed(std::chrono::seconds(1)); }
    Task<Result<Url>> origin() override { co_return std::unexpected(VuConnectionError(Silence {})); }
    Task<Result<Url>> signInLink(Url) override { co_return std::unexpected(VuConnectionError(Silence {})); }
    Task<void> keepUp() override { co_return; }
    std::optional<VuLoss> loss(const Url&, const Url&) const override { return std::nullopt; }

private:
    struct Silence {
        std::string describe() const { return "silence"; }
        friend bool operator==(const Silence&, const Silence&) = default;
    };
};

// This machine's source first, then Kestro's, as the app has them.
struct Directory {
    Servers servers;
    std::shared_ptr<LocalVus> localVus = servers.make();
    std::shared_ptr<PublishedSource> mac = std::make_shared<PublishedSource>("This Computer", true);
    std::shared_ptr<PublishedSource> kestro = std::make_shared<PublishedSource>("Kestro", false);
    std::shared_ptr<VuDirectory> directory = VuDirectory::make({ mac, kestro }, localVus);
};

} // namespace vu::test
