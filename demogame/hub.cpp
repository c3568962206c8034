// The hub: areas, level pads, the preview and the menu character.
#include "demogame/hub.h"

#include "demogame/camera.h"
#include "demogame/creature_anim.h"
#include "demogame/game.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/spline.h"
#include "gamelib/steptime.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khhgobj.h"
#include "khmath/khtrig.h"

enum {
    // points of an area's spline
    DOORWAY_A = 0,
    DOORWAY_B = 1,
    FIRST_PAD = 2, // pad k at FIRST_PAD + 2k, its front point just after
    PREVIEW_PATH = 12,
    PREVIEW_SEGMENTS = 4,
    // ObjTab rows of the preview
    OBJ_PREVIEW_FRAME = 29,
    OBJ_LEVEL_PREVIEW = 30, // + level id
    // the menu character
    MENU_CHARACTER = 2,
    NOT_DRAWN_CHARACTER = 99,
    CONTINUE_ACTION = ACT_LOSE,
    QUIT_ACTION = ACT_WIN,
    CONTINUE_LIVES = 4,
    ON_GROUND = 2,
};

static const float PAD_RANGE2 = 3.0f * 3.0f;
static const float PREVIEW_FADE_STEP = 1.0f / 30.0f;
static const float PREVIEW_EASING = 0.1f;
static const float PREVIEW_HIDE_DISTANCE = 8.0f, PREVIEW_SHOW_DISTANCE = 7.0f;
static const float MENU_CHARACTER_SCALE = 5.0f;
static const KHVEC MENU_CHARACTER_AT = {0.0f, 11.0f, 6.25f};

HubData HData[HUB_AREAS] = {
    {{1, 13, 17, 12, 0, -1, -1, -1}, SPL_EARTH_HUB},
    {{7, 9, 4, 6, 2, -1, -1, -1}, -1},
    {{8, 14, 16, 18, 15, -1, -1, -1}, -1},
    {{10, 5, 11, 3, -1, -1, -1, -1}, -1},
    {{-1, -1, -1, -1, -1, -1, -1, -1}, -1},
    {{-1, -1, -1, -1, -1, -1, -1, -1}, -1},
};
// The hub room is built around its centre under the menu character; the
// masks float at its four corners.
KHVEC HubMaskPos[HUB_MASKS] = {
    {-5.0f, 9.0f, -5.0f},
    {5.0f, 9.0f, -5.0f},
    {5.0f, 9.0f, 5.0f},
    {-5.0f, 9.0f, 5.0f},
};
int temp_character = -1, temp_character_action = -1;
AnimPacket TempAnim;

int HubLevel = -1;
const char *HubLevelText;
unsigned short HubLevelAngle;
int hub_vr_level = -1;
float hub_vr_scale, hub_vr_newscale;
KHVEC hub_vr_pos;
unsigned short hub_vr_xrot, hub_vr_yrot;

int HubFromLevel(int) { return -1; }
void HubStart(GameObject *, int, KHVEC *) {}
void HubSelect(GameObject *) {}
void HubLevelSelect(GameObject *, int) {}
void HubMoveVR(void) {}
void HubDrawItems(void) {}
void UpdateTempCharacter(void) {}
void DrawTempCharacter(int) {}
void ResetTempCharacter(int, int) {}
