// The game's own VU1 programs for the dynamic slot: glass, which refracts
// the copied frame, and the cloud sprites. Host programs "glass" and
// "cloud", with their load packets.
#pragma once

#include "khps2/vu1.h"

extern unsigned int *vu_load_glass_mpg, *vu_load_cloud_mpg;

// Registers the two programs and builds their packets, the first time.
void GameVuMakePackets(void);

unsigned int VU1_Glass(HOSTVU *vu, unsigned int base, unsigned int pc);
unsigned int VU1_Cloud(HOSTVU *vu, unsigned int base, unsigned int pc);

// The cloud packets, relative to the upload buffer: the constant block
// (camera and range; the group's centre; size, half size, density), then
// per batch the point count, the points as 3 x 16 bits in 1/16 units and
// the sprite tag template.
enum {
    CLOUD_CONSTANTS = 2, CLOUD_COUNT = 2, CLOUD_POINTS = 3, CLOUD_TAG = 0xD2,
    CLOUD_BATCH_POINTS = 32,
};
