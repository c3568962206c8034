// The game window's keys: which controls of the keyboard pad (hostpad.h)
// each key holds. The built-in table (docs/game.md), or the
// keyboard bindings of the emulator ini's [Pad1] section, which the launcher
// writes and which is read again on request, as the emulator reloads its
// bindings.
#pragma once

// The controls a key holds, by the key's unshifted keysym; 0 for a key not
// on the pad.
unsigned int HostKeysControls(unsigned long keysym);

// Takes the keys from the ini's [Pad1] section, now and at every
// HostKeysReload; null goes back to the built-in table.
void HostKeysUseIni(const char *path);

// Reads the ini again (nothing when none is used) and writes one line to
// standard error: the file and its usable bindings. The built-in table
// stays when none is usable. Answers the number of usable bindings.
int HostKeysReload(void);
