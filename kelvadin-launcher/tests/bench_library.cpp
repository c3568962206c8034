// Library figures: /api/library of the running launcher with a catalogue of
// 10,000 rows and 2,000 image files in its games folder, and the title rule
// baseTitle on one core.
#include "fakes/account_server.h"
#include "fakes/catalogue_server.h"
#include "httpclient.h"
#include "settings.h"
#include "support/launcher_process.h"
#include "support/net.h"
#include "titles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char *const regions[] = {"(USA)", "(Europe) (En,Fr,De)", "(Japan)", "(USA) (v1.02)", "(World)", "(Korea)"};
const char *const words[] = {"Glimmer", "Copper", "Tide", "Lantern", "Bramble", "Cinder", "Frost", "Gear",
                             "Hollow", "Iron",    "Marrow", "Moon",   "Nimbus",  "Orchard", "Pebble", "Quill"};

// Names of catalogue rows: many titles, several editions of each.
std::string rowName(int i) {
    int title = i / 3;
    std::string name = std::string(words[title % 16]) + words[(title / 16) % 16] + " " +
                       (title % 5 == 0 ? "Rally, The " : "Quest ") + std::to_string(title / 256);
    if (title % 7 == 0) name += " (Disc " + std::to_string(1 + i % 2) + ")";
    return name + " " + regions[i % std::size(regions)];
}

void sparseFile(const std::string &path, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0 && ::ftruncate(fd, size) == 0) ::close(fd);
}

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void benchBaseTitle() {
    loadSettings();
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i) names.push_back(rowName(i) + ".iso");
    size_t calls = 0, bytes = 0;
    auto start = Clock::now();
    while (millisSince(start) < 1000)
        for (const std::string &name : names) bytes += baseTitle(name).size(), ++calls;
    double seconds = millisSince(start) / 1000;
    std::printf("baseTitle on one core: %.2f million calls per second (target > 1)  [%zu bytes]\n",
                calls / seconds / 1e6, bytes);
}

void benchLibrary() {
    const int rows = 10000, files = 2000;
    FakeCatalogueServer catalogue;
    FakeAccountServer accounts;
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < rows; ++i) list.push_back(catalogueRow(rowName(i), 1000000 + i));
    catalogue.setGames(list);
    nlohmann::json offered = nlohmann::json::array();
    for (int i = 0; i < rows; i += 2) offered.push_back(rowName(i) + ".iso");
    accounts.answer("GET", "/v1/manifest", 200, {{"games", offered}});

    std::string config = makeTempFolder();
    std::string games = config + "/games";
    std::filesystem::create_directories(games);
    // Three in four files are catalogue images (half of them whole), the
    // rest images of the games folder only.
    for (int i = 0; i < files; ++i) {
        if (i % 4 != 3) sparseFile(games + "/" + rowName(i * 4) + ".iso", 1000000 + i * 4 + (i % 2));
        else sparseFile(games + "/Local Only " + std::to_string(i) + (i % 8 == 3 ? " (USA).chd" : " (USA).iso"), 4096);
    }

    int port = testnet::freePort();
    LauncherProcess launcher({{"KD_PORT", std::to_string(port)},
                              {"KD_GAMES_DIR", games},
                              {"KD_BENCH", catalogue.baseURL()},
                              {"KD_ACCOUNTS", accounts.baseURL()}});
    if (!launcher.waitServing(port)) {
        std::fprintf(stderr, "launcher did not start: %s\n", launcher.standardError().c_str());
        return;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/library";
    auto library = [&] {
        std::string body;
        auto start = Clock::now();
        httpRequest({"GET", url, {}, std::nullopt, 10, [&body](std::string_view bytes) {
                         body.append(bytes);
                         return true;
                     }});
        return std::make_pair(millisSince(start), body);
    };
    double firstMs = library().first;  // also starts the catalogue fetch
    size_t listed = 0;
    for (int waited = 0; waited < 200 && listed < 5000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        nlohmann::json answer = nlohmann::json::parse(library().second, nullptr, false);
        listed = answer.is_object() ? answer.value("count", 0u) : 0;
    }
    std::vector<double> times;
    size_t answerBytes = 0;
    for (int i = 0; i < 50; ++i) {
        auto [ms, body] = library();
        times.push_back(ms);
        answerBytes = body.size();
    }
    std::sort(times.begin(), times.end());
    std::printf("/api/library, %d catalogue rows and %d image files (%zu games, %.1f MB answer): "
                "median %.1f ms, worst %.1f ms over %zu requests after the first (target < 50 ms); "
                "the first, on the fallback list, %.1f ms\n",
                rows, files, listed, answerBytes / 1e6, times[times.size() / 2], times.back(), times.size(), firstMs);
    std::filesystem::remove_all(config);
}

} // namespace

int main() {
    benchBaseTitle();
    benchLibrary();
}
