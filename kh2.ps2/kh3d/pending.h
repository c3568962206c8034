// The depth fog, whose module is not in yet.
#pragma once

void KhLightFogDraw(int paused);
