// Named no-ops for the areas not in this launcher yet.
#include "pending.h"
#include "logging.h"

namespace {

void notYet(const char *name) { logf("[app] %s: not in this build yet", name); }

} // namespace

void loadMeta() { notYet("loadMeta"); }
void loadControls() { notYet("loadControls"); }
void loadOnline() { notYet("loadOnline"); }
void keepRelaysMeasured() { notYet("keepRelaysMeasured"); }
void importBundledDemo() { notYet("importBundledDemo"); }
void gsEnsureProvisioned() { notYet("gsEnsureProvisioned"); }
void keepLANAddressPublished() { notYet("keepLANAddressPublished"); }
void loadHubCreds() { notYet("loadHubCreds"); }
void hubHeartbeatLoop() { notYet("hubHeartbeatLoop"); }
void startDownloadWorker() { notYet("startDownloadWorker"); }
void keyWatchApply() { notYet("keyWatchApply"); }

std::string defaultPCSX2() { return ""; }
const char *const demoFileName = "Vromp Wistlebun - The Brask of Quenix (E3 Demo).iso";
bool engineRunning() { return false; }
void voiceStopForSession(const std::string &) {}
std::string hubSecret() { return ""; }
bool hubPost(const std::string &, const std::string &) { return false; }
