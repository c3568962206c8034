// The launch road: one emulator at a time, the launch state the rest of the
// launcher reads, and the routes that start and report a game.
#pragma once

#include "web.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// An emulator that exits sooner than this after its start died at boot.
inline constexpr std::chrono::seconds bootGrace{8};

// Takes the single launch claim; false while a launch is under way or the
// last started emulator runs.
bool claimLaunch();
// Gives the claim back after a launch that did not start.
void releaseLaunch();
// Whether the last started emulator is alive and did not die at boot.
bool engineRunning();
// Takes over, at start, a game that an earlier run of the launcher started
// and that still runs, so that Play raises it instead of starting another;
// forgets the record of one that has ended.
void adoptRunningGame();
// The running emulator's process id; 0 when none runs.
pid_t runningEnginePid();
// The running emulator's start: its number and whether it was asked for
// online play; nothing when none runs.
struct RunningGame {
    uint64_t start = 0;
    bool online = false;
};
std::optional<RunningGame> runningGame();
// Why a game cannot start, for people; empty when nothing is known.
std::string whyEngineWontStart();

// The launch state's changes at a start and at an exit. Each start gets a
// number of its own, so that the watcher of an older emulator never clears
// or marks a newer one.
uint64_t noteEngineStarted(pid_t pid, bool online);
void noteEngineExited(uint64_t start, bool diedAtBoot);

// Whether an emulator that lived this long died at boot.
bool diedAtBoot(std::chrono::duration<double> lived);
// The user and system processor seconds of a finished child.
double processorSeconds(const struct rusage &usage);
// How many emulator watchers still run: each reads the settings and sends
// events until its game's end is fully handled.
int watchersInFlight();
// Where the watcher hands a finished game's processor and wall seconds:
// gfxRecordSession, unless a test looks at them.
extern void (*gameLoadSink)(double cpuSeconds, double wallSeconds);

struct EngineStart {
    pid_t pid = 0;
    std::string err;  // why the process could not start
};
// Starts the program with the arguments, in its own folder, with the
// launcher's environment and output but none of its other open files.
// Never through a shell; only the caller waits for the child.
EngineStart startEngine(const std::string &program, const std::vector<std::string> &args);

// The last started game; kept after it ends. Guarded by hubLock.
struct CurrentGame {
    std::string id;
    std::string title;
};
extern std::mutex hubLock;
extern CurrentGame currentGame;

// Routes.
void apiPrepare(const Request &req, Response &res);
void apiPlay(const Request &req, Response &res);
void apiEngineUp(const Request &req, Response &res);
void apiOnlinePrepare(const Request &req, Response &res);
void apiOverlayDebug(const Request &req, Response &res);
