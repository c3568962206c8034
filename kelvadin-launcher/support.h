// Support messages: the page's message relayed to the friends hub.
#pragma once

#include "web.h"

void apiSupport(const Request &req, Response &res);
