// The depth fog and the underwater view, whose modules are not in yet.
#pragma once

void KhLightFogDraw(int paused);
void KhRndrWater(void);
