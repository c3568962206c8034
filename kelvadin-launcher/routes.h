// The route table of the web service.
#pragma once

#include "web.h"

// True when an exact route exists for the path.
bool isRoute(const std::string &path);
// Runs the path's route, or serves the embedded page for any other path.
void dispatchRoute(const Request &req, Response &res);
