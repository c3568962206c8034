// Empty until the depth fog and the underwater view come in.
#include "kh3d/pending.h"

void KhLightFogDraw(int) {}
void KhRndrWater(void) {}
