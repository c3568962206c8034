/*
 * Turns covers, searches and summaries into scripted routes on the fake servers. Image bytes go
 * through serveBytes() and JSON through answer(). The setters build their routes with the same
 * path functions a test can call, so a check of the request log names the path that was scripted.
 */
#include "cover_services.h"

#include <thread>

void serveBytes(FakeServer &server, const std::string &path, int status, const std::string &bytes,
                const std::string &contentType, std::chrono::milliseconds delay) {
    // Captures copies, because the handler runs later on a server thread, when the caller's
    // strings may be gone. The delay holds up this one answer, as dispatch() calls handlers
    // without its lock.
    server.on("GET", path, [=](const httplib::Request &, httplib::Response &res) {
        std::this_thread::sleep_for(delay);
        res.status = status;
        res.set_content(bytes, contentType);
    });
}

std::string FakeThumbnailServer::imagePath(const std::string &folder, const std::string &name) {
    // The spaces stay unescaped, since routes are matched against the path after the library has
    // decoded it.
    return "/Sony - PlayStation 2/" + folder + "/" + name + ".png";
}

void FakeThumbnailServer::setImage(const std::string &folder, const std::string &name, const std::string &bytes,
                                   std::chrono::milliseconds delay) {
    serveBytes(*this, imagePath(folder, name), 200, bytes, "image/png", delay);
}

std::string FakeCoverArtService::searchPath(const std::string &title) {
    return "/api/v2/search/autocomplete/" + title;
}

std::string FakeCoverArtService::gridsPath(int64_t game) { return "/api/v2/grids/game/" + std::to_string(game); }

std::string FakeCoverArtService::imageURL(int64_t game) const {
    return baseURL() + "/images/" + std::to_string(game) + ".png";
}

void FakeCoverArtService::addGame(const std::string &title, int64_t game, const std::string &bytes,
                                  const std::string &contentType) {
    // Three routes form a chain: for game 7 the search answers id 7, the grid list of 7 answers a
    // row with id 70 and the image's address, and that address serves the bytes from
    // "/images/7.png".
    answer("GET", searchPath(title), 200, {{"data", {{{"id", game}, {"name", title}}}}});
    answer("GET", gridsPath(game), 200, {{"data", {{{"id", game * 10}, {"url", imageURL(game)}}}}});
    serveBytes(*this, "/images/" + std::to_string(game) + ".png", 200, bytes, contentType);
}

std::string FakeBackCoverRepository::backCoverPath(const std::string &serial) {
    return "/PS2/" + serial + "/" + serial + "_COV2.png";
}

void FakeBackCoverRepository::setBackCover(const std::string &serial, const std::string &bytes) {
    serveBytes(*this, backCoverPath(serial), 200, bytes, "image/png");
}

std::string FakeEncyclopedia::summaryPath(const std::string &title) { return "/api/rest_v1/page/summary/" + title; }

void FakeEncyclopedia::setSummary(const std::string &title, const std::string &extract, const std::string &type) {
    answer("GET", summaryPath(title), 200, {{"type", type}, {"title", title}, {"extract", extract}});
}

void FakeEncyclopedia::setSearch(const nlohmann::json &pages) {
    answer("GET", searchPath(), 200, {{"pages", pages}});
}

std::vector<std::string> FakeEncyclopedia::summariesAsked() const {
    // An empty title leaves just the part before the title. A title asked for twice is listed
    // twice.
    const std::string prefix = summaryPath("");
    std::vector<std::string> titles;
    for (const RecordedRequest &r : requests())
        if (r.path.starts_with(prefix)) titles.push_back(r.path.substr(prefix.size()));
    return titles;
}
