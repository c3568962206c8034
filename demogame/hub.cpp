// The hub's data.
#include "demogame/hub.h"

#include "demogame/spline.h"

HubData HData[HUB_AREAS] = {
    {{1, 13, 17, 12, 0, -1, -1, -1}, SPL_EARTH_HUB},
    {{7, 9, 4, 6, 2, -1, -1, -1}, -1},
    {{8, 14, 16, 18, 15, -1, -1, -1}, -1},
    {{10, 5, 11, 3, -1, -1, -1, -1}, -1},
    {{-1, -1, -1, -1, -1, -1, -1, -1}, -1},
    {{-1, -1, -1, -1, -1, -1, -1, -1}, -1},
};
KHVEC HubMaskPos[HUB_MASKS];
int temp_character = -1, temp_character_action = -1;
AnimPacket TempAnim;
int hub_vr_level = -1;
