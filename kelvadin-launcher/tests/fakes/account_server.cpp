/*
 * Scripts default answers for the account routes in the constructor and lets a test replace them
 * later. Many answers are fixed JSON handed to answer(), while the gate routes work out theirs on
 * each request from scripted thresholds and running counters. Handlers run on server threads while
 * the test changes the script, so that gate state is read and written under gateLock. The event
 * helpers look at the request log the base class keeps and need nothing from the handlers.
 */
#include "account_server.h"

FakeAccountServer::FakeAccountServer() {
    on("POST", "/v1/anon", [this](const httplib::Request &, httplib::Response &res) {
        // The increment comes first, so the first token is "anon-1", and being atomic it gives
        // requests handled at the same time different tokens.
        nlohmann::json body = {{"token", "anon-" + std::to_string(++anonTokens)}};
        res.set_content(body.dump(), "application/json");
    });
    answer("GET", "/v1/me", 200, {{"hasPassword", false}, {"email", ""}});
    answer("POST", "/v1/login", 200, {{"token", "user-token"}});
    answer("POST", "/v1/register", 200, {{"token", "user-token"}});
    answer("POST", "/v1/claim", 200, nlohmann::json::object());
    answer("GET", "/v1/manifest", 200, {{"games", nlohmann::json::array()}});
    answer("GET", "/v1/appversion", 200, {{"version", "1.3.1"}});
    answer("GET", "/v1/gs/mine", 404, {{"error", "no profile"}});
    answer("POST", "/v1/gs/provision", 200, {{"ok", false}, {"error", "not scripted"}});
    on("POST", "/v1/event", [](const httplib::Request &, httplib::Response &res) { res.status = 204; });
    installGate();
    relays({});
    answer("POST", "/v1/relay/ping", 200, nlohmann::json::object());
}

// An empty vector still becomes a JSON array, so the constructor's call lists no relays as [] and
// not as null.
void FakeAccountServer::relays(const std::vector<nlohmann::json> &rows) {
    answer("GET", "/v1/relays", 200, {{"relays", rows}});
}

nlohmann::json FakeAccountServer::relayRow(const std::string &region, const std::string &host, int port) {
    return {{"region", region}, {"host", host}, {"probe_port", port}};
}

bool isEvent(const RecordedRequest &request, const std::string &type) {
    if (request.method != "POST" || request.path != "/v1/event") return false;
    nlohmann::json body = request.json();
    // A body that is not JSON parses to a discarded value, and value() throws on anything but an
    // object, so the object check has to come first.
    return body.is_object() && body.value("type", "") == type;
}

std::vector<nlohmann::json> FakeAccountServer::events() const {
    std::vector<nlohmann::json> bodies;
    for (const RecordedRequest &r : requestsTo("POST", "/v1/event")) bodies.push_back(r.json());
    return bodies;
}

bool FakeAccountServer::waitForEvent(const std::string &type, size_t count, int timeoutMs) const {
    // The count runs over the whole log, so events posted before this call count too unless
    // clearRequests() dropped them.
    return waitFor([&](const RecordedRequest &r) { return isEvent(r, type); }, count, timeoutMs);
}

void FakeAccountServer::gsProfile(const std::string &profileid, const std::string &nick) {
    // This takes the place of the constructor's 404, because a route is kept once per method and
    // path.
    answer("GET", "/v1/gs/mine", 200, {{"profileid", profileid}, {"nick", nick}});
}

void FakeAccountServer::serveBytes(const std::string &path, size_t size) {
    on("GET", path, [size](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(size, 's'), "application/octet-stream");
    });
}

void FakeAccountServer::dropMidway(const std::string &path, size_t size) {
    on("GET", path, [size](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size, "application/octet-stream",
                                 [size](size_t offset, size_t, httplib::DataSink &sink) {
                                     // The full size is promised, but returning false ends the
                                     // answer early. For 1000 bytes the first call sends 500, and
                                     // the second comes with offset 500 and gives up.
                                     if (offset >= size / 2) return false;
                                     std::string half(size / 2, 's');
                                     sink.write(half.data(), half.size());
                                     return true;
                                 });
    });
}

// The co-play gate records.

void FakeAccountServer::installGate() {
    // Reads gateAnswer without locking, so each handler takes gateLock before calling it. The
    // handlers keep their own copy of this lambda, since they outlive installGate().
    auto reply = [this](httplib::Response &res, const nlohmann::json &body) {
        res.status = gateAnswer;
        res.set_content(body.dump(), "application/json");
    };
    on("GET", "/v1/gate", [this, reply](const httplib::Request &, httplib::Response &res) {
        std::lock_guard guard(gateLock);
        ++loginPolls;
        // With loginFrom 3, polls 1 and 2 answer false and poll 3 onwards answers true.
        reply(res, {{"logged_in", loginFrom > 0 && loginPolls >= loginFrom}});
    });
    on("GET", "/v1/gate/hosting", [this, reply](const httplib::Request &, httplib::Response &res) {
        std::lock_guard guard(gateLock);
        ++hostingAsks;
        reply(res, {{"hosting", hostingFrom > 0 && hostingAsks >= hostingFrom}});
    });
    on("GET", "/v1/gate/room", [this, reply](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard guard(gateLock);
        std::string host = req.get_param_value("host");
        // A host not asked for before starts at 0 here, so its first ask is 1. Asks for a host
        // without a room are counted as well, until gateRoom() resets them.
        int ask = ++roomAsks[host];
        auto room = rooms.find(host);
        if (room == rooms.end() || ask < room->second.foundFromAsk) return reply(res, {{"found", false}});
        const GateRoom &r = room->second;
        // Both thresholds use the same ask number, so asks answered "not found" count towards
        // playersLaterFrom. With players 1, playersLater 2 and playersLaterFrom 4, ask 3 reports 1
        // and ask 4 reports 2.
        int players = r.playersLaterFrom > 0 && ask >= r.playersLaterFrom ? r.playersLater : r.players;
        reply(res, {{"found", true}, {"server", "10.1.2.3:6500"}, {"hostname", host + "'s room"},
                    {"numplayers", players}, {"age_s", r.ageS}});
    });
    on("GET", "/v1/gate/room/lan", [this, reply](const httplib::Request &, httplib::Response &res) {
        std::lock_guard guard(gateLock);
        reply(res, nlohmann::json::object());
    });
}

void FakeAccountServer::gateLoginFrom(int poll) {
    std::lock_guard guard(gateLock);
    // The polls already made are kept: after two of them, a threshold of 3 lets the very next one
    // through.
    loginFrom = poll;
}

void FakeAccountServer::gateRoom(const std::string &host, const GateRoom &room) {
    std::lock_guard guard(gateLock);
    // The room and its count change under one lock, so no request sees the new room with the old
    // count.
    rooms[host] = room;
    roomAsks[host] = 0;
}

void FakeAccountServer::gateHostingFrom(int ask) {
    std::lock_guard guard(gateLock);
    hostingFrom = ask;
}

void FakeAccountServer::gateStatus(int status) {
    std::lock_guard guard(gateLock);
    // Only the status changes. The bodies stay the same and the counters go on, so a poll answered
    // with an error still counts towards loginFrom.
    gateAnswer = status;
}
