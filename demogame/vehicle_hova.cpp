// Blimps and tornadoes, see vehicle_hova.h.
#include "demogame/vehicle_hova.h"

#include "demogame/berrix.h"
#include "demogame/creature_anim.h"
#include "demogame/deb3.h"
#include "demogame/game.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_bullets.h"
#include "demogame/vehicle_glider.h"
#include "gamelib/debris/debris.h"
#include "gamelib/steptime.h"
#include "kh3d/khrndr.h"

enum {
    SFX_BLIMP_HIT = 60,
    SFX_BLIMP_BURST = 67,
    GDEB_EXPLOSION = 22,
    GDEB_TORNADO = 43,
    GDEB_LEAVES = 44,
    OBJ_TORNADO = 66,
    DEB3_BLIMP_FIRST = 6, // the burst throws pieces 6, 7 and 8
    DEB3_BLIMP_PIECES = 3,
    DEB3_PROFILE_BURST = 4,
    TORNADO_EMIT_FRAMES = 3,
};

static const float TORNADO_HEIGHT = 27.0f;
static const float TORNADO_STRENGTH = 2.0f;
static const float TORNADO_FADE = 1.0f / 240.0f; // per step once the blimp has burst
static const float TORNADO_EFFECT_DROP = 23.0f;  // the effects rise from near the ground
static const float BLIMP_SCALE = 6.0f;
static const float MOVE_PUSH = 50.0f, MOVE_SCALE = 0.25f; // 12.5 units per second
static const float MOVE_TIME = 8.0f;
static const float ARENA_MARGIN = 15.0f;
static const float BLIMP_SPACING_SQ = 20.0f;
static const float BOB_RISE = 0.05f, BOB_SINK = 0.1f; // vertical speed change per step
static const float BOB_MAX_UP = 1.0f, BOB_MAX_DOWN = -2.0f;

Blimp HovaBlimp[HOVA_BLIMPS];
Tornado TornadoList[HOVA_BLIMPS];
float HovaRad = 2.0f;
float HovaY = 3.8f;
int VehicleFxEmit;

const KHVEC HovaStartPoints[HOVA_BLIMPS] = {
    {-80.0f, 50.0f, -80.0f}, {80.0f, 50.0f, -80.0f}, {-80.0f, 50.0f, 80.0f},
    {80.0f, 50.0f, 80.0f},   {120.0f, 50.0f, -60.0f}, {-120.0f, 50.0f, 60.0f},
};

void InitHova(const KHVEC *pos, float yaw)
{
    Blimp *blimp = FindFreeHova();
    if (!blimp)
        return;
    blimp->active = 1;
    blimp->pos = blimp->home = *pos;
    blimp->pos.y += frand() - 0.5f;
    blimp->vel = {0.0f, (frand() - 0.5f) * 5.0f, 0.5f};
    blimp->hits = HOVA_HITS;
    blimp->bob_over = 0.1f;
    blimp->yaw = yaw;

    Tornado *tornado = &TornadoList[blimp - HovaBlimp];
    tornado->active = 1;
    tornado->pos = {blimp->pos.x, TORNADO_HEIGHT, blimp->pos.z};
    tornado->strength = TORNADO_STRENGTH;

    MyInitModel(&blimp->body, HOVABLIMP, ACT_SPIN);
}

// Rests alternate with moves in a random direction; nothing starts a move
// while the zeppelin still carries the glider.
static void RestAndMove(Blimp *blimp)
{
    blimp->wait_time = StepTimeCountDown(blimp->wait_time, VEHICLE_DT);
    if (blimp->wait_time == 0.0f && blimp->move_time == 0.0f && !PlayerGlider.carried) {
        const KHVEC ahead = {0.0f, 0.0f, MOVE_PUSH};
        KhVecRotateY(&blimp->vel, &ahead, DegreesToAngle(frand() * 360.0f));
        KhVecScale(&blimp->vel, &blimp->vel, MOVE_SCALE);
        blimp->move_time = MOVE_TIME;
    }
    // Only a move that runs out earns a rest, so a blimp that has never
    // moved starts its first move on the first step after the release.
    if (blimp->move_time > 0.0f) {
        blimp->move_time = StepTimeCountDown(blimp->move_time, VEHICLE_DT);
        if (blimp->move_time == 0.0f && blimp->wait_time == 0.0f) {
            blimp->wait_time = frand() * 3.0f + 2.0f;
            blimp->target_vel = khvec_zero;
        }
    }
}

// The move ends at the arena's inner limit or when closing on another
// blimp; the blimp still drifts on while its speed decays.
static void Advance(Blimp *blimp)
{
    KHVEC next = blimp->pos;
    KhVecScaleAccum(&next, &blimp->vel, VEHICLE_DT);
    float limit = Level_GliderRadius - ARENA_MARGIN;
    float next_sq = KhVecXZDistSqr(&next, &khvec_zero, nullptr);
    if (next_sq > limit * limit && next_sq >= KhVecXZDistSqr(&blimp->pos, &khvec_zero, nullptr)) {
        blimp->move_time = 0.0f;
    } else {
        for (const Blimp &other : HovaBlimp) {
            if (!other.active)
                continue;
            float gap = KhVecXZDistSqr(&next, &other.pos, nullptr);
            if (gap < BLIMP_SPACING_SQ && gap < KhVecXZDistSqr(&blimp->pos, &other.pos, nullptr)) {
                blimp->move_time = 0.0f;
                break;
            }
        }
    }
    blimp->pos = next;
}

static void Bob(Blimp *blimp)
{
    if (blimp->bob_up) {
        if (blimp->pos.y > blimp->home.y + blimp->bob_over)
            blimp->bob_up = 0;
    } else if (blimp->pos.y < blimp->home.y) {
        blimp->bob_up = 1;
        blimp->bob_over = frand() * 0.5f;
    }
    float vy = blimp->vel.y + (blimp->bob_up ? BOB_RISE : -BOB_SINK);
    vy = vy < BOB_MAX_DOWN ? BOB_MAX_DOWN : vy > BOB_MAX_UP ? BOB_MAX_UP : vy;
    blimp->vel.y = vy;
    if (vy < 0.0f)
        blimp->yaw += vy * 5.0f; // it turns as it sinks
    blimp->pos.y += vy * VEHICLE_DT;
}

// Enemy bullets vanish on the body without harm; the glider's cost a hit.
static void TakeHits(Blimp *blimp)
{
    float height_factor = 1.0f / HovaY;
    CollideFarmBullets(&blimp->pos, 1, 1, HovaRad, height_factor);
    if (!CollideFarmBullets(&blimp->pos, 0, 1, HovaRad, height_factor))
        return;
    if (--blimp->hits <= 0)
        blimp->destroyed = 1;
    AddScreenBerrix(blimp->pos.x, blimp->pos.y, blimp->pos.z);
    GameSfx(SFX_BLIMP_HIT, nullptr);
    clock_ok = 0; // no time trial once the blimps are under fire
}

static void Burst(Blimp *blimp)
{
    GameSfx(SFX_BLIMP_BURST, nullptr);
    AddGameDebris(GDEB_EXPLOSION, &blimp->pos);
    for (int piece = 0; piece < DEB3_BLIMP_PIECES; piece++)
        AddDeb3(&blimp->pos, DEB3_BLIMP_FIRST + piece, DEB3_PROFILE_BURST, nullptr);
    blimp->active = 0;
}

void ProcessHovaBlimp(Blimp *blimp)
{
    if (blimp->body.obj.model) // a level without the blimp's model still has its blimps
        UpdateAnimPacket(blimp->body.obj.model, &blimp->body.obj.anim, 0.5f, 0.0f);
    RestAndMove(blimp);
    SeekHalfLifeNUVEC(&blimp->vel, &blimp->target_vel, 1.0f, VEHICLE_DT);
    Advance(blimp);
    Bob(blimp);
    TakeHits(blimp);
    if (blimp->destroyed)
        Burst(blimp);
}

void ProcessAllHovaBlimps(void)
{
    for (Blimp &blimp : HovaBlimp)
        if (blimp.active)
            ProcessHovaBlimp(&blimp);
    for (int i = 0; i < HOVA_BLIMPS; i++) {
        Tornado *tornado = &TornadoList[i];
        if (!tornado->active)
            continue;
        if (HovaBlimp[i].active) {
            tornado->pos = {HovaBlimp[i].pos.x, TORNADO_HEIGHT, HovaBlimp[i].pos.z};
            continue;
        }
        tornado->strength = StepTimeCountDown(tornado->strength, TORNADO_FADE);
        if (tornado->strength == 0.0f)
            tornado->active = 0;
    }
}

void DrawAllHovaBlimps(void)
{
    for (Blimp &blimp : HovaBlimp) {
        if (!blimp.active)
            continue;
        KHMTX m;
        KHVEC scale = {BLIMP_SCALE, BLIMP_SCALE, BLIMP_SCALE};
        KhMtxSetScale(&m, &scale);
        KhMtxRotateY(&m, DegreesToAngle(blimp.yaw + 180.0f));
        KhMtxTranslate(&m, &blimp.pos);
        MyDrawModel(&blimp.body, &m);
    }
    VehicleFxEmit = (VehicleFxEmit + 1) % TORNADO_EMIT_FRAMES;
    for (Tornado &tornado : TornadoList)
        if (tornado.active)
            DrawTornado(&tornado);
}

static void EmitShot(int row, const KHVEC *at)
{
    if (GDeb[row].effect != -1)
        AddVariableShotDebrisEffect(GDeb[row].effect, at, 1, 0, 0);
}

// A level scene without the tornado object shows neither it nor its
// effects; the wind still blows.
void DrawTornado(Tornado *tornado)
{
    const KHSPECIALHANDLE &handle = ObjTab[OBJ_TORNADO].handle;
    const KHGOBJ *object = handle.special ? SpecialObject(handle.scene, handle.special) : nullptr;
    if (!object)
        return;
    KHMTX m;
    KHVEC scale = {tornado->strength, tornado->strength, tornado->strength};
    KhMtxSetScale(&m, &scale);
    KhMtxTranslate(&m, &tornado->pos);
    KhRndrGScnObj(object, &m);
    if (VehicleFxEmit == 0 && !Paused) {
        KHVEC ground = {tornado->pos.x, tornado->pos.y - TORNADO_EFFECT_DROP, tornado->pos.z};
        EmitShot(GDEB_TORNADO, &ground);
        EmitShot(GDEB_LEAVES, &ground);
    }
}

int GetMaxHovaBlimp(void) { return HOVA_BLIMPS; }

int GetCurrentHovaBlimp(void)
{
    int count = 0;
    for (const Blimp &blimp : HovaBlimp)
        count += blimp.active != 0;
    return count;
}

Blimp *FindFreeHova(void)
{
    for (Blimp &blimp : HovaBlimp)
        if (!blimp.active)
            return &blimp;
    return nullptr;
}
