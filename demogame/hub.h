// The hub: its areas with their level slots and doorways, the level pads
// with the name shown and the floating preview, where the player comes back
// in, the hub masks' places, and the menu character of the titles, the hub
// and game over.
#pragma once

#include "demogame/creature.h"

enum { HUB_AREAS = 6, HUB_SLOTS = 8, HUB_MASKS = 4 };
// The level slots that have pads (on the area's spline).
enum { HUB_PADS = 5 };

typedef struct HubData {
    signed char levels[HUB_SLOTS]; // -1 empty
    signed char spline;            // into SplTab, -1 none
} HubData;

extern HubData HData[HUB_AREAS];
extern KHVEC HubMaskPos[HUB_MASKS];
extern int temp_character, temp_character_action; // -1 none
extern AnimPacket TempAnim;

extern int HubLevel;                 // slot of the pad the player stands at, -1 none
extern const char *HubLevelText;     // that level's name, null none
extern unsigned short HubLevelAngle; // from the pad to its front point

// The preview floating in the hub.
extern int hub_vr_level;                    // slot of the preview shown, -1 none
extern float hub_vr_scale, hub_vr_newscale; // now and wanted, 0 to 1
extern KHVEC hub_vr_pos;
extern unsigned short hub_vr_xrot, hub_vr_yrot;

// The first area, then slot, holding the level, with temp_hub and
// temp_hublevel set to them; -1 (the two kept) when none.
int HubFromLevel(int level);
// Where the player coming back from last_level stands, turning it to face
// away from that level's pad.
void HubStart(GameObject *obj, int unused, KHVEC *start);
// The level has a pad on its area's spline in this hub.
bool HubLevelHasPad(int level);
// Entering and leaving areas by their doorways.
void HubSelect(GameObject *obj);
// The pad the player stands at, its name, and walking into its level.
void HubLevelSelect(GameObject *obj, int hub);
void HubMoveVR(void);
void HubDrawItems(void);

void UpdateTempCharacter(void);
void DrawTempCharacter(int now);
void ResetTempCharacter(int character, int action);
