// The duck request and its route.
#include "duck.h"

#include <mutex>

namespace {

// Keeps one process-wide flag under a mutex: the route sets it from the query, where only "1"
// means on, and the release clears it.
std::mutex duckLock;
bool duckWanted = false;

} // namespace

void duckRelease() {
    std::lock_guard lock(duckLock);
    duckWanted = false;
}

void apiVoiceDuck(const Request &req, Response &res) {
    bool on = queryValue(req, "on") == "1";
    bool already;
    {
        std::lock_guard lock(duckLock);
        already = duckWanted == on;
        duckWanted = on;
    }
    writeJSON(res, nlohmann::json{{"ok", already}, {"available", false}});
}
