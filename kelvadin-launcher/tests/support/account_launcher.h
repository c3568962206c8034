// A launcher child process that talks to a fake account server, with the
// page's requests to it.
#pragma once

#include "fakes/account_server.h"
#include "support/launcher_process.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

class AccountLauncherTest : public ::testing::Test {
  protected:
    AccountLauncherTest() : config(makeTempFolder()) {}
    ~AccountLauncherTest() override;
    // A failed test says so when the launcher ended under it.
    void TearDown() override;

    // Starts the launcher (program) on a free port with KD_ACCOUNTS at the
    // fake and its games folder in `config`, and waits until it serves. A
    // launcher already running is stopped first.
    void start(std::map<std::string, std::string> env = {}, const std::string &program = KD_LAUNCHER_BIN);
    void stop();

    httplib::Result get(const std::string &path);
    httplib::Result post(const std::string &path, const std::string &body);
    // The JSON of a GET's answer; an empty object when no answer, another
    // status or no JSON came, so that a poll reads a missed answer as "not
    // yet" and its time limit decides.
    nlohmann::json getJSON(const std::string &path);
    // The answer of /api/account/status (with the query), as JSON.
    nlohmann::json accountStatus(const std::string &query = "") { return getJSON("/api/account/status" + query); }

    std::string configFile(const std::string &name) const { return config + "/" + name; }
    std::string appLog() const;

    FakeAccountServer fake;
    std::string config;  // the config folder, kept across restarts
    int port = 0;
    std::unique_ptr<LauncherProcess> launcher;
};

// The permission bits of a file, -1 when it does not exist.
int fileMode(const std::string &path);
