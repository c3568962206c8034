// The catalogue server as the launcher's tests need it: GET "/games"
// answers the rows a test sets, or any status and body it scripts.
#pragma once

#include "fake_server.h"

class FakeCatalogueServer : public FakeServer {
  public:
    FakeCatalogueServer();

    // "/games" answers 200 with these rows.
    void setGames(const nlohmann::json &rows);
    // "/games" answers the status with the body as it stands.
    void answerGames(int status, const std::string &body);
    // The number of "/games" requests so far.
    size_t fetches() const { return requestsTo("GET", "/games").size(); }
};

// A catalogue row {"id": name + ".iso", "name": name, "size": size}.
nlohmann::json catalogueRow(const std::string &name, int64_t size);
