// Co-play drives: the login gate, the room checks against the account
// server's gate records, the LAN address for guests on the same network,
// the drive state the page polls, and the "/api/coplay/" routes.
#pragma once

#include "coplay_nav.h"
#include "pacing.h"
#include "web.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Named one-shot gates: safe to fire before anyone waits and to fire twice.
class gateWaiter {
  public:
    void fire(const std::string &name);
    // True when the gate fires before the (paced) time-out.
    bool wait(const std::string &name, PacedClock::duration timeout);

  private:
    std::mutex lock;
    std::condition_variable fired;
    std::map<std::string, bool> gates;
};

// Runs the script against this drive's gates, rooms and state, until its
// end or the stop; true when it ran to its end.
bool runNav(const navScript &script, gateWaiter &gates, const navOpts &opts, navStop &stop);
// Runs the script with a login gate that a background poller fires; the
// stop ends both. True when the script ran to its end.
bool driveWithGate(const navScript &script, const navOpts &opts, std::shared_ptr<navStop> stop);
// Polls the login gate from `since` (Unix milliseconds) and fires "login_ok";
// ends quietly once the drive is stopped.
void pollLoginGate(gateWaiter &gates, int64_t sinceMs, navStop &stop);

// A room as the account server's gate records tell it.
struct roomRecord {
    bool found = false;
    std::string server;
    std::string hostname;
    int numplayers = 0;
    int age_s = 0;
};
roomRecord hostRoomActive(const std::string &profileid);
bool iAmHosting();
// Waits for the awaited host's room, or any room without one.
bool waitForRoom(PacedClock::duration timeout);
bool joinHostRoom(const std::string &method, int tries);
bool leaveOwnLobby(const std::string &method);
// The host profile a guest drive waits for; empty: any room.
void setAwaitedHost(const std::string &profileid);

std::string localLANIP();
void publishLANAddress();
// Start-up task: publishes the LAN address every 30 s while a game runs.
void keepLANAddressPublished();

void setDriveDesc(const std::string &text);
void markDriveFailed();

// Routes.
void apiCoplayDrive(const Request &req, Response &res);
// Stops the drive the page started, its login poller too.
void apiCoplayStop(const Request &req, Response &res);
void apiCoplayDriveState(const Request &req, Response &res);
void apiCoplayOptions(const Request &req, Response &res);
void apiCoplayConns(const Request &req, Response &res);
void apiCoplayPress(const Request &req, Response &res);
// Presses of /api/coplay/press still being sent on their own threads.
int pressesInFlight();
void apiCoplayRowSig(const Request &req, Response &res);
void apiCoplayScreen(const Request &req, Response &res);
void apiCoplayTestNav(const Request &req, Response &res);
void apiCoplayPending(const Request &req, Response &res);
void apiCoplayTestConnect(const Request &req, Response &res);
