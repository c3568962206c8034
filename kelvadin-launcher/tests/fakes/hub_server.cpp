/*
 * Scripts canned JSON answers onto the base server, one handler per POST path. The constructor and
 * reset() install the same defaults, and tests then replace single paths through the other
 * methods. Handlers share the registration counter, which lastSecret() reads back, and the closing
 * flag, which cuts slow answers short on destruction.
 */
#include "hub_server.h"

FakeHub::FakeHub() { scriptPlainAnswers(); }

FakeHub::~FakeHub() {
    {
        // Set under the lock, so a slow answer cannot test the flag and then miss the wake-up.
        // stop() is called here because handlers use members that are gone once the base
        // destructor runs.
        std::lock_guard guard(closingLock);
        closing = true;
    }
    closingChanged.notify_all();
    stop();
}

// The registration counter runs on: after two registrations and a reset, the next secret is
// "hub-secret-3".
void FakeHub::reset() {
    scriptPlainAnswers();
    clearRequests();
}

void FakeHub::scriptPlainAnswers() {
    on("POST", "/register", [this](const httplib::Request &req, httplib::Response &res) {
        // With exceptions off, a body that is not JSON becomes a discarded value, and the username
        // falls back to empty.
        nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
        int n = ++registrations;
        nlohmann::json reply = {{"ok", true},
                                {"username", body.is_object() ? body.value("username", "") : ""},
                                {"secret", "hub-secret-" + std::to_string(n)},
                                {"friend_code", "FC-" + std::to_string(n)}};
        res.set_content(reply.dump(), "application/json");
    });
    setBeat({{"friends", nlohmann::json::array()},
             {"invites", nlohmann::json::array()},
             {"sessions", nlohmann::json::array()}});
    for (const char *path : {"/friends/add", "/friends/respond", "/invite", "/invite/respond", "/session/signal",
                             "/session/end", "/support", "/voice/here", "/voice/gone"})
        answer("POST", path, 200, {{"ok", true}});
    answer("POST", "/session/poll", 200, {{"status", "open"}, {"signals", nlohmann::json::array()}});
    answer("POST", "/voice/token", 200,
           {{"ok", true}, {"url", "ws://127.0.0.1:9"}, {"token", "voice-token"}, {"host", ""}});
}

void FakeHub::setBeat(const nlohmann::json &reply) { answer("POST", "/heartbeat", 200, reply); }

nlohmann::json FakeHub::friendRow(const std::string &fid, const std::string &username, const std::string &link,
                                  const nlohmann::json &outgoing, const std::string &status,
                                  const std::string &game) {
    nlohmann::json row = {{"fid", fid}, {"username", username}, {"link", link}, {"status", status}, {"game", game}};
    // A null leaves the key out of the row instead of sending null.
    if (!outgoing.is_null()) row["outgoing"] = outgoing;
    return row;
}

void FakeHub::answerText(const std::string &path, int status, const std::string &body,
                         const std::string &contentType) {
    on("POST", path, [status, body, contentType](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        res.set_content(body, contentType);
    });
}

void FakeHub::answerSlowly(const std::string &path, std::chrono::milliseconds delay, int status,
                           const nlohmann::json &body) {
    std::string text = body.dump();
    on("POST", path, [this, delay, status, text](const httplib::Request &, httplib::Response &res) {
        {
            std::unique_lock guard(closingLock);
            // Ends before the delay only when closing is set; the answer is filled in either way.
            closingChanged.wait_for(guard, delay, [this] { return closing; });
        }
        res.status = status;
        res.set_content(text, "application/json");
    });
}

std::string FakeHub::lastSecret() const {
    int n = registrations;
    return n ? "hub-secret-" + std::to_string(n) : "";
}
