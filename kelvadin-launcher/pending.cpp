// Named no-ops for the areas not in this launcher yet.
#include "pending.h"
#include "logging.h"

namespace {

void notYet(const char *name) { logf("[app] %s: not in this build yet", name); }

} // namespace

void keepRelaysMeasured() { notYet("keepRelaysMeasured"); }
void gsEnsureProvisioned() { notYet("gsEnsureProvisioned"); }
void keepLANAddressPublished() { notYet("keepLANAddressPublished"); }
NetConfig configurePCSX2Online(const std::string &) { return {}; }
void netConfigWarn(bool) {}
LoginState gsEnsureLoginState() { return {0, "the sign-in save state is not in this build yet"}; }
