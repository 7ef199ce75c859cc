#pragma once
// A small HTTP server on 127.0.0.1 for GUI tests, on a port the system picks. It answers the paths it was
// given, records every request it saw (path and headers), and can hold a path unanswered for ever, or stall
// it after its first bytes.

#include <libsoup/soup.h>

#include <map>
#include <string>
#include <vector>

namespace vu::test {

class PageServer {
public:
    struct Answer {
        std::string body;
        std::string contentType = "text/html";
        std::vector<std::pair<std::string, std::string>> headers;
        bool hold = false; // never answer
        bool stall = false; // send the header fields and the body, then never end the answer
    };
    struct Request {
        std::string path;
        std::map<std::string, std::string> headers; // names lower-cased
    };

    PageServer();
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    void serve(const std::string& path, Answer answer) { answers_[path] = std::move(answer); }
    void serve(const std::string& path, std::string html) { answers_[path] = Answer { std::move(html) }; }

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string origin() const;
    std::string url(const std::string& path) const { return origin() + path; }

    const std::vector<Request>& requests() const { return requests_; }
    // The requests for one path, oldest first.
    std::vector<Request> requestsFor(const std::string& path) const;

    // A port on 127.0.0.1 where nothing listens: connections to it are refused.
    static int closedPort();

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);

    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::map<std::string, Answer> answers_;
    std::vector<Request> requests_;
    std::vector<SoupServerMessage*> held_;
};

} // namespace vu::test
