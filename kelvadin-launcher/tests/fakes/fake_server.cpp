/*
 * Runs an HTTP server on its own thread and sends requests of five methods through dispatch(),
 * which records each one and then runs the handler scripted for it. One lock guards both the
 * routes and the log, and the condition variable wakes waiting tests when the log grows. The
 * constructor returns once the server is running, so a test can use the port at once.
 */
#include "fake_server.h"

#include <chrono>

std::string RecordedRequest::header(const char *name) const {
    auto it = headers.find(name);
    // An absent header and an empty one both give "", and hasHeader() tells them apart.
    return it == headers.end() ? "" : it->second;
}

nlohmann::json RecordedRequest::json() const { return nlohmann::json::parse(body, nullptr, false); }

FakeServer::FakeServer() {
    Handler dispatcher = [this](const httplib::Request &req, httplib::Response &res) { dispatch(req, res); };
    const char *anyPath = ".*";
    server.Get(anyPath, dispatcher);
    server.Post(anyPath, dispatcher);
    server.Put(anyPath, dispatcher);
    server.Patch(anyPath, dispatcher);
    server.Delete(anyPath, dispatcher);
    // Binding before the thread starts means the port is known as soon as the constructor returns.
    boundPort = server.bind_to_any_port("127.0.0.1");
    worker = std::thread([this] { server.listen_after_bind(); });
    // stop() only ends a server that is already running.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() { stop(); }

void FakeServer::stop() {
    // A derived destructor may have stopped the server already, and the base destructor then calls
    // this again with nothing left to join.
    if (!worker.joinable()) return;
    server.stop();
    worker.join();
}

std::string FakeServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(boundPort); }

void FakeServer::on(const std::string &method, const std::string &path, Handler handler) {
    std::lock_guard guard(lock);
    routes[method + " " + path] = std::move(handler);
}

void FakeServer::answer(const std::string &method, const std::string &path, int status, const nlohmann::json &body) {
    std::string text = body.dump();
    on(method, path, [status, text](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        res.set_content(text, "application/json");
    });
}

void FakeServer::dispatch(const httplib::Request &req, httplib::Response &res) {
    Handler handler;
    {
        std::lock_guard guard(lock);
        size_t question = req.target.find('?');
        log.push_back({req.method, req.path, question == std::string::npos ? "" : req.target.substr(question + 1),
                       req.headers, req.body});
        auto route = routes.find(req.method + " " + req.path);
        // The handler is copied out so that it can run without the lock. A slow one then blocks
        // neither other requests nor a test that scripts a new route meanwhile.
        if (route != routes.end()) handler = route->second;
    }
    // Waiters wake before the answer is made, so waitFor() can return while the client is still
    // waiting for its response.
    recorded.notify_all();
    if (!handler) {
        res.status = 404;
        res.set_content("no script for " + req.method + " " + req.path, "text/plain");
        return;
    }
    handler(req, res);
}

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard guard(lock);
    return log;
}

void FakeServer::clearRequests() {
    std::lock_guard guard(lock);
    log.clear();
}

std::vector<RecordedRequest> FakeServer::requestsTo(const std::string &method, const std::string &path) const {
    std::vector<RecordedRequest> matching;
    for (const RecordedRequest &r : requests())
        if (r.method == method && r.path == path) matching.push_back(r);
    return matching;
}

// The caller holds the lock. The matcher runs under it too, so it must not call requests() or
// on(), which would lock the same mutex again.
size_t FakeServer::countLocked(const Match &match) const {
    size_t count = 0;
    for (const RecordedRequest &r : log)
        if (match(r)) ++count;
    return count;
}

bool FakeServer::waitFor(const Match &match, size_t count, int timeoutMs) const {
    std::unique_lock guard(lock);
    // The condition is tested before any waiting, so requests already in the log can satisfy it at
    // once.
    return recorded.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return countLocked(match) >= count; });
}

bool FakeServer::waitFor(const std::string &method, const std::string &path, size_t count, int timeoutMs) const {
    return waitFor([&](const RecordedRequest &r) { return r.method == method && r.path == path; }, count, timeoutMs);
}
