// The account server as the launcher's tests need it: every route answers a
// plain success until a test scripts it otherwise.
#pragma once

#include "fake_server.h"

#include <atomic>
#include <map>
#include <mutex>

class FakeAccountServer : public FakeServer {
  public:
    FakeAccountServer();
    ~FakeAccountServer() override { stop(); }

    // The bodies of the usage events posted so far, oldest first.
    std::vector<nlohmann::json> events() const;
    // Waits for count events of the type; false when the time-out (ms)
    // passed first.
    bool waitForEvent(const std::string &type, size_t count = 1, int timeoutMs = 5000) const;

    // The game-service routes start as a server that has no profile for this
    // device ("/v1/gs/mine" 404) and declines to make one; these script them.
    // "/v1/gs/mine" answers this profile.
    void gsProfile(const std::string &profileid, const std::string &nick);
    // A GET route answers that many bytes.
    void serveBytes(const std::string &path, size_t size);
    // A GET route promises that many bytes and closes the connection halfway.
    void dropMidway(const std::string &path, size_t size);

    // The co-play gate records ("/v1/gate", "/v1/gate/room",
    // "/v1/gate/hosting", "/v1/gate/room/lan"), scripted per request. Asks
    // count from 1: the requests to the route, for a room those naming its
    // host since it was scripted.
    struct GateRoom {
        int foundFromAsk = 1;  // not found before this ask
        int players = 1;
        int playersLater = 1;    // numplayers from ask playersLaterFrom on
        int playersLaterFrom = 0;  // 0: never
        int ageS = 0;
    };
    // logged_in is true from this poll of "/v1/gate" on; 0: never.
    void gateLoginFrom(int poll);
    // The host's room, its asks counted afresh; hosts without one are not
    // found.
    void gateRoom(const std::string &host, const GateRoom &room);
    // "/v1/gate/hosting" answers hosting from this ask on; 0: never.
    void gateHostingFrom(int ask);
    // Every gate route answers this status (200 at first).
    void gateStatus(int status);

    // Relays: "/v1/relays" lists these rows (none at first) and
    // "/v1/relay/ping" takes every report.
    void relays(const std::vector<nlohmann::json> &rows);
    static nlohmann::json relayRow(const std::string &region, const std::string &host, int port);

  private:
    void installGate();

    // "/v1/anon" hands out "anon-1", "anon-2", ...
    std::atomic<int> anonTokens{0};
    std::mutex gateLock;
    int loginFrom = 0, hostingFrom = 0, gateAnswer = 200, loginPolls = 0, hostingAsks = 0;
    std::map<std::string, GateRoom> rooms;
    std::map<std::string, int> roomAsks;
};

// True when the recorded request is the usage event of that type.
bool isEvent(const RecordedRequest &request, const std::string &type);
