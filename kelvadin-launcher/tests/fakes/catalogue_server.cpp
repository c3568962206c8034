/*
 * Scripts the "/games" route, starting with an empty list so that a client gets valid rows before
 * a test sets its own.
 */
#include "catalogue_server.h"

FakeCatalogueServer::FakeCatalogueServer() { setGames(nlohmann::json::array()); }

void FakeCatalogueServer::setGames(const nlohmann::json &rows) { answer("GET", "/games", 200, rows); }

void FakeCatalogueServer::answerGames(int status, const std::string &body) {
    on("GET", "/games", [status, body](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        // The body is sent unparsed, so it may be broken JSON.
        res.set_content(body, "application/json");
    });
}

nlohmann::json catalogueRow(const std::string &name, int64_t size) {
    return {{"id", name + ".iso"}, {"name", name}, {"size", size}};
}
