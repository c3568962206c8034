// The launch road: one emulator at a time, the launch state the rest of the
// launcher reads, and the routes that start and report a game.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

// Whether the last started emulator is alive and did not die at boot.
bool engineRunning();

// The last started game; kept after it ends. Guarded by hubLock.
struct CurrentGame {
    std::string id;
    std::string title;
    std::chrono::system_clock::time_point start;
};
extern std::mutex hubLock;
extern CurrentGame currentGame;
