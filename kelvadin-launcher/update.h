// The update notice: the version check at start and every 6 hours, and the
// page's update routes. The launcher never downloads or runs an update
// itself; the user's browser fetches it.
#pragma once

#include "web.h"

#include <string_view>

// -1, 0 or 1 as version a is older than, the same as or newer than b;
// parts that are not whole numbers count as 0.
int cmpVer(std::string_view a, std::string_view b);
// Asks the server for the current version and keeps the notice when it is
// newer and offered over https.
void checkAppUpdate();
// checkAppUpdate now and every 6 hours, for the life of the process.
void updateLoop();

// Routes.
void apiUpdate(const Request &req, Response &res);
void apiUpdateApply(const Request &req, Response &res);
void apiUpdateProblem(const Request &req, Response &res);
