// For targets that fuzz what a server answers, or what a route sends on to
// a server: every request the launcher makes is answered here, without a
// network, by the answer the target sets, and each request's body is checked
// to be JSON the server can read.
#pragma once

#include "httpclient.h"

#include <functional>
#include <string>

struct FuzzAnswer {
    std::string error;  // a transport error in place of an answer
    long status = 200;
    std::string body;
};

// Answers every request; the default answers 200 with an empty object.
extern std::function<FuzzAnswer(const HttpRequest &)> fuzzServer;
