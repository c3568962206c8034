// Start-up steps and services whose areas are not in this launcher yet. Each
// is a named no-op that says so in the log; the area that provides it takes
// its entry out of this file.
#pragma once

#include <string>

void keepRelaysMeasured();
void keepLANAddressPublished();
void keyWatchApply();

// Ends the voice state of the running game.
void voiceStopForSession(const std::string &reason);

// The voice session of one game: begun at its start, summed up at its end.
struct SessionSummary {
    bool online = false;
    int peakPeers = 0;
};
void sessionBegin(bool online);
SessionSummary sessionSummary();
void duckRelease();
// The in-game overlay of a game.
void overlayStart(const std::string &id);
void overlayStop();
