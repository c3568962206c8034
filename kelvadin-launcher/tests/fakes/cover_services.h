// The four services covers and descriptions come from, as the launcher's
// tests need them: each answers what a test scripts, every other path 404.
#pragma once

#include "fake_server.h"

#include <chrono>
#include <cstdint>
#include <string>

// Scripts GET of the path to answer the status, bytes and content type,
// after the delay.
void serveBytes(FakeServer &server, const std::string &path, int status, const std::string &bytes,
                const std::string &contentType, std::chrono::milliseconds delay = {});

class FakeThumbnailServer : public FakeServer {
  public:
    // "/Sony - PlayStation 2/<folder>/<name>.png"
    static std::string imagePath(const std::string &folder, const std::string &name);
    void setImage(const std::string &folder, const std::string &name, const std::string &bytes,
                  std::chrono::milliseconds delay = {});
};

class FakeCoverArtService : public FakeServer {
  public:
    static std::string searchPath(const std::string &title);
    static std::string gridsPath(int64_t game);
    // The search for the title finds the game number, whose grid list holds
    // an image this server answers with the bytes and content type.
    void addGame(const std::string &title, int64_t game, const std::string &bytes,
                 const std::string &contentType = "image/png");
    // The address of that image.
    std::string imageURL(int64_t game) const;
};

class FakeBackCoverRepository : public FakeServer {
  public:
    // "/PS2/<serial>/<serial>_COV2.png"
    static std::string backCoverPath(const std::string &serial);
    void setBackCover(const std::string &serial, const std::string &bytes);
};

class FakeEncyclopedia : public FakeServer {
  public:
    static std::string summaryPath(const std::string &title);
    static const char *searchPath() { return "/w/rest.php/v1/search/page"; }
    void setSummary(const std::string &title, const std::string &extract, const std::string &type = "standard");
    // Every search answers these pages: {"key", "title", "description"} each.
    void setSearch(const nlohmann::json &pages);
    // The summaries asked for, oldest first.
    std::vector<std::string> summariesAsked() const;
};
