#include "support/inprocess.h"
#include "coplay.h"
#include "downloads.h"
#include "hub.h"
#include "launch.h"
#include "overlay.h"
#include "voice.h"
#include "metadata.h"
#include "online.h"
#include "settings.h"
#include "telemetry.h"
#include "support/launcher_process.h"

#include <filesystem>
#include <latch>
#include <thread>
#include <fstream>
#include <mutex>

void InProcessTest::SetUpTestSuite() {
    static std::once_flag tables;
    std::call_once(tables, [] {
        loadSettings();
        loadMeta();
        loadOnline();
    });
}

void InProcessTest::SetUp() {
    config = makeTempFolder();
    games = config + "/games";
    std::filesystem::create_directories(games);
    settings.gamesDir = games;
    // The build's player is the default engine, and its inis/ would make its
    // folder the data folder of every test that plays.
    settings.enginePath = config + "/engine/OrvanePlayer";
}

void InProcessTest::waitForBackgroundWork() {
    // An event still being sent would write the device's file into the
    // folder as it goes; a heartbeat, a room note being cleared, a game's
    // watcher or overlay, a co-play press or a download reads the settings and the hub's and
    // game identity's records that cases set up again.
    eventually([] {
        return downloadsInFlight() == 0 && watchersInFlight() == 0 && overlaysInFlight() == 0 &&
               pressesInFlight() == 0 && eventsInFlight() == 0 && beatsInFlight() == 0 &&
               roomNotesInFlight() == 0;
    }, 20000);
}

void InProcessTest::TearDown() {
    waitForBackgroundWork();
    std::error_code ec;
    std::filesystem::remove_all(config, ec);
}

void InProcessTest::writeGame(const std::string &name, size_t bytes, char fill) const {
    std::ofstream(gameFile(name), std::ios::binary) << std::string(bytes, fill);
}

Response callRoute(void (*handler)(const Request &, Response &), const std::map<std::string, std::string> &query) {
    Request req;
    for (const auto &[name, value] : query) req.params.emplace(name, value);
    Response res;
    handler(req, res);
    return res;
}

void runTogether(const std::vector<std::function<void()>> &tasks) {
    std::latch start(static_cast<std::ptrdiff_t>(tasks.size()));
    std::vector<std::thread> threads;
    for (const auto &task : tasks)
        threads.emplace_back([&start, &task] {
            start.arrive_and_wait();
            task();
        });
    for (std::thread &thread : threads) thread.join();
}
