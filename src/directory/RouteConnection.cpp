/*
 * Picks the connection by the kind of route and pairs it with the id of the data store its page
 * uses.
 */
#include "directory/RouteConnection.h"

#include "runtime/CommandChannel.h"
#include "directory/DataStoreCookies.h"
#include "directory/KestroConnection.h"
#include "directory/VuDataStore.h"

namespace vu {

RouteConnection connection(const Vu::Route& route, WebEngine& engine, HttpSession& session, Clock& clock)
{
    if (const auto* socket = route.as<Vu::Route::Socket>()) {
        auto directory = vuDataDirectory(socket->dataDirectory);
        // Taken before the next line moves `directory` away.
        auto id = vuDataStoreID(directory);
        return { std::make_shared<LocalConnection>(CommandChannel(std::move(directory))), id };
    }
    // What is no socket route is taken to be a Kestro one; a further kind of route needs its own
    // branch above.
    const auto& kestro = *route.as<Vu::Route::Kestro>();
    // One store per Kestro server, whichever local server relays it.
    auto id = vuDataStoreID(kestro.gateway, kestro.organization, kestro.server);
    // The cookie jar gets the same `id` that is returned for the window, so the view cookie lands
    // in the store the page loads with.
    auto connection = std::make_shared<KestroConnection>(CommandChannel(vuDataDirectory(kestro.via)), kestro.gateway,
                                                         kestro.organization, kestro.server,
                                                         std::make_shared<DataStoreCookies>(engine, id), clock, session);
    return { std::move(connection), id };
}

} // namespace vu
