// The picture-quality ladder: the user's choice, the automatic rung and the
// emulator keys that carry them.
#pragma once

#include <string>

// Writes the fixed and rung picture keys. Error text, empty on success.
std::string applyPictureSettings();
// Feeds the ladder with the processor and wall seconds of a game just ended.
void gfxRecordSession(double cpuSeconds, double wallSeconds);
