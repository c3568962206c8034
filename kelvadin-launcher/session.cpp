// The session record, from one game's start to the next.
#include "session.h"

#include <mutex>

namespace {

std::mutex sessionLock;
SessionSummary session;

} // namespace

void sessionBegin(bool online) {
    std::lock_guard lock(sessionLock);
    session = {online, 0};
}

void noteSessionPlayers(int n) {
    std::lock_guard lock(sessionLock);
    if (n >= 1 && n > session.peakPeers) session.peakPeers = n;
}

SessionSummary sessionSummary() {
    std::lock_guard lock(sessionLock);
    return session;
}
