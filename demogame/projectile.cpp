// The projectile ring; see projectile.h.
#include "demogame/projectile.h"

#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "gamelib/steptime.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khcamera.h"
#include "kh3d/khlight.h"
#include "kh3d/khrndr.h"
#include "khmath/khtrig.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Launches projectiles from a fixed set of records, ages and moves the active ones once per update
// step, tests them against the player and draws them. AddProjectile fills a record and registers
// its game object; Unregister takes it out of the registry again on expiry, contact, reuse or
// reset. The active flag is what the update, draw and reset passes go by, so it is set only after
// registration succeeds. Drawing leaves the records as they are but changes the one shared glow,
// which outlives its spell until DrawProjectiles has shrunk it to nothing.
struct Projectile Projectile[PROJECTILES];
int i_projectile;
ProjectileGlowState ProjectileGlow;

enum {
    OBJ_GLOW = 1, // drawn as a light, not an object
    OBJ_SWORD = 57,
    OBJ_SHADOW = 28,
    DEBRIS_MAGIC_SPELL = 35,
    // Angles are 16 bits to a full turn, so 0x888 (2184) per step turns the sword once in about 30
    // steps, half a second.
    SWORD_SPIN = 0x888,
    GLOW_TURN = 1536,
    GLOW_COLOUR = 0xFF200020,
};

static const float STEP = 1.0f / 60.0f;
static const float HALF_SIZE = 0.1f;
// Units per update step, not per second: at 60 steps a second the sword covers 3 units a second
// and the spell 1.75.
static const float SWORD_SPEED = 0.05f, SPELL_SPEED = 0.0291667f;
static const float FAR_LIMIT = 25.0f, NEAR_LIMIT = 12.5f, SHADOW_LIFT = 0.025f, GLOW_FADE = 0.1f;

// The registry may have been cleared under a projectile: only its own slot is freed.
static void Unregister(struct Projectile *p)
{
    int slot = p->obj.obj_index;
    // The unsigned cast makes a negative index huge, so one compare rejects both ends of the range
    // before pObj is read.
    if ((unsigned)slot < GAMEOBJECTS && pObj[slot] == &p->obj)
        RemoveGameObject(slot);
    p->active = 0;
}

void AddProjectile(const KHVEC *pos, const KHVEC *vel, int kind, unsigned short angle)
{
    struct Projectile *p = &Projectile[i_projectile];
    i_projectile = (i_projectile + 1) % PROJECTILES;
    // With the ring full, the next record is the one launched longest ago, and its projectile is
    // cut short. This has to come before the memset, which wipes the obj_index that Unregister
    // needs.
    if (p->active)
        Unregister(p);
    memset(p, 0, sizeof *p);
    // A projectile is no creature: the object part has no owner.
    if (!AddGameObject(&p->obj, nullptr))
        return;
    GameObject *obj = &p->obj;
    obj->y_top = HALF_SIZE;
    obj->y_bot = -HALF_SIZE;
    obj->radius_eff = obj->radius = obj->scale = obj->size = HALF_SIZE;
    obj->flags = OBJ_PROJECTILE;
    obj->pos = *pos;
    obj->vel = *vel;
    obj->cyl_bot = obj->y_bot;
    obj->cyl_top = obj->y_top;
    p->start = *pos;
    // Fixed at launch, so a thrown projectile can be dodged by moving away; only the spell follows
    // the player later.
    p->target = player->obj.pos;
    p->kind = (signed char)kind;
    p->active = 1;
    switch (kind) {
    case PROJECTILE_THROWN:
        p->life = 1.0f;
        obj->flags |= OBJ_NO_SHADOW | OBJ_HURTS_PLAYER;
        p->objtab = OBJ_BERRIX;
        break;
    case PROJECTILE_SPELL:
        p->life = 2.5f;
        obj->flags |= OBJ_NO_SHADOW | OBJ_HURTS_PLAYER;
        p->objtab = OBJ_GLOW;
        // There is one glow for all spells, so a new launch restarts the pulse of a spell still in
        // flight.
        ProjectileGlow.angle = 0;
        ProjectileGlow.size = 0.0f;
        break;
    case PROJECTILE_SWORD:
        obj->yaw = angle;
        // The sword ignores the caller's vel and flies level along angle.
        obj->vel = {KhTrigSin(angle) * SWORD_SPEED, 0.0f, KhTrigCos(angle) * SWORD_SPEED};
        p->life = 3.0f;
        obj->flags |= OBJ_NO_SHADOW | OBJ_HURTS_PLAYER;
        p->objtab = OBJ_SWORD;
        p->spin = 0x8000;
        break;
    default:
        p->life = 3.0f;
        obj->flags |= OBJ_CASTS_SHADOW;
        p->objtab = OBJ_BERRIX;
    }
}

static bool PlayerAlive(void) { return PLAYERCOUNT && !player->obj.dead; }

static void Fly(struct Projectile *p)
{
    GameObject *obj = &p->obj;
    obj->oldpos = obj->pos;
    switch (p->kind) {
    case PROJECTILE_THROWN: {
        // Position comes from elapsed time, not from vel. With a life of 1 second, 30 steps give f
        // = 0.5, halfway to the target. UpdateProjectiles removes the record once life is reached,
        // before Fly, so the last position is just short of the target.
        float f = p->time / p->life;
        obj->pos.x = p->start.x + (p->target.x - p->start.x) * f;
        obj->pos.y = p->start.y + (p->target.y - p->start.y) * f;
        obj->pos.z = p->start.z + (p->target.z - p->start.z) * f;
        break;
    }
    case PROJECTILE_SPELL:
        if (PlayerAlive()) {
            const GameObject *body = &player->obj;
            // Aims at the middle of the player's height, which relies on the top and bottom
            // refreshed at the start of UpdateProjectiles.
            float dx = body->pos.x - obj->pos.x, dy = (body->bottom + body->top) * 0.5f - obj->pos.y,
                  dz = body->pos.z - obj->pos.z;
            float distance = sqrtf(dx * dx + dy * dy + dz * dz);
            // Closer than one step the spell stays where it is, which avoids overshooting and also
            // keeps a zero distance out of the division.
            if (distance > SPELL_SPEED) {
                float f = SPELL_SPEED / distance;
                obj->pos.x += dx * f;
                obj->pos.y += dy * f;
                obj->pos.z += dz * f;
            }
            // Keeps the last step's movement, so that if the player dies the spell flies straight
            // on at the same pace.
            KhVecSub(&obj->vel, &obj->pos, &obj->oldpos);
        } else {
            KhVecAdd(&obj->pos, &obj->pos, &obj->vel);
        }
        AddGameDebris2(DEBRIS_MAGIC_SPELL, &obj->pos, 1, 0, 0);
        break;
    case PROJECTILE_SWORD:
        // The unsigned short wraps below zero, which is simply the next turn.
        p->spin -= SWORD_SPIN;
        KhVecAdd(&obj->pos, &obj->pos, &obj->vel);
        break;
    default:
        KhVecAdd(&obj->pos, &obj->pos, &obj->vel);
    }
}

static void FindShadow(GameObject *obj)
{
    obj->shadow_y = NewShadowMask(&obj->pos, -1);
    // Over no ground the old tilt is kept; DrawProjectile checks for the same value and draws no
    // shadow.
    if (obj->shadow_y == TERR_NO_HEIGHT)
        return;
    GetSurfaceInfo(obj, 1, obj->shadow_y);
    FindAnglesZX(&obj->norm);
    // FindAnglesZX hands its result back in globals, so they are copied before another call can
    // replace them.
    obj->xrot = temp_xrot;
    obj->zrot = temp_zrot;
}

// Upright cylinders: the height ranges must meet, then the flat distance must be below the sum of
// the radii. Squares are compared to spare a root: for a reach of 0.4, offsets of 0.3 and 0.2 give
// 0.13 against 0.16, a hit.
static bool TouchesPlayer(const GameObject *obj)
{
    const GameObject *body = &player->obj;
    if (obj->bottom > body->top || obj->top < body->bottom)
        return false;
    float dx = obj->pos.x - body->pos.x, dz = obj->pos.z - body->pos.z, reach = body->radius_eff + obj->radius_eff;
    return dx * dx + dz * dz < reach * reach;
}

void UpdateProjectiles(void)
{
    // Done once ahead of the loop, because Fly's homing and TouchesPlayer read the player's
    // extents for every projectile.
    GetTopBot(player);
    NewTopBot(&player->obj);
    for (int i = 0; i < PROJECTILES; i++) {
        struct Projectile *p = &Projectile[i];
        if (!p->active)
            continue;
        GameObject *obj = &p->obj;
        p->time += STEP;
        // Expiry is tested before moving, so a projectile neither flies nor hits in the step its
        // life ends.
        if (StepTimeCompare(p->time, p->life) >= 0) {
            Unregister(p);
            continue;
        }
        Fly(p);
        // Must follow Fly: the hit test below needs the extents at the new position.
        NewTopBot(obj);
        if (obj->flags & OBJ_CASTS_SHADOW)
            FindShadow(obj);
        if ((obj->flags & OBJ_HURTS_PLAYER) && PlayerAlive() && TouchesPlayer(obj)) {
            // a blinking player is spared, a mask takes the hit first
            KillPlayer(&player->obj, player->obj.vehicle != -1 ? KILL_VEHICLE : KILL_ON_FOOT);
            Unregister(p);
        }
    }
}

static void DrawRow(int row, const KHMTX *m)
{
    const KHSPECIALHANDLE *handle = &ObjTab[row].handle;
    if (!handle->scene || !handle->special)
        return;
    if (const KHGOBJ *object = SpecialObject(handle->scene, handle->special))
        KhRndrGScnObj(object, m);
}

static void LightGlow(void)
{
    if (!Paused)
        KhLightAddSpot(&ProjectileGlow.pos, GLOW_COLOUR, 0, ProjectileGlow.size);
}

static void DrawShadow(const GameObject *obj)
{
    KHMTX m;
    KhMtxSetRotationZ(&m, obj->zrot);
    KhMtxRotateX(&m, obj->xrot);
    const KHVEC at = {obj->pos.x, obj->shadow_y + SHADOW_LIFT, obj->pos.z};
    KhMtxTranslate(&m, &at);
    DrawRow(OBJ_SHADOW, &m);
}

static void DrawProjectile(struct Projectile *p, bool near)
{
    const GameObject *obj = &p->obj;
    if (p->objtab == OBJ_GLOW) {
        ProjectileGlow.angle += GLOW_TURN;
        // Pulses between about 1.33 and 1.67. The angle advances per drawn spell, not per update
        // step, and repeats after about 43 draws.
        ProjectileGlow.size = KhTrigSin(ProjectileGlow.angle) / 6.0f + 1.5f;
        ProjectileGlow.pos = obj->pos;
        LightGlow();
    } else if (p->objtab >= 0 && p->objtab < OBJTAB_ROWS) {
        KHMTX m;
        if (p->kind == PROJECTILE_SWORD) {
            KhMtxSetRotationX(&m, p->spin);
            // The spin about x comes first and the heading second, so the sword tumbles along its
            // own flight direction.
            KhMtxRotateY(&m, (unsigned short)(obj->yaw + 0x8000));
            KhMtxTranslate(&m, &obj->pos);
        } else {
            KhMtxSetTranslation(&m, &obj->pos);
        }
        DrawRow(p->objtab, &m);
    }
    if (near && (obj->flags & OBJ_CASTS_SHADOW) && !(obj->flags & OBJ_NO_SHADOW) && obj->shadow_y != TERR_NO_HEIGHT)
        DrawShadow(obj);
}

void DrawProjectiles(void)
{
    float reach = LDATA->draw_distance;
    // The level's draw distance can only shorten these limits: at 20 the objects reach 20 and
    // shadows stay at 12.5, at 10 both are 10.
    float far = std::min(reach, FAR_LIMIT), near = std::min(reach, NEAR_LIMIT);
    float far2 = far * far, near2 = near * near;
    KHVEC camera;
    KhCameraGetTrans(&camera);
    bool glowing = false;
    for (int i = 0; i < PROJECTILES; i++) {
        struct Projectile *p = &Projectile[i];
        if (!p->active)
            continue;
        float dx = p->obj.pos.x - camera.x, dz = p->obj.pos.z - camera.z, distance2 = dx * dx + dz * dz;
        if (distance2 > far2)
            continue;
        DrawProjectile(p, distance2 <= near2);
        glowing |= p->objtab == OBJ_GLOW;
    }
    // Runs when no spell was drawn, be it gone or merely out of range. The light stays at its last
    // position and shrinks by 0.1 a draw, at most 17 draws from full size.
    if (!glowing && ProjectileGlow.size > 0.0f) {
        ProjectileGlow.size = std::max(ProjectileGlow.size - GLOW_FADE, 0.0f);
        if (ProjectileGlow.size > 0.0f)
            LightGlow();
    }
}

void ResetProjectiles(void)
{
    // i_projectile is left alone: with no record active, a launch can start anywhere in the ring.
    for (int i = 0; i < PROJECTILES; i++)
        if (Projectile[i].active)
            Unregister(&Projectile[i]);
    ProjectileGlow.angle = 0;
    ProjectileGlow.size = 0.0f;
}
