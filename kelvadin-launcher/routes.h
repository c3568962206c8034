// The route table of the web service.
#pragma once

#include "web.h"

// Answers what no route handler takes: paths without a route get the
// embedded page, methods a route does not take 405. False when the route's
// handler is to run, after the body is read.
bool answerOutsideRoutes(const Request &req, Response &res);
// Runs the path's route, or answers as above.
void dispatchRoute(const Request &req, Response &res);
// The largest body the path's route reads.
size_t bodyLimitFor(const std::string &path);
