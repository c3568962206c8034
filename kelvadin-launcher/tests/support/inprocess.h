// The launcher's pieces inside the test process: the built-in tables once,
// and a private games folder per test.
#pragma once

#include "web.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class InProcessTest : public ::testing::Test {
  protected:
    // Compiles the patterns and loads the embedded tables, once per process.
    static void SetUpTestSuite();
    // A fresh config folder with an empty games folder in it, and a missing
    // engine in it.
    void SetUp() override;
    void TearDown() override;
    // Waits for the downloads, usage events, heartbeats, game watchers and
    // overlays the launcher runs on threads of their own: they read and write what
    // the cases reset. A fixture calls it before it puts back what it changed.
    static void waitForBackgroundWork();

    // Writes a file of that many bytes into the games folder.
    void writeGame(const std::string &name, size_t bytes, char fill = 'g') const;
    std::string gameFile(const std::string &name) const { return games + "/" + name; }

    std::string config;  // the config folder
    std::string games;   // its games folder
};

// Runs a route handler with the query parameters and returns its answer.
Response callRoute(void (*handler)(const Request &, Response &), const std::map<std::string, std::string> &query = {});

// Runs each task on a thread of its own, all released at one moment, and
// returns when every one has ended: requests racing as a page's do.
void runTogether(const std::vector<std::function<void()>> &tasks);
