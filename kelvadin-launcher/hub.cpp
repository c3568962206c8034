// The friends hub client: the registration, hubPost, the heartbeat with its
// desktop notices, and the routes that relay the page's calls. The launcher
// looks into the hub's replies only as far as the notices and the state
// answer need; everything else goes to the page as the hub sent it.
#include "hub.h"
#include "files.h"
#include "gsidentity.h"
#include "httpclient.h"
#include "jsonfields.h"
#include "logging.h"
#include "notify.h"
#include "settings.h"
#include "text.h"
#include "titles.h"

#include <atomic>
#include <charconv>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

const char *const noticeTitle = "The Orvane Project";
constexpr std::chrono::seconds beatInterval{8};

// Guarded by hubLock.
std::optional<HubCreds> registration;
std::optional<nlohmann::json> lastBeat;
// The latest heartbeat did not reach the hub or was refused: the lists of
// lastBeat are old.
bool beatMissed = false;
// The latest heartbeat was refused with 401: the hub no longer knows this
// registration, and only registering again brings the friends back.
bool beatRefused = false;
// Keys of the notices announced in this run, never written to disk; past
// noticeKeysKept the oldest are forgotten, so a hub that keeps sending new
// ids cannot grow them without end.
std::unordered_set<std::string> notified;
std::deque<std::string> notifiedOrder;

// True when the key was not announced yet; it then counts as announced.
bool firstNotice(std::string key) {
    if (!notified.insert(key).second) return false;
    notifiedOrder.push_back(std::move(key));
    if (notifiedOrder.size() > noticeKeysKept) {
        notified.erase(notifiedOrder.front());
        notifiedOrder.pop_front();
    }
    return true;
}

const nlohmann::json &memberOf(const nlohmann::json &object, const char *key) {
    static const nlohmann::json absent;
    if (!object.is_object()) return absent;
    auto it = object.find(key);
    return it == object.end() ? absent : *it;
}

std::string textOf(const nlohmann::json &object, const char *key) { return hubText(memberOf(object, key)); }

// Only the boolean true, unlike hubTrue.
bool isTrue(const nlohmann::json &value) { return value.is_boolean() && value.get<bool>(); }

std::atomic<int> beatsSending{0};

void beatInBackground() {
    ++beatsSending;
    std::thread([] {
        hubBeatOnce();
        --beatsSending;
    }).detach();
}

void relayReply(Response &res, const HubReply &reply) {
    writeJSON(res, reply.object.value_or(nullptr));
    res.status = static_cast<int>(reply.status);
}

// One registration at a time takes the place of the last, in memory and in
// "hub.json" alike, so the file never keeps a registration memory replaced.
std::mutex hubFileLock;

// Called with hubFileLock held.
void saveHubCreds(const HubCreds &creds) {
    nlohmann::json file = {
        {"username", creds.username}, {"secret", creds.secret}, {"friend_code", creds.friend_code}};
    std::error_code ec;
    std::filesystem::create_directories(configDir(), ec);
    replaceFile(configFilePath("hub.json"), file.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                0600);
}

} // namespace

std::vector<Notice> newNotices(const nlohmann::json &beat) {
    std::vector<Notice> notices;
    const nlohmann::json &friends = memberOf(beat, "friends");
    if (friends.is_array())
        for (const nlohmann::json &entry : friends) {
            if (!entry.is_object() || textOf(entry, "link") != "pending" || hubTrue(memberOf(entry, "outgoing")))
                continue;
            if (!firstNotice("r" + textOf(entry, "fid"))) continue;
            std::string name = textOf(entry, "username");
            notices.push_back({name + " sent you a friend request", name});
        }
    const nlohmann::json &invites = memberOf(beat, "invites");
    if (invites.is_array())
        for (const nlohmann::json &entry : invites) {
            if (!entry.is_object() || !firstNotice("i" + textOf(entry, "id"))) continue;
            std::string game = textOf(entry, "game");
            if (game.ends_with(".iso")) game.resize(game.size() - 4);
            notices.push_back({textOf(entry, "from_user") + " invited you to play " + displayTitle(game), ""});
        }
    return notices;
}

namespace {

// The leading decimal integer of the text; 0 without one.
long long leadingNumber(const std::string &text) {
    long long number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

nlohmann::json acceptFlag(const Request &req) { return queryValue(req, "accept") == "1"; }

} // namespace

HubReply hubPost(const std::string &path, const nlohmann::json &body, const std::string &token) {
    const size_t replyLimit = 1 << 20;
    std::vector<std::string> headers = {"Content-Type: application/json", "User-Agent: TheOrvaneProject/1.0"};
    if (!token.empty()) headers.push_back("X-OW-Token: " + token);
    std::string replyBody;
    bool cut = false;
    long status = 0;
    HttpRequest request{"POST", settings.hubBase + path, std::move(headers),
                        body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 15,
                        [&](std::string_view bytes) {
                            size_t room = replyLimit - replyBody.size();
                            // The rest of a longer answer is never read.
                            cut = bytes.size() > room;
                            replyBody.append(bytes.substr(0, room));
                            return !cut;
                        }};
    request.onAnswer = [&](long answered, const HttpHeaders &) {
        status = answered;
        return true;
    };
    HttpResult result = httpRequest(request);
    if (!result.error.empty() && !cut) return {result.error};
    HubReply reply{"", status, std::nullopt};
    nlohmann::json decoded = nlohmann::json::parse(replyBody, nullptr, false);
    if (decoded.is_object()) reply.object = std::move(decoded);
    return reply;
}

void hubProxy(Response &res, const std::string &path, const nlohmann::json &body) {
    std::optional<std::string> secret;
    {
        std::lock_guard lock(hubLock);
        if (registration) secret = registration->secret;
    }
    if (!secret) {
        writeError(res, 401, "not registered");
        return;
    }
    HubReply reply = hubPost(path, body, *secret);
    if (!reply.error.empty()) {
        writeError(res, 502, "hub unreachable");
        return;
    }
    // Session signalling is frequent and says nothing about presence.
    if (!path.starts_with("/session/")) beatInBackground();
    relayReply(res, reply);
}

std::string hubSecret() {
    std::lock_guard lock(hubLock);
    return registration ? registration->secret : "";
}

std::string hubUsername() {
    std::lock_guard lock(hubLock);
    return registration ? registration->username : "";
}

bool hubTrue(const nlohmann::json &value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        return text == "1" || lowerASCII(text) == "true";
    }
    if (value.is_number()) return value.get<double>() != 0;
    return false;
}

std::string hubText(const nlohmann::json &value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        return "";
    case nlohmann::json::value_t::string:
        return value.get<std::string>();
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
        return std::to_string(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return std::to_string(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float: {
        char buf[64];
        auto end = std::to_chars(buf, buf + sizeof buf, value.get<double>()).ptr;
        return std::string(buf, end);
    }
    default:
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

void loadHubCreds() {
    std::string bytes;
    if (!readFileBytes(configFilePath("hub.json"), bytes)) return;
    nlohmann::json file = nlohmann::json::parse(bytes, nullptr, false);
    HubCreds creds;
    bool whole = file.is_object() && decodeObject(file, [&](const std::string &key, const nlohmann::json &value) {
                     if (key == "username") return decodeText(value, creds.username);
                     if (key == "secret") return decodeText(value, creds.secret);
                     if (key == "friend_code") return decodeText(value, creds.friend_code);
                     return true;
                 });
    if (!whole || creds.secret.empty()) return;
    std::lock_guard lock(hubLock);
    registration = std::move(creds);
}

void hubHeartbeatLoop() {
    for (;;) {
        hubBeatOnce();
        std::this_thread::sleep_for(beatInterval);
    }
}

int beatsInFlight() { return beatsSending.load(); }

void hubBeatOnce() {
    std::string secret, title;
    {
        std::lock_guard lock(hubLock);
        if (!registration) return;
        secret = registration->secret;
        title = currentGame.title;
    }
    // In game while the game this launcher started runs, however long.
    bool inGame = engineRunning();
    gsIdentity identity = gsLoad();
    nlohmann::json body = {{"status", inGame ? "ingame" : "online"},
                           {"game", inGame ? title : ""},
                           {"gs_profileid", identity.profileid},
                           {"gs_nick", identity.nick}};
    HubReply reply = hubPost("/heartbeat", body, secret);
    if (!reply.error.empty() || reply.status != 200 || !reply.object) {
        std::lock_guard lock(hubLock);
        beatMissed = true;
        beatRefused = reply.error.empty() && reply.status == 401;
        return;
    }

    std::vector<Notice> notices;
    {
        std::lock_guard lock(hubLock);
        lastBeat = reply.object;
        beatMissed = false;
        beatRefused = false;
        notices = newNotices(*reply.object);
    }
    // No process start under the lock.
    for (const Notice &notice : notices) {
        if (!notice.requester.empty()) logf("[notify] friend request from %v", notice.requester);
        notify(noticeTitle, notice.text);
    }
}

void apiHubState(const Request &, Response &res) {
    nlohmann::json state;
    {
        std::lock_guard lock(hubLock);
        if (!registration) {
            state = {{"registered", false}};
        } else {
            state = {{"registered", true},
                     {"me", {{"username", registration->username}, {"friend_code", registration->friend_code}}},
                     {"friends", nlohmann::json::array()},
                     {"invites", nlohmann::json::array()},
                     {"reached", !beatMissed}};
            if (beatRefused) state["refused"] = true;
            if (lastBeat)
                for (const char *key : {"friends", "invites", "sessions"})
                    if (const nlohmann::json &value = memberOf(*lastBeat, key); !value.is_null()) state[key] = value;
        }
    }
    writeJSON(res, state);
}

void apiHubRegister(const Request &req, Response &res) {
    HubReply reply = hubPost("/register", {{"username", trimSpace(queryValue(req, "username"))}}, "");
    if (!reply.error.empty()) {
        writeError(res, 502, "hub unreachable");
        return;
    }
    if (reply.status == 200 && reply.object && isTrue(memberOf(*reply.object, "ok"))) {
        HubCreds creds{textOf(*reply.object, "username"), textOf(*reply.object, "secret"),
                       textOf(*reply.object, "friend_code")};
        {
            std::lock_guard fileLock(hubFileLock);
            {
                std::lock_guard lock(hubLock);
                registration = creds;
                // The lists and the hub's last word were of the name before.
                lastBeat.reset();
                beatMissed = beatRefused = false;
            }
            saveHubCreds(creds);
        }
        beatInBackground();
    }
    relayReply(res, reply);
}

void apiHubAdd(const Request &req, Response &res) {
    hubProxy(res, "/friends/add", {{"who", queryValue(req, "who")}});
}

void apiHubRespond(const Request &req, Response &res) {
    hubProxy(res, "/friends/respond", {{"id", queryValue(req, "id")}, {"accept", acceptFlag(req)}});
}

void apiHubInvite(const Request &req, Response &res) {
    hubProxy(res, "/invite", {{"to", queryValue(req, "to")}, {"game", queryValue(req, "game")}});
}

void apiHubInviteRespond(const Request &req, Response &res) {
    hubProxy(res, "/invite/respond", {{"id", queryValue(req, "id")}, {"accept", acceptFlag(req)}});
}

void apiSessionSignal(const Request &req, Response &res) {
    const size_t payloadLimit = 256 * 1024;
    // A payload cut inside a UTF-8 sequence is sent with that byte replaced.
    hubProxy(res, "/session/signal",
             {{"session_id", queryValue(req, "session_id")},
              {"kind", queryValue(req, "kind")},
              {"payload", req.body.substr(0, payloadLimit)}});
}

void apiSessionPoll(const Request &req, Response &res) {
    hubProxy(res, "/session/poll",
             {{"session_id", queryValue(req, "session_id")}, {"after", leadingNumber(queryValue(req, "after"))}});
}

void apiSessionEnd(const Request &req, Response &res) {
    hubProxy(res, "/session/end", {{"session_id", queryValue(req, "session_id")}});
}
