// Start-up steps and services whose areas are not in this launcher yet. Each
// is a named no-op that says so in the log; the area that provides it takes
// its entry out of this file.
#pragma once

#include <string>

void keepRelaysMeasured();
void keepLANAddressPublished();

// The in-game overlay of a game.
void overlayStart(const std::string &id);
void overlayStop();
