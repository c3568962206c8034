// The page's usage marks, sent on as usage events.
#pragma once

#include "web.h"

// Query `type` (one of the tracked kinds), `game` and the mark's fields;
// always 204.
void apiTrack(const Request &req, Response &res);
