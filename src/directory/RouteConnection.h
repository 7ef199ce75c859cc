#pragma once
// What a window reaches its server by, made from the route it keeps: the live connection and the website
// data store its page keeps cookies and site data in. A server on this machine is reached through the command
// channel of its canonical data directory; a Kestro server through the channel of the local server that
// relays it, with its view cookie going into the window's data store. Making them touches no server.

#include "base/Clock.h"
#include "base/Uuid.h"
#include "platform/HttpSession.h"
#include "platform/WebEngine.h"
#include "runtime/Vu.h"
#include "directory/VuConnection.h"

#include <memory>

namespace vu {

struct RouteConnection {
    std::shared_ptr<VuConnection> connection;
    Uuid dataStoreID;
};

// Never fails: failures come later, from the connection's origin() and signInLink(). `engine` (whose data
// stores keep a Kestro server's view cookie), `session` (through which grants are traded) and `clock` must
// outlive the connection; the app passes its own, and the continuous clock.
RouteConnection connection(const Vu::Route& route, WebEngine& engine, HttpSession& session,
                           Clock& clock = Clock::continuous());

} // namespace vu
