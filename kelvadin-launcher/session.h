// The small record of the game being played, for its end-of-game event:
// whether it was online and the most players seen together in its rooms.
#pragma once

struct SessionSummary {
    bool online = false;
    int peakPeers = 0;
};

// A game starts: its online flag, no players seen yet.
void sessionBegin(bool online);
// Raises the peak to n when n is larger; n below 1 is ignored.
void noteSessionPlayers(int n);
SessionSummary sessionSummary();
