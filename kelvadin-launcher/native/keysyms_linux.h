// The launcher's key codes (macOS virtual key codes, the codes of its key
// tables) to X keysyms at the base level, shared by the keys into the
// emulator and the talk-key watch.
#pragma once

#include <X11/X.h>

#include <map>

extern const std::map<int, KeySym> keysymOfCode;
