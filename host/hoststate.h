// The state log: a text file that receives lines the game writes about
// itself, one per V-blank, so that tests follow a run without its pictures.
// The layer only owns the file; the game chooses the columns.
#pragma once

// A null path or a file that cannot be made logs nothing.
void HostStateOpen(const char *path);
bool HostStateOn(void);
// One line, the newline added.
void HostStateWrite(const char *line);
