/*
 * Serves fixed pages to a browser engine under test through libsoup, with the answers stored per
 * path beforehand instead of computed per request. The catch-all callback handle records the
 * request, then sends a 404, holds the message, stalls after the body, or replies in full. It runs
 * from the GLib main loop, which the test must keep turning.
 */
#include "support/PageServer.h"

#include "support/LoopbackListen.h"

#include "base/Strings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vu::test {

PageServer::PageServer() : server_(soup_server_new(nullptr, nullptr))
{
    soup_server_add_handler(server_, nullptr, handle, this, nullptr);
    port_ = listenOnLoopback(server_, "the page server");
}

PageServer::~PageServer()
{
    for (auto* message : held_)
        g_object_unref(message);
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

std::string PageServer::origin() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

// Returns copies, which stay valid when later requests make requests_ grow. The path must match
// exactly.
std::vector<PageServer::Request> PageServer::requestsFor(const std::string& path) const
{
    std::vector<Request> found;
    for (const auto& request : requests_)
        if (request.path == path)
            found.push_back(request);
    return found;
}

void PageServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data)
{
    auto* self = static_cast<PageServer*>(data);
    Request request { path, {} };
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(message),
        [](const char* name, const char* value, gpointer into) {
            auto& headers = static_cast<Request*>(into)->headers;
            auto& slot = headers[lowercased(name)];
            // A repeated field is joined into one value: "a" followed by "b" is kept as "a, b".
            slot = slot.empty() ? std::string(value) : slot + ", " + value;
        },
        &request);
    self->requests_.push_back(std::move(request));

    auto found = self->answers_.find(path);
    if (found == self->answers_.end()) {
        soup_server_message_set_status(message, 404, nullptr);
        return;
    }
    const auto& answer = found->second;
    // Checked before stall, so an answer with both flags set sends nothing, not even its header
    // fields.
    if (answer.hold) {
        self->held_.push_back(static_cast<SoupServerMessage*>(g_object_ref(message)));
        soup_server_message_pause(message);
        return;
    }
    auto* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : answer.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (answer.stall) {
        // A chunked answer whose last chunk never comes.
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        soup_message_headers_set_content_type(headers, answer.contentType.c_str(), nullptr);
        soup_server_message_set_status(message, 200, nullptr);
        // The body is never marked complete, so libsoup sends this chunk and then waits for more.
        // The message is not paused, as that would keep back the first bytes too.
        soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY,
                                 answer.body.data(), answer.body.size());
        self->held_.push_back(static_cast<SoupServerMessage*>(g_object_ref(message)));
        return;
    }
    // Sets the content type after the answer's own fields, so contentType replaces a Content-Type
    // given among them.
    soup_server_message_set_response(message, answer.contentType.c_str(), SOUP_MEMORY_COPY, answer.body.data(),
                                     answer.body.size());
    soup_server_message_set_status(message, 200, nullptr);
}

// Binding with port 0 lets the system choose a free port, and getsockname reads back which one.
// The socket is closed without ever listening. The port is stored in network byte order, so
// without ntohs a little-endian machine would read 8080 as 36895.
int PageServer::closedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

} // namespace vu::test
