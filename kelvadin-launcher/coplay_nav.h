// Co-play menu navigation: the scripts that lead the player through the
// online title's menus, the engine that runs them, the screen probes that
// tell where the game stands, and the pad presses into the emulator.
#pragma once

#include "pacing.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One step of a script; the first action field that is set runs after the
// gate and the settle.
struct navStep {
    std::string desc;  // published as the drive phase while the step runs
    std::string gate;  // a gate to wait for first; empty for none
    int waitConn = 0;  // a connection port to wait for; no script sets it
    std::chrono::milliseconds maxWait{0};  // 0: the action's default
    std::chrono::milliseconds settle{0};
    std::vector<std::string> press;  // pad codes
    bool untilHosting = false;
    int tries = 0;  // below 1: the action's default
    bool untilSetup = false;
    std::string changeRow;  // "city" or "mode"
    bool setMode = false;
    int modeIdx = 0;
    bool waitRoom = false;
    bool joinRoom = false;
    bool gotoMenu = false;
    int menuIdx = 0;
    bool untilRoomList = false;
};
using navScript = std::vector<navStep>;

// How presses are made: "post" presses keys; any other method only brings
// the engine to the front.
struct navOpts {
    std::string method;
    bool focus = false;
    bool lockPad = false;
};
extern const navOpts navPost;  // every drive the page starts
extern const navOpts navExt;   // the test route without "hidden"

extern const std::vector<std::string> navCities;
extern const std::vector<std::string> navModes;
// One 24-column signature per game mode, taken under modeRect.
extern const std::vector<std::vector<int>> modeSignatures;

// A region as fractions of the screenshot.
struct navRect {
    double x, y, w, h;
};
extern const navRect rowRect;
extern const navRect modeRect;

extern const navScript loginScript;
extern const navScript hostScript;
extern const navScript watchScript;
extern const navScript guestScript;

// The host script with the race choices: city and game-mode indexes.
navScript hostNavWith(int city, int mode);

// Ends a drive before its script does: the user's cancel, or the end of the
// game the drive was started for. A stopped script presses nothing more.
class navStop {
  public:
    // gameGone tells whether the game the drive was started for has ended;
    // without it only stop() ends the drive.
    explicit navStop(std::function<bool()> gameGone = {});
    // The first reason is kept.
    void stop(const std::string &why);
    // Sleeps d on the paced clock, or less when the drive stops meanwhile;
    // false when it stopped (also before the call).
    bool pause(PacedClock::duration d);
    // Why the drive stopped; empty while it may go on.
    std::string reason();

  private:
    std::function<bool()> gameGone;
    std::mutex lock;
    std::condition_variable stopped;
    std::string why;
};

// Pauses of the script running on this thread: with a stop, a stopped drive
// leaves its script here (runNav catches that); elsewhere a plain paced sleep.
void navPause(PacedClock::duration d);

// What the script runner needs of the drive that runs it: its gates, the
// phase and failure it publishes, the rooms as the account server sees
// them, and what stops it early (none: it runs to its end).
struct navDrive {
    std::function<bool(const std::string &gate, std::chrono::milliseconds limit)> waitGate;
    std::function<void(const std::string &phase)> describe;
    std::function<void()> markFailed;
    std::function<bool()> hosting;
    std::function<bool(std::chrono::milliseconds limit)> waitForRoom;
    std::function<bool(const std::string &method, int tries)> joinHostRoom;
    std::function<bool(const std::string &method)> leaveOwnLobby;
    std::function<void()> publishLANAddress;
    navStop *stop = nullptr;
};

// Runs the script on the calling thread, up to its end or its drive's stop;
// true when it ran to its end.
bool runNav(const navScript &script, const navDrive &drive, const navOpts &opts);

// Pad presses.
void pressBtn(const std::string &code, const std::string &method);
void injectPad(const std::string &code, bool down);
// Raises and focuses the running emulator's window; waits until done.
void focusEngine();
// Hands the real pad back after a drive that locked it.
void padEnable();

// A decoded screenshot: 8-bit RGB rows.
struct screenImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
bool decodePNG(const std::string &png, screenImage &image);

// Region statistics over a decoded image.
double regionLuma(const screenImage &image, const navRect &r);
// Not cut at the image's edge: pixels outside count as black.
double regionWarmth(const screenImage &image, const navRect &r);
std::vector<int> signatureOf(const screenImage &image, const navRect &r);
// The warmest of the seven main-menu rows when it stands out, else -1.
int highlightRowOf(const screenImage &image);
// The brighter of the two setup-screen probe spots.
double raceSetupLuma(const screenImage &image);

// A signature differs when its length or any column differs by more than 25.
bool signatureChanged(const std::vector<int> &before, const std::vector<int> &after);
struct rowMatch {
    int index = -1;
    long long margin = 0;  // second nearest minus nearest distance
};
rowMatch nearestSignature(const std::vector<int> &signature, const std::vector<std::vector<int>> &stored);
// The nearest stored signature's index when its margin is at least 40.
int modeOf(const std::vector<int> &signature, const std::vector<std::vector<int>> &stored);

// Probes: each takes one screenshot; a failed capture counts as not seen.
bool raceSetupFrame();
bool onRaceSetupScreen();
int menuHighlightRow();
std::optional<std::vector<int>> rowSignature(const navRect &r);
rowMatch matchRow(const std::vector<std::vector<int>> &stored, const navRect &r);
int currentMode();

// Movers.
bool pressUntilRowChanges(const std::string &code, const std::string &method, int count, const navRect &r);
bool setGameMode(int index, const std::string &method);
bool gotoMenuRow(int row, const std::string &method);
