// Capture test runs: five ways of recording the screen with the outside tool
// ffmpeg, and which of them produced video. A diagnostics route only.
#pragma once

#include "web.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The ffmpeg to run: KD_FFMPEG; else the application's own, in
// "../Resources" from the launcher; else the system's; else "ffmpeg" on the
// search path.
std::string ffmpegPath();

// The screen to record: KD_CAPTURE_INPUT, else the X display in DISPLAY,
// else ":0.0".
std::string captureInput();

struct CapVariant {
    std::string name;
    std::vector<std::string> args;  // the whole argument list; the output file last
};
// The five variants, in order, writing into outputFolder.
std::vector<CapVariant> capVariants(const std::string &outputFolder);

struct CapResult {
    std::string name;
    int64_t bytes = 0;  // size of the output file after the run
    std::string err;    // how the run ended when not cleanly
    std::string tail;   // the last 400 bytes of its error output
};
inline constexpr std::chrono::milliseconds capDeadline{8000};

// Runs one variant under the deadline, then deletes its output file.
CapResult runCapVariant(const CapVariant &variant, std::chrono::milliseconds deadline);
// Runs every variant, one after the other, in a private folder made for the
// call and removed afterwards.
std::vector<CapResult> capTests(std::chrono::milliseconds deadline = capDeadline);

// /api/host/captest: the screen flag and one result per variant.
void apiCapTest(const Request &req, Response &res);
