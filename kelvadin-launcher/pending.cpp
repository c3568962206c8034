// Named no-ops for the areas not in this launcher yet.
#include "pending.h"
#include "gfxprofile.h"
#include "launch.h"
#include "logging.h"

namespace {

void notYet(const char *name) { logf("[app] %s: not in this build yet", name); }

} // namespace

void keepRelaysMeasured() { notYet("keepRelaysMeasured"); }
void gsEnsureProvisioned() { notYet("gsEnsureProvisioned"); }
void keepLANAddressPublished() { notYet("keepLANAddressPublished"); }
void loadHubCreds() { notYet("loadHubCreds"); }
void hubHeartbeatLoop() { notYet("hubHeartbeatLoop"); }
void keyWatchApply() { notYet("keyWatchApply"); }

bool engineRunning() { return false; }
std::mutex hubLock;
CurrentGame currentGame;
std::string applyPictureSettings() { return ""; }
void gfxRecordSession(double, double) {}
void ovWake() {}
void voiceStopForSession(const std::string &) {}
std::string hubSecret() { return ""; }
bool hubPost(const std::string &, const std::string &) { return false; }
