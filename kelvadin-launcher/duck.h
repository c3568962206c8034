// The page's request to lower the game's own sound while friends talk. This
// platform cannot lower another program's volume, so the request is only
// kept and the page raises the friends' voices instead.
#pragma once

#include "web.h"

// Clears the duck request.
void duckRelease();

void apiVoiceDuck(const Request &req, Response &res);
