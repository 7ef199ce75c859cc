/*
 * Serves scripted answers to an HTTP client under test through libsoup. Both constructors register
 * one static callback for all paths and then listen; handle records each request it gets, looks up
 * the path's handler and turns the returned Answer into a reply. Requests are dispatched by the
 * GLib main loop, so a test has to run that loop while it waits for one.
 */
#include "support/HttpTestServer.h"

#include "support/LoopbackListen.h"

#include <libsoup/soup.h>

#include <stdexcept>

namespace vu::test {

HttpTestServer::HttpTestServer() : server_(soup_server_new(nullptr, nullptr))
{
    // The null path makes this the handler for all paths, so unknown ones reach handle too. It
    // finds the object again through `this`, which therefore must stay at the same address.
    soup_server_add_handler(server_, nullptr, handle, this, nullptr);
    port_ = listenOnLoopback(server_, "the test server");
}

HttpTestServer::HttpTestServer(const std::string& certificateFile, const std::string& keyFile) : https_(true)
{
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_files(certificateFile.c_str(), keyFile.c_str(), &error);
    if (!certificate) {
        std::string why = error->message;
        g_error_free(error);
        throw std::runtime_error("the test server's certificate cannot be read: " + why);
    }
    // The server takes its own reference to the certificate, so the local one can go at once.
    server_ = soup_server_new("tls-certificate", certificate, nullptr);
    g_object_unref(certificate);
    soup_server_add_handler(server_, nullptr, handle, this, nullptr);
    port_ = listenOnLoopback(server_, "the test server", true);
}

HttpTestServer::~HttpTestServer()
{
    // Gives back the references that handle took for held messages.
    for (auto* message : held_)
        g_object_unref(message);
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

std::string HttpTestServer::url(const std::string& pathAndQuery) const
{
    // Nothing is put between port and argument, so the argument must start with a slash: on port
    // 8080, "/a?b=1" ends the address in ":8080/a?b=1".
    return (https_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + pathAndQuery;
}

std::vector<HttpTestServer::Request> HttpTestServer::requestsFor(const std::string& path) const
{
    std::vector<Request> found;
    for (const auto& request : requests_)
        if (request.path == path)
            found.push_back(request);
    return found;
}

void HttpTestServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, void* data)
{
    auto* self = static_cast<HttpTestServer*>(data);
    Request request;
    request.path = path;
    if (const char* query = g_uri_get_query(soup_server_message_get_uri(message)))
        request.query = query;
    SoupMessageHeadersIter fields;
    soup_message_headers_iter_init(&fields, soup_server_message_get_request_headers(message));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&fields, &name, &value))
        request.headers.emplace_back(name, value);
    // Recorded before the lookup, so requests that end in a 404 or are held are counted as well.
    self->requests_.push_back(request);

    auto found = self->handlers_.find(path);
    if (found == self->handlers_.end()) {
        soup_server_message_set_status(message, 404, nullptr);
        return;
    }
    const auto answer = found->second(request);
    if (answer.hold) {
        // The extra reference keeps the pointer in held_ valid; without the pause libsoup would
        // send a reply as soon as this callback returns.
        self->held_.push_back(static_cast<SoupServerMessage*>(g_object_ref(message)));
        soup_server_message_pause(message);
        return;
    }
    for (const auto& [field, text] : answer.headers)
        soup_message_headers_append(soup_server_message_get_response_headers(message), field.c_str(), text.c_str());
    if (answer.endless && !answer.body.empty()) {
        soup_message_headers_set_encoding(soup_server_message_get_response_headers(message), SOUP_ENCODING_CHUNKED);
        // The first append takes its own reference to the chunk. The one made here belongs to the
        // signal connection, whose destroy function releases it when the connection goes away.
        auto* chunk = g_bytes_new(answer.body.data(), answer.body.size());
        SoupMessageBody* body = soup_server_message_get_response_body(message);
        soup_message_body_set_accumulate(body, FALSE); // what is written is let go
        soup_message_body_append_bytes(body, chunk);
        // Each chunk written is followed by the next, so the body never ends.
        g_signal_connect_data(message, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* written, gpointer data) {
                                  soup_message_body_append_bytes(soup_server_message_get_response_body(written),
                                                                 static_cast<GBytes*>(data));
                              }),
                              chunk, [](gpointer data, GClosure*) { g_bytes_unref(static_cast<GBytes*>(data)); },
                              GConnectFlags(0));
    } else if (!answer.body.empty())
        soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, answer.body.data(),
                                         answer.body.size());
    soup_server_message_set_status(message, static_cast<guint>(answer.status), nullptr);
}

} // namespace vu::test
