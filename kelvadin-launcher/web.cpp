// The loopback web service: request guard, route table, static page and the
// answer forms.
#include "web.h"
#include "embedded.h"
#include "logging.h"
#include "window.h"

#include <map>
#include <thread>

namespace {

const char *const whoamiAnswer = "kelvadin-launcher-v1";

void apiWhoami(const Request &, Response &res) { res.set_content(whoamiAnswer, "text/plain; charset=utf-8"); }

void apiClientLog(const Request &req, Response &res) {
    std::string msg = queryValue(req, "msg");
    for (char &c : msg)
        if (c == '\n' || c == '\r') c = ' ';
    if (msg.size() > 500) msg.resize(500);
    logf("[guest-ui] %s", msg);
    res.set_content("ok", "text/plain; charset=utf-8");
}

// Exact paths; every other path falls to the static page.
const std::map<std::string, Handler, std::less<>> routeTable = {
    {"/whoami", apiWhoami},
    {"/api/clientlog", apiClientLog},
    {"/api/host/perms", apiHostPerms},
    {"/api/voice/micsettings", apiVoiceMicSettings},
    {"/api/controls/permission", apiControlsPermission},
    {"/api/hide", apiHide},
    {"/api/shot", apiShot},
    {"/api/shotwin", apiShotWin},
    {"/api/bootfs", apiBootFS},
};

std::string contentTypeFor(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> types = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
        {".png", "image/png"},                 {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},               {".svg", "image/svg+xml"},
        {".mp4", "video/mp4"},                 {".ttf", "font/ttf"},
        {".woff2", "font/woff2"},              {".txt", "text/plain; charset=utf-8"},
    };
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        auto it = types.find(name.substr(dot));
        if (it != types.end()) return it->second;
    }
    return "application/octet-stream";
}

void serveStatic(const Request &req, Response &res) {
    res.set_header("Cache-Control", "no-store, must-revalidate");
    std::string_view path = req.path;
    if (path.empty() || path == "/") path = "/index.html";
    const EmbeddedFile *file = webFolder.find(path.substr(1));
    if (!file) {
        writeError(res, 404, "404 page not found");
        return;
    }
    std::string_view bytes = file->bytes();
    res.set_content(bytes.data(), bytes.size(), contentTypeFor(file->name).c_str());
}

void dispatch(const Request &req, Response &res) {
    auto route = routeTable.find(req.path);
    if (route == routeTable.end()) {
        serveStatic(req, res);
        return;
    }
    route->second(req, res);
}

bool allowedFetchSite(const std::string &site) { return site.empty() || site == "same-origin" || site == "none"; }

// A header that must not be sent twice: a second copy could disagree with
// the first, so the request is refused instead of trusting either.
bool singleHeader(const Request &req, const char *name, std::string &value) {
    size_t count = req.get_header_value_count(name);
    value = count ? req.get_header_value(name) : "";
    return count <= 1;
}

// Every thread-pool slot could be held by a slow client, so each connection
// gets a thread of its own.
class ThreadPerConnection : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> fn) override { std::thread(std::move(fn)).detach(); }
    void shutdown() override {}
};

} // namespace

bool localGuardAllows(const Request &req, const std::string &port) {
    std::string host, site, origin;
    if (!singleHeader(req, "Host", host) || !singleHeader(req, "Sec-Fetch-Site", site) ||
        !singleHeader(req, "Origin", origin))
        return false;
    const std::string hosts[2] = {"127.0.0.1:" + port, "localhost:" + port};
    if (host != hosts[0] && host != hosts[1]) return false;
    if (!allowedFetchSite(site)) return false;
    return origin.empty() || origin == "http://" + hosts[0] || origin == "http://" + hosts[1];
}

namespace {

void writeEncodedJSON(Response &res, const std::string &encoded) {
    // "<", ">" and "&" only occur inside strings, so they can be escaped in
    // the encoded text; so can the two line separators browsers mishandle.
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
    out += '\n';
    res.status = 200;
    res.set_content(out, "application/json");
}

} // namespace

void writeJSON(Response &res, const nlohmann::json &value) {
    writeEncodedJSON(res, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void writeJSON(Response &res, const nlohmann::ordered_json &value) {
    writeEncodedJSON(res, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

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
    return server.bind_to_port("127.0.0.1", static_cast<int>(number));
}

WebService::WebService() {
    server.new_task_queue = [] { return new ThreadPerConnection; };
    // No read, write or idle time-outs: a long request holds only its own
    // thread. The library needs a number, so it gets a day.
    server.set_read_timeout(86400, 0);
    server.set_write_timeout(86400, 0);
    server.set_keep_alive_timeout(86400);
    server.set_keep_alive_max_count(1000);
    server.set_pre_routing_handler([this](const Request &req, Response &res) {
        if (!localGuardAllows(req, boundPort)) {
            writeError(res, 403, "forbidden");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Known routes go on to the catch-all below, after the library has
        // read any body; the static page needs none.
        if (routeTable.count(req.path)) return httplib::Server::HandlerResponse::Unhandled;
        serveStatic(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    const char *anyPath = ".*";
    server.Get(anyPath, dispatch);
    server.Post(anyPath, dispatch);
    server.Put(anyPath, dispatch);
    server.Patch(anyPath, dispatch);
    server.Delete(anyPath, dispatch);
    server.Options(anyPath, dispatch);
}

void WebService::serve() { server.listen_after_bind(); }
