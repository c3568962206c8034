// The glider level's enemy craft.
#include "demogame/vehicle_zoffa.h"

#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/creature_anim.h"
#include "demogame/creature_draw.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/startup.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_bullets.h"
#include "demogame/vehicle_glider.h"
#include "gamelib/steptime.h"
#include "kh3d/khfont.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"

#include <cmath>
#include <cstring>

enum {
    SFX_EXPLODE = 53,
    SFX_ZOFFA_SHOT = 55,
    SFX_ZOFFA_HIT = 69,
    DEBRIS_EXPLOSION2 = 23,
    DEBRIS_FLAME = 27,
    ZOFFA_HITS = 2,
    FALL_HITS = -5, // a falling craft hit below this blows up
    SHOT_FRAMES = 5,
    DEBUG_TEXT_X = 128,
    DEBUG_PEN = 0x7f7f7f7f,
    DEBUG_SCALE = 16,
};

static const float STEP = VEHICLE_DT;
static const float ENGINE_UNITS_PER_DEGREE = 65536.0f / 360.0f;
static const float SET_UP_RESPAWN = 10.0f, SHOT_DOWN_RESPAWN = 40.0f;
static const float OFFSCREEN_LIMIT = 5.0f, APPROACH_MEMORY = 10.0f, BURST_LIMIT = 2.0f;
static const float HIT_AGGRO = 20.0f, REASON_AGGRO = 12.0f;
static const float FALL_PITCH_STEP = 1.0f / 6.0f, FALL_PITCH_LIMIT = 45.0f, FALL_TURN = 0.3f;
static const float NEAR_REASON = 90.0f, FACING_REASON = 180.0f;
static const float PATROL_PITCH_LIMIT = 22.5f, ATTACK_PITCH_LIMIT = 40.0f;
static const float CRUISE_SPEED = 10.0f, CHASE_SPEED = 14.0f;
static const float BULLET_SPEED = 80.0f;
static const float TURN_RATE = 1.0f; // degrees a frame
// Half-lives in frames.
static const float ROLL_HALF_LIFE = 18.0f, ROLL_LEVEL_HALF_LIFE = 36.0f, PITCH_HALF_LIFE = 36.0f,
                   SPEED_HALF_LIFE = 48.0f;
static const float SAFE_DISTANCE_SQR = 9.0f;
static const float RESTART_MIN_DISTANCE = 10.0f;
static const float TELEPORT_LOCK = 3.0f, TELEPORT_CALM = 0.8f;
static const float TELEPORT_YAW[ZOFFA_TELEPORT_SLOTS] = {-135.0f, 135.0f, -90.0f, 90.0f};
static const float BULLET_SCALE = 0.8f;
static const KHVEC MUZZLE = {0.15f, 0.0f, -0.65f};

Zoffa EnemyZoffa[ZOFFAS];
const int ZoffaPilot[ZOFFAS] = {93, 96, 95, 94};

float ZoffaStartPoints[ZOFFA_START_POINTS][4] = {
    {0, 28, 100, 0},     {-100, 24, 0, 90}, {0, 32, -100, 180}, {100, 34, 0, 270},
    {-25, 26, 75, 0},    {-25, 22, 25, 90}, {-75, 18, 25, 180}, {25, 38, 75, 0},
    {25, 14, 25, 90},    {75, 22, 25, 180}, {-25, 18, -75, 0},  {-25, 24, -25, 90},
    {-75, 22, -25, 180}, {25, 28, -75, 0},  {25, 34, -25, 90},  {75, 16, -25, 180},
};

KHVEC TeleportPos[ZOFFA_TELEPORT_SLOTS] = {{-32, 5, 60}, {32, 5, 60}, {-32, 5, 60}, {32, 5, 60}};
KHVEC TeleportVel[ZOFFA_TELEPORT_SLOTS] = {{14, 0, 0}, {-14, 0, 0}, {14, 0, 0}, {-14, 0, 0}};
int ZoffaTeleportIndx;
int NumZoffasFiring;
int LastNumZoffasFiring;

static float AtanDegrees(float x, float z) { return (float)KhAtan2D(x, z) / ENGINE_UNITS_PER_DEGREE; }

static float Limit(float v, float limit) { return fminf(fmaxf(v, -limit), limit); }

// The model faces -Z and pitches the other way from the craft.
static void ZoffaMatrix(KHMTX *m, const Zoffa *z)
{
    KhMtxSetRotationZ(m, DegreesToAngle(z->roll));
    KhMtxRotateX(m, DegreesToAngle(-z->pitch));
    KhMtxRotateY(m, DegreesToAngle(z->yaw + 180.0f));
}

Zoffa *InitZoffa(Zoffa *z, const float *point)
{
    for (int i = 0; !z && i < ZOFFAS; i++)
        if (EnemyZoffa[i].state == ZOFFA_INACTIVE)
            z = &EnemyZoffa[i];
    if (!z)
        return nullptr;
    memset(z, 0, sizeof *z);
    z->pos = {point[0], point[1], point[2]};
    z->yaw = z->target_yaw = point[3];
    z->target_alt = ZOFFA_NO_ALTITUDE;
    z->respawn = SET_UP_RESPAWN;
    z->state = ZOFFA_PATROL;
    z->hits = ZOFFA_HITS;
    return MyInitModel(&z->body, ZoffaPilot[z - EnemyZoffa], ACT_FLYZOFFA) ? z : nullptr;
}

int SafeFromCollisions(const KHVEC *point)
{
    if (KhVecDistSqr(point, &PlayerGlider.pos, nullptr) <= SAFE_DISTANCE_SQR)
        return 0;
    for (const Zoffa &z : EnemyZoffa)
        if (z.state != ZOFFA_INACTIVE && KhVecDistSqr(point, &z.pos, nullptr) <= SAFE_DISTANCE_SQR)
            return 0;
    return 1;
}

const float *FindZoffaRestartPoint(void)
{
    const float *point = ZoffaStartPoints[KhSatInt(frand() * (float)ZOFFA_START_POINTS)];
    KHVEC p = {point[0], point[1], point[2]}, camera, offset, backwards;
    const KHVEC behind = {0, 0, -1};
    KhMtxGetTranslation(&GameCam.mtx, &camera);
    KhVecMtxRotate(&backwards, &behind, &GameCam.mtx);
    // Only behind the viewer, so that no craft appears out of thin air.
    float distance = KhVecDist(&p, &camera, &offset);
    int usable = distance >= RESTART_MIN_DISTANCE && KhVecDot(&offset, &backwards) >= 0.0f && SafeFromCollisions(&p);
    DrawCross(&p, 3.0f, usable ? 0xffffff : 0xff0000);
    return usable ? point : nullptr;
}

// Serves at most one craft's request with a slot in front of the camera.
static int Teleport(Zoffa *z)
{
    for (int k = 0; k < 2; k++) {
        int slot = (ZoffaTeleportIndx + k) & 3;
        KHVEC p;
        KhVecMtxTransform(&p, &TeleportPos[slot], &GameCam.mtx);
        p.y = fmaxf(p.y, Level_GliderFloor);
        if (!SafeFromCollisions(&p))
            continue;
        const float point[4] = {p.x, p.y, p.z, PlayerGlider.yaw + TELEPORT_YAW[slot]};
        InitZoffa(z, point);
        z->teleport_lock = TELEPORT_LOCK;
        z->calm = TELEPORT_CALM;
        z->speed = CHASE_SPEED;
        KhVecMtxRotate(&z->vel, &TeleportVel[slot], &GameCam.mtx);
        ZoffaTeleportIndx = (ZoffaTeleportIndx + 1) & 3;
        return 1;
    }
    return 0;
}

void TeleportManager(void)
{
    for (Zoffa &z : EnemyZoffa)
        if (z.state != ZOFFA_INACTIVE && z.teleport)
            Teleport(&z);
}

static void ZoffaTimers(Zoffa *z)
{
    z->offscreen_time = z->drawn ? 0.0f : fminf(z->offscreen_time + STEP, OFFSCREEN_LIMIT);
    z->since_approach = z->approaching ? 0.0f : fminf(z->since_approach + STEP, APPROACH_MEMORY);
    z->calm = StepTimeCountDown(z->calm, STEP);
    if (z->body.obj.model)
        UpdateAnimPacket(z->body.obj.model, &z->body.obj.anim, 0.5f, 0.0f);
    z->teleport_lock = StepTimeCountDown(z->teleport_lock, STEP);
    if (z->fire_wait)
        z->fire_wait--;
}

// Either gun pool can hit a craft: its own side's bullets hurt it too.
static void ZoffaShotTest(Zoffa *z)
{
    if (!CollideFarmBullets(&z->pos, 0, 0, 1.0f, 1.0f) && !CollideFarmBullets(&z->pos, 1, 0, 1.0f, 1.0f))
        return;
    GameSfx(SFX_ZOFFA_HIT, nullptr);
    z->calm = 0.0f;
    z->hits--;
    AddScreenBerrix(z->pos.x, z->pos.y, z->pos.z);
    if (z->hits == 0)
        z->falling = 1;
    if (z->hits < FALL_HITS) {
        z->explode = 1;
        z->respawn = SHOT_DOWN_RESPAWN;
    }
    if (!z->falling) {
        z->aggro = HIT_AGGRO;
        z->state = ZOFFA_ATTACK;
    }
}

static void FallTargets(Zoffa *z)
{
    z->target_pitch = fminf(z->target_pitch + FALL_PITCH_STEP, FALL_PITCH_LIMIT);
    if (z->falling == ZOFFA_FALL_UNCHOSEN)
        z->falling = Rationalise360f(z->target_yaw - z->yaw) < 0.0f ? -1 : 1;
    z->target_yaw += z->falling * FALL_TURN;
}

static int GliderIsTarget(void)
{
    return !PlayerGlider.dead && !PlayerGlider.wreck && !PlayerGlider.carried;
}

// Near enough to attack: further when the craft already faces the glider.
static int AttackReason(const Zoffa *z)
{
    if (!GliderIsTarget() || z->calm > 0.0f)
        return 0;
    KHVEC v;
    KhVecSub(&v, &PlayerGlider.aim_pos, &z->pos);
    float hl = KhVecXZDist(&PlayerGlider.aim_pos, &z->pos, nullptr);
    float bearing = AtanDegrees(v.x, v.z), elevation = AtanDegrees(-v.y, hl);
    int faces = fabsf(Rationalise360f(bearing - z->yaw)) < 90.0f && fabsf(Rationalise360f(elevation - z->pitch)) < 40.0f;
    return hl < (faces ? FACING_REASON : NEAR_REASON);
}

static void PatrolTargets(Zoffa *z, int prev)
{
    if (prev == ZOFFA_ATTACK) {
        z->target_alt = ZOFFA_NO_ALTITUDE;
        z->altitude_time = frand() * frand() * 4.0f + 1.0f;
    }
    if (z->calm == 0.0f) {
        z->altitude_time = StepTimeCountDown(z->altitude_time, STEP);
        if (z->altitude_time == 0.0f) {
            z->altitude_time = frand() * 8.0f + 6.0f;
            z->target_alt = Level_GliderFloor + frand() * (Level_GliderCeiling - Level_GliderFloor);
        }
        z->target_pitch =
            z->target_alt == ZOFFA_NO_ALTITUDE ? 0.0f : Limit(-(z->target_alt - z->pos.y) * 8.0f, PATROL_PITCH_LIMIT);
        z->heading_time = StepTimeCountDown(z->heading_time, STEP);
        if (z->heading_time == 0.0f) {
            z->heading_time = frand() * 8.0f + 7.0f;
            if (frand() < 0.5f)
                z->target_yaw += frand() * 130.0f + 45.0f;
            else
                z->target_yaw -= frand() * 130.0f + 45.0f;
        }
    }
    float dx = z->pos.x - Level_GliderCentreX, dz = z->pos.z - Level_GliderCentreZ;
    if (dx * dx + dz * dz > Level_GliderRadius * Level_GliderRadius) {
        float home = AtanDegrees(dx, dz) + 180.0f;
        z->heading_time = frand() * 8.0f + 10.0f;
        if (fabsf(Rationalise360f(home - z->target_yaw)) > 90.0f)
            z->target_yaw = home - 45.0f + frand() * 90.0f;
    }
}

// Aims where the glider will be when a bullet gets there, and lower the
// longer the burst lasts.
static void AttackTargets(Zoffa *z, int reason)
{
    KHVEC aim = PlayerGlider.aim_pos, d;
    aim.y += BURST_LIMIT - z->fire_time;
    float n = KhVecDist(&aim, &z->pos, &d), level = KhVecXZDist(&aim, &z->pos, nullptr);
    KhVecScaleAccum(&aim, &PlayerGlider.aim_vel, n / BULLET_SPEED);
    z->target_yaw = AtanDegrees(aim.x - z->pos.x, aim.z - z->pos.z);
    if (reason && z->in_cone) {
        z->target_pitch = Rationalise360f(AtanDegrees(-d.y, level));
    } else {
        z->target_pitch = -d.y * 4.0f;
        if (z->pos.y < Level_GliderFloor && z->target_pitch > 0.0f)
            z->target_pitch = 0.0f;
    }
    z->target_pitch = Limit(z->target_pitch, ATTACK_PITCH_LIMIT);
}

static void ZoffaTargets(Zoffa *z, int prev)
{
    if (z->falling) {
        FallTargets(z);
        return;
    }
    if (z->state == ZOFFA_EVADE) {
        z->aggro = 0.0f;
        float e = Rationalise360f(z->target_yaw - z->yaw);
        if (e >= -1.0f && e < 1.0f)
            z->state = ZOFFA_PATROL;
        return;
    }
    int reason = AttackReason(z);
    if (reason) {
        z->state = ZOFFA_ATTACK;
        z->aggro = REASON_AGGRO;
    } else {
        z->aggro = StepTimeCountDown(z->aggro, STEP);
        if (z->aggro == 0.0f)
            z->state = ZOFFA_PATROL;
    }
    if (z->state == ZOFFA_PATROL)
        PatrolTargets(z, prev);
    else
        AttackTargets(z, reason);
}

static void ZoffaSteer(Zoffa *z)
{
    float old_yaw = z->yaw, e = Rationalise360f(z->target_yaw - z->yaw);
    if (e > TURN_RATE)
        z->yaw += TURN_RATE;
    else if (e < -TURN_RATE)
        z->yaw -= TURN_RATE;
    else
        z->yaw = z->target_yaw;
    float turn = Rationalise360f(z->yaw - old_yaw) / STEP;
    SeekHalfLife(&z->roll, turn, turn == 0.0f ? ROLL_LEVEL_HALF_LIFE : ROLL_HALF_LIFE, 1.0f);
    SeekHalfLife(&z->pitch, z->target_pitch, PITCH_HALF_LIFE, 1.0f);
    SeekHalfLife(&z->speed, z->approaching ? CHASE_SPEED : CRUISE_SPEED, SPEED_HALF_LIFE, 1.0f);
}

static void ZoffaMotion(Zoffa *z)
{
    KHVEC v = {0, 0, z->speed};
    KhVecRotateZ(&v, &v, DegreesToAngle(z->roll));
    KhVecRotateX(&v, &v, DegreesToAngle(z->pitch));
    KhVecRotateY(&z->vel, &v, DegreesToAngle(z->yaw));
    KhVecScaleAccum(&z->pos, &z->vel, STEP);
}

static int HoldsFire(const Zoffa *z)
{
    return PlayerGlider.carried || PlayerGlider.dead || PlayerGlider.returning || z->calm > 0.0f || z->falling;
}

static void ZoffaFiringDecision(Zoffa *z)
{
    if (HoldsFire(z)) {
        z->firing = z->approaching = z->in_cone = 0;
        return;
    }
    KHVEC g;
    KhVecSub(&g, &PlayerGlider.aim_pos, &z->pos);
    z->dist = KhVecMag(&g);
    float pitch_error = Rationalise360f(z->pitch - z->target_pitch), yaw_error = Rationalise360f(z->yaw - z->target_yaw);
    z->in_cone = pitch_error > -15.0f && pitch_error < 15.0f && yaw_error > -10.0f && yaw_error < 10.0f;
    z->approaching = KhVecDot(&PlayerGlider.vel, &g) <= 0.0f;
    // Every other craft that fired last frame makes this one wait closer in.
    float eff = z->dist * (float)(LastNumZoffasFiring - z->firing + 1);
    if (z->drawn)
        z->firing = z->in_cone && eff < 120.0f;
    else
        z->firing = z->in_cone && ((z->approaching && eff < 60.0f) ||
                                   (StepTimeCompare(z->since_approach, APPROACH_MEMORY) < 0 && eff < 30.0f));
    NumZoffasFiring += z->firing;
    z->teleport = StepTimeCompare(z->offscreen_time, OFFSCREEN_LIMIT) >= 0 && !z->firing && z->teleport_lock == 0.0f;
}

// Alternate guns, a shot every SHOT_FRAMES frames.
static void ZoffaShoot(Zoffa *z)
{
    if (!z->firing || z->fire_wait)
        return;
    KHMTX m;
    ZoffaMatrix(&m, z);
    KHVEC d = {(frand() - 0.25f) * 6.0f, (frand() - 0.5f) * 6.0f, -BULLET_SPEED}, o = MUZZLE;
    if (z->shots & 1) {
        d.x = -d.x;
        o.x = -o.x;
    }
    z->shots++;
    KhVecMtxRotate(&d, &d, &m);
    KhVecMtxRotate(&o, &o, &m);
    KhVecAdd(&o, &o, &z->pos);
    const KHVEC scale = {BULLET_SCALE, BULLET_SCALE, BULLET_SCALE};
    KhMtxScale(&m, &scale);
    if (AddFarmBullet(&m, &o, &d, 1)) {
        z->fire_wait = SHOT_FRAMES;
        GameSfx(SFX_ZOFFA_SHOT, nullptr);
    }
}

void MoveZoffa(Zoffa *z)
{
    int prev = z->state;
    ZoffaTimers(z);
    ZoffaShotTest(z);
    if (z->explode) {
        AddGameDebris(DEBRIS_EXPLOSION2, &z->pos);
        z->state = ZOFFA_INACTIVE;
        GameSfx(SFX_EXPLODE, nullptr);
        return;
    }
    ZoffaSmoke(z);
    ZoffaTargets(z, prev);
    ZoffaSteer(z);
    ZoffaMotion(z);
    ZoffaFiringDecision(z);
    z->fire_time = z->firing ? fminf(z->fire_time + STEP, BURST_LIMIT) : 0.0f;
    ZoffaShoot(z);
}

static void SmokePuff(const KHMTX *m, const KHVEC *local)
{
    KHVEC at;
    KhVecMtxTransform(&at, local, m);
    AddGameDebris2(DEBRIS_FLAME, &at, 1, 0, 0);
}

void ZoffaSmoke(Zoffa *z)
{
    static const KHVEC tail = {0, 0, 1};
    static const KHVEC sides[2][2] = {{{1, 0, 1}, {0, 1, 1}}, {{-1, 0, 1}, {0, -1, 1}}};
    KHMTX m;
    ZoffaMatrix(&m, z);
    KhMtxTranslate(&m, &z->pos);
    if (z->falling) {
        int side = z->smoke_side ? 1 : 0;
        SmokePuff(&m, &sides[side][0]);
        SmokePuff(&m, &sides[side][1]);
        z->smoke_side = !side;
        SmokePuff(&m, &tail);
    } else if (z->hits < ZOFFA_HITS) {
        // One hit point left smokes every frame.
        if (--z->smoke_count < 1) {
            SmokePuff(&m, &tail);
            z->smoke_count = z->hits;
        }
    }
}

void DrawZoffa(Zoffa *z)
{
    KHMTX m;
    ZoffaMatrix(&m, z);
    KhMtxTranslate(&m, &z->pos);
    z->drawn = DrawCharacterModel(z->body.obj.model, &z->body, &m, nullptr, 1, nullptr, 1);
}

void DrawZoffaDebugStuff(void)
{
    const Zoffa *z = &EnemyZoffa[0];
    KhFntSet(pFont);
    KhFntSetPen(DEBUG_PEN);
    KhFntScale(DEBUG_SCALE, DEBUG_SCALE);
    KhFntPrintEx(DEBUG_TEXT_X, 3 * SHEIGHT / 2, 0, "Action %d", z->state);
    for (int i = 0; i < 3; i++)
        KhFntPrintEx(DEBUG_TEXT_X, (4 + i) * SHEIGHT / 2, 0, "Temp %1.3f   %1.3f", z->debug[2 * i],
                     z->debug[2 * i + 1]);
}
