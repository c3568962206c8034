// A stand-in for an outside HTTP service, on 127.0.0.1 at a free port: each
// route answers as the test scripts it, and every request is recorded so a
// test can check what the launcher sent.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;  // the raw text after "?", empty when there is none
    httplib::Headers headers;
    std::string body;

    bool hasHeader(const char *name) const { return headers.count(name) != 0; }
    std::string header(const char *name) const;
    // The body as JSON, a discarded value when it is not JSON.
    nlohmann::json json() const;
};

class FakeServer {
  public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;
    using Match = std::function<bool(const RecordedRequest &)>;

    FakeServer();
    virtual ~FakeServer();
    FakeServer(const FakeServer &) = delete;
    FakeServer &operator=(const FakeServer &) = delete;

    int port() const { return boundPort; }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const;

    // Scripts a route; a later script of the same method and path replaces
    // it. Routes without a script answer 404.
    void on(const std::string &method, const std::string &path, Handler handler);
    // Scripts a route to answer the status with the JSON body.
    void answer(const std::string &method, const std::string &path, int status, const nlohmann::json &body);

    std::vector<RecordedRequest> requests() const;
    // Forgets the requests recorded so far.
    void clearRequests();
    std::vector<RecordedRequest> requestsTo(const std::string &method, const std::string &path) const;
    // Waits until count recorded requests match; false when the time-out (ms)
    // passed first.
    bool waitFor(const Match &match, size_t count = 1, int timeoutMs = 5000) const;
    bool waitFor(const std::string &method, const std::string &path, size_t count = 1, int timeoutMs = 5000) const;

  protected:
    // Ends the server and waits for its threads. A fake whose routes read
    // its own members calls it first in its destructor: they are gone
    // before this class's destructor would stop the server.
    void stop();

  private:
    void dispatch(const httplib::Request &req, httplib::Response &res);
    size_t countLocked(const Match &match) const;

    httplib::Server server;
    std::thread worker;
    int boundPort = 0;
    mutable std::mutex lock;
    mutable std::condition_variable recorded;
    std::map<std::string, Handler> routes;  // "METHOD path"
    std::vector<RecordedRequest> log;
};
