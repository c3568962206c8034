// The controls pages of the interface: a game's controls, the preset and
// rebinding rows, changes to them, and the mouse-look speed.
#pragma once

#include "web.h"

void apiControls(const Request &req, Response &res);
void apiControlsConfig(const Request &req, Response &res);
void apiControlsSet(const Request &req, Response &res);
void apiMouseSpeed(const Request &req, Response &res);
