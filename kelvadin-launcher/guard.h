// The request guard, run before every route.
#pragma once

#include "web.h"

// True when the Host names the bound loopback port exactly and the request
// comes from no other site or origin.
bool localGuardAllows(const Request &req, const std::string &port);
