// The underwater view: with the camera at or below the water, the screen
// under the water line wobbles and takes on a tint.
#pragma once

extern float KhRndrWaterLevel;       // world height of the water; -10000 or below: none
extern unsigned int KhRndrWaterTint; // the composite's colour, red in the low byte
extern float waveampx, waveampy;     // a grid corner's swing in 1/16 pixel

void KhRndrWaterLevelTint(unsigned int tint, float level);
// The effect, when the camera is near the water; afterwards there is no
// level until the next one is given.
void KhRndrWater(void);
