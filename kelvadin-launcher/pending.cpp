// Named no-ops for the areas not in this launcher yet.
#include "pending.h"
#include "logging.h"

namespace {

void notYet(const char *name) { logf("[app] %s: not in this build yet", name); }

} // namespace

void keepRelaysMeasured() { notYet("keepRelaysMeasured"); }
