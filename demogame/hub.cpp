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

// Turns the player's position in the hub into an area, a pad and a level to load, and shows a
// preview of that level. HData gives an area's levels and its spline, whose points place the
// doorway, the pads and the preview's path. HubSelect sets Hub from doorway crossings,
// HubLevelSelect picks the nearest pad and may request its level through new_level, and HubMoveVR
// and HubDrawItems move and draw the preview for the pad picked. HubStart uses the same points to
// place a returning player. A separate group animates the menu character, whose game-over clips
// lead to the next level.
enum {
    // points of an area's spline
    DOORWAY_A = 0,
    DOORWAY_B = 1,
    FIRST_PAD = 2, // pad k at FIRST_PAD + 2k, its front point just after
    // Pads 0 to 4 take points 2 to 11, so the path begins at 12 and its four segments end at point
    // 16.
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
// The gap between the two distances keeps the preview from flickering when the player stands near
// the limit.
static const float PREVIEW_HIDE_DISTANCE = 8.0f, PREVIEW_SHOW_DISTANCE = 7.0f;
static const float MENU_CHARACTER_SCALE = 5.0f;
// On the far wall, facing the room: on the doorway's wall it stood between
// the camera and a player walking behind that wall.
static const KHVEC MENU_CHARACTER_AT = {0.0f, 11.0f, 30.25f};

// As set here, area 0 alone names a spline, so doorways, pads and previews work there; levels of
// the other areas are still found by HubFromLevel.
HubData HData[HUB_AREAS] = {
    {{1, 13, 17, 12, 0, -1, -1, -1}, SPL_EARTH_HUB},
    {{7, 9, 4, 6, 2, -1, -1, -1}, -1},
    {{8, 14, 16, 18, 15, -1, -1, -1}, -1},
    {{10, 5, 11, 3, -1, -1, -1, -1}, -1},
    {{-1, -1, -1, -1, -1, -1, -1, -1}, -1},
    {{-1, -1, -1, -1, -1, -1, -1, -1}, -1},
};
// The masks float in a row across the far end of the room, beyond area 0's
// pads and low enough to show over the doorway's wall from the start, so the
// walk from the start towards the pads keeps them ahead.
KHVEC HubMaskPos[HUB_MASKS] = {
    {-6.4f, 10.4f, 24.0f},
    {-3.2f, 10.4f, 24.0f},
    {3.2f, 10.4f, 24.0f},
    {6.4f, 10.4f, 24.0f},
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

static bool ChangePending(void) { return new_mode != -1 || new_level != -1; }

// The area's spline, null when it has none or it is not in this level.
static const KHGSPLINE *AreaSpline(int hub)
{
    // The cast turns -1, the value for no area, into a huge number, so one test rejects both ends
    // of the range.
    if ((unsigned)hub >= HUB_AREAS)
        return nullptr;
    int row = HData[hub].spline;
    if ((unsigned)row >= SPLTAB_ROWS)
        return nullptr;
    return SplTab[row].spline;
}

// Pad 3, for example, is point 8 and its front point is 9.
static const KHVEC *Pad(const KHGSPLINE *spline, int slot) { return SplinePoint(spline, FIRST_PAD + 2 * slot); }
static const KHVEC *PadFront(const KHGSPLINE *spline, int slot)
{
    return SplinePoint(spline, FIRST_PAD + 2 * slot + 1);
}

static unsigned short Heading(const KHVEC *from, const KHVEC *to)
{
    // The cast wraps a negative angle into the 16-bit circle, where 65536 is a full turn.
    return (unsigned short)KhAtan2D(to->x - from->x, to->z - from->z);
}

int HubFromLevel(int level)
{
    if (level < 0) // would match the empty slots
        return -1;
    // Level 12 gives area 0 and slot 3. The slot matters to callers as much as the area, since
    // slots 5 to 7 have no pad.
    for (int area = 0; area < HUB_AREAS; area++)
        for (int slot = 0; slot < HUB_SLOTS; slot++)
            if (HData[area].levels[slot] == level) {
                temp_hub = area;
                temp_hublevel = slot;
                return area;
            }
    return -1;
}

void HubStart(GameObject *obj, int, KHVEC *start)
{
    int hub = HubFromLevel(last_level);
    const KHGSPLINE *spline = AreaSpline(hub);
    // An unknown level gives a null spline, and the test stops there before reading a
    // temp_hublevel left from an earlier search.
    if (!spline || temp_hublevel >= HUB_PADS) {
        *start = {0.0f, 0.0f, 0.0f};
        return;
    }
    const KHVEC *pad = Pad(spline, temp_hublevel), *front = PadFront(spline, temp_hublevel);
    // The start lies twice as far from the pad as its front point: a pad at x 10 with its front at
    // 12 gives 14. That puts the player beyond the radius within which HubLevelSelect would load
    // the level again.
    start->x = pad->x + 2.0f * (front->x - pad->x);
    start->y = pad->y;
    start->z = pad->z + 2.0f * (front->z - pad->z);
    // The terrain's height replaces the pad's where there is ground; otherwise the pad's height
    // stays.
    float ground = NewShadowMaskPlat(start, -1);
    if (ground != TERR_NO_HEIGHT)
        start->y = ground;
    obj->yaw = Heading(pad, front);
}

// The order of the tests matters: HubFromLevel sets temp_hub and temp_hublevel, which the other
// two read. A caller's earlier values are overwritten when the level is found.
bool HubLevelHasPad(int level) { return HubFromLevel(level) != -1 && AreaSpline(temp_hub) && temp_hublevel < HUB_PADS; }

void HubSelect(GameObject *obj)
{
    if (ChangePending())
        return;
    const KHVEC &p = obj->pos, &o = obj->oldpos;
    for (int area = 0; area < HUB_AREAS; area++) {
        const KHGSPLINE *spline = AreaSpline(area);
        if (!spline)
            continue;
        const KHVEC &a = *SplinePoint(spline, DOORWAY_A), &b = *SplinePoint(spline, DOORWAY_B);
        // The side of the doorway line is taken before and after the step. A point exactly on the
        // line counts as outside, so a step ending there enters nothing until the next one goes
        // on.
        float was = LineSide(o.x, o.z, a.x, a.z, b.x, b.z), is = LineSide(p.x, p.z, a.x, a.z, b.x, b.z);
        // The last two tests require the step to pass between the doorway's points; crossing the
        // line beyond either end does not count.
        if (was >= 0.0f && is < 0.0f && LineSide(p.x, p.z, o.x, o.z, a.x, a.z) >= 0.0f &&
            LineSide(p.x, p.z, b.x, b.z, o.x, o.z) >= 0.0f) {
            Hub = area;
            return;
        }
        // Leaving is the same test in the other direction, so the two doorway points swap places.
        if (was < 0.0f && is >= 0.0f && LineSide(p.x, p.z, o.x, o.z, b.x, b.z) >= 0.0f &&
            LineSide(p.x, p.z, a.x, a.z, o.x, o.z) >= 0.0f) {
            Hub = -1;
            return;
        }
    }
}

void HubLevelSelect(GameObject *obj, int hub)
{
    // Cleared first, so the name and the pad go as soon as the player steps away or a change is
    // pending.
    HubLevel = -1;
    HubLevelText = nullptr;
    const KHGSPLINE *spline = AreaSpline(hub);
    if (ChangePending() || !spline)
        return;
    // Starting at the squared range makes this the limit as well as the best so far. At equal
    // distances the lower slot wins.
    float nearest = PAD_RANGE2;
    for (int slot = 0; slot < HUB_PADS; slot++) {
        if (HData[hub].levels[slot] == -1)
            continue;
        float d2 = VecXZDist2(&obj->pos, Pad(spline, slot));
        if (d2 < nearest) {
            nearest = d2;
            HubLevel = slot;
        }
    }
    if (HubLevel == -1)
        return;
    // Set only with a pad in range, so the preview keeps its last level while it fades out after
    // the player has left.
    hub_vr_level = HubLevel;
    int level = HData[hub].levels[HubLevel];
    const KHVEC *pad = Pad(spline, HubLevel), *front = PadFront(spline, HubLevel);
    HubLevelText = LevelName[level][Language];
    HubLevelAngle = Heading(pad, front);
    // The front point's distance is the pad's trigger radius: with the front 1.5 away, a player on
    // the ground closer than 1.5 starts the level.
    if (obj->ground == ON_GROUND && VecXZDist(&obj->pos, pad) < VecXZDist(front, pad))
        new_level = level;
}

// The point of the preview's path for the player's place across the rails.
static KHVEC PreviewTarget(const KHGSPLINE *spline, float across)
{
    // Works in 1/65536 of a segment: across 0.3 gives 78643, which is segment 1 and about 0.2 of
    // the way to the next point.
    int t = (int)(across * (float)(PREVIEW_SEGMENTS * 65536));
    if (t < 0)
        t = 0;
    if (t > PREVIEW_SEGMENTS * 65536)
        t = PREVIEW_SEGMENTS * 65536;
    int s = t / 65536, f = t % 65536;
    KHVEC target = *SplinePoint(spline, PREVIEW_PATH + s);
    // At the far end s is 4 and f is 0, so no point after the path's last is read.
    if (s < PREVIEW_SEGMENTS && f != 0) {
        const KHVEC *next = SplinePoint(spline, PREVIEW_PATH + s + 1);
        float k = (float)f / 65536.0f;
        target.x += (next->x - target.x) * k;
        target.y += (next->y - target.y) * k;
        target.z += (next->z - target.z) * k;
    }
    return target;
}

void HubMoveVR(void)
{
    if (hub_vr_level == -1) {
        // Both are reset on each call without a level, because the distance test below may have
        // set the wanted scale to 1.
        hub_vr_scale = hub_vr_newscale = 0.0f;
    } else {
        int side = StepTimeCompare(hub_vr_scale, hub_vr_newscale);
        if (side != 0)
            hub_vr_scale += side > 0 ? -PREVIEW_FADE_STEP : PREVIEW_FADE_STEP;
        // If the step reached or passed the wanted scale, land on it: from 0.98 towards 1 the step
        // gives 1.013, the side flips and the scale becomes 1.
        if (side == 0 || StepTimeCompare(hub_vr_scale, hub_vr_newscale) != side)
            hub_vr_scale = hub_vr_newscale;
    }

    const KHGSPLINE *spline = AreaSpline(Hub);
    // The fade above has already run, so a preview still shrinks or grows to its wanted scale when
    // the player is outside an area.
    if (!spline || !best_cRPos)
        return;
    KHVEC target = PreviewTarget(spline, best_cRPos->across);
    // Each call closes a tenth of the remaining gap: 5 units become 4.5, then 4.05.
    hub_vr_pos.x += (target.x - hub_vr_pos.x) * PREVIEW_EASING;
    hub_vr_pos.y += (target.y - hub_vr_pos.y) * PREVIEW_EASING;
    hub_vr_pos.z += (target.z - hub_vr_pos.z) * PREVIEW_EASING;

    const GameObject *obj = &player->obj;
    float distance = VecXZDist(&hub_vr_pos, &obj->pos);
    if (distance > PREVIEW_HIDE_DISTANCE)
        hub_vr_newscale = 0.0f;
    else if (distance < PREVIEW_SHOW_DISTANCE)
        hub_vr_newscale = 1.0f;

    int pitch = KhAtan2D(obj->top - hub_vr_pos.y, distance);
    int heading = Heading(&hub_vr_pos, &obj->pos);
    hub_vr_xrot = SeekRot(hub_vr_xrot, (unsigned short)(panel_head_yrot - pitch), 2);
    hub_vr_yrot = SeekRot(hub_vr_yrot, (unsigned short)(panel_head_xrot + heading), 2);
}

static void DrawObjectRow(int row)
{
    const ObjectTable &entry = ObjTab[row];
    Draw3DObject(&hub_vr_pos, hub_vr_xrot, hub_vr_yrot, entry.scene_var ? *entry.scene_var : nullptr,
                 entry.handle.special, hub_vr_scale);
}

void HubDrawItems(void)
{
    // The unsigned casts also reject -1, for no area or no preview.
    if ((unsigned)Hub >= HUB_AREAS || (unsigned)hub_vr_level >= HUB_SLOTS || hub_vr_scale <= 0.0f)
        return;
    int level = HData[Hub].levels[hub_vr_level];
    if ((unsigned)level >= LEVELS)
        return;
    // Level 12, for example, is drawn from row 42, with the frame at the same place, angles and
    // scale.
    DrawObjectRow(OBJ_LEVEL_PREVIEW + level);
    DrawObjectRow(OBJ_PREVIEW_FRAME);
}

// A game-over choice ends with its clip, or at once on a model without that
// clip, so the game-over screen can always be left.
static bool ChoiceEnded(const CharacterModel *model)
{
    if (TempAnim.finished)
        return true;
    int action = TempAnim.action;
    bool choice = action == CONTINUE_ACTION || action == QUIT_ACTION;
    return choice && !TempAnim.blending && !model->anmdata[action];
}

void UpdateTempCharacter(void)
{
    CharacterModel *model = LoadedModel(temp_character);
    if (!model)
        return;
    TempAnim.old_action = TempAnim.action;
    // Other characters keep their action; the menu character goes back to idle after a clip, and
    // on the game-over level the two choices also request a level.
    if (temp_character == MENU_CHARACTER && ChoiceEnded(model)) {
        if (Level == LEVEL_GAMEOVER && TempAnim.action == CONTINUE_ACTION) {
            Game.lives = CONTINUE_LIVES;
            new_level = LEVEL_HUB;
        } else if (Level == LEVEL_GAMEOVER && TempAnim.action == QUIT_ACTION) {
            new_level = LEVEL_TITLES;
        }
        TempAnim.new_action = ACT_IDLE;
        // ChoiceEnded returns true as long as this is set.
        TempAnim.finished = 0;
    }
    UpdateAnimPacket(model, &TempAnim, 0.5f, 0.0f);
}

void DrawTempCharacter(int now)
{
    if (temp_character == NOT_DRAWN_CHARACTER)
        return;
    CharacterModel *model = LoadedModel(temp_character);
    if (!model)
        return;
    KHMTX m;
    if (Level == LEVEL_HUB) {
        const KHVEC scales = {MENU_CHARACTER_SCALE, MENU_CHARACTER_SCALE, MENU_CHARACTER_SCALE};
        // Setting the scale starts the matrix, so the place has to be added after it.
        KhMtxSetScale(&m, &scales);
        KhMtxTranslate(&m, &MENU_CHARACTER_AT);
    } else {
        KhMtxSetIdentity(&m);
    }
    // Static, so the joints are shared by successive calls and hold the last pose evaluated.
    static KHMTX joints[KHHGOBJ_NONE + 1];
    unsigned int **weights = nullptr;
    EvalModelAnim(model, &TempAnim, &m, joints, &weights, nullptr);
    // With now 0 the pose is evaluated but nothing is drawn.
    if (now)
        KhHGobjRndrMtxDwa(model->obj, &m, 0, nullptr, joints, weights);
}

void ResetTempCharacter(int character, int action)
{
    temp_character_action = action;
    temp_character = character;
    TempAnim.time = 1.0f;
    // With the three actions equal and no blend running, the new clip starts without a transition
    // from the old one.
    TempAnim.action = TempAnim.old_action = TempAnim.new_action = (short)action;
    TempAnim.blending = 0;
}
