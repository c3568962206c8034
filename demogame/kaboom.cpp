// Explosions, see kaboom.h.
#include "demogame/kaboom.h"

#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_query.h"
#include "demogame/crate_type.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/objtab.h"
#include "demogame/player.h"
#include "demogame/roster.h"
#include "gamelib/steptime.h"
#include "khmath/khtrig.h"

// Runs explosions as growing spheres held in a fixed ring of records. AddKaboom fills the next
// record from its kind's row in this table, UpdateKabooms tests each active sphere against crates,
// objects and fruit and then moves its clock on, and DrawKabooms shows the current radius without
// changing anything. A record is active while its time is below its span, so a finished one needs
// no removal and simply waits to be overwritten.
const KaboomKind KaboomKinds[KABOOM_KINDS] = {
    {KABOOM_TNT, 1.25f, 3.0f, 0.0f},
    {KABOOM_NITRO, 1.25f, 3.0f, 0.0f},
    {KABOOM_PELLA_SLAM, 1.25f, 3.0f, 0.2f},
    {KABOOM_SUPER_SLAM, 1.75f, 4.2f, 0.4f},
    {KABOOM_CREATURE, 3.0f, 7.5f, 0.3f},
    {KABOOM_CRATE_WAVE, 20.0f, 5.0f, 0.0f},
};

struct Kaboom Kaboom[KABOOMS];
int i_kaboom;

// ObjTab rows of the drawn explosions
enum { OBJ_SHOCKWAVE_R = 18, OBJ_SHOCKWAVE_G = 19, OBJ_SHOCKWAVE_Y = 20, OBJ_EXCLAMATION = 22 };
// Angles have 65536 steps to the turn, so four marks a quarter turn apart make a full circle.
enum { QUARTER_TURN = 16384, CHAIN_MARKS = 4 };

// The clock moves by a fixed sixtieth of a second per call of UpdateKabooms, whatever real time
// has passed.
static const float STEP = 1.0f / 60;

static const KaboomKind *FindKind(int type)
{
    for (const KaboomKind &kind : KaboomKinds)
        if (kind.type == type)
            return &kind;
    return nullptr;
}

// Takes the next ring record even if it is still active: a 33rd explosion replaces the first.
void AddKaboom(int type, KHVEC *at, float radius)
{
    const KaboomKind *kind = FindKind(type);
    // An unknown type leaves before the ring index moves, so it costs no record.
    if (!kind)
        return;
    struct Kaboom *k = &Kaboom[i_kaboom];
    i_kaboom = (i_kaboom + 1) % KABOOMS;
    *k = {};
    k->type = (unsigned char)type;
    k->pos = *at;
    // r0 stays 0 from the clearing above, so the sphere grows from a point.
    k->r1 = radius > 0.0f ? radius : kind->radius;
    // The span follows from the radius, so a replaced radius changes the duration and not the
    // speed. A creature's blast of radius 1.5 at 7.5 units per second lasts 0.2 seconds instead of
    // 0.4.
    k->span = k->r1 / kind->speed;
    if (type == KABOOM_CRATE_WAVE) {
        k->crate = temp_pCrate ? temp_pCrate->serial : -1;
        k->angle = temp_pGroup ? temp_pGroup->angle : 0;
    }
    if (kind->judder > 0.0f)
        JudderGameCamera(&GameCam, kind->judder);
}

static bool Active(const struct Kaboom *k) { return StepTimeCompare(k->time, k->span) < 0; }

// Grows evenly from r0 to r1. Callers check Active first, which also keeps a cleared record's zero
// span out of the division. Five updates into a TNT blast, time is 5/60 and the radius 0.25.
static float Radius(const struct Kaboom *k) { return k->r0 + (k->r1 - k->r0) * k->time / k->span; }

// Compares squares to avoid a square root; a point exactly on the sphere counts as inside.
static bool Within(const KHVEC *a, const KHVEC *b, float r)
{
    float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return dx * dx + dy * dy + dz * dz <= r * r;
}

// Coarse test against the group's box widened by r on every side. It can pass near a corner
// without the sphere touching the box, so breaking and revealing still test the single crate.
static bool GroupReached(const struct CrateGroup *group, const KHVEC *p, float r)
{
    return p->x >= group->min.x - r && p->x <= group->max.x + r && p->y >= group->min.y - r &&
           p->y <= group->max.y + r && p->z >= group->min.z - r && p->z <= group->max.z + r;
}

// The crates' own blasts, the creatures' and the chain's make a reinforced
// crate jump wherever it lies in the group; the heroes' attacks break it.
static bool BouncesReinforced(int type)
{
    return type == KABOOM_TNT || type == KABOOM_NITRO || type == KABOOM_CREATURE || type == KABOOM_CRATE_WAVE;
}

// A wave without a cause reveals nothing, not even the crates linked to none.
static void Reveal(const struct Kaboom *k, CrateRecord *crate, float r)
{
    KHVEC centre = {crate->cx, crate->y + CRATE_HALF, crate->cz};
    // type[2] is what the outline crate turns into; a value up to CRATE_OUTLINE means there is
    // nothing to reveal.
    if (k->crate < 0 || crate->type[2] <= CRATE_OUTLINE || crate->link != k->crate || !Within(&centre, &k->pos, r))
        return;
    crate->newtype = crate->type[2];
    if (crate->newtype == CRATE_MASK && NewCrateAnimation(crate, CRATE_MASK, ACT_IDLE, 0))
        crate->animloop = 1;
}

static void BreakOrSetOff(const struct Kaboom *k, struct CrateGroup *group, CrateRecord *crate, int t, float r)
{
    KHVEC centre = {crate->cx, crate->y + CRATE_HALF, crate->cz};
    if (!Within(&centre, &k->pos, r))
        return;
    // These two crates do not go through CrateOff here. One that is already animating is left
    // alone, as the growing sphere reaches it again on later updates.
    if (t == CRATE_EXCLAMATION || t == CRATE_NITRO_EXPLODER) {
        if (crate->animaction != -1 || NewCrateAnimation(crate, t, ACT_OUT, 0))
            return;
        if (t == CRATE_EXCLAMATION)
            StartExclamationCrateSequence(group, crate);
        else
            DestroyAllNitroCrates(group, crate);
        return;
    }
    // Crates above drop into the gap only when CrateOff reports success.
    if (CrateOff(group, crate, k->type, 0))
        HopCratesAbove(group, crate, CRATEHOPSPEED);
}

static void BlastCrates(const struct Kaboom *k, float r)
{
    for (int g = 0; g < CRATEGROUPCOUNT; g++) {
        struct CrateGroup *group = &CrateGroup[g];
        if (!GroupReached(group, &k->pos, r))
            continue;
        for (int i = group->first; i < group->first + group->count; i++) {
            CrateRecord *crate = &Crate[i];
            if (!crate->on)
                continue;
            int t = GetCrateType(crate, 0);
            // Tested before the wave branch, so a wave makes reinforced crates jump too. Apart
            // from that it touches outline crates alone, while the other explosions pass through
            // outlines.
            if (t == CRATE_REINFORCED && BouncesReinforced(k->type)) {
                // one bounce at a time, or it would restart on every update
                if (crate->animaction == -1)
                    NewCrateAnimation(crate, t, ACT_UP, 0);
            } else if (k->type == KABOOM_CRATE_WAVE) {
                if (t == CRATE_OUTLINE)
                    Reveal(k, crate, r);
            } else if (t != CRATE_OUTLINE) {
                BreakOrSetOff(k, group, crate, t, r);
            }
        }
    }
}

static bool Spared(const struct Kaboom *k, const GameObject *obj)
{
    // Decided before the creature flag is looked at: the heroes' own slams spare a player, other
    // blasts do not.
    if (obj->flags & OBJ_PLAYER)
        return k->type == KABOOM_PELLA_SLAM || k->type == KABOOM_SUPER_SLAM;
    if (!(obj->flags & OBJ_CREATURE))
        return true;
    switch (k->type) {
    case KABOOM_CREATURE:
        return true;
    case KABOOM_PELLA_SLAM:
        // A set bit in defence means that the attack works on this creature, so a clear bit spares
        // it.
        return !(obj->defence & ATTACK_SLAM);
    case KABOOM_SUPER_SLAM:
        return !(obj->defence & ATTACK_SUPERSLAM);
    default:
        return false;
    }
}

static void BlastObjects(const struct Kaboom *k, float r)
{
    for (GameObject *obj : pObj) {
        if (!obj || obj->dead || obj->hidden || Spared(k, obj))
            continue;
        KHVEC centre = obj->pos;
        // Measures from the middle of the body. With y_bot 0, y_top 1.2 and scale 0.5 the centre
        // lies 0.3 above pos.
        centre.y += (obj->y_top + obj->y_bot) * obj->scale / 2;
        if (!Within(&centre, &k->pos, r))
            continue;
        if (obj->flags & OBJ_PLAYER) {
            KillPlayer(obj, KILL_BLOWN_UP);
        } else {
            // The heading points from the explosion to the object, so it is flung outwards.
            FlyGameObject(obj, (unsigned short)KhAtan2D(obj->pos.x - k->pos.x, obj->pos.z - k->pos.z));
            KillGameObject(obj, KILL_FLYING);
        }
    }
}

static void BlastFruit(const struct Kaboom *k, float r)
{
    bool knocks = k->type == KABOOM_TNT || k->type == KABOOM_NITRO || k->type == KABOOM_CREATURE;
    for (BerrixData &piece : Berrix) {
        // Resting fruit reacts to every blast that gets here; popping fruit only to those that
        // knock it away. Other states are skipped, so a piece collected below is not counted again
        // on the next update.
        if (piece.state != BERRIX_RESTING && !(knocks && piece.state == BERRIX_POPPING))
            continue;
        if (!Within(&piece.pos, &k->pos, r))
            continue;
        if (knocks) {
            FlyBerrix(&piece);
            continue;
        }
        // With the player dead the fruit still vanishes but is not added to the screen.
        if (!player->obj.dead)
            AddScreenBerrix(piece.pos.x, piece.pos.y, piece.pos.z);
        piece.state = BERRIX_GONE;
    }
}

void UpdateKabooms(void)
{
    for (struct Kaboom &k : Kaboom) {
        if (!Active(&k))
            continue;
        // The radius is taken before the clock moves, so the first update tests a radius of 0.
        float r = Radius(&k);
        BlastCrates(&k, r);
        if (k.type != KABOOM_CRATE_WAVE) {
            BlastObjects(&k, r);
            if (!TimeTrial)
                BlastFruit(&k, r);
        }
        k.time += STEP;
        // Pins the time to the span, so that rounding in the added steps cannot leave it slightly
        // off the end.
        if (StepTimeCompare(k.time, k.span) >= 0)
            k.time = k.span;
    }
}

static void DrawRow(int row, const KHVEC *at, unsigned short yaw, float scale)
{
    const ObjectTable *entry = &ObjTab[row];
    Draw3DObject(at, 0, yaw, entry->handle.scene, entry->handle.special, scale);
}

static void DrawChainMarks(const struct Kaboom *k, float r)
{
    // Marks shrink as they fly out. One second into a wave of radius 20 and span 4 they stand 5
    // units out at scale 0.75.
    float scale = (k->span - k->time) / k->span;
    for (int i = 0; i < CHAIN_MARKS; i++) {
        // The cast wraps past a full turn: 60000 + 16384 becomes 10848.
        unsigned short a = (unsigned short)(k->angle + i * QUARTER_TURN);
        KHVEC at = {k->pos.x + KhTrigSin(a) * r, k->pos.y, k->pos.z + KhTrigCos(a) * r};
        DrawRow(OBJ_EXCLAMATION, &at, a, scale);
    }
}

void DrawKabooms(void)
{
    for (const struct Kaboom &k : Kaboom) {
        if (!Active(&k))
            continue;
        float r = Radius(&k);
        switch (k.type) {
        case KABOOM_TNT:
            // The radius serves as the model's scale, so the shock wave grows with the tested
            // sphere.
            DrawRow(OBJ_SHOCKWAVE_R, &k.pos, 0, r);
            break;
        case KABOOM_NITRO:
            DrawRow(OBJ_SHOCKWAVE_G, &k.pos, 0, r);
            break;
        case KABOOM_CRATE_WAVE:
            DrawChainMarks(&k, r);
            break;
        default:
            DrawRow(OBJ_SHOCKWAVE_Y, &k.pos, 0, r);
            break;
        }
    }
}

// A cleared record has time and span both 0 and so counts as finished.
void ResetKabooms(void)
{
    for (struct Kaboom &k : Kaboom)
        k = {};
    i_kaboom = 0;
}
