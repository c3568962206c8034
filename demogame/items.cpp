// The level's special items; see items.h.
#include "demogame/items.h"

#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/creature.h"
#include "demogame/font3d.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/sfx.h"
#include "khmath/khtrig.h"

#include <cmath>
#include <cstdio>

// Handles the crystal, the crate gem and the clock of a level: picking them up, starting the time
// trial and drawing them. CollectItems tests one creature against the item positions and records
// what it takes in finish_bits, while the saved progress is only read here. DrawItems reads the
// same flags, so an item won earlier or just taken is no longer drawn. The crate gem has a state
// of its own, crategem_active and crategem_frame, which the collecting side sets and the drawing
// side follows.
enum {
    OBJ_END_CRATE = 23,
    OBJ_CLOCK_BALLOON = 63,
    ITEM_SOUND = 63,
    GDEB_CRATEGEM_REVEAL = 5,
    CRATEGEM_SETTLE_FRAMES = 60, // frames of the drop-in swing, and before the gem can be taken
    SPIN_FRAMES = 180,
    BOB_FRAMES = 60,
    END_CRATE_SPIN_FRAMES = 120,
};

#define CRYSTAL_MARGIN 0.2f
#define CRATEGEM_MARGIN 0.2f
#define CLOCK_MARGIN 0.25f
// The gem appears within 5 units and goes beyond 25; in between it keeps its state, so it does not
// flip at one border.
#define CRATEGEM_REVEAL_REACH 5.0f
#define CRATEGEM_HIDE_REACH 25.0f
#define CLOCK_BOB 0.25f
#define CRATEGEM_SWING_REST 0.075f
#define END_CRATE_SCALE 1.5f

// The level's progress flags; a level outside the progress table has none to win.
static bool ReadLevelProgress(unsigned short *progress)
{
    // On false the output is left unset, so callers test the result before using it.
    if (Level < 0 || Level >= PROGRESS_LEVELS)
        return false;
    *progress = Game.level[Level].progress;
    return true;
}

static unsigned short TakenItems(void) { return PLAYERCOUNT ? player->finish_bits : 0; }

static bool TouchesItem(const GameObject *body, const KHVEC *item, float margin)
{
    // The reach applies to x and z separately, making a box and not a circle: radius 0.5 with
    // margin 0.2 touches an item 0.7 away on both axes. The height is tested against the scaled
    // body, widened by the same margin.
    float reach = body->radius_eff + margin;
    float bottom = body->pos.y + body->y_bot * body->scale, top = body->pos.y + body->y_top * body->scale;
    return fabsf(body->pos.x - item->x) <= reach && fabsf(body->pos.z - item->z) <= reach &&
           item->y >= bottom - margin && item->y <= top + margin;
}

static void TakeItem(Creature *c, unsigned short bit, PanelItem *counter, const KHVEC *at)
{
    c->finish_bits |= bit;
    counter->count = 1;
    counter->slide = 30;
    // Taking an item rules out the clock, since ClockCanStartTrial needs clock_ok.
    clock_ok = 0;
    GameSfx(ITEM_SOUND, at);
}

static float DistanceSquared(const KHVEC *a, const KHVEC *b)
{
    float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return dx * dx + dy * dy + dz * dz;
}

// Revealed when the player comes near once the last counted crate is broken,
// hidden again far away; takeable once it has settled.
static void CollectCrateGem(Creature *c)
{
    const GameObject *body = &c->obj;
    // The caller has checked that pos_CRATEGEM is set. Squared distances are compared with 25 and
    // 625, which saves the root.
    float d2 = DistanceSquared(&body->pos, pos_CRATEGEM);
    if (crategem_active && d2 > CRATEGEM_HIDE_REACH * CRATEGEM_HIDE_REACH) {
        crategem_active = 0;
    } else if (!crategem_active && d2 < CRATEGEM_REVEAL_REACH * CRATEGEM_REVEAL_REACH) {
        crategem_active = 1;
        // Restarted at each reveal, so the gem drops in again and the wait before taking it begins
        // anew, even for a player already touching it.
        crategem_frame = 0;
        AddGameDebris(GDEB_CRATEGEM_REVEAL, pos_CRATEGEM);
    }
    if (crategem_active && crategem_frame >= CRATEGEM_SETTLE_FRAMES &&
        TouchesItem(body, pos_CRATEGEM, CRATEGEM_MARGIN))
        TakeItem(c, ITEM_CRATEGEM, &plr_crategem, pos_CRATEGEM);
}

void CollectItems(Creature *c)
{
    const GameObject *body = &c->obj;
    unsigned short progress;
    // Nothing is taken while the creature is dead or frozen, or once a change of level or mode is
    // pending.
    if (body->dead || body->frozen || new_level != -1 || new_mode != -1 || !ReadLevelProgress(&progress))
        return;
    // Flying levels skip the crystal and the gem, but the clock below still works there.
    if (!(LDATA->flags & LEVEL_FLYING)) {
        if (!(progress & LP_CRYSTAL) && !(c->finish_bits & ITEM_CRYSTAL) && pos_CRYSTAL &&
            TouchesItem(body, pos_CRYSTAL, CRYSTAL_MARGIN))
            TakeItem(c, ITEM_CRYSTAL, &plr_crystal, pos_CRYSTAL);
        if (!(progress & LP_CRATEGEM) && !(c->finish_bits & ITEM_CRATEGEM) && pos_CRATEGEM &&
            plr_crates.count >= DESTRUCTIBLECRATECOUNT)
            CollectCrateGem(c);
    }
    // This comes after the items, so taking one in this call already prevents the trial.
    if (ClockCanStartTrial() && TouchesItem(body, pos_CLOCK, CLOCK_MARGIN))
        StartClockTrial(pos_CLOCK);
}

bool ClockCanStartTrial(void)
{
    unsigned short progress;
    // The crystal must be in the saved progress; one just taken sits in finish_bits and does not
    // count.
    return ReadLevelProgress(&progress) && progress & LP_CRYSTAL && !TimeTrial && clock_ok && pos_CLOCK;
}

void StartClockTrial(const KHVEC *sound_at)
{
    // Also makes ClockCanStartTrial false, so the clock disappears and cannot start a second
    // trial, and DrawItems leaves out the gem and its crate.
    TimeTrial = 1;
    ResetCheckpoint(-1, -1, nullptr);
    GameSfx(ITEM_SOUND, sound_at);
}

// The remainder comes first to keep the product small. Frame 225 with period 180 leaves 45, which
// gives 16384, a quarter turn.
static unsigned short CycleAngle(int frames, int period) { return (unsigned short)(frames % period * 65536 / period); }

static void DrawItem(int row, const KHVEC *at, unsigned short yaw, float scale)
{
    KHSPECIALHANDLE &handle = ObjTab[row].handle;
    Draw3DObject(at, 0, yaw, handle.scene, handle.special, scale);
}

// On the flying levels the clock hangs from a balloon.
static void DrawClock(unsigned short spin)
{
    if (!(LDATA->flags & LEVEL_FLYING)) {
        DrawItem(OBJ_CLOCK, pos_CLOCK, spin, 1.0f);
        return;
    }
    KHVEC at = *pos_CLOCK;
    // One bob of 0.25 up and down takes 60 frames; clock and balloon share the position, so they
    // move together.
    at.y += CLOCK_BOB * KhTrigSin(CycleAngle(GameTimer.frames, BOB_FRAMES));
    DrawItem(OBJ_CLOCK, &at, spin, 1.0f);
    DrawItem(OBJ_CLOCK_BALLOON, &at, spin, 1.0f);
}

// Drops in with a large swing that settles to a small bob.
static void DrawCrateGem(unsigned short spin)
{
    int f = crategem_frame;
    float swing = CRATEGEM_SWING_REST;
    // The swing shrinks from 1 to 0.075 over 60 frames: at frame 30 it is 0.5375, and the sine is
    // then at its peak, so the gem is that far above its place.
    if (f < CRATEGEM_SETTLE_FRAMES)
        swing += (1.0f - CRATEGEM_SWING_REST) * (CRATEGEM_SETTLE_FRAMES - f) / (float)CRATEGEM_SETTLE_FRAMES;
    KHVEC at = *pos_CRATEGEM;
    // Half a turn takes 60 frames, so the offset is 0 at frame 0 and again at 60, where the
    // settled bob takes over without a jump.
    at.y += swing * KhTrigSin(f * 32768 / CRATEGEM_SETTLE_FRAMES);
    DrawItem(OBJ_CRATE_GEM, &at, spin, 1.0f);
}

void DrawItems(void)
{
    unsigned short progress;
    if (!ReadLevelProgress(&progress))
        return;
    unsigned short taken = TakenItems();
    unsigned short spin = CycleAngle(GameTimer.frames, SPIN_FRAMES);
    if (ClockCanStartTrial())
        DrawClock(spin);
    if (!(progress & LP_CRYSTAL) && !(taken & ITEM_CRYSTAL) && pos_CRYSTAL)
        DrawItem(OBJ_CRYSTAL, pos_CRYSTAL, spin, 1.0f);
    if (!pos_CRATEGEM || TimeTrial || progress & LP_CRATEGEM || taken & ITEM_CRATEGEM)
        return;
    // Until the gem is revealed, its place shows the end crate, turning the other way, with the
    // crate count.
    if (crategem_active) {
        DrawCrateGem(spin);
        return;
    }
    DrawItem(OBJ_END_CRATE, pos_CRATEGEM, (unsigned short)-CycleAngle(GameTimer.frames, END_CRATE_SPIN_FRAMES),
             END_CRATE_SCALE);
    Draw3DCrateCount();
}

void Draw3DCrateCount(void)
{
    if (!font3d_scene || !pos_CRATEGEM)
        return;
    unsigned short yaw = (unsigned short)GameCam.yaw;
    float s = KhTrigSin(yaw), c = KhTrigCos(yaw);
    char text[32];
    int n = snprintf(text, sizeof text, "%i/%i", plr_crates.shown, DESTRUCTIBLECRATECOUNT);
    // The step lies across the camera's heading, so the text runs sideways in view whichever way
    // the camera turns.
    const KHVEC step = {CRATECOUNT3DSCALE * c, 0.0f, -CRATECOUNT3DSCALE * s};
    // Half the text's width, to centre it: "12/40" has 5 characters, so it starts 2 steps back.
    float back = (n - 1) / 2.0f;
    KHVEC at = {pos_CRATEGEM->x - CRATECOUNT3DSEPERATION * s - back * step.x, pos_CRATEGEM->y,
                pos_CRATEGEM->z - CRATECOUNT3DSEPERATION * c - back * step.z};
    // The position advances in the loop head, so a character without a glyph still leaves its gap.
    for (int i = 0; i < n; i++, at.x += step.x, at.z += step.z) {
        // The cast keeps a character above 127 from becoming a negative index.
        int entry = Font3DRemap[(unsigned char)text[i]];
        if (entry < 0)
            continue;
        KHSPECIALHANDLE &handle = Font3DTab[entry].handle;
        Draw3DObject(&at, 0, yaw, font3d_scene, handle.special, CRATECOUNT3DSCALE);
    }
}
