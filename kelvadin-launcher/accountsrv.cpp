// The account server client.
#include "accountsrv.h"
#include "account.h"
#include "httpclient.h"
#include "logging.h"
#include "settings.h"
#include "hostfacts.h"
#include "text.h"

#include <vector>

namespace {

// Sends requests to the account server and turns the answers into SrvAnswer or SrvTransfer values.
// The small functions at the end each fix a method, path and body; srvJSON collects and decodes a
// bounded answer, while srvGet streams bytes to the caller's sink. Both, like srvEvent, go through
// perform, which adds the base address and refuses to send without a device ID. Failures come back
// in the error text, so callers check reached or ok before they trust the fields.
const long jsonTimeoutSeconds = 15;
const long downloadTimeoutSeconds = 300;
const long eventTimeoutSeconds = 8;

// Filled by position in the functions below, so the order of the members matters.
struct Exchange {
    std::string method;
    std::string path;
    std::vector<std::string> headers;
    std::optional<std::string> body;
    long timeoutSeconds = jsonTimeoutSeconds;
    std::function<bool(std::string_view)> sink;
};

SrvTransfer perform(const Exchange &exchange) {
    // Nothing is sent without an ID; callers see an ordinary transport error with status 0.
    if (deviceIdentity().ID.empty()) return {"cannot identify this computer: libcrypto is missing", 0};
    HttpResult result = httpRequest({exchange.method, settings.accountsBase + exchange.path, exchange.headers,
                                     exchange.body, exchange.timeoutSeconds, exchange.sink});
    return {result.error, result.status};
}

std::vector<std::string> deviceHeaders() {
    // The first call may create the identity, and so read or write "device.json".
    const devFile &device = deviceIdentity();
    return {"X-Device-Id: " + device.ID, std::string("X-App-Version: ") + appVersion,
            "X-Device-Name: " + device.Name};
}

std::string encode(const nlohmann::json &value) {
    // Texts cut by byte counts may end inside a character: replace, never throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json credentials(const std::string &email, const std::string &password) {
    return {{"email", email}, {"password", password}};
}

} // namespace

std::string SrvAnswer::text(const char *key) const {
    // A missing member, a null and a number all read as empty, so callers need only test for an
    // empty text.
    auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : "";
}

SrvAnswer srvJSON(const std::string &method, const std::string &path, const std::string &token,
                  const std::optional<nlohmann::json> &body) {
    Exchange exchange{method, path, deviceHeaders(), std::nullopt, jsonTimeoutSeconds, nullptr};
    exchange.headers.push_back("Content-Type: application/json");
    if (!token.empty()) exchange.headers.push_back("Authorization: Bearer " + token);
    if (body) exchange.body = encode(*body);
    // Both locals are captured by reference in the sink, so the sink is good only until this call
    // returns.
    std::string received;
    bool tooLarge = false;
    exchange.sink = [&](std::string_view bytes) {
        // The rest of a longer answer is never read.
        tooLarge = bytes.size() > srvAnswerLimit - received.size();
        // received never passes the limit, so the subtraction above cannot wrap. With 8388600 of
        // the 8388608 bytes held, a piece of 8 still fits and one of 9 is refused whole.
        if (!tooLarge) received.append(bytes);
        return !tooLarge;
    };
    SrvTransfer transfer = perform(exchange);
    SrvAnswer answer;
    answer.error = transfer.error;
    answer.status = transfer.status;
    if (tooLarge) {
        logErrorf("[account] %s %s: the answer passed %v bytes and was refused", method, path, srvAnswerLimit);
        // Replaces whatever error the stopped transfer reported, and drops the part received so
        // that it is not decoded.
        answer.error = "answer too large";
        received.clear();
    }
    nlohmann::json decoded = nlohmann::json::parse(received, nullptr, false);
    // Anything but an object leaves fields as an empty object. The status is kept, so a 200 with
    // an unreadable body is still ok, and callers have to check the members they need.
    if (answer.reached() && decoded.is_object()) answer.fields = std::move(decoded);
    return answer;
}

SrvTransfer srvGet(const std::string &path, const std::function<bool(std::string_view)> &sink) {
    // The sink sees the body whatever the status is, error answers included if the client passes
    // them on; the caller judges the status afterwards.
    return perform({"GET", path, deviceHeaders(), std::nullopt, downloadTimeoutSeconds, sink});
}

SrvAnswer srvMe(const std::string &token) { return srvJSON("GET", "/v1/me", token); }

SrvAnswer srvAnon() { return srvJSON("POST", "/v1/anon", ""); }

SrvAnswer srvSignIn(bool registering, const std::string &email, const std::string &password) {
    // No token is sent: the credentials alone decide which account answers.
    return srvJSON("POST", registering ? "/v1/register" : "/v1/login", "", credentials(email, password));
}

SrvAnswer srvClaim(const std::string &token, const std::string &email, const std::string &password) {
    return srvJSON("POST", "/v1/claim", token, credentials(email, password));
}

SrvAnswer srvManifest() { return srvJSON("GET", "/v1/manifest", ""); }

SrvAnswer srvDownload(const std::string &token, const std::string &id) {
    return srvJSON("POST", "/v1/download", token, nlohmann::json{{"id", id}});
}

void srvEvent(const nlohmann::json &event) {
    // Its own header list: the system's name goes out and the device's name does not.
    std::vector<std::string> headers = {"Content-Type: application/json",
                                        "X-Device-Id: " + deviceIdentity().ID,
                                        std::string("X-App-Version: ") + appVersion,
                                        std::string("X-OS: ") + hostOS};
    // The sink accepts and discards the answer, and the result of perform is dropped, so a lost
    // event never disturbs the caller. The call still waits, up to the event timeout.
    perform({"POST", "/v1/event", headers, encode(event), eventTimeoutSeconds,
             [](std::string_view) { return true; }});
}

SrvAnswer srvAppVersion() { return srvJSON("GET", "/v1/appversion", ""); }

SrvAnswer srvGSMine() { return srvJSON("GET", "/v1/gs/mine", ""); }

SrvAnswer srvGSProvision(const std::string &nick) {
    // An empty nick leaves the parameter out altogether instead of sending an empty value.
    return srvJSON("POST", nick.empty() ? "/v1/gs/provision" : "/v1/gs/provision?nick=" + queryEscape(nick), "");
}

SrvTransfer srvGSSavestate(const std::string &profileid, const std::function<bool(std::string_view)> &sink) {
    return srvGet("/v1/gs/savestate?profileid=" + queryEscape(profileid), sink);
}

SrvTransfer srvGSMemcard(const std::function<bool(std::string_view)> &sink) { return srvGet("/v1/gs/memcard", sink); }

SrvAnswer srvGate(const std::string &profileid, long long sinceMs) {
    return srvJSON("GET", "/v1/gate?profileid=" + queryEscape(profileid) + "&since=" + std::to_string(sinceMs), "");
}

SrvAnswer srvGateRoom(const std::string &host) { return srvJSON("GET", "/v1/gate/room?host=" + queryEscape(host), ""); }

SrvAnswer srvGateHosting() { return srvJSON("GET", "/v1/gate/hosting?any=1", ""); }

SrvAnswer srvGateRoomLAN(const std::string &host, const std::string &lan) {
    return srvJSON("GET", "/v1/gate/room/lan?host=" + queryEscape(host) + "&lan=" + queryEscape(lan), "");
}
