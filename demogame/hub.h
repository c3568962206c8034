// The hub's areas with their level slots, the hub masks' places and the
// menu character. Data only until the hub's code lands.
#pragma once

#include "demogame/creature.h"

enum { HUB_AREAS = 6, HUB_SLOTS = 8, HUB_MASKS = 4 };

typedef struct HubData {
    signed char levels[HUB_SLOTS]; // -1 empty
    signed char spline;            // into SplTab, -1 none
} HubData;

extern HubData HData[HUB_AREAS];
extern KHVEC HubMaskPos[HUB_MASKS];
extern int temp_character, temp_character_action; // -1 none
extern AnimPacket TempAnim;
extern int hub_vr_level; // slot of the preview shown, -1 none
