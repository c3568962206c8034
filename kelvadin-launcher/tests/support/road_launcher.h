// A launcher child process with the stand-in emulator as its engine, a fake
// account server taking its usage events, and a game in its games folder.
#pragma once

#include "support/account_launcher.h"
#include "support/engine_folder.h"

#include <filesystem>
#include <fstream>

class RoadLauncherTest : public AccountLauncherTest {
  protected:
    static inline const std::string game = "Game (USA).iso";

    void startRoad(std::map<std::string, std::string> env = {}) {
        std::filesystem::create_directories(games());
        std::ofstream(games() + "/" + game) << "image";
        env["KD_PCSX2"] = engine.executable();
        start(env);
    }
    std::string games() const { return config + "/games"; }
    std::string gamePath() const { return games() + "/" + game; }

    static std::string encode(const std::string &value) { return httplib::detail::encode_query_param(value); }
    httplib::Result play(const std::string &query = "") {
        return post("/api/play?id=" + encode(game) + (query.empty() ? "" : "&" + query), "");
    }
    nlohmann::json engineUp() { return getJSON("/api/engineup"); }
    // The last usage event of the type, null when none came.
    nlohmann::json lastEvent(const std::string &type) const {
        std::vector<nlohmann::json> events = fake.events();
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->value("type", "") == type) return *it;
        return nullptr;
    }
    // The last "error" event of the code, null when none came.
    nlohmann::json lastError(const std::string &code) const {
        std::vector<nlohmann::json> events = fake.events();
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->value("type", "") == "error" && it->value("code", "") == code) return *it;
        return nullptr;
    }
    bool waitForError(const std::string &code, int timeoutMs = 5000) const {
        return eventually([&] { return !lastError(code).is_null(); }, timeoutMs);
    }

    EngineFolder engine;
};
