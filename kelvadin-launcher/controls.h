// Control maps: which keys, mouse axes and controller inputs drive the
// emulated pad, written into the emulator's "Pad1" and "Pad2" sections.
#pragma once

#include <string>

// Writes "Pad1" and "Pad2" for a game about to start. Error text, empty on
// success.
std::string applyControls(const std::string &id);
// The mouse-look speed, 10 to 100.
int mouseSpeed();
