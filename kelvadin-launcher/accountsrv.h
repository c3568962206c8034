// The account server client: the one place that knows the server's requests
// and what the launcher reads back from each. Requests carry the device
// headers ("X-Device-Id", "X-App-Version", "X-Device-Name") unless their row
// says otherwise; only http and https are ever fetched, redirects included.
// The relay list and reports are plain requests of the relay probes
// (relayprobe.h).
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The launcher version the server is told and compares updates against.
inline constexpr const char *appVersion = "1.3.1";

// One request's outcome: a transport error, or the status and the body
// decoded as one JSON object (empty when the body is not one).
struct SrvAnswer {
    std::string error;  // non-empty when the request failed in transport
    long status = 0;
    nlohmann::json fields = nlohmann::json::object();

    bool reached() const { return error.empty(); }
    bool ok() const { return reached() && status == 200; }
    // The member when it is a string, else empty.
    std::string text(const char *key) const;
};

// The most of an answer srvJSON keeps: far past any real answer, the
// manifest of a large catalogue among them.
inline constexpr size_t srvAnswerLimit = 8 << 20;

// A request to accountsBase + path with the device headers, the token as a
// bearer token when non-empty, and the body as JSON when given; 15 s. An
// answer longer than srvAnswerLimit is refused as a transport error, and
// logged.
SrvAnswer srvJSON(const std::string &method, const std::string &path, const std::string &token,
                  const std::optional<nlohmann::json> &body = std::nullopt);

// A GET of accountsBase + path with the device headers and no token, for
// large downloads: 300 s. The body goes to sink as it arrives; a sink that
// returns false ends the transfer with an error.
struct SrvTransfer {
    std::string error;  // non-empty when the request failed in transport
    long status = 0;
};
SrvTransfer srvGet(const std::string &path, const std::function<bool(std::string_view)> &sink);

// The requests, one per row of the server's interface.
SrvAnswer srvMe(const std::string &token);  // GET /v1/me: "hasPassword", "email"; 401
SrvAnswer srvAnon();                        // POST /v1/anon: "token"
// POST /v1/register or /v1/login {"email", "password"}: "token", "error".
SrvAnswer srvSignIn(bool registering, const std::string &email, const std::string &password);
// POST /v1/claim {"email", "password"} with the token: "error".
SrvAnswer srvClaim(const std::string &token, const std::string &email, const std::string &password);
SrvAnswer srvManifest();  // GET /v1/manifest: "games"
// POST /v1/download {"id"} with the token: "url", "size", "key".
SrvAnswer srvDownload(const std::string &token, const std::string &id);
// POST /v1/event with only "X-Device-Id", "X-App-Version" and "X-OS"; 8 s.
// The answer and every error are ignored.
void srvEvent(const nlohmann::json &event);
// GET /v1/gs/mine: "profileid", "nick" of this device's game-service profile.
SrvAnswer srvGSMine();
// POST /v1/gs/provision, with "?nick=" and the escaped nick when not empty:
// "ok", "profileid", "nick", "error".
SrvAnswer srvGSProvision(const std::string &nick);
// GET /v1/gs/savestate?profileid= and /v1/gs/memcard: the file's bytes.
SrvTransfer srvGSSavestate(const std::string &profileid, const std::function<bool(std::string_view)> &sink);
SrvTransfer srvGSMemcard(const std::function<bool(std::string_view)> &sink);
// The co-play gate records, GET without a token.
// /v1/gate?profileid=&since= (Unix ms): "logged_in".
SrvAnswer srvGate(const std::string &profileid, long long sinceMs);
// /v1/gate/room?host=: "found", "server", "hostname", "numplayers", "age_s".
SrvAnswer srvGateRoom(const std::string &host);
// /v1/gate/hosting?any=1: "hosting".
SrvAnswer srvGateHosting();
// /v1/gate/room/lan?host=&lan=: the status alone.
SrvAnswer srvGateRoomLAN(const std::string &host, const std::string &lan);
// GET /v1/appversion: "version", "linux", "linux_sha256", "notes", "bar",
// "bar_button".
SrvAnswer srvAppVersion();
