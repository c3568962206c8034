// The server the launcher's requests reach in a fuzz run (fuzz_server.h).
#include "fuzz_server.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

std::function<FuzzAnswer(const HttpRequest &)> fuzzServer = [](const HttpRequest &) {
    return FuzzAnswer{"", 200, "{}"};
};

HttpResult httpRequest(const HttpRequest &request)
{
    // What the launcher sends must be JSON whatever a route or a server gave it.
    if (request.body && !request.body->empty() && !nlohmann::json::accept(*request.body)) {
        fprintf(stderr, "a request to %s sent a body that is not JSON: %s\n", request.url.c_str(),
                request.body->c_str());
        abort();
    }
    FuzzAnswer answer = fuzzServer(request);
    if (!answer.error.empty()) return {answer.error};
    if (request.onAnswer && !request.onAnswer(answer.status, {})) return {"ended by its answer", answer.status};
    if (request.sink && !request.sink(answer.body)) return {"ended by its sink", answer.status};
    return {"", answer.status, "application/json"};
}
