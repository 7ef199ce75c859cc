#pragma once
// A small HTTP server on 127.0.0.1, on a port the system picks, for tests of HTTP clients: each path has a
// handler that picks the answer from the request (status, header fields, body, or no answer at all), and
// every request is recorded with its query and header fields as received.

#include "platform/HttpSession.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _GHashTable GHashTable;

namespace vu::test {

class HttpTestServer {
public:
    struct Request {
        std::string path;
        std::optional<std::string> query; // as sent
        HttpHeaders headers;
        std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }
    };
    struct Answer {
        int status = 200;
        HttpHeaders headers;
        std::string body;
        bool hold = false; // never answer
        bool endless = false; // send the body again and again, chunked, until the client goes away
    };
    using Handler = std::function<Answer(const Request&)>;

    // Plain HTTP; or HTTPS with this certificate and key (PEM files).
    HttpTestServer();
    HttpTestServer(const std::string& certificateFile, const std::string& keyFile);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Unknown paths answer 404.
    void on(const std::string& path, Handler handler) { handlers_[path] = std::move(handler); }

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (https for an HTTPS server) followed by `pathAndQuery`.
    std::string url(const std::string& pathAndQuery) const;

    const std::vector<Request>& requests() const { return requests_; }
    std::vector<Request> requestsFor(const std::string& path) const;

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, void* self);

    SoupServer* server_ = nullptr;
    int port_ = 0;
    bool https_ = false;
    std::map<std::string, Handler> handlers_;
    std::vector<Request> requests_;
    std::vector<SoupServerMessage*> held_;
};

} // namespace vu::test
