// The web service on 127.0.0.1 and the answer forms every handler uses.
#include "web.h"
#include "guard.h"
#include "routes.h"

#include <sys/socket.h>

#include <cstdlib>
#include <thread>

namespace {

// Every thread-pool slot could be held by a slow client, so each connection
// gets a thread of its own.
class ThreadPerConnection : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> fn) override { std::thread(std::move(fn)).detach(); }
    void shutdown() override {}
};

void writeEncodedJSON(Response &res, std::string encoded) {
    // "<", ">" and "&" only occur inside strings, so they can be escaped in
    // the encoded text; so can the two line separators browsers mishandle.
    // Most answers hold none, and a large one is then sent without a copy.
    if (encoded.find_first_of("<>&\xE2") != std::string::npos) {
        std::string out;
        out.reserve(encoded.size() + 1);
        for (size_t i = 0; i < encoded.size(); ++i) {
            char c = encoded[i];
            if (c == '<') out += "\\u003c";
            else if (c == '>') out += "\\u003e";
            else if (c == '&') out += "\\u0026";
            else if (c == '\xE2' && i + 2 < encoded.size() && encoded[i + 1] == '\x80' &&
                     (encoded[i + 2] == '\xA8' || encoded[i + 2] == '\xA9')) {
                out += encoded[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                i += 2;
            } else out += c;
        }
        encoded = std::move(out);
    }
    encoded += '\n';
    res.status = 200;
    res.body = std::move(encoded);
    res.set_header("Content-Type", "application/json");
}

} // namespace

void writeJSON(Response &res, const nlohmann::json &value) {
    writeEncodedJSON(res, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void writeJSON(Response &res, const nlohmann::ordered_json &value) {
    writeEncodedJSON(res, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void writeJSONText(Response &res, std::string encoded) { writeEncodedJSON(res, std::move(encoded)); }

void writeError(Response &res, int status, std::string_view message) {
    res.status = status;
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

void writeNoContent(Response &res) {
    res.status = 204;
    res.body.clear();
}

std::string queryValue(const Request &req, const char *name) { return req.get_param_value(name); }

bool WebService::bind(const std::string &port) {
    char *end = nullptr;
    long number = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || number < 0 || number > 65535) return false;
    boundPort = port;
    if (!server.bind_to_port("127.0.0.1", static_cast<int>(number))) return false;
    // The library listens with a backlog of 5, which drops the connections
    // of a burst; listening again only raises it.
    ::listen(listenSocket, SOMAXCONN);
    return true;
}

WebService::WebService() {
    server.new_task_queue = [] { return new ThreadPerConnection; };
    // No read, write or idle time-outs: a long request holds only its own
    // thread. The library needs a number, so it gets a day.
    server.set_read_timeout(86400, 0);
    server.set_write_timeout(86400, 0);
    server.set_keep_alive_timeout(86400);
    server.set_keep_alive_max_count(1000);
    // SO_REUSEADDR only: the library's default, SO_REUSEPORT, would let a
    // second process share a port that is already in use.
    server.set_socket_options([this](socket_t fd) {
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenSocket = fd;
    });
    server.set_pre_routing_handler([this](const Request &req, Response &res) {
        // Answers go out as they are: on the loopback compressing them only
        // costs time, a second for a large library answer. The library
        // compresses whatever the request accepts, so it is told nothing.
        const_cast<Request &>(req).headers.erase("Accept-Encoding");
        if (!localGuardAllows(req, boundPort)) {
            writeError(res, 403, "forbidden");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Known routes go on to the catch-all below, after the library has
        // read any body; the static page needs none.
        if (isRoute(req.path)) return httplib::Server::HandlerResponse::Unhandled;
        dispatchRoute(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    const char *anyPath = ".*";
    server.Get(anyPath, dispatchRoute);
    server.Post(anyPath, dispatchRoute);
    server.Put(anyPath, dispatchRoute);
    server.Patch(anyPath, dispatchRoute);
    server.Delete(anyPath, dispatchRoute);
    server.Options(anyPath, dispatchRoute);
}

void WebService::serve() { server.listen_after_bind(); }
