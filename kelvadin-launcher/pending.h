// Start-up steps and services whose areas are not in this launcher yet. Each
// is a named no-op that says so in the log; the area that provides it takes
// its entry out of this file.
#pragma once

#include <string>

void keepRelaysMeasured();
void gsEnsureProvisioned();
void keepLANAddressPublished();
void loadHubCreds();
void hubHeartbeatLoop();

// Wakes the overlay loop to redraw; never waits.
void ovWake();

// Called for every game; silent until their areas exist.
struct NetConfig {
    std::string device;  // the network adapter used
    std::string err;
};
// Writes the emulator's network section and repairs the memory card.
NetConfig configurePCSX2Online(const std::string &dns);
// Sets or clears the warning that the network settings failed.
void netConfigWarn(bool on);
struct LoginState {
    int slot = 0;  // save-state slot to boot from; 0 with err when none
    std::string err;
};
// Places the online sign-in save state.
LoginState gsEnsureLoginState();
// The in-game overlay of a game.
void overlayStart(const std::string &id);
void overlayStop();
// One heartbeat to the friends hub.
void hubBeatOnce();
// The hub secret of this machine, empty when it is not registered.
std::string hubSecret();
// Posts to the hub with the secret; false when the post failed.
bool hubPost(const std::string &path, const std::string &secret);
