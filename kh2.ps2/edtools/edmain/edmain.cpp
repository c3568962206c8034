// The editor shell's registered player position.
#include "edtools/edmain/edmain.h"

static KHVEC *edmain_locvec;

void edmainRegisterLocVec(KHVEC *position) { edmain_locvec = position; }

KHVEC *edmainQueryLocVec(void) { return edmain_locvec; }
