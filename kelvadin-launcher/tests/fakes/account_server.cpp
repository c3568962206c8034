#include "account_server.h"

FakeAccountServer::FakeAccountServer() {
    on("POST", "/v1/anon", [this](const httplib::Request &, httplib::Response &res) {
        nlohmann::json body = {{"token", "anon-" + std::to_string(++anonTokens)}};
        res.set_content(body.dump(), "application/json");
    });
    answer("GET", "/v1/me", 200, {{"hasPassword", false}, {"email", ""}});
    answer("POST", "/v1/login", 200, {{"token", "user-token"}});
    answer("POST", "/v1/register", 200, {{"token", "user-token"}});
    answer("POST", "/v1/claim", 200, nlohmann::json::object());
    answer("GET", "/v1/manifest", 200, {{"games", nlohmann::json::array()}});
    answer("GET", "/v1/appversion", 200, {{"version", "1.3.1"}});
    on("POST", "/v1/event", [](const httplib::Request &, httplib::Response &res) { res.status = 204; });
}

bool isEvent(const RecordedRequest &request, const std::string &type) {
    if (request.method != "POST" || request.path != "/v1/event") return false;
    nlohmann::json body = request.json();
    return body.is_object() && body.value("type", "") == type;
}

std::vector<nlohmann::json> FakeAccountServer::events() const {
    std::vector<nlohmann::json> bodies;
    for (const RecordedRequest &r : requestsTo("POST", "/v1/event")) bodies.push_back(r.json());
    return bodies;
}

bool FakeAccountServer::waitForEvent(const std::string &type, size_t count, int timeoutMs) const {
    return waitFor([&](const RecordedRequest &r) { return isEvent(r, type); }, count, timeoutMs);
}
