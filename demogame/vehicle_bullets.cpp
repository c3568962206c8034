// The farm level's bullet pools, see vehicle_bullets.h.
#include "demogame/vehicle_bullets.h"

#include "demogame/berrix.h"
#include "demogame/crate_query.h"
#include "demogame/crate_type.h"
#include "demogame/deb3.h"
#include "demogame/game.h"
#include "demogame/items.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/sfx.h"
#include "demogame/spline.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_glider.h"
#include "gamelib/debris/debris.h"
#include "kh3d/khrndr.h"

#include <algorithm>
#include <cmath>

// Runs two bullet pools through one set of routines, with a BulletPool entry naming the records,
// lists and counters of each side. AddFarmBullet takes a record off the free stack and fills it,
// ProcessFarmBullets moves and ages the used ones, and a hit or the end of a bullet's life puts
// the record back. Between calls a record is in exactly one of the two lists, so the counts add up
// to the pool size. The counters start at zero, so ResetFarmBullets must run before a bullet can
// be taken.
enum {
    PLAYER_BULLET_LIFE = 180, // frames
    ENEMY_BULLET_LIFE = 120,
    // GDeb rows
    DEBRIS_HIT = 24,
    DEBRIS_SPLAT = 25,
    DEBRIS_TRAIL = 42,
    // ObjTab row of the enemy's bullet; the player's is the fruit
    OBJ_AMMO = 21,
    // the rigid pieces a hit throws: Deb3Info rows 3 to 5
    SHARD_KIND = 3,
    SHARD_KINDS = 3,
    SHARD_PROFILE = 3,
    CRATE_MENDS_GLIDER = CRATE_QUESTION,
    CRATE_HEALTH = 50,
};
// Shared by the crate probe, the crate balloon test and the reach of the clock's balloon.
static const float PROBE_RADIUS = 0.3f;
static const int TRAIL_PUFFS = 4;
static const float CLOCK_REACH_SQUARED = 0.3025f; // (0.55)^2

Bullet FarmBullet[FARM_BULLETS];
Bullet *FreeFarmBulletList[FARM_BULLETS];
int FreeFarmBulletNum;
Bullet *UsedFarmBulletList[FARM_BULLETS];
int UsedFarmBulletNum;

Bullet EnemyFarmBullet[ENEMY_FARM_BULLETS];
Bullet *FreeEnemyFarmBulletList[ENEMY_FARM_BULLETS];
int FreeEnemyFarmBulletNum;
Bullet *UsedEnemyFarmBulletList[ENEMY_FARM_BULLETS];
int UsedEnemyFarmBulletNum;

// One pool's records and lists, so both pools share one take and release.
typedef struct BulletPool {
    Bullet *records;
    Bullet **free_list;
    // The counts are held by pointer, so a const BulletPool can still change the global counters.
    int *free_num;
    Bullet **used_list;
    int *used_num;
    int size;
} BulletPool;

// The order matters: entry 0 is the player's pool and entry 1 the enemy's, and callers index it
// directly as well as through Pool.
static const BulletPool Pools[2] = {
    {FarmBullet, FreeFarmBulletList, &FreeFarmBulletNum, UsedFarmBulletList, &UsedFarmBulletNum, FARM_BULLETS},
    {EnemyFarmBullet, FreeEnemyFarmBulletList, &FreeEnemyFarmBulletNum, UsedEnemyFarmBulletList,
     &UsedEnemyFarmBulletNum, ENEMY_FARM_BULLETS},
};

static const BulletPool &Pool(int enemy) { return Pools[enemy ? 1 : 0]; }

static KHVEC Position(const Bullet *b) { return {b->mtx.m[3][0], b->mtx.m[3][1], b->mtx.m[3][2]}; }

static void SetPosition(Bullet *b, const KHVEC *at)
{
    b->mtx.m[3][0] = at->x;
    b->mtx.m[3][1] = at->y;
    b->mtx.m[3][2] = at->z;
}

// The last used entry fills the hole, so a walk over the list that releases
// entry k must visit k again.
static void Release(const BulletPool &pool, int k)
{
    Bullet *b = pool.used_list[k];
    // With A B C D in use and k = 1, the count drops to 3 and the list becomes A D C. Releasing
    // the last entry just copies it onto itself. k must be below the count.
    pool.used_list[k] = pool.used_list[--*pool.used_num];
    pool.free_list[(*pool.free_num)++] = b;
}

// Also drops bullets in flight. The records keep their old contents, since AddFarmBullet
// overwrites them when they are taken.
void ResetFarmBullets(void)
{
    for (const BulletPool &pool : Pools) {
        for (int i = 0; i < pool.size; i++)
            pool.free_list[i] = &pool.records[i];
        *pool.free_num = pool.size;
        *pool.used_num = 0;
    }
}

Bullet *GrabFarmBullet(int enemy)
{
    const BulletPool &pool = Pool(enemy);
    if (*pool.free_num == 0)
        return nullptr;
    // A stack, so the record released last is the first to be reused. It still holds its old life,
    // velocity and matrix, which the caller must set.
    Bullet *b = pool.free_list[--*pool.free_num];
    pool.used_list[(*pool.used_num)++] = b;
    return b;
}

void FreeFarmBullet(int index, int enemy)
{
    const BulletPool &pool = Pool(enemy);
    // An index goes stale after a release, because another bullet may have moved into its place.
    if (index >= 0 && index < *pool.used_num)
        Release(pool, index);
}

int AddFarmBullet(const KHMTX *matrix, const KHVEC *position, const KHVEC *direction, int enemy)
{
    Bullet *b = GrabFarmBullet(enemy);
    if (!b)
        return 0;
    b->life = enemy ? ENEMY_BULLET_LIFE : PLAYER_BULLET_LIFE;
    b->mtx = *matrix;
    // Must follow the matrix copy, which would otherwise overwrite the translation row.
    SetPosition(b, position);
    // A direction of 60 units per second becomes 1 unit per frame, so a player bullet covers 180
    // units in its life.
    KhVecScale(&b->vel, direction, VEHICLE_DT);
    return 1;
}

static bool InEllipsoid(const KHVEC *d, float radius, float height_factor)
{
    // The bounding box turns away distant bullets before the squares are worked out. height_factor
    // must be above 0.
    if (fabsf(d->x) > radius || fabsf(d->z) > radius || fabsf(d->y) > radius / height_factor)
        return false;
    // Stretching y turns the ellipsoid into a sphere. With radius 2 and factor 4, an offset of 0.5
    // straight up becomes 2 and just touches.
    float dy = d->y * height_factor;
    return d->x * d->x + dy * dy + d->z * d->z <= radius * radius;
}

int CollideFarmBullets(const KHVEC *position, int enemy, int debris, float radius, float height_factor)
{
    const BulletPool &pool = Pool(enemy);
    // Stops at the first hit, so one call uses up one bullet and the shifted list needs no second
    // look.
    for (int k = 0; k < *pool.used_num; k++) {
        KHVEC at = Position(pool.used_list[k]), d;
        KhVecSub(&d, &at, position);
        if (!InEllipsoid(&d, radius, height_factor))
            continue;
        AddGameDebris(enemy ? DEBRIS_HIT : DEBRIS_SPLAT, &at);
        Release(pool, k);
        if (debris)
            AddDeb3(&at, SHARD_KIND + qrand() % SHARD_KINDS, SHARD_PROFILE, nullptr);
        return 1;
    }
    return 0;
}

// Puffs spread back along this frame's step so a fast bullet leaves an
// unbroken trail.
static void Trail(const Bullet *b)
{
    int effect = GDeb[DEBRIS_TRAIL].effect;
    KHVEC at = Position(b);
    for (int i = 0; i < TRAIL_PUFFS; i++) {
        AddVariableShotDebrisEffect(effect, &at, 1, 0, 0);
        // The bullet has already moved, so a velocity of 4 puts puffs 0, 1, 2 and 3 units behind
        // it; the point 4 behind had the first puff of the step before.
        KhVecScaleAccum(&at, &b->vel, -1.0f / TRAIL_PUFFS);
    }
}

static void MoveBullets(const BulletPool &pool, bool trail)
{
    // Counted before the walk so that each bullet is stepped once. If entry 0 of three runs out,
    // entry 2 moves into slot 0 and k stays there to reach it.
    int visits = *pool.used_num;
    for (int k = 0; visits > 0; visits--) {
        Bullet *b = pool.used_list[k];
        KHVEC at = Position(b);
        KhVecAdd(&at, &at, &b->vel);
        SetPosition(b, &at);
        if (trail && !Paused)
            Trail(b);
        if (--b->life <= 0)
            Release(pool, k);
        else
            k++;
    }
}

void ProcessFarmBullets(void)
{
    MoveBullets(Pools[0], true);
    MoveBullets(Pools[1], false);
}

static bool BulletHitsClock(const KHVEC *at)
{
    KHVEC balloon = *pos_CLOCK, d;
    balloon.y += CRATEBALLOONOFFSET;
    KhVecSub(&d, at, pos_CLOCK);
    // The clock is two spheres, its own and a balloon above it; comparing squared distances saves
    // the square roots.
    if (DotProduct(&d, &d) < CLOCK_REACH_SQUARED)
        return true;
    KhVecSub(&d, at, &balloon);
    float reach = CRATEBALLOONRADIUS + PROBE_RADIUS;
    return DotProduct(&d, &d) < reach * reach;
}

// What one player bullet at `at` breaks or starts; true when it is used up.
static bool BulletHitsThing(Glider *glider, GameObject *probe, KHVEC *at)
{
    probe->pos = *at;
    // Crates come first, then balloons, then the clock, and the first match uses up the bullet.
    if (HitCrates(probe)) {
        AddGameDebris(DEBRIS_SPLAT, at);
        // Without a crate record the splat still shows and the bullet is still spent, but no
        // berrix appear.
        if (const CrateRecord *crate = temp_pCrate)
            AddScreenBerrix(crate->cx, crate->y + CRATE_HALF, crate->cz);
        // The cap means a glider less than 50 short of full health ends exactly at full.
        if (temp_crate_type == CRATE_MENDS_GLIDER)
            glider->health = std::min(glider->health + CRATE_HEALTH, (int)GLIDER_FULL_HEALTH);
        return true;
    }
    if (CrateRecord *crate = HitCrateBalloons(at, PROBE_RADIUS)) {
        AddGameDebris(DEBRIS_SPLAT, at);
        AddScreenBerrix(crate->cx, crate->y + CRATEBALLOONOFFSET, crate->cz);
        crate->flags &= ~CRATE_FLAG_FLOATING;
        return true;
    }
    // The clock must be able to start before the hit test runs, because BulletHitsClock reads
    // through pos_CLOCK without a null check.
    if (ClockCanStartTrial() && BulletHitsClock(at)) {
        AddGameDebris(DEBRIS_SPLAT, at);
        StartClockTrial(nullptr);
        return true;
    }
    return false;
}

void GliderBulletsHitThings(Glider *glider)
{
    // One probe serves the whole walk; BulletHitsThing rewrites its position for each bullet,
    // while the size set here stays centred on it.
    GameObject probe = {};
    probe.y_top = PROBE_RADIUS;
    probe.y_bot = -PROBE_RADIUS;
    probe.scale = 1.0f;
    probe.radius_eff = PROBE_RADIUS;
    const BulletPool &pool = Pools[0];
    // The same walk as in MoveBullets: k advances only when the bullet is kept.
    int visits = *pool.used_num;
    for (int k = 0; visits > 0; visits--) {
        KHVEC at = Position(pool.used_list[k]);
        if (BulletHitsThing(glider, &probe, &at))
            Release(pool, k);
        else
            k++;
    }
}

// The level's scene holds both objects; without one its bullets stay unseen.
static void DrawBullets(const BulletPool &pool, int row)
{
    const KHSPECIALHANDLE &handle = ObjTab[row].handle;
    const KHGOBJ *object = handle.special ? SpecialObject(handle.scene, handle.special) : nullptr;
    if (!object)
        return;
    for (int k = 0; k < *pool.used_num; k++)
        KhRndrGScnObj(object, &pool.used_list[k]->mtx);
}

void DrawFarmBullets(void)
{
    DrawBullets(Pools[0], OBJ_BERRIX);
    DrawBullets(Pools[1], OBJ_AMMO);
}
