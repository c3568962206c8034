// The account server as the launcher's tests need it: every route answers a
// plain success until a test scripts it otherwise.
#pragma once

#include "fake_server.h"

#include <atomic>

class FakeAccountServer : public FakeServer {
  public:
    FakeAccountServer();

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

  private:
    // "/v1/anon" hands out "anon-1", "anon-2", ...
    std::atomic<int> anonTokens{0};
};

// True when the recorded request is the usage event of that type.
bool isEvent(const RecordedRequest &request, const std::string &type);
