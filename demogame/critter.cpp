// Critters: creation from the level's placements, their watching, flying
// off and stepping aside, and their drawing.
#include "demogame/critter.h"
#include "demogame/camera.h"

#include "demogame/creature_anim.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/roster.h"
#include "demogame/spline.h"
#include "kh3d/khanim.h"
#include "kh3d/khhgobj.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr3d.h"
#include "khmath/khrand.h"
#include "khmath/khtrig.h"

// Fills a fixed table from the level's placements, then moves and draws what it holds.
// InitCritters must run first, since it sets CRITTERCOUNT and gives each record the model and
// action that the other calls rely on. MoveCritters turns each record toward the watched point,
// moves it by its mode and advances its animation; DrawCritters then reads the records without
// changing them.
Critter CritterTab[MAXCRITTERS];
int CRITTERCOUNT;

// Insects and birds about the level's paths.
CritterPlacement Level08Critters[] = {
    {50, ACT_IDLE, {4.0f, 0.0f, 6.0f}, CRITTER_FLIES, 0},
    {48, ACT_IDLE, {-3.0f, 0.5f, 12.0f}, CRITTER_STAYS, 0},
    {49, ACT_FLY, {1.5f, 1.2f, 20.0f}, CRITTER_STAYS, 0},
    {51, ACT_IDLE, {-5.0f, 0.0f, 26.0f}, CRITTER_AVOIDS, 0},
    {28, ACT_IDLE, {6.0f, 0.0f, 34.0f}, CRITTER_FLIES, 0},
    {-1, 0, {}, 0, 0},
};

static constexpr float DRAW_RANGE_SQUARED = 625.0f; // 25 units
static constexpr float FLEE_RADIUS = 1.0f, LAND_RADIUS = 0.1f, FLY_RATE = 0.005f, FLY_LIFT = 4.0f;
static constexpr float AVOID_RADIUS = 1.1f, AVOID_RATE = 0.02f, HOME_RADIUS = 0.1f, HOME_RATE = 0.015f;

// Null for an action out of range as well as for one the model has no animation for, so callers
// need only this one test.
static KHANIMDATA *CritterClip(const Critter *c)
{
    return ValidAction(c->action) ? c->model->anmdata[c->action] : nullptr;
}

void InitCritters(void)
{
    CRITTERCOUNT = 0;
    const CritterPlacement *placement = (const CritterPlacement *)LDATA->critters;
    for (; placement && placement->character != -1 && CRITTERCOUNT < MAXCRITTERS; placement++) {
        if ((unsigned)placement->character >= MAXCHARACTERS || CRemap[placement->character] == -1)
            continue;
        // The record is filled before it is counted: CritterClip needs model and action, and if it
        // finds no clip the next placement overwrites the same slot, leaving no gap.
        Critter *c = &CritterTab[CRITTERCOUNT];
        c->model = &CModel[(int)CRemap[placement->character]];
        c->action = placement->action;
        KHANIMDATA *clip = CritterClip(c);
        if (!clip)
            continue;
        c->character = placement->character;
        // A random start keeps equal animals out of step: with end_time 31, a qrand of 0 starts at
        // 1 and 65535 at 31.
        c->time = (float)qrand() / 65535.0f * (clip->end_time - 1.0f) + 1.0f;
        c->pos = c->home = c->target = placement->pos;
        c->yaw = (unsigned short)qrand();
        c->mode = placement->mode;
        c->flying = c->line = 0;
        CRITTERCOUNT++;
    }
}

// What critters watch: the player, or the camera on a level without one.
static const KHVEC *WatchedPosition(void) { return PLAYERCOUNT ? &player->obj.pos : &GameCam.pos; }

static void MoveToward(KHVEC *pos, const KHVEC *to, float rate)
{
    // Covers a fixed share of what is left, so the move slows as it nears its goal: at rate 0.005
    // a gap of 4 closes by 0.02 in the first step. Callers need a radius to call it done.
    pos->x += (to->x - pos->x) * rate;
    pos->y += (to->y - pos->y) * rate;
    pos->z += (to->z - pos->z) * rate;
}

void CritterFlyAway(Critter *c)
{
    const KHVEC *watched = WatchedPosition();
    c->line = 0;
    const KHVEC *heading;
    // Measured from home, not from the critter, so flying off does not by itself end the flight.
    if (VecXZDist(watched, &c->home) < FLEE_RADIUS) {
        c->action = ACT_FLY;
        // The target is drawn once per flight, within 2 of home on x and z and 2 to 6 above it.
        // Without the flag the offsets would add up step after step.
        if (!c->flying) {
            c->target.x += 2.0f * (2.0f * KhRandFloat() - 1.0f);
            c->target.y += 2.0f * (2.0f * KhRandFloat() - 1.0f) + FLY_LIFT;
            c->target.z += 2.0f * (2.0f * KhRandFloat() - 1.0f);
            c->flying = 1;
        }
        heading = &c->target;
    } else {
        // Landing puts the target back at home, which is where the next flight's offsets start
        // from.
        if (VecXZDist(&c->pos, &c->home) < LAND_RADIUS) {
            c->target = c->pos = c->home;
            c->flying = 0;
        }
        heading = &c->home;
    }
    MoveToward(&c->pos, heading, FLY_RATE);
}

void CritterAvoid(Critter *c)
{
    const KHVEC *watched = WatchedPosition();
    c->line = 0;
    // Measured from the critter itself. The push is 2% of the flat offset, so 0.02 a step at
    // distance 1.
    if (VecXZDist(watched, &c->pos) < AVOID_RADIUS) {
        c->pos.x += (c->pos.x - watched->x) * AVOID_RATE;
        c->pos.z += (c->pos.z - watched->z) * AVOID_RATE;
    } else if (VecXZDist(&c->pos, &c->home) > HOME_RADIUS) {
        c->pos.x += (c->home.x - c->pos.x) * HOME_RATE;
        c->pos.z += (c->home.z - c->pos.z) * HOME_RATE;
    }
}

static void AdvanceCritterClip(Critter *c)
{
    if (KHANIMDATA *clip = CritterClip(c)) {
        const AnimList *entry = c->model->animlist[c->action];
        StepClipTime(clip, entry->flags & ANIM_LOOP, 0.5f * entry->speed, &c->time);
    }
}

void MoveCritters(void)
{
    const KHVEC *watched = WatchedPosition();
    for (int i = 0; i < CRITTERCOUNT; i++) {
        Critter *c = &CritterTab[i];
        c->yaw = SeekRot(c->yaw, KhAtan2D(watched->x - c->pos.x, watched->z - c->pos.z), 3);
        if (c->mode == CRITTER_FLIES)
            CritterFlyAway(c);
        else if (c->mode == CRITTER_AVOIDS)
            CritterAvoid(c);
        AdvanceCritterClip(c);
    }
}

// Made on first use, shared by every line.
static KHMTL *LineMaterial(void)
{
    static KHMTL *material;
    if (material)
        return material;
    material = KhMtlCreate(1);
    material->attrib.colour = 0;
    for (int i = 0; i < 3; i++)
        material->ambient[i] = material->diffuse[i] = 1.0f;
    material->alpha = 0.5f;
    KhMtlUpdate(material);
    return material;
}

void CritterRndrLine3d(const KHVEC *from, const KHVEC *to)
{
    KHVTX ends[2] = {};
    ends[0].x = from->x, ends[0].y = from->y, ends[0].z = from->z;
    ends[1].x = to->x, ends[1].y = to->y, ends[1].z = to->z;
    for (KHVTX &end : ends)
        end.rgba[0] = end.rgba[1] = end.rgba[2] = end.rgba[3] = 0x80;
    KhRndrLine3d(ends, LineMaterial(), nullptr);
}

static void DrawCritter(const Critter *c)
{
    static KHMTX joints[KHHGOBJ_NONE + 1];
    float scale = CData[c->character].scale;
    KHVEC scales = {scale, scale, scale};
    // The order matters: scaling or turning after the move would also scale or turn the position.
    // 32768 is half a turn.
    KhMtxSetScale(&mTEMP, &scales);
    KhMtxRotateY(&mTEMP, c->yaw + 32768);
    KhMtxTranslate(&mTEMP, &c->pos);
    const CharacterModel *m = c->model;
    KHANIMDATA *shape = ValidAction(c->action) ? m->fanmdata[c->action] : nullptr;
    unsigned int **weights = shape ? KhHGobjEvalDwa(0, nullptr, shape, c->time) : nullptr;
    if (KHANIMDATA *clip = CritterClip(c))
        KhHGobjEvalAnim(m->obj, clip, 0, nullptr, joints, c->time);
    else
        KhHGobjEval(m->obj, 0, nullptr, joints);
    KhHGobjRndrMtxDwa(m->obj, &mTEMP, 0, nullptr, joints, weights);
}

void DrawCritters(void)
{
    const KHVEC *camera = &pCam->pos;
    for (int i = 0; i < CRITTERCOUNT; i++) {
        const Critter *c = &CritterTab[i];
        float dx = c->pos.x - camera->x, dy = c->pos.y - camera->y, dz = c->pos.z - camera->z;
        // The range test covers the animal only; a line is drawn at any distance.
        if (dx * dx + dy * dy + dz * dz < DRAW_RANGE_SQUARED)
            DrawCritter(c);
        if (c->line)
            CritterRndrLine3d(&c->pos, WatchedPosition());
    }
}
