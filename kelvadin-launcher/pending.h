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
void keyWatchApply();

// Wakes the overlay loop to redraw; never waits.
void ovWake();
// Ends the voice state of the running game.
void voiceStopForSession(const std::string &reason);
// The hub secret of this machine, empty when it is not registered.
std::string hubSecret();
// Posts to the hub with the secret; false when the post failed.
bool hubPost(const std::string &path, const std::string &secret);
