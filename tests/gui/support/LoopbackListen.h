#pragma once
// Makes a test's SoupServer listen on 127.0.0.1 at a port the system picks, and answers that port; with
// `https`, the server must hold a TLS certificate.

#include <libsoup/soup.h>

#include <stdexcept>
#include <string>

namespace vu::test {

inline int listenOnLoopback(SoupServer* server, const char* what, bool https = false)
{
    GSocketAddress* address = g_inet_socket_address_new_from_string("127.0.0.1", 0);
    GError* error = nullptr;
    const bool listening = soup_server_listen(server, address,
                                              https ? SOUP_SERVER_LISTEN_HTTPS : static_cast<SoupServerListenOptions>(0),
                                              &error);
    g_object_unref(address);
    if (!listening) {
        std::string why = error->message;
        g_error_free(error);
        throw std::runtime_error(std::string(what) + " cannot listen: " + why);
    }
    GSList* uris = soup_server_get_uris(server);
    const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return port;
}

} // namespace vu::test
