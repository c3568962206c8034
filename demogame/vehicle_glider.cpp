// The hang glider. Every step is one fixed tick of 1/60 s; angles are
// kept in degrees and turned into engine angles only where they drive a
// rotation. The timers count down by the step-timer rule, so a timer of
// n/60 s runs out after exactly n steps.
#include "demogame/vehicle_glider.h"

#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate_query.h"
#include "demogame/crate_type.h"
#include "demogame/creature_anim.h"
#include "demogame/creature_draw.h"
#include "demogame/game.h"
#include "demogame/items.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_bullets.h"
#include "demogame/vehicle_farm.h"
#include "gamelib/edptl/edptl.h"
#include "gamelib/steptime.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khfont.h"
#include "khcore/kherror.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"

#include <cmath>
#include <cstring>

// Flies the player's glider, with MoveGlider as the step's entry: ControlGlider turns the pad into
// pitch and roll, ProcessGliderMovement turns those into yaw, velocity and position, and bullets,
// health, impact, smoke and pick-ups follow. InitGlider clears the state, and the first MoveGlider
// call only ties PlayerGlider to its creature. Losing all health sets dead, which replaces the
// stick with a spiral dive; touching the ground sets wreck, which stops the flight and, outside
// debug drawing, requests the lost life or restart. GliderCam and DrawGlider work from the
// resulting state.
enum {
    SFX_LIFE = 2,
    SFX_WRECK = 53,
    SFX_BULLET_HIT = 54,
    SFX_WHOOSH = 59, // a barrel roll or a tornado knock
    SFX_GUN = 68,
    DEBRIS_EXPLOSION = 23,
    DEBRIS_SPLAT = 25,
    DEBRIS_FLAME = 27,
    WRECK_EXPLODE_FRAMES = 60,
    IMPACT_GRACE_FRAMES = 60, // the zeppelin start never counts as an impact
    STICK_X = 6, // bytes of the pad's raw record
    STICK_Y = 7,
    FARM_RESET_FRAMES = 60,
    PLAYER_BULLETS = 0,
    ENEMY_BULLETS = 1,
    PEN_DEBUG = 0x7f7f7f7f,
    DEBUG_FONT_SCALE = 16,
};

static const float ANGLE_HALF_LIFE = 12.0f * VEHICLE_DT;
static const float STICK_CENTRE = 127.0f, STICK_DEAD = 32.0f, STICK_GAIN = 1.02f, STICK_RANGE = 96.0f;
static const float SPIRAL_DIVE = 0.8f, SPIRAL_TURN = 0.5f;
static const float PITCH_PER_STICK = 40.0f, ROLL_PER_STICK = 60.0f;
static const float BOUND_MARGIN = 1.3f, BOUND_PITCH_PER_UNIT = 10.0f, OPEN_PITCH = 100.0f;
static const float FIRE_WAIT = 0.1f, GUN_SCALE = 0.5f;
static const KHVEC GUN_SPREAD = {8.0f, 4.0f, 0.0f}, GUN_AIM = {0.0f, 0.0f, -100.0f};
static const float ROLL_TOP_SPEED = 6.0000005f, ROLL_SPEED_HALF_LIFE = 3.0f * VEHICLE_DT;
static const float ROLL_FAST_ANGLE = 30.0f, ROLL_SETTLE_ANGLE = 1.0f, ROLL_SETTLE_DIVISOR = 6.0f;
static const float ROLL_LAST_QUARTER = 45.0f;
static const float STEER_DONE = 2.0f, STEER_WIDE = 90.0f, STEER_WIDE_ROLL = 60.0f, STEER_ROLL_DIVISOR = 1.5f,
                   STEER_OPEN = 1000.0f;
static const float TURN_PER_ROLL = 2.0f, ROLL_CRUISE = 0.125f, SPEED_HALF_LIFE = 1.0f, DIVE_GAIN = 0.01f;
static const KHVEC LOCAL_HALF_LIVES = {0.2f, 0.1f, 0.5f};
static const float DRIFT_SPEED = 10.0f, DRIFT_HALF_LIFE = 0.3f, DRIFT_STOP_HALF_LIFE = 0.5f;
static const float KNOCK_LIFT = 25.0f, KNOCK_PUSH_LEAST = 45.0f, KNOCK_PUSH_RANGE = 15.0f;
static const float KNOCK_SPIN = 1200.0f, KNOCK_DAMAGE = 12.5f, KNOCK_STUN = 1.0f;
static const float HIT_RADIUS = 0.8f, HIT_SMOKE = 0.5f, GROUND_HEIGHT = 6.0f;
static const float SMOKE_BURN = 3.0f, SMOKE_STEP = 0.5f, SMOKE_UNLIT = 3.0f;
static const float DRAW_PITCH = 15.0f;
static const float CAMERA_HALF_LIFE = 0.3f, CAMERA_STOP_HALF_LIFE = 0.5f, CAMERA_LIFT = 1.0f;
static const KHVEC CAMERA_BEHIND = {0.0f, 3.0f, 4.0f};
static const float DEGREES_TO_ANGLE = 65536.0f / 360.0f, CAMERA_FIXED = 256.0f;
static const float AIM_AHEAD = 0.5f;
static const int HIT_POINTS = 25;
static const char glider_path[] = "vehicle_glider";

Glider PlayerGlider;
float Level_GliderSpeed = 12.0f, Level_GliderFloor = 16.0f, Level_GliderCeiling = 66.0f,
      Level_GliderCurrentCeiling = 66.0f;
float Level_GliderRadius = 140.0f, Level_GliderCentreX, Level_GliderCentreZ;
float Level_DeadTime = 8.0f;
float CameraSeekSpeedAutoPilot = 0.8f;
KHVEC LastVel;
float VehCamX, VehCamY;
KHVEC GliderAutoPosition;

// Z by roll, X by pitch, Y by yaw: the glider's frame in the world.
static void GliderRotation(KHMTX *m, float roll, float pitch, float yaw)
{
    KhMtxSetRotationZ(m, DegreesToAngle(roll));
    KhMtxRotateX(m, DegreesToAngle(pitch));
    KhMtxRotateY(m, DegreesToAngle(yaw));
}

static void TurnAboutY(KHVEC *out, const KHVEC *v, float degrees) { KhVecRotateY(out, v, DegreesToAngle(degrees)); }

static CharacterModel *GliderModel(void) { return CRemap[GLIDER] == -1 ? nullptr : &CModel[(int)CRemap[GLIDER]]; }

// The stick shaped with a dead zone and full deflection just short of the
// rim, its direction kept.
static void ShapeStick(Glider *g, const KHPAD *pad)
{
    float x = 0.0f, z = 0.0f;
    // With no pad, under the zeppelin or while stunned, x and z stay 0, so the length falls inside
    // the dead zone and the stick reads as centred.
    if (pad && !g->carried && g->stun <= 0.0f) {
        x = pad->read_data[STICK_X] - STICK_CENTRE;
        z = -(pad->read_data[STICK_Y] - STICK_CENTRE);
    }
    float m = sqrtf(x * x + z * z);
    g->stick_x = g->stick_y = 0.0f;
    if (m >= STICK_DEAD) {
        // A deflection of 80 gives 48 * 1.02 / 96 = 0.51, and one of about 126 already reaches 1.
        // The division by m is reached only from 32 upwards, so it cannot meet a zero.
        float t = fminf((m - STICK_DEAD) * STICK_GAIN / STICK_RANGE, 1.0f);
        g->stick_x = t * x / m;
        g->stick_y = t * z / m;
    }
}

static void FireGun(Glider *g, const KHPAD *pad)
{
    g->fire_wait = StepTimeCountDown(g->fire_wait, VEHICLE_DT);
    if (g->carried || g->fire_wait != 0.0f || !pad || !(pad->buttons & KHPAD_CROSS))
        return;
    KHMTX gun;
    GliderRotation(&gun, g->roll, g->pitch, g->yaw);
    const KHVEC half = {GUN_SCALE, GUN_SCALE, GUN_SCALE};
    KhMtxScale(&gun, &half);
    float r1 = frand(), r2 = frand();
    // The matrix carries the half scale as well, so the direction comes out about 50 long rather
    // than 100. A random value of 0 or 1 puts the unscaled x at -4 or 4 and y at -2 or 2.
    KHVEC aim = {(r1 - 0.5f) * GUN_SPREAD.x, (r2 - 0.5f) * GUN_SPREAD.y, GUN_AIM.z}, direction;
    KhVecMtxRotate(&direction, &aim, &gun);
    KHVEC muzzle;
    KhMtxGetTranslation(&g->creature->poi_mtx[0], &muzzle);
    if (AddFarmBullet(&gun, &muzzle, &direction, PLAYER_BULLETS)) {
        g->fire_wait = FIRE_WAIT;
        GameSfx(SFX_GUN, nullptr);
    }
}

static void StartBarrelRoll(Glider *g, const KHPAD *pad, float dist)
{
    if (g->stun != 0.0f || g->carried || dist >= Level_GliderRadius || g->dead || g->returning || !pad)
        return;
    // The held button counts, not only the press, and state 1 is the settling end of a roll to the
    // same side, so holding R1 chains one roll into the next.
    if (pad->buttons & KHPAD_R1 && (g->roll_state == 0 || g->roll_state == 1))
        g->roll_state = 3;
    else if (pad->buttons & KHPAD_L1 && (g->roll_state == 0 || g->roll_state == -1))
        g->roll_state = -3;
    else
        return;
    GameSfx(SFX_WHOOSH, &g->pos);
}

// Climbing out of the floor band and diving out of the ceiling band, the
// greater bound first.
static void BoundPitch(Glider *g)
{
    // With a floor of 16 the band begins at 17.3, so at height 15.3 the pitch is held to at least
    // 20 degrees of climb. Between the bands the limits of -100 and 100 lie beyond the stick's 40
    // and change nothing.
    float y = g->pos.y, floor = Level_GliderFloor + BOUND_MARGIN, ceiling = Level_GliderCurrentCeiling - BOUND_MARGIN;
    float least = y < floor ? (floor - y) * BOUND_PITCH_PER_UNIT : -OPEN_PITCH;
    float greatest = OPEN_PITCH;
    if (y > ceiling)
        greatest = -(y - ceiling) * BOUND_PITCH_PER_UNIT;
    else
        Level_GliderCurrentCeiling = Level_GliderCeiling;
    g->target_pitch = fmaxf(fminf(g->target_pitch, greatest), least);
}

// States 3 and -3 start a roll, 2 and -2 are past the half turn, 1 and -1
// settle the last 45 degrees back to level.
static void BarrelRoll(Glider *g)
{
    // A roll by R1 runs from 0 up to 180, where the wrap to negative angles marks the half turn
    // and sets state 2; past -45 it becomes state 1 and climbs back to 0. L1 mirrors this.
    float r = Rationalise360f(g->roll);
    if (g->roll_state == 2 && r > -ROLL_LAST_QUARTER)
        g->roll_state = 1;
    else if (g->roll_state == -2 && r < ROLL_LAST_QUARTER)
        g->roll_state = -1;
    int state = g->roll_state;
    // Near level the step shrinks with the angle, 4 degrees at 24, and would never quite reach 0
    // by itself; the fixed 1 degree inside the last degree finishes the roll.
    if (abs(state) >= 2 || fabsf(r) > ROLL_FAST_ANGLE)
        SeekHalfLife(&g->roll_speed, ROLL_TOP_SPEED, ROLL_SPEED_HALF_LIFE, VEHICLE_DT);
    else if (fabsf(r) > ROLL_SETTLE_ANGLE)
        g->roll_speed = fabsf(r) / ROLL_SETTLE_DIVISOR;
    else
        g->roll_speed = 1.0f;
    if (state <= 0) {
        g->roll = Rationalise360f(r - g->roll_speed);
        if (r <= 0.0f && g->roll > 0.0f)
            g->roll_state = -2;
    } else {
        g->roll = Rationalise360f(r + g->roll_speed);
        if (r >= 0.0f && g->roll < 0.0f)
            g->roll_state = 2;
    }
    // Only a settling state ends at level. A roll begun from the opposite bank therefore passes
    // through 0 and still makes its whole turn.
    if ((state == 1 && r < 0.0f && g->roll >= 0.0f) || (state == -1 && r > 0.0f && g->roll <= 0.0f)) {
        g->roll_state = 0;
        g->roll = 0.0f;
    }
}

// Outside the arena, or when released, the roll is forced towards the
// turn that faces the centre.
static void SteerHome(Glider *g, float dist)
{
    if (dist <= Level_GliderRadius && !g->returning)
        return;
    // The glider flies along its local -Z, so the yaw equal to the bearing of its offset from the
    // centre is the one that faces the centre.
    float a = KhAtan2D(g->pos.x - Level_GliderCentreX, g->pos.z - Level_GliderCentreZ) / DEGREES_TO_ANGLE;
    float d = Rationalise360f(a - g->yaw);
    if (fabsf(d) < STEER_DONE)
        g->returning = 0;
    // A heading error of 45 degrees demands a roll of at least 30, and one beyond 90 a roll of 60.
    // The stick may bank harder towards the centre but not the other way.
    float least = -STEER_OPEN, greatest = STEER_OPEN;
    if (d > STEER_WIDE)
        least = STEER_WIDE_ROLL;
    else if (d > 0.0f)
        least = d / STEER_ROLL_DIVISOR;
    else if (d >= -STEER_WIDE)
        greatest = d / STEER_ROLL_DIVISOR;
    else
        greatest = -STEER_WIDE_ROLL;
    g->target_roll = fmaxf(fminf(g->target_roll, greatest), least);
}

void ControlGlider(Glider *g, const KHPAD *pad)
{
    float dx = g->pos.x - Level_GliderCentreX, dz = g->pos.z - Level_GliderCentreZ;
    float dist = sqrtf(dx * dx + dz * dz);
    if (!g->dead)
        FireGun(g, pad);
    StartBarrelRoll(g, pad, dist);
    ShapeStick(g, pad);
    if (g->dead) {
        // Masking with 2 leaves 0 or 2, so the direction is -1 or 1; being nonzero, it is drawn
        // once and kept for the whole fall.
        if (g->spiral_dir == 0.0f)
            g->spiral_dir = (float)(((int)(frand() * 16.0f) & 2) - 1);
        g->stick_y = SPIRAL_DIVE;
        g->stick_x = g->spiral_dir * SPIRAL_TURN;
    }
    g->target_pitch = -g->stick_y * PITCH_PER_STICK;
    // The bounds are lifted for a dead glider; a floor of 16 would otherwise pull it out of its
    // dive before it got down to the ground height of 6.
    if (!g->dead)
        BoundPitch(g);
    SeekAngHalfLife360f(&g->pitch, g->target_pitch, ANGLE_HALF_LIFE, VEHICLE_DT);
    // A barrel roll owns the roll angle until it ends, so the stick's bank and the steering home
    // must not touch it; pitch was already handled above.
    if (g->roll_state != 0) {
        BarrelRoll(g);
        return;
    }
    g->target_roll = g->stick_x * ROLL_PER_STICK;
    SteerHome(g, dist);
    SeekAngHalfLife360f(&g->roll, g->target_roll, ANGLE_HALF_LIFE, VEHICLE_DT);
}

// The first step inside a tornado throws the glider about and, unless a
// knock is still running, costs health.
static void TornadoKnock(Glider *g)
{
    // Compares with the flag MoveGlider saves at the end of a step, so staying inside the tornado
    // gives no second knock.
    if (!g->in_wind || g->was_in_wind)
        return;
    float heading = frand() * 360.0f;
    float lift = frand() * KNOCK_LIFT - KNOCK_LIFT * 0.5f;
    float push = frand() * KNOCK_PUSH_RANGE + KNOCK_PUSH_LEAST;
    const KHVEC knock = {0.0f, lift, push};
    TurnAboutY(&g->vel, &knock, heading);
    KhVecScale(&g->vel, &g->vel, g->wind);
    g->spin = (frand() * KNOCK_SPIN - KNOCK_SPIN * 0.5f) * g->wind;
    GameSfx(SFX_WHOOSH, nullptr);
    // The stun is tested before it is renewed below. A wind of 2 costs 25 health, and reaching 0
    // makes MoveGlider mark the glider dead in this same step.
    if (!InvincibilityCHEAT && g->stun == 0.0f) {
        g->health = KhSatInt((float)g->health - g->wind * KNOCK_DAMAGE);
        if (g->health < 0)
            g->health = 0;
    }
    g->stun = KNOCK_STUN;
}

void ProcessGliderMovement(Glider *g, float dt)
{
    // Counted before the knock, so a new stun keeps its whole second. The turn fades over its 60
    // steps: a spin of 600 degrees per second adds up to about 305 degrees.
    g->stun = StepTimeCountDown(g->stun, VEHICLE_DT);
    TornadoKnock(g);
    if (g->stun > 0.0f)
        g->yaw += g->spin * VEHICLE_DT * g->stun; // dying away with the stun
    else if (g->roll_state == 0)
        g->yaw += TURN_PER_ROLL * g->roll * dt;

    KHMTX to_world;
    GliderRotation(&to_world, g->roll, g->pitch, g->yaw);
    KHVEC local;
    // Velocity is damped in the glider's own frame after the new yaw: the sideways and vertical
    // parts die away while the forward part seeks its speed, which bends the path round to the new
    // heading.
    KhVecInvMtxRotate(&local, &g->vel, &to_world);

    g->target_speed = -Level_GliderSpeed * (g->roll_state != 0 ? ROLL_CRUISE : 1.0f);
    SeekHalfLife(&g->speed, g->target_speed, SPEED_HALF_LIFE, VEHICLE_DT);
    SeekHalfLife(&local.x, 0.0f, LOCAL_HALF_LIVES.x, dt);
    SeekHalfLife(&local.y, 0.0f, LOCAL_HALF_LIVES.y, dt);
    // A dive gains speed and a climb loses it: at speed -12 a pitch of -32 aims for -15.84 and one
    // of 40 for -7.2.
    SeekHalfLife(&local.z, g->speed * (1.0f - g->pitch * DIVE_GAIN), LOCAL_HALF_LIVES.z, dt);
    KhVecMtxRotate(&g->vel, &local, &to_world);
    if (!g->carried)
        KhVecScaleAccum(&g->pos, &g->vel, dt);

    // The roll's sideways slide is added to the position alone, so the flight model and the
    // recorded velocity do not see it.
    float drift = g->roll_state >= 2 ? -DRIFT_SPEED : g->roll_state <= -2 ? DRIFT_SPEED : 0.0f;
    SeekHalfLife(&g->drift, drift, drift == 0.0f ? DRIFT_STOP_HALF_LIFE : DRIFT_HALF_LIFE, dt);
    const KHVEC sideways = {g->drift, 0.0f, 0.0f};
    KHVEC move;
    TurnAboutY(&move, &sideways, g->yaw);
    KhVecScaleAccum(&g->pos, &move, dt);
}

// Picks a point of interest of the model that exists and no earlier slot
// burns; GLIDER_NO_POI when none is left.
static int FreeSmokePoint(const Glider *g, const CharacterModel *model, int slot)
{
    int start = (int)(frand() * (float)GLIDER_SMOKE_SLOTS);
    for (int k = 0; k < GLIDER_SMOKE_SLOTS; k++) {
        int poi = (start + k) % GLIDER_SMOKE_SLOTS;
        if (!model->pLOCATOR[poi])
            continue;
        bool taken = false;
        for (int earlier = 0; earlier < slot && !taken; earlier++)
            taken = g->smoke_poi[earlier] == poi;
        if (!taken)
            return poi;
    }
    return GLIDER_NO_POI;
}

void GliderSmoke(Glider *g)
{
    const CharacterModel *model = GliderModel();
    if (!model)
        return;
    if (g->dead)
        g->smoke = Level_DeadTime;
    // Each slot sees half a second less than the one before. With 8 seconds left the budget is 5,
    // so 11 slots are lit, spent running from 0 to 5.
    float s = g->smoke, budget = Level_DeadTime - SMOKE_UNLIT, spent = 0.0f;
    int slot = 0;
    for (; slot < GLIDER_SMOKE_SLOTS && s > 0.0f && spent <= budget; slot++, s -= SMOKE_STEP, spent += SMOKE_STEP) {
        if (g->smoke_poi[slot] == GLIDER_NO_POI)
            g->smoke_poi[slot] = (signed char)FreeSmokePoint(g, model, slot);
        if (g->smoke_poi[slot] == GLIDER_NO_POI)
            continue;
        // A flame leaves whenever 3 has gathered: a slot that sees 3 seconds or more gives one in
        // every step, a slot that sees 1 in every third.
        g->smoke_acc[slot] += fminf(s, SMOKE_BURN);
        if (g->smoke_acc[slot] >= SMOKE_BURN) {
            g->smoke_acc[slot] -= SMOKE_BURN;
            KHVEC at;
            KhMtxGetTranslation(&g->creature->poi_mtx[(int)g->smoke_poi[slot]], &at);
            AddGameDebris2(DEBRIS_FLAME, &at, 1, 0, 0);
        }
    }
    for (; slot < GLIDER_SMOKE_SLOTS; slot++) {
        g->smoke_poi[slot] = GLIDER_NO_POI;
        g->smoke_acc[slot] = 0.0f;
    }
}

// One life lost, or the mode restarted in a time trial; the level loop
// carries the request out.
static void WreckLosesALife(void)
{
    if (TimeTrial) {
        new_mode = GameMode;
    } else if (plr_lives.count == 0) {
        new_level = LEVEL_GAMEOVER;
    } else {
        plr_lives.count--;
        if (Adventure) {
            Game.lives = (unsigned char)plr_lives.count;
            LivesLost++;
        }
        new_mode = GameMode;
    }
}

static bool HitTheGround(const Glider *g)
{
    // The ray has no length, so it tests the terrain at the glider's own place; the height limit
    // catches a fall where no terrain is hit.
    KHVEC still = {0.0f, 0.0f, 0.0f};
    return NewRayCast(&g->pos, &still, HIT_RADIUS) != TERR_HIT_NONE || g->pos.y < GROUND_HEIGHT;
}

static void TestImpact(Glider *g)
{
    if (g->wreck || new_level != -1 || new_mode != -1 || GameTimer.frames <= IMPACT_GRACE_FRAMES || !HitTheGround(g))
        return;
    // One frame here makes the next MoveGlider call set off the first explosion; later ones follow
    // every 60 steps until InitGlider clears the state.
    g->wreck = 1;
    FarmResetTimer = FARM_RESET_FRAMES;
    GameSfx(SFX_WRECK, nullptr);
    if (!VehicleDebugDraw)
        WreckLosesALife();
}

static void PickUps(Glider *g, Creature *c)
{
    float reach = c->obj.radius_eff;
    if (HitCrates(&c->obj)) {
        if (temp_crate_type == CRATE_QUESTION) {
            extra_life_crates++;
            GameSfx(SFX_LIFE, nullptr);
        }
    } else if (CrateRecord *crate = HitCrateBalloons(&g->pos, reach)) {
        AddGameDebris(DEBRIS_SPLAT, &g->pos);
        AddScreenBerrix(crate->cx, crate->y + CRATEBALLOONOFFSET, crate->cz);
        crate->flags &= (unsigned short)~CRATE_FLAG_FLOATING;
    } else if (ClockCanStartTrial()) {
        float dx = pos_CLOCK->x - g->pos.x, dy = pos_CLOCK->y + CRATEBALLOONOFFSET - g->pos.y,
              dz = pos_CLOCK->z - g->pos.z, touch = reach + CRATEBALLOONRADIUS;
        if (dx * dx + dy * dy + dz * dz < touch * touch) {
            AddGameDebris(DEBRIS_SPLAT, &g->pos);
            StartClockTrial(nullptr);
        }
    }
}

// The enemy aims at where the glider was heading half a second ahead,
// as seen 30 frames ago.
static void RecordAim(Glider *g)
{
    int i = g->hist_index;
    // The ring has 30 slots, so this one was written 30 steps ago and must be read before it is
    // overwritten. In the first 30 steps after InitGlider it still holds zeros.
    g->aim_pos = g->pos_hist[i];
    g->aim_vel = g->vel_hist[i];
    KhVecScale(&g->pos_hist[i], &g->vel, AIM_AHEAD);
    KhVecAdd(&g->pos_hist[i], &g->pos_hist[i], &g->pos);
    g->vel_hist[i] = g->vel;
    g->hist_index = (i + 1) % GLIDER_AIM_HISTORY;
}

void MoveGlider(Creature *c, KHPAD *pad)
{
    if (!c->vehicle_data) {
        KhDebugMsgProlog(glider_path, __LINE__)("Init Glider Called");
        c->vehicle_data = &PlayerGlider;
        PlayerGlider.creature = c;
        return;
    }
    Glider *g = (Glider *)c->vehicle_data;
    if (g->dead)
        g->health = 0;
    if (g->wreck) {
        g->smoke = Level_DeadTime;
        GliderSmoke(g);
        if (--g->wreck == 0) {
            g->wreck = WRECK_EXPLODE_FRAMES;
            AddGameDebris(DEBRIS_EXPLOSION, &g->pos);
        }
        return;
    }
    g->smoke = StepTimeCountDown(g->smoke, VEHICLE_DT);
    ControlGlider(g, pad);
    ProcessGliderMovement(g, VEHICLE_DT);
    // Whatever strikes, a step takes at most 1 health here and adds half a second of smoke.
    if (CollideFarmBullets(&g->pos, ENEMY_BULLETS, 0, HIT_RADIUS, 1.0f)) {
        g->smoke += HIT_SMOKE;
        if (!InvincibilityCHEAT && g->health > 0)
            g->health--;
        GameSfx(SFX_BULLET_HIT, nullptr);
    }
    GliderBulletsHitThings(g);
    if (g->health < 1) {
        g->dead = 1;
        g->smoke = Level_DeadTime;
        g->health = 0;
    }
    TestImpact(g);
    GliderSmoke(g);
    // HitCrates works on the creature's object, so the new position must be there before PickUps.
    c->obj.pos = g->pos;
    PickUps(g, c);
    g->was_in_wind = g->in_wind;
    RecordAim(g);
}

void DrawGlider(Creature *c)
{
    const Glider *g = (const Glider *)c->vehicle_data;
    if (!g)
        return;
    // The rider is drawn on the same matrix, which it finds in mTEMP.
    if (g->carried) {
        KhMtxSetRotationX(&mTEMP, DegreesToAngle(DRAW_PITCH));
        KhMtxTranslate(&mTEMP, &GliderAutoPosition);
    } else {
        // The extra 15 degrees tilt only the model; flight and gun use the plain pitch.
        GliderRotation(&mTEMP, g->roll, g->pitch + DRAW_PITCH, g->yaw);
        KhMtxTranslate(&mTEMP, &g->pos);
    }
    if (CharacterModel *model = GliderModel())
        DrawCharacterModel(model, c, &mTEMP, nullptr, 1, nullptr, 1);
}

void GliderCam(GameCamera *camera)
{
    const Glider *g = &PlayerGlider;
    KHVEC target = g->pos, behind, goal;
    target.y += CAMERA_LIFT;
    TurnAboutY(&behind, &CAMERA_BEHIND, g->yaw);
    KhVecAdd(&goal, &behind, &target);
    KHVEC c;
    KhMtxGetTranslation(&camera->mtx, &c);
    if (g->dead && !g->wreck) {
        // Shot down: follow the fall from the side the camera stands on, at
        // the chase's distance, rather than swinging round with the spiral
        // or staying up while the glider shrinks to a speck.
        float ax = c.x - target.x, az = c.z - target.z, across = sqrtf(ax * ax + az * az);
        if (across > 0.0f) {
            // An offset of 6 and 8 is 10 across, so keep is 0.4 and the goal lies 2.4 and 3.2
            // away, the chase's distance of 4.
            float keep = sqrtf(CAMERA_BEHIND.x * CAMERA_BEHIND.x + CAMERA_BEHIND.z * CAMERA_BEHIND.z) / across;
            goal = {target.x + ax * keep, target.y + CAMERA_BEHIND.y, target.z + az * keep};
        }
    }
    if (!g->wreck) {
        KHVEC was = c;
        SeekHalfLifeNUVEC(&c, &goal, g->carried ? CameraSeekSpeedAutoPilot : CAMERA_HALF_LIFE, VEHICLE_DT);
        // Kept so that after the wreck the camera can coast on with its last movement, which then
        // halves every 0.5 s.
        KhVecSub(&LastVel, &c, &was);
    } else {
        const KHVEC still = {0.0f, 0.0f, 0.0f};
        SeekHalfLifeNUVEC(&LastVel, &still, CAMERA_STOP_HALF_LIFE, VEHICLE_DT);
        KhVecAdd(&c, &c, &LastVel);
    }
    KHVEC d;
    KhVecSub(&d, &target, &c);
    float across = sqrtf(d.x * d.x + d.z * d.z);
    // The arctangent is fed whole numbers, and the factor of 256 keeps fractions of a unit. A
    // target 3 below and 4 away gives 768 and 1024, a downward pitch of about 37 degrees.
    VehCamY = (float)KhAtani(KhSatInt(d.x * CAMERA_FIXED), KhSatInt(d.z * CAMERA_FIXED)) / DEGREES_TO_ANGLE;
    VehCamX = (float)KhAtani(KhSatInt(-d.y * CAMERA_FIXED), KhSatInt(across * CAMERA_FIXED)) / DEGREES_TO_ANGLE;
    KhMtxSetRotationX(&camera->mtx, DegreesToAngle(VehCamX));
    KhMtxRotateY(&camera->mtx, DegreesToAngle(VehCamY));
    KhMtxTranslate(&camera->mtx, &c);
    camera->pos = c;
}

void AddGliderHitPoints(void)
{
    // Does not revive a dead glider: dead stays set, and MoveGlider puts the health back to 0.
    PlayerGlider.health += HIT_POINTS;
    if (PlayerGlider.health > GLIDER_FULL_HEALTH)
        PlayerGlider.health = GLIDER_FULL_HEALTH;
}

int GetGliderHealthPercentage(const Creature *c)
{
    const Glider *g = (const Glider *)c->vehicle_data;
    return g ? g->health : 0;
}

void InitGlider(Glider *g, const KHVEC *pos, float yaw)
{
    memset(g, 0, sizeof *g);
    g->creature = player;
    g->health = GLIDER_FULL_HEALTH;
    if (pos)
        g->pos = *pos;
    g->yaw = yaw;
    g->carried = 1;
    // Must follow the clearing, since 0 is a valid point of interest. The byte fill works because
    // each slot is a single signed char.
    memset(g->smoke_poi, GLIDER_NO_POI, sizeof g->smoke_poi);
    edppRegisterPointerToGameCharLocation(&g->pos);
    GameObject *o = &player->obj;
    // The player's object takes on the glider's bounds, so crate and balloon contacts are measured
    // with its size.
    const CharacterData *row = &CData[GLIDER];
    o->y_bot = o->cyl_bot = row->y_bot;
    o->y_top = o->cyl_top = row->y_top;
    o->radius = o->radius_eff = row->radius;
    o->size = o->scale = 1.0f;
}

void DrawGliderDebugStuff(void)
{
    KhFntSet(app_fnt);
    KhFntSetPen(PEN_DEBUG);
    KhFntScale(DEBUG_FONT_SCALE, DEBUG_FONT_SCALE);
}
