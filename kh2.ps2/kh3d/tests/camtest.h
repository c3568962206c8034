// What the viewport and camera tests start from: the game's 640 x 224
// screen centred at drawing position (2048, 2048), as the video start-up
// leaves it, the sine table, and the device viewport.
#pragma once

#include "kh3d/khvport.h"
#include "khmath/khtrig.h"
#include "khps2/ps2video.h"

inline void StartViewports(void)
{
    PS2_REZ_W = 640;
    PS2_REZ_H = 224;
    PS2_VCNTR_X = PS2_VCNTR_Y = 2048;
    KhTrigInit();
    KhVpInit();
}
