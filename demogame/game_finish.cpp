// The level's start and finish, the finish test and what it gains, the
// checkpoint restarts begin from, and the bonus section's transporters and
// tally.
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/sfx.h"
#include "demogame/spline.h"
#include "demogame/vehicle_hova.h"
#include "gamelib/steptime.h"
#include "khmath/khtrig.h"

#include <cmath>
#include <cstring>

enum {
    FARM_LEVEL = 13,
    FINISH_UPDATES = 60,
    LONG_FINISH_UPDATES = 180, // the flying level and time trials
    BONUS_RAIL = 6,
    BONUS_FRUIT_SFX = 9,
    LOST_FRUIT_SFX = 3,
    FRUIT_TALLY_DELAY = 6, // updates between two fruit of the tally
    CRATE_TALLY_DELAY = 6,
    LIFE_TALLY_DELAY = 12,
    PANEL_SHOWN = 30,
    RELICS_ALL = LP_RELIC1 | LP_RELIC2 | LP_RELIC3,
};

static const float UPDATE_SECONDS = 1.0f / 60.0f;
static const float FINISH_REACH = 0.5f;   // beyond the player's radius and height
static const float RIDE_SECONDS_PER_UNIT = 0.2f;
static const float RIDE_MIN_SECONDS = 5.0f, RIDE_MAX_SECONDS = 10.0f;
static const float RIDE_FOLLOW = 0.1f;   // of the way to the path point each update
static const float CAMERA_BLEND_SECONDS = 1.0f;
static const float TALLY_WAIT = 0.5f;    // seconds a finished row of the tally stays

KHVEC *pos_START, *pos_FINISH, *pos_CLOCK, *pos_CRATEGEM, *pos_CRYSTAL;
float SAFEY = -100.0f;
int finish_frames;

int cpRAIL = -1, cpALONG = -1;
KHVEC cpPOS;
int nCheckLetters, nPointLetters;
float check_delay, point_delay;
float CPLTIME = 0.15f, CPLDELAY = 0.45f, CHECKWAIT = 0.5f, POINTWAIT = 0.0f;

GameObject bonus_obj[BONUS_PLATFORMS];
KHGSPLINE *bonus_pCAM, *bonus_pPLAT;
float bonus_time, bonus_duration;
int bonus_restart;
int bonus_lives, bonus_finish_frame;
int bonus_berrix_delay, bonus_crate_delay, bonus_life_delay;
float bonus_berrix_wait, bonus_crates_wait, bonus_lives_wait, bonus_panel_wait;

// The level record's place, null when it is all zero.
static KHVEC *ItemPlace(KHVEC *place)
{
    return place->x == 0.0f && place->y == 0.0f && place->z == 0.0f ? nullptr : place;
}

void InitPositions(void)
{
    SAFEY = -100.0f;
    pos_START = pos_FINISH = nullptr;
    const KHGSPLINE *spline = SplTab[SPL_START_FINISH].spline;
    if (!spline)
        return;
    int n = spline->point_count;
    if (n >= 1)
        pos_START = SplinePoint(spline, 0);
    if (n >= 2)
        pos_FINISH = SplinePoint(spline, 1);
    if (n >= 3)
        SAFEY = SplinePoint(spline, 2)->y;
    pos_CLOCK = ItemPlace(&LDATA->clock_pos);
    pos_CRATEGEM = ItemPlace(&LDATA->crategem_pos);
    pos_CRYSTAL = ItemPlace(&LDATA->crystal_pos);
}

// Both bounds of each test count as reached.
static bool AtFinish(const GameObject *o)
{
    const KHVEC *f = pos_FINISH;
    float reach = o->radius_eff + FINISH_REACH;
    float top = o->pos.y + o->y_top * o->scale, bottom = o->pos.y + o->y_bot * o->scale;
    return fabsf(o->pos.x - f->x) <= reach && fabsf(o->pos.z - f->z) <= reach && top >= f->y - FINISH_REACH &&
           bottom <= f->y + FINISH_REACH;
}

// The relic grade a trial's time earns against the level's three thresholds.
static unsigned short RelicProgress(float seconds)
{
    const float *r = LDATA->relic_time;
    if (seconds < r[2])
        return LP_RELIC1 | LP_RELIC2 | LP_RELIC3;
    if (seconds < r[1])
        return LP_RELIC1 | LP_RELIC2;
    if (seconds < r[0])
        return LP_RELIC1;
    return 0;
}

// True when this update reached the finish.
static bool ReachFinish(Creature *c)
{
    new_flags = 0;
    unsigned short &progress = Game.level[Level].progress;
    if (Level == FARM_LEVEL) {
        if (GetCurrentHovaBlimp() > 0)
            return false;
        if (!(progress & LP_CRYSTAL))
            c->finish_bits |= 0x01;
        if (!(progress & LP_CRATEGEM) && plr_crates.count >= DESTRUCTIBLECRATECOUNT)
            c->finish_bits |= 0x02;
        finish_frames = LONG_FINISH_UPDATES;
    } else {
        if (!pos_FINISH || !AtFinish(&c->obj))
            return false;
        finish_frames = FINISH_UPDATES;
    }
    c->obj.frozen = 1;
    unsigned short old = progress;
    if (TimeTrial) {
        NewLevelTime(TimeTrialTimer.seconds);
        progress |= RelicProgress(TimeTrialTimer.seconds);
        if (finish_frames < LONG_FINISH_UPDATES)
            finish_frames = LONG_FINISH_UPDATES;
    }
    progress |= FinishBitsProgress(c->finish_bits);
    new_flags = old ^ progress;
    return true;
}

void CheckFinish(Creature *c)
{
    if (c->obj.dead || (unsigned int)Level >= PROGRESS_LEVELS)
        return;
    if (!c->obj.frozen && !ReachFinish(c))
        return;
    if (++finish_frame != finish_frames)
        return;
    if (TimeTrial && !(new_flags & RELICS_ALL))
        NewMenu(MENU_TRIAL_OVER, 0);
    else
        new_level = LEVEL_HUB;
}

void DrawStartFinish(void)
{
    const KHSPECIALHANDLE &ring = ObjTab[OBJ_RING].handle;
    if (pos_FINISH)
        Draw3DObject(pos_FINISH, 0, 0, ring.scene, ring.special, 1.0f);
}

// Rails come from crate files: one outside the table is no rail.
static bool NormalRail(int rail) { return rail >= 0 && rail < RAILS && Rail[rail].kind == RAIL_NORMAL; }

static void ClearCheckpoint(void) { cpRAIL = cpALONG = -1; }

// The banner's clocks for a word of the given length; the second word stands
// still until the first has run.
static float BannerDelay(int letters) { return CPLTIME * (float)letters + CPLDELAY; }
static float BannerDuration(int letters, float delay) { return CHECKWAIT + delay + (float)(letters - 1) * CPLTIME; }

static void StartBanner(void)
{
    nCheckLetters = (int)strlen(tCHECK[Language]);
    check_delay = BannerDelay(nCheckLetters);
    check_time = 0;
    check_duration = BannerDuration(nCheckLetters, check_delay);
    nPointLetters = (int)strlen(tPOINT[Language]);
    point_delay = BannerDelay(nPointLetters);
    point_time = point_duration = BannerDuration(nPointLetters, point_delay);
}

// Checkpoint crates behind the new checkpoint are spent.
static void SpendCheckpointCrates(int rail, int quad)
{
    for (int g = 0; g < CRATEGROUPCOUNT && g < CRATE_GROUPS; g++) {
        const struct CrateGroup &group = CrateGroup[g];
        for (int i = group.first; i < group.first + group.count; i++) {
            if (i < 0 || i >= CRATE_RECORDS)
                break;
            CrateRecord &crate = Crate[i];
            if (crate.on && crate.type[0] == CRATE_CHECKPOINT && NormalRail(crate.rail) &&
                (crate.rail < rail || crate.along < quad)) {
                crate.on = 0;
                if (crate.item)
                    crate.item->on = 0;
            }
        }
    }
}

void ResetCheckpoint(int rail, int quad, KHVEC *pos)
{
    // The bonus and death rails hold no checkpoint, and it only moves forwards.
    if (!pos || quad == -1 || !NormalRail(rail) || !(cpRAIL < rail || cpALONG < quad)) {
        ClearCheckpoint();
        return;
    }
    cpPOS = *pos;
    cpRAIL = rail;
    cpALONG = quad;
    StartBanner();
    LivesLost = 0;
    clock_ok = 0;
    SpendCheckpointCrates(rail, quad);
}

int AheadOfCheckpoint(int rail, int quad)
{
    if (cpRAIL == -1 || cpALONG == -1 || quad == -1 || !NormalRail(rail))
        return 1;
    return rail >= cpRAIL && quad >= cpALONG;
}

// The bonus rail's record when the section can be ridden, else null: a
// bonus rail lacking either platform path has no transporters.
static const CameraRail *BonusRail(void)
{
    const CameraRail *rail = &Rail[BONUS_RAIL];
    if (TimeTrial || rail->kind == RAIL_EMPTY || !ObjTab[OBJ_BONUS_PLAT].handle.special)
        return nullptr;
    if (!rail->plat_in || !rail->plat_out || rail->plat_in->point_count < 1 || rail->plat_out->point_count < 1)
        return nullptr;
    return rail;
}

void StartTransporter(GameObject *platform, KHVEC *point)
{
    platform->oldpos = platform->pos = *point;
    platform->vel = KHVEC{0.0f, 0.0f, 0.0f};
    platform->y_top = 0.0f;
    platform->y_bot = -1.0f;
    platform->radius = 0.5f;
    platform->size = 1.0f;
    platform->scale = 1.0f;
    platform->radius_eff = 0.5f;
    platform->old_scale = 1.0f;
    platform->yaw = 0;
}

// The rider stands on the platform's top.
static void StandOn(GameObject *rider, const GameObject *platform)
{
    rider->pos.y = platform->pos.y + platform->y_top * platform->scale - rider->y_bot * rider->scale;
}

static void StandStill(GameObject *platform)
{
    platform->oldpos = platform->pos;
    platform->vel = KHVEC{0.0f, 0.0f, 0.0f};
    platform->turn = 0;
}

void FinishTransporter(GameObject *platform, GameObject *rider)
{
    StandStill(platform);
    StandOn(rider, platform);
    rider->oldpos.y = rider->pos.y;
}

static bool LandsOn(Creature *c, GameObject *platform)
{
    return ObjectCylinderCollision(&c->obj, platform, 0, 1.0f) == TOUCH_LANDED;
}

static void BeginRide(KHGSPLINE *camera_path, KHGSPLINE *platform_path, float length)
{
    bonus_pCAM = camera_path;
    bonus_pPLAT = platform_path;
    bonus_time = 0;
    float seconds = length * RIDE_SECONDS_PER_UNIT;
    bonus_duration = fminf(fmaxf(seconds, RIDE_MIN_SECONDS), RIDE_MAX_SECONDS);
    BlendGameCamera(&GameCam, CAMERA_BLEND_SECONDS);
}

static void BeginTally(void)
{
    plr_bonus_berrixs = PanelItem{};
    bonus_lives = 0;
    bonus_frame = 0;
    bonus_berrix_delay = FRUIT_TALLY_DELAY;
    bonus_crate_delay = CRATE_TALLY_DELAY;
    bonus_life_delay = LIFE_TALLY_DELAY;
    bonus_berrix_wait = bonus_crates_wait = bonus_lives_wait = 0;
    bonus_finish_frame = 0;
}

// True once the ride's time has run out; until then it advances.
static bool RideOver(void)
{
    if (StepTimeCompare(bonus_time, bonus_duration) >= 0)
        return true;
    bonus_time += UPDATE_SECONDS;
    if (bonus_time > bonus_duration)
        bonus_time = bonus_duration;
    return false;
}

// The platform eases along its path; the rider is held on it within a
// radius that shrinks to nothing by the ride's end.
static void Ride(Creature *c, GameObject *platform)
{
    c->obj.riding = 1;
    c->obj.vel.y = 0;
    platform->oldpos = platform->pos;
    float s = bonus_time / bonus_duration;
    float r = BonusRideEase(s);
    KHVEC target = platform->pos;
    if (bonus_pPLAT)
        PointAlongSpline(bonus_pPLAT, &target, 0, r);
    platform->pos.x += (target.x - platform->pos.x) * RIDE_FOLLOW;
    platform->pos.y += (target.y - platform->pos.y) * RIDE_FOLLOW;
    platform->pos.z += (target.z - platform->pos.z) * RIDE_FOLLOW;
    platform->vel = KHVEC{platform->pos.x - platform->oldpos.x, platform->pos.y - platform->oldpos.y,
                          platform->pos.z - platform->oldpos.z};
    platform->turn = 0;
    StandOn(&c->obj, platform);
    ObjectCylinderCollision(&c->obj, platform, 1, 1.0f - s);
}

float BonusRideEase(float s) { return (1.0f - KhTrigSin((int)(s * 32768.0f + 16384.0f))) * 0.5f; }

void BonusTransporter(Creature *c)
{
    c->obj.riding = 0;
    const CameraRail *rail = BonusRail();
    if (!rail)
        return;
    GameObject *entry = &bonus_obj[BONUS_ENTRY_PLATFORM], *exit = &bonus_obj[BONUS_EXIT_PLATFORM];
    int state = Bonus;
    switch (state) {
    case BONUS_WAITING:
        StartTransporter(entry, SplinePoint(rail->plat_in, 0));
        StartTransporter(exit, SplinePoint(rail->plat_out, 0));
        if (LandsOn(c, entry)) {
            BeginRide(rail->cam_in, rail->plat_in, rail->plat_in_length);
            Bonus = BONUS_RIDING_IN;
            BeginTally();
        }
        break;
    case BONUS_RIDING_IN:
        if (RideOver()) {
            FinishTransporter(entry, &c->obj);
            Bonus = BONUS_PLAYING;
            BlendGameCamera(&GameCam, CAMERA_BLEND_SECONDS);
            bonus_panel_wait = TALLY_WAIT;
        }
        break;
    case BONUS_PLAYING: {
        bonus_panel_wait = StepTimeCountDown(bonus_panel_wait, UPDATE_SECONDS);
        bool leaving = LandsOn(c, exit);
        if (leaving) {
            BeginRide(rail->cam_out, rail->plat_out, rail->plat_out_length);
            Bonus = BONUS_RIDING_OUT;
        } else {
            ObjectCylinderCollision(&c->obj, entry, 0, 1.0f);
        }
        plr_bonus_berrixs.slide = PANEL_SHOWN;
        UpdatePanelItem(&plr_bonus_berrixs, PANEL_SHOWN, 0);
        if (leaving && plr_bonus_berrixs.count)
            GameSfx(BONUS_FRUIT_SFX, nullptr);
        break;
    }
    case BONUS_RIDING_OUT:
        if (RideOver()) {
            FinishTransporter(exit, &c->obj);
            Bonus = BONUS_DONE;
            BlendGameCamera(&GameCam, CAMERA_BLEND_SECONDS);
        }
        break;
    case BONUS_DONE:
        ObjectCylinderCollision(&c->obj, exit, 0, 1.0f);
        break;
    }
    if (state == BONUS_RIDING_IN)
        Ride(c, entry);
    else if (state == BONUS_RIDING_OUT)
        Ride(c, exit);
    else
        for (GameObject &platform : bonus_obj)
            StandStill(&platform);
}

// One step of a tally row: a delay, a thing moved, or the row's wait.
static void TallyFruit(bool lost)
{
    PanelItem &fruit = plr_bonus_berrixs;
    if (bonus_berrix_delay || fruit.count) {
        if (bonus_berrix_delay) {
            bonus_berrix_delay--;
        } else {
            bonus_berrix_delay = FRUIT_TALLY_DELAY;
            if (lost) {
                AddPanelDebris(1, BONUSBERRIXOBJSX, BONUSPANELSY);
                GameSfx(LOST_FRUIT_SFX, nullptr);
            } else {
                plr_berrixs.count++;
                AddPanelDebris(0, BONUSBERRIXOBJSX, BONUSPANELSY);
            }
            fruit.count--;
        }
        if (fruit.count == 0)
            bonus_berrix_wait = TALLY_WAIT;
    } else {
        bonus_berrix_wait = StepTimeCountDown(bonus_berrix_wait, UPDATE_SECONDS);
    }
    fruit.shown = fruit.count;
}

static void TallyLives(bool lost)
{
    if (bonus_life_delay) {
        bonus_life_delay--;
        if (bonus_lives == 0)
            bonus_lives_wait = TALLY_WAIT;
    } else if (bonus_lives) {
        bonus_life_delay = LIFE_TALLY_DELAY;
        if (!lost)
            plr_lives.count++;
        if (--bonus_lives == 0)
            bonus_lives_wait = TALLY_WAIT;
    } else {
        bonus_lives_wait = StepTimeCountDown(bonus_lives_wait, UPDATE_SECONDS);
    }
}

// The tally runs on the ride out and after it, or when the player dies in
// the section, which loses what it won.
void BonusTiming(Creature *c)
{
    bool lost = Bonus == BONUS_PLAYING;
    if (!(Bonus == BONUS_RIDING_OUT || Bonus == BONUS_DONE || (lost && c->obj.dead)))
        return;
    bonus_finish_frame++;
    TallyFruit(lost);
    // The HUD moves the crates by bonus_finish_frame; their delay only runs
    // out, since a death in the section restarts it once every delay has.
    if (bonus_crate_delay)
        bonus_crate_delay--;
    TallyLives(lost);
}

void DrawTransporters(void)
{
    if (!BonusRail())
        return;
    const KHSPECIALHANDLE &platform = ObjTab[OBJ_BONUS_PLAT].handle;
    for (GameObject &o : bonus_obj)
        Draw3DObject(&o.pos, 0, o.yaw, platform.scene, platform.special, 1.0f);
}
