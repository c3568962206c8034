// Empty until the depth fog comes in.
#include "kh3d/pending.h"

void KhLightFogDraw(int) {}
