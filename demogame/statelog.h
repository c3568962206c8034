// The game's state log (the host's KH_STATE file): a header naming the
// columns, then one line per V-blank with the game's state at the frame that
// ended after it. Columns are found by name, so new ones may be added
// anywhere without breaking a reader.
#pragma once

#include <string>

// The header line: "#" then the column names, separated by spaces.
std::string StateLogHeader(void);
// One line of values for the given V-blank, separated by spaces.
std::string StateLogLine(long long blank, int playing);

// At the end of every frame of the frame loop: a line for each V-blank since
// the last one logged, those before the frame loop began (the level's load
// and fades) marked as not playing.
void StateLogFrame(long long frame_loop_began);
