// The search for a game's playable file, the import of the demo image that
// ships with the application, and where the application's parts lie.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <string>

// The demo game's id; never coming soon, never folded, never deleted.
extern const char *const demoFileName;
// Whether the application's own player runs the game rather than an
// emulator: only the demo, which the player plays by becoming the game. It
// has no system menu; Escape ends it at once.
bool ownPlayerGame(const std::string &id);

// One search for one game's playable file.
struct prepJob {
    std::string path;  // the file found
    std::string err;   // "file does not exist" when the game has no image
    std::latch done{1};  // counted down once path or err is set
};

// The id's job, started when there is none. Never waits.
std::shared_ptr<prepJob> prepareGame(const std::string &id);
// Forgets the id's job.
void clearPrep(const std::string &id);

struct ResolvedGame {
    std::string path;
    // Run when the launch gives up or the game ends.
    std::function<void()> cleanup;
    // "file does not exist" when the game is not downloaded.
    std::string err;
};
// Waits for the id's search and collects it: the next prepareGame of the id
// searches again.
ResolvedGame resolveGameFile(const std::string &id);

// Copies the application's demo image into the games folder unless it is
// there already with the same size. Silent on every failure.
void importBundledDemo();
// The same from a given image.
void importDemoImage(const std::string &source);

// The home folder joined with "TheOrvaneProject" and "games".
std::string defaultGamesDir();
// The launcher's folder, which stands for the application's executable
// folder: the application's resources lie in "../Resources" from it. Empty
// when it cannot be found.
std::string executableDir();

// The first emulator location that exists, else the last one.
std::string defaultPCSX2();
// The same for a launcher in that folder; an empty folder makes the
// application's locations relative to the working folder.
std::string defaultPCSX2(const std::string &launcherFolder);

// Whether the process still runs: pid above 0 and signal 0 reaches it. An
// exited child that nobody has reaped yet counts as dead.
bool processAlive(pid_t pid);
// When the process started, in clock ticks since the machine started; 0 when
// it cannot be read. A pid and this time name one process: a pid taken over
// by a later program has a later time.
uint64_t processStartTime(pid_t pid);
