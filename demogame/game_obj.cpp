// The game-object registry, the contact passes between objects and against
// crates and fruit, the shared ground and tilt helpers, and the kill rules.
#include "demogame/game_obj.h"

#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/creatures.h"
#include "demogame/crate.h"
#include "demogame/crate_query.h"
#include "demogame/crate_type.h"
#include "demogame/creatures.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mask.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/player.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/spline.h"
#include "demogame/surface.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khanim.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khmath/khvec.h"

#include <cstring>

// Keeps a table of pointers to game objects and settles what happens when they touch each other,
// crates or fruit, when they are killed, and how they tilt on the ground. A contact is sorted by
// comparing spans from before and after the move: starting above the other is a landing, starting
// below it is a bump, and the rest is a side contact. The passes for creatures and crates refresh
// top and bottom themselves, but rely on GetTopBot and OldTopBot having set the cylinder and the
// old span first. They share shadow_y, ground_locked and norm as the best support found so far, so
// a later contact replaces it when its top is higher. Deaths end in KillGameObject, which turns a
// cause into models, an action and a duration.
GameObject *pObj[GAMEOBJECTS];
// One past the highest used slot, not the number of objects: with slots 0 and 4 in use it is 5.
// Loops up to it must still test for null.
int GAMEOBJECTCOUNT;
// Set to 1 when the crate pass moves an object onto a crate, down from one, or sideways out of
// one. CrateCollisions clears all three at its start, so they describe the latest call.
int temp_crate_y_floor_adjust, temp_crate_y_ceiling_adjust, temp_crate_xz_adjust;
// Results handed back through globals: GameObjectOverlap writes temp_yrot, FindAnglesZX the other
// two. Read them before the next call overwrites them.
unsigned short temp_yrot, temp_xrot, temp_zrot;

enum { FLY_SOUND = 65, BERRIX_SOUND = 9, DEATH_DEBRIS_ROW = 8 };

// The characters whose deaths show models of their own.
enum { PARROT = 15, PARROT_PARTS = 16 };

// Which of the attacker's bits kill by the side the contact comes from.
enum {
    // These masks are tested against attack & defence, so a set defence bit marks an attack the
    // creature falls to, not one it withstands.
    KILLS_FROM_ABOVE = ATTACK_SPIN | ATTACK_SLAM | ATTACK_SUPERSLAM | ATTACK_INVINCIBLE,
    SILENT_KILLS = ATTACK_SLAM | ATTACK_SUPERSLAM | ATTACK_INVINCIBLE, // no flying off
    KILLS_FROM_SIDE = KILLS_FROM_ABOVE | ATTACK_SLIDE,
    ATTACK_FROM_BELOW = 0x40,
    SLAMS = ATTACK_SLAM | ATTACK_SUPERSLAM,
};

// Vertical slack when deciding that an object came from above or below.
static const float CONTACT_SLACK = 0.01f;
static const KHVEC UP = {0.0f, 1.0f, 0.0f};

// The table holds borrowed pointers: clearing it leaves the objects themselves as they were.
void ClearGameObjects(void)
{
    memset(pObj, 0, sizeof pObj);
    GAMEOBJECTCOUNT = 0;
}

// Scans the whole table, so emptying the top slot also drops the count past free slots beneath it.
void CountGameObjects(void)
{
    GAMEOBJECTCOUNT = 0;
    for (int i = 0; i < GAMEOBJECTS; i++)
        if (pObj[i])
            GAMEOBJECTCOUNT = i + 1;
}

// Takes the lowest free slot and returns 1, or returns 0 when the table is full. The object is
// zeroed in both cases, so fill in its fields after this call, not before.
int AddGameObject(GameObject *obj, Creature *owner)
{
    memset(obj, 0, sizeof *obj);
    int added = 0;
    for (int i = 0; i < GAMEOBJECTS; i++) {
        if (pObj[i])
            continue;
        pObj[i] = obj;
        obj->obj_index = (signed char)i;
        obj->owner = owner;
        obj->size = 1.0f;
        obj->scale = 1.0f;
        obj->reflect_y = TERR_NO_HEIGHT;
        // Zero is a real rail and a real liquid kind, so "none" has to be written as -1 after the
        // memset.
        obj->railpos.rail = -1;
        obj->railpos.seg = -1;
        obj->liquid = -1;
        added = 1;
        break;
    }
    CountGameObjects();
    return added;
}

// The unsigned cast turns a negative slot into a huge one, so it is ignored like one past the end.
// The object's obj_index keeps its old value.
void RemoveGameObject(int slot)
{
    if ((unsigned)slot < GAMEOBJECTS)
        pObj[slot] = nullptr;
    CountGameObjects();
}

// The radius an attack reaches, wider than the body. The order of the tests decides when several
// bits are set: a body radius of 0.4 gives 0.9 for a superslam, 0.65 for a slam and 0.8 for a
// spin.
float GameObjectRadius(const GameObject *obj)
{
    float r = obj->radius * obj->scale;
    if (obj->attack & ATTACK_SUPERSLAM)
        return r + 0.5f;
    if (obj->attack & ATTACK_SLAM)
        return r + 0.25f;
    if (obj->attack & ATTACK_SPIN)
        return r * 2.0f;
    return r;
}

// The full body span from y_bot and y_top. It ignores the lowered top that GetTopBot gives a
// crouching or slamming creature; the cyl_ fields carry that.
static float SpanBottom(const GameObject *obj) { return obj->pos.y + obj->y_bot * obj->scale; }
static float SpanTop(const GameObject *obj) { return obj->pos.y + obj->y_top * obj->scale; }

static float XZDistSqr(const KHVEC *a, const KHVEC *b)
{
    float dx = a->x - b->x, dz = a->z - b->z;
    return dx * dx + dz * dz;
}

// Tests two upright cylinders. Spans or circles that just touch count as overlapping, and squared
// distances save the square root.
int GameObjectOverlap(const GameObject *a, const GameObject *b, int wantangle)
{
    // Written before the tests, so the angle from a to b is there even when the result is 0.
    if (wantangle)
        temp_yrot = (unsigned short)KhAtan2D(b->pos.x - a->pos.x, b->pos.z - a->pos.z);
    if (SpanTop(b) < SpanBottom(a) || SpanTop(a) < SpanBottom(b))
        return 0;
    float reach = a->radius_eff + b->radius_eff;
    return XZDistSqr(&a->pos, &b->pos) <= reach * reach;
}

// Lowers the top to the middle of the body while the creature is crouched, sliding or getting up
// on the ground, or slamming in the air: y_bot 0 and y_top 1.2 give a top of 0.6. Run it before
// NewTopBot and OldTopBot, which read the cyl_ fields.
void GetTopBot(Creature *c)
{
    GameObject *obj = &c->obj;
    bool low_on_ground = (obj->ground || obj->old_ground) && (c->crouch || c->slide || c->getup);
    bool slam_in_air = !obj->ground && c->slam;
    obj->cyl_bot = obj->y_bot;
    obj->cyl_top = low_on_ground || slam_in_air ? (obj->y_top + obj->y_bot) * 0.5f : obj->y_top;
}

// Must be called again whenever pos.y changes inside a pass, since later contact tests read bottom
// and top rather than pos.
void NewTopBot(GameObject *obj)
{
    obj->bottom = obj->pos.y + obj->cyl_bot * obj->scale;
    obj->top = obj->pos.y + obj->cyl_top * obj->scale;
}

// Uses the present scale and cylinder with the former position, so a change of shape alone does
// not pass for movement.
void OldTopBot(GameObject *obj)
{
    obj->old_bottom = obj->oldpos.y + obj->cyl_bot * obj->scale;
    obj->old_top = obj->oldpos.y + obj->cyl_top * obj->scale;
}

// Replaces the velocity with 1/6 unit per update along angle, tilted up by 1024 of 65536 parts of
// a turn, about 5.6 degrees. That is roughly 0.166 forwards and 0.016 upwards.
void FlyGameObject(GameObject *obj, unsigned short angle)
{
    KHVEC v = {0.0f, 0.0f, 1.0f / 6.0f};
    KhVecRotateX(&v, &v, -1024); // a negative turn about x raises +z
    KhVecRotateY(&obj->vel, &v, angle);
    GameSfx(FLY_SOUND, &obj->pos);
}

// The mask counts only where the level gives no vehicle.
static int MaskLevel(const GameObject *obj)
{
    // A null LDATA counts as a level without a vehicle, so the mask still protects there.
    if (!obj->mask || (LDATA && (LDATA->flags & LEVEL_VEHICLE)))
        return 0;
    return obj->mask->level;
}

// Returns 1 when the death went through. A flashing object is spared, a mask of level 3 or more
// shields it at no cost, and a lower mask is spent in place of the life.
int KillPlayer(GameObject *obj, int cause)
{
    if (obj->flash)
        return 0;
    int level = MaskLevel(obj);
    if (level >= 3)
        return 0;
    if (level > 0) {
        LoseMask(obj);
        return 0;
    }
    return KillGameObject(obj, cause);
}

// Maps a character to its place in CModel, or -1 when the number is out of range or the table
// holds -1 for it. The unsigned cast covers negative numbers too.
static signed char ModelSlot(int character)
{
    return (unsigned)character < MAXCHARACTERS ? CRemap[character] : (signed char)-1;
}

// Checks each link before following it, with ValidAction ahead of the animlist index. Null means
// the death cannot be played as a clip.
static const KHANIMDATA *DeathClip(int slot, int action)
{
    if (slot < 0 || !CModel[slot].obj || !ValidAction(action) || !CModel[slot].animlist[action])
        return nullptr;
    return CModel[slot].anmdata[action];
}

typedef struct DeathChoice {
    // Indices into CModel, with -1 for none. model2 is a second model recorded beside the first.
    signed char model, model2;
    short action; // -1 none
    float extra;  // seconds after the clip
} DeathChoice;

// Starts from the character's own model with no action. A character without a branch here keeps
// action -1, which KillGameObject turns into a flying death unless the cause is silent or quiet.
static DeathChoice ChooseDeath(int character, int cause)
{
    DeathChoice d = {ModelSlot(character), -1, -1, 0.0f};
    if (character == PELLA) {
        d.action = cause == KILL_DROWNED ? ACT_DROWN : ACT_DIE;
        d.extra = 1.0f;
    } else if (character == PARROT) {
        d.action = ACT_DIE;
        // The parts model replaces the parrot's own only when it is loaded; otherwise the ordinary
        // dying action stands.
        if (cause == KILL_BLOWN_UP && ModelSlot(PARROT_PARTS) != -1) {
            d.model = ModelSlot(PARROT_PARTS);
            d.action = ACT_EXPLODE;
        }
    } else if (character == VROMP) {
        d.extra = 1.0f;
        switch (cause) {
        case KILL_ON_FOOT:
            d.action = ACT_FLY;
            d.model2 = ModelSlot(ANGEL);
            d.extra = 0.0f;
            break;
        case KILL_FALLS_APART:
            // No check is needed here for a missing parts model: slot -1 makes DeathClip return
            // null, and the death becomes a flying one.
            d.model = ModelSlot(BODY_PARTS);
            d.action = ACT_FALL;
            break;
        case KILL_BLOWN_UP:
            d.model = ModelSlot(BODY_PARTS);
            d.action = ACT_EXPLODE;
            break;
        case KILL_FROZEN:
            d.action = ACT_DIE2;
            d.model2 = ModelSlot(ICECUBE);
            d.extra = 0.0f;
            break;
        case KILL_DROWNED:
            d.action = ACT_DROWN;
            break;
        default:
            d.action = ACT_DIE;
        }
    }
    return d;
}

// Half a turn from the camera's yaw, wrapped to 16 bits: 0xC000 becomes 0x4000.
static void FaceCamera(GameObject *obj) { obj->yaw = (unsigned short)(GameCam.yaw + 0x8000); }

// Returns 0 when the player is spared and 1 otherwise. The cause finally stored in obj->dead can
// differ from the one passed in, so later steps read obj->dead.
int KillGameObject(GameObject *obj, int cause)
{
    if (obj->flags & OBJ_PLAYER) {
        if (obj->riding || InvincibilityCHEAT) {
            // The creature pass may already have set dead as a mark, so a spared player needs it
            // cleared again.
            obj->dead = 0;
            return 0;
        }
        if (obj->dead && obj->owner) {
            old_bonus_crates = bonus_crates_destroyed;
            NewBuzz(&obj->owner->rumble, 60);
            NewRumble(&obj->owner->rumble, 255);
        }
    }
    obj->die_time = 0.0f;
    obj->dead = (unsigned char)cause;
    DeathChoice d = ChooseDeath(obj->character, cause);
    if (d.action == -1 && cause != KILL_SILENT && cause != KILL_QUIET)
        obj->dead = KILL_FLYING;
    // Only a chosen death action needs its clip; without it the death falls
    // back to being knocked flying.
    const KHANIMDATA *clip = d.action != -1 ? DeathClip(d.model, d.action) : nullptr;
    if (d.action != -1 && !clip)
        obj->dead = KILL_FLYING;
    if (obj->dead == KILL_FLYING) {
        // A flying death uses the character's own model and no clip. The choice is reset here
        // because ChooseDeath may have swapped in a parts model or a second one, and oldpos is
        // moved up to drop the last step.
        obj->oldpos = obj->pos;
        d.model = ModelSlot(obj->character);
        d.model2 = -1;
        d.action = -1;
    }
    obj->death_model = d.model;
    obj->death_model2 = d.model2;
    obj->death_action = d.action;

    float clip_seconds = 0.0f;
    // An action that is still set has passed DeathClip, so the model slot, its animlist entry and
    // clip can all be used.
    if (d.action != -1) {
        float speed = CModel[(int)d.model].animlist[d.action]->speed;
        // Clips start at frame 1 and play 30 frames a second at speed 1. An end time of 31 at that
        // speed lasts 1 second, plus 1 more where extra is 1.
        clip_seconds = KhSatDiv(clip->end_time - 1.0f, speed * 30.0f) + d.extra;
    }
    // Switches on obj->dead and not on cause, so a death that fell back to flying gets the default
    // half second.
    switch (obj->dead) {
    case KILL_ON_FOOT:
        FaceCamera(obj);
        obj->die_duration = clip_seconds;
        break;
    case KILL_FROZEN:
        // Lifts or lowers the body to the water height that GetSurfaceInfo last stored.
        obj->pos.y = obj->water_y;
        FaceCamera(obj);
        BlendGameCamera(&GameCam, 0.5f);
        obj->die_duration = clip_seconds;
        break;
    case KILL_VEHICLE:
    case KILL_FALLS_APART:
    case KILL_BLOWN_UP:
    case KILL_DROWNED:
        obj->die_duration = clip_seconds;
        break;
    case KILL_SILENT:
        obj->die_duration = 0.0f;
        AddGameDebris(DEATH_DEBRIS_ROW, &obj->pos);
        break;
    case KILL_QUIET:
        obj->die_duration = 0.0f;
        break;
    default:
        obj->die_duration = 0.5f;
    }

    if (d.action != -1) {
        AnimPacket *p = &obj->anim;
        // Old, current and new action are made equal and blending is switched off, so the death
        // clip starts cleanly at frame 1 with nothing carried over from the action before.
        p->action = p->old_action = p->new_action = d.action;
        p->time = 1.0f;
        p->blending = 0;
        p->blend_frame = 0;
        p->finished = 0;
    }
    return 1;
}

// The angle about y with zero along +z, matching the direction FlyGameObject turns its velocity
// from. A target straight along +x gives 0x4000.
static unsigned short AngleBetween(const KHVEC *from, const KHVEC *to)
{
    return (unsigned short)KhAtan2D(to->x - from->x, to->z - from->z);
}

// The victim is thrown away from the given point for a flying death alone; other causes leave its
// velocity as it was.
static void FlyAndKill(GameObject *victim, const KHVEC *from, int cause)
{
    if (cause == KILL_FLYING)
        FlyGameObject(victim, AngleBetween(from, &victim->pos));
    KillGameObject(victim, cause);
}

// Accepts null, so table slots can be passed in unchecked.
static bool CountsAsCreature(const GameObject *obj)
{
    return obj && (obj->flags & OBJ_CREATURE) && !(obj->flags & OBJ_PLAYER) && !obj->dead && !obj->hidden;
}

// Returns 1 at the first live creature overlapped, in slot order, so one call deals with one
// creature at most.
int HitCreatures(GameObject *obj)
{
    for (int i = 0; i < GAMEOBJECTCOUNT; i++) {
        GameObject *c = pObj[i];
        if (c == obj || !CountsAsCreature(c))
            continue;
        if (SpanTop(c) < SpanBottom(obj) || SpanTop(obj) < SpanBottom(c))
            continue;
        float reach = obj->radius_eff + c->radius_eff;
        if (XZDistSqr(&obj->pos, &c->pos) > reach * reach)
            continue;
        // A creature without this bit is left unharmed, yet the contact is still reported.
        if (c->defence & DEFENCE_FLIES)
            FlyAndKill(c, &obj->pos, KILL_FLYING);
        return 1;
    }
    return 0;
}

// Carries a rider by what it stands on or hangs from: its horizontal move
// and its turn, swinging the rider about the carrier's centre.
static void CarryBy(GameObject *rider, const GameObject *carrier, const KHVEC *centre, bool turns)
{
    // Velocities are in units per update, so the carrier's is added as it stands.
    rider->pos.x += carrier->vel.x;
    rider->pos.z += carrier->vel.z;
    if (!turns || !carrier->turn)
        return;
    rider->yaw = (unsigned short)(rider->yaw + carrier->turn);
    // The turn is applied after the shift, so centre should be the carrier's place after its own
    // move. For a quarter turn, a rider one unit along +z from the centre ends one unit along +x.
    KHVEC offset = {rider->pos.x - centre->x, 0.0f, rider->pos.z - centre->z};
    KhVecRotateY(&offset, &offset, carrier->turn);
    rider->pos.x = centre->x + offset.x;
    rider->pos.z = centre->z + offset.z;
}

// Records an object's top as the ground below. It is taken as level, whatever the terrain beneath
// looks like.
static void SetSupport(GameObject *obj, float height)
{
    obj->shadow_y = height;
    obj->ground_locked = 1;
    obj->norm = UP;
}

// Replaces the horizontal velocity and leaves the vertical one alone. An offset of (0.3, 0.4) at
// speed 0.05 gives (0.03, 0.04); with both centres in one place there is no direction and nothing
// changes.
static void PushAway(GameObject *obj, const KHVEC *from, float speed)
{
    float dx = obj->pos.x - from->x, dz = obj->pos.z - from->z;
    float len = sqrtf(dx * dx + dz * dz);
    if (len <= 0.0f)
        return;
    obj->vel.x = dx / len * speed;
    obj->vel.z = dz / len * speed;
}

// Moves a against b and returns the kind of touch, or 0 for none; b itself is not changed. With
// snap set, a is held within scale times the joint radius instead of being let go, which is how a
// bonus platform draws its rider to the middle.
int ObjectCylinderCollision(GameObject *a, GameObject *b, int snap, float scale)
{
    float reach = a->radius_eff + b->radius_eff;
    if (snap)
        reach *= scale;
    float d2 = XZDistSqr(&a->pos, &b->pos);
    if (d2 > reach * reach) {
        if (!snap)
            return 0;
        // Pulls a straight in to the rim: radii totalling 1 and a scale of 0.25 bring it from 0.6
        // away to 0.25. The distance is above zero here, so dividing by it holds even when reach
        // is 0.
        KHVEC dir = {a->pos.x - b->pos.x, 0.0f, a->pos.z - b->pos.z};
        float len = sqrtf(d2);
        a->pos.x = b->pos.x + dir.x / len * reach;
        a->pos.z = b->pos.z + dir.z / len * reach;
    }
    float a_bottom = SpanBottom(a), a_top = SpanTop(a), b_bottom = SpanBottom(b), b_top = SpanTop(b);
    if (b_top < a_bottom || a_top < b_bottom) {
        // No contact, but b lies below a's middle and higher than the support known so far, so it
        // becomes what a would land on.
        if (b_top < (a_bottom + a_top) * 0.5f && (!a->ground_locked || b_top > a->shadow_y))
            SetSupport(a, b_top);
        return 0;
    }
    // The spans before the move use old_scale, so growth since then counts as movement.
    float a_old_bottom = a->oldpos.y + a->y_bot * a->old_scale, a_old_top = a->oldpos.y + a->y_top * a->old_scale;
    float b_old_bottom = b->oldpos.y + b->y_bot * b->old_scale, b_old_top = b->oldpos.y + b->y_top * b->old_scale;
    // The slack keeps a resting object landed despite rounding: an old bottom of 1.995 still lands
    // on an old top of 2.0.
    if (a_old_bottom >= b_old_top - CONTACT_SLACK) {
        a->ground = 3;
        a->pos.y = b_top - a->y_bot * a->scale;
        a->surface = 0;
        SetSupport(a, b_top);
        // Taking b's vertical speed keeps the two together while b rises or sinks.
        a->vel.y = b->vel.y;
        CarryBy(a, b, &b->pos, true);
        return TOUCH_LANDED;
    }
    if (a_old_top <= b_old_bottom + CONTACT_SLACK) {
        a->pos.y = b_bottom - a->y_top * a->scale;
        // Slightly slower than b, so a drops clear of the underside on its next move.
        a->vel.y = b->vel.y - CONTACT_SLACK;
        bool platform = b->flags & OBJ_PLATFORM;
        if (platform)
            a->hang = 1;
        // The horizontal move is passed on in both cases, but the turn applies just when b is a
        // platform to hang from.
        CarryBy(a, b, &b->pos, platform);
        return TOUCH_BELOW;
    }
    PushAway(a, &b->pos, 0.05f);
    return TOUCH_SIDE;
}

// PlayerCreatureCollisions' outcome of one contact.
enum { CONTACT_NONE, CONTACT_BOUNCE, CONTACT_RIDE, CONTACT_PUSH };

typedef struct ContactPass {
    GameObject *player;
    // Read once before the loop and not updated, so several attackers in one pass meet the same
    // mask and cost one LoseMask between them.
    int mask_level;
    int mask_hit;
} ContactPass;

static bool Harmless(const GameObject *c) { return c->attack == 0; }
static bool BothSpin(const GameObject *a, const GameObject *b)
{
    return (a->attack & ATTACK_SPIN) && (b->attack & ATTACK_SPIN);
}

// An attacking creature met by the player: a mask of level 1 or 2 kills it
// and is lost; else the player is marked to die after the pass.
static bool MaskSaves(ContactPass *pass, GameObject *c)
{
    if (pass->mask_level == 1 || pass->mask_level == 2) {
        FlyAndKill(c, &pass->player->pos, KILL_SILENT);
        pass->mask_hit = 1;
        return true;
    }
    pass->player->dead = 1;
    return false;
}

// The order of the tests decides the outcome. A spin or slam the creature falls to kills it and
// lets the player carry on through; a kill by falling bounces the player. Two spins bounce, a
// harmless creature carries the player, and an attacking one goes to the mask.
static void LandOnCreature(ContactPass *pass, GameObject *c, const KHVEC *at)
{
    GameObject *pl = pass->player;
    unsigned short hit = pl->attack & c->defence;
    int outcome = CONTACT_NONE;
    if (hit & KILLS_FROM_ABOVE)
        FlyAndKill(c, &pl->pos, (pl->attack & SILENT_KILLS) ? KILL_SILENT : KILL_FLYING);
    else if (hit & ATTACK_FALL) {
        FlyAndKill(c, &pl->pos, KILL_SILENT);
        outcome = CONTACT_BOUNCE;
    } else if (BothSpin(pl, c))
        outcome = CONTACT_BOUNCE;
    else if (Harmless(c))
        outcome = CONTACT_RIDE;
    else if (!MaskSaves(pass, c))
        outcome = (c->attack & ATTACK_SPIN) ? CONTACT_BOUNCE : CONTACT_RIDE;
    // Overrides the outcome above, including the kills that would otherwise have left the player's
    // movement alone.
    if (pl->flags & OBJ_LANDS_ON_TOP)
        outcome = CONTACT_BOUNCE;
    if (outcome != CONTACT_NONE) {
        pl->ground = 2;
        // The feet are set on the creature's top as ContactPoint measured it, and that same height
        // becomes the support.
        pl->pos.y = c->top - pl->y_bot * pl->scale;
        pl->vel.y = 0.0f;
        pl->surface = SURFACE_ACTOR_TOP;
        SetSupport(pl, c->top);
        if (outcome == CONTACT_BOUNCE)
            pl->bounce |= 1;
        else
            CarryBy(pl, c, at, true);
    }
    c->touch_kind = TOUCH_LANDED;
}

static void HitFromBelow(ContactPass *pass, GameObject *c, const KHVEC *at)
{
    GameObject *pl = pass->player;
    unsigned short hit = pl->attack & c->defence;
    bool push = false;
    if (hit & KILLS_FROM_ABOVE)
        FlyAndKill(c, &pl->pos, (pl->attack & SILENT_KILLS) ? KILL_SILENT : KILL_FLYING);
    else if (hit & ATTACK_FROM_BELOW) {
        FlyAndKill(c, &pl->pos, KILL_SILENT);
        push = true;
    } else if (BothSpin(pl, c)) {
    } else if (Harmless(c))
        push = true;
    else
        push = !MaskSaves(pass, c);
    // Tested after the attacks, so a platform killed just now gives nothing to hang from.
    bool hangs = !c->dead && (c->flags & OBJ_PLATFORM);
    if (push || hangs) {
        // Uses cyl_top, so a lowered body fits closer under the creature than its full height
        // would.
        pl->pos.y = c->bottom - pl->cyl_top * pl->scale;
        pl->vel.y = 0.0f;
    }
    if (hangs) {
        pl->hang = 1;
        pl->vel.y = c->vel.y - GRAVITY;
        CarryBy(pl, c, at, true);
    }
    c->touch_kind = TOUCH_BELOW;
}

// The conditions run left to right, so MaskSaves is reached by creatures that do attack and were
// not killed. When the mask kills one, the player is not pushed; a spinning creature pushes twice
// as hard as others.
static void HitFromSide(ContactPass *pass, GameObject *c, const KHVEC *at)
{
    GameObject *pl = pass->player;
    float speed = (c->attack & ATTACK_SPIN) ? 0.1f : 0.05f;
    if ((pl->attack & c->defence) & KILLS_FROM_SIDE)
        FlyAndKill(c, &pl->pos, (pl->attack & ATTACK_INVINCIBLE) ? KILL_SILENT : KILL_FLYING);
    else if (BothSpin(pl, c) || Harmless(c) || !MaskSaves(pass, c))
        PushAway(pl, at, speed);
    c->touch_kind = TOUCH_SIDE;
}

// The point at which a creature is touched, and its span there.
static KHVEC ContactPoint(GameObject *c)
{
    // Also refreshes the creature's bottom and top, which the contact handlers use afterwards. Its
    // old span is not touched here and must have been set before the pass.
    KHVEC at = c->pos;
    if ((c->flags & OBJ_AT_LOCATOR) && c->model && c->model->pLOCATOR[0] && c->poi)
        at = {c->poi[0].m[3][0], c->poi[0].m[3][1], c->poi[0].m[3][2]};
    c->bottom = at.y + c->cyl_bot * c->scale;
    c->top = at.y + c->cyl_top * c->scale;
    return at;
}

// Returns false when the scan stops at this creature.
static bool ContactCreature(ContactPass *pass, GameObject *c)
{
    GameObject *pl = pass->player;
    KHVEC at = ContactPoint(c);
    float d2 = XZDistSqr(&pl->pos, &at);
    float reach = pl->radius_eff + c->radius_eff;
    bool overlap = c->top >= pl->bottom && pl->top >= c->bottom;
    // Out of body reach, but an attack may still carry. With both radii at 0.4 the bodies meet at
    // 0.8, while a spin doubles the player's and reaches 1.2. A slam gets its longer reach only
    // while falling, and a spinning creature cannot be hit this way.
    if (d2 > reach * reach) {
        if (c->attack & ATTACK_SPIN)
            return true;
        bool spin = (pl->attack & ATTACK_SPIN) && (c->defence & ATTACK_SPIN);
        bool slam = pl->vel.y < 0.0f && (pl->attack & SLAMS) && (c->defence & SLAMS);
        float range = GameObjectRadius(pl) + c->radius_eff;
        if ((spin || slam) && overlap && d2 <= range * range)
            FlyAndKill(c, &pl->pos, (pl->attack & ATTACK_SPIN) ? KILL_FLYING : KILL_SILENT);
        return true;
    }
    if (!overlap) {
        float middle = (pl->bottom + pl->top) * 0.5f;
        if (!(c->flags & OBJ_AT_LOCATOR) && c->top < middle && (!pl->ground_locked || c->top > pl->shadow_y)) {
            SetSupport(pl, c->top);
            pl->surface = 0;
        }
        return false;
    }
    c->touched_by = pl;
    // A creature touched at its locator is treated as a side contact, so it can be neither landed
    // on nor hung from.
    if (c->flags & OBJ_AT_LOCATOR)
        HitFromSide(pass, c, &at);
    else if (pl->old_bottom >= c->old_top - CONTACT_SLACK)
        LandOnCreature(pass, c, &at);
    else if (pl->old_top <= c->old_bottom + CONTACT_SLACK)
        HitFromBelow(pass, c, &at);
    else
        HitFromSide(pass, c, &at);
    return true;
}

void PlayerCreatureCollisions(GameObject *pl)
{
    if (pl->dead)
        return;
    // The span where this frame's move left the player: a landing is told by
    // that span reaching the creature's top from the span before the move.
    NewTopBot(pl);
    ContactPass pass = {pl, MaskLevel(pl), 0};
    pl->hang = 0;
    for (int i = 0; i < GAMEOBJECTCOUNT; i++) {
        GameObject *c = pObj[i];
        if (!c || c == pl)
            continue;
        // Cleared ahead of the filters below, so a creature that is skipped does not keep an old
        // contact.
        c->touched_by = nullptr;
        if (c->dead || c->hidden || !(c->flags & OBJ_CREATURE) || (c->flags & OBJ_NO_CONTACT))
            continue;
        if (!ContactCreature(&pass, c))
            break;
    }
    // Settled also after an early stop, so no mark is left half done.
    if (pass.mask_hit) {
        // While the player flashes, the attacker is still killed but the mask is kept.
        if (!pl->flash)
            LoseMask(pl);
    } else if (pl->dead) {
        // MaskSaves sets the mark without looking at flash, so it is taken back here.
        if (pl->flash)
            pl->dead = 0;
        else
            KillGameObject(pl, pl->vehicle != -1 ? KILL_VEHICLE : KILL_ON_FOOT);
    }
}

// The crate pass: landing on crates, bumping them from below, breaking them
// by attack, and being pushed out of their cells.
enum {
    // A spin breaks ordinary crates from above, while reinforced ones need a slam.
    LANDING_BREAKS = ATTACK_SPIN | ATTACK_SLAM | ATTACK_SUPERSLAM,
    REINFORCED_LANDING_BREAKS = ATTACK_SLAM | ATTACK_SUPERSLAM,
    SIDE_BREAKS = ATTACK_SPIN | ATTACK_SLIDE,
};

// contact kinds per crate, what CrateInTheWay reads
enum { CRATE_NO_CONTACT, CRATE_SIDE_CONTACT };

// The object in a group's frame: x sideways along the rows, z along the
// columns, y unchanged.
typedef struct GroupFrame {
    struct CrateGroup *group;
    KHVEC pos, vel;
    // The half-unit cell under the object's centre, counted like a crate's gx and gz.
    int cell_x, cell_z;
} GroupFrame;

typedef struct CrateChoice {
    CrateRecord *crate;
    float height; // the top landed on, or the base bumped
    float dist;   // squared from the object to the crate's centre
    bool own_cell;
} CrateChoice;

static int ObjectJump(const GameObject *obj) { return (obj->flags & OBJ_PLAYER) && obj->owner ? obj->owner->jump : 0; }

static bool PlayerDriving(const GameObject *obj) { return (obj->flags & OBJ_PLAYER) && obj->vehicle != -1; }

// A point is taken relative to the group's origin, a velocity is just turned. Height stays in
// world units, so it compares directly with a crate's y.
static void ToGroup(KHVEC *d, const KHVEC *v, const struct CrateGroup *g, bool point)
{
    KHVEC rel = point ? KHVEC{v->x - g->pos.x, v->y, v->z - g->pos.z} : *v;
    KhVecRotateY(d, &rel, -g->angle);
}

static bool GroupNear(const struct CrateGroup *g, const GameObject *obj)
{
    // The extra half unit lets in objects whose attack reaches further than their body; it is as
    // much as a superslam adds.
    float r = obj->radius_eff + 0.5f;
    return obj->pos.x >= g->min.x - r && obj->pos.x <= g->max.x + r && obj->pos.z >= g->min.z - r &&
           obj->pos.z <= g->max.z + r;
}

// Whether (x, z) lies within the crate's half-unit cell widened by r.
static bool InCell(const CrateRecord *c, float x, float z, float r)
{
    // gx and gz name the cell's low corner. With gx 3 and r 0.25 the x range is 1.25 to 2.25,
    // edges included.
    float x0 = c->gx * CRATE_SIZE, z0 = c->gz * CRATE_SIZE;
    return x >= x0 - r && x <= x0 + CRATE_SIZE + r && z >= z0 - r && z <= z0 + CRATE_SIZE + r;
}

// Among equal heights the crate in the object's own cell, else the nearest.
static void Consider(CrateChoice *best, CrateRecord *c, float height, bool higher_wins, const GroupFrame *f)
{
    float dx = c->gx * CRATE_SIZE + CRATE_HALF - f->pos.x, dz = c->gz * CRATE_SIZE + CRATE_HALF - f->pos.z;
    CrateChoice next = {c, height, dx * dx + dz * dz, c->gx == f->cell_x && c->gz == f->cell_z};
    if (!best->crate) {
        *best = next;
        return;
    }
    // Landings look for the highest top, bumps for the lowest base. An equal height is common in a
    // level row, and there the object's own cell decides before distance does.
    bool better = higher_wins ? height > best->height : height < best->height;
    if (height == best->height)
        better = next.own_cell != best->own_cell ? next.own_cell : next.dist < best->dist;
    if (better)
        *best = next;
}

static void ReinforcedShakes(CrateRecord *c) { NewCrateAnimation(c, CRATE_REINFORCED, ACT_UP, 0); }

// Attacks a crate and, when it broke, hops the crates above it; 1 broken.
static int BreakAndHop(GameObject *obj, struct CrateGroup *g, CrateRecord *c)
{
    if (AttackCrate(obj, g, c) != 1)
        return 0;
    // Crates broken in a landing or a bump go straight to AttackCrate and do not cause this hop.
    HopCratesAbove(g, c, CRATEHOPSPEED);
    return 1;
}

// A crate the object reaches only with an attack: a slam from above or a
// spin breaks it.
static void ReachAttack(GameObject *obj, const GroupFrame *f, CrateRecord *c, int type)
{
    bool spin = obj->attack & ATTACK_SPIN;
    bool slam = (obj->attack & SLAMS) && obj->vel.y < 0.0f;
    if (!spin && !slam)
        return;
    if (!InCell(c, f->pos.x, f->pos.z, GameObjectRadius(obj)))
        return;
    // With another crate on top, this one's top is covered and cannot be slammed.
    bool from_above = obj->old_bottom >= c->oldy + CRATE_SIZE - CONTACT_SLACK && !CrateAbove(obj, f->group, c);
    float waist = obj->bottom + 0.25f;
    // A spinner that is moving hits whatever crate it overlaps in height, while one standing still
    // hits just the crate level with its waist, a quarter unit above its feet.
    bool spin_hits = spin && (obj->input_speed > 0.0f || (waist >= c->y && waist <= c->y + CRATE_SIZE));
    if (!(slam && from_above) && !spin_hits)
        return;
    if (type == CRATE_REINFORCED)
        ReinforcedShakes(c);
    else
        BreakAndHop(obj, f->group, c);
}

static void LandOnCrate(GameObject *obj, const GroupFrame *f, CrateRecord *c, int jump)
{
    int type = GetCrateType(c, 0);
    float top = c->y + CRATE_SIZE;
    obj->bounce = 0;
    // True when the object was strictly above the crate before the move, so standing on it does
    // not set off the reaction again each update.
    if (c->oldy + CRATE_SIZE < obj->old_bottom) {
        bool reacts = type == CRATE_ARROW || type == CRATE_STEEL_ARROW || type == CRATE_BOUNCY;
        float limit = jump ? JUMPONCRATEBREAKSPEED : FALLONCRATEBREAKSPEED;
        // The speeds are compared with each other, so a crate rising to meet the object counts as
        // a harder landing.
        if (!reacts)
            reacts = fabsf(c->vy - obj->vel.y) > limit;
        if (reacts) {
            CrateBounceReaction(f->group, c, type, CRATE_LANDED_ON);
            // Read straight after the reaction, because it is a global shared between crates.
            obj->bounce = (unsigned char)temp_crate_bounce;
        }
    }
    obj->ground = 2;
    obj->ground_locked = 1;
    obj->surface = SURFACE_ACTOR_TOP;
    obj->shadow_y = top;
    obj->vel.y = 0.0f;
    obj->pos.y = top - obj->cyl_bot * obj->scale;
    obj->norm = UP;
    temp_crate_y_floor_adjust = 1;
}

static void BumpCrate(GameObject *obj, const GroupFrame *f, CrateRecord *c, bool landed)
{
    int type = GetCrateType(c, 0);
    // Strictly below the old base means the head has just arrived, so resting against the crate
    // does not repeat the bump.
    if (obj->old_top < c->oldy)
        CrateBounceReaction(f->group, c, type, CRATE_BUMPED_UNDER);
    int mask = MaskLevel(obj);
    // A steel crate on its way down hurts whoever is under it. A flashing object or a mask of
    // level 3 or more is spared, and a lower mask is spent and sends the crate back with the
    // bounce speed.
    bool steel_falls = type == CRATE_STEEL && (c->flags & CRATE_FLAG_FALLS) && c->vy < 0.0f;
    if (steel_falls && !obj->flash && mask < 3) {
        if (mask > 0) {
            LoseMask(obj);
            c->vy = METALCRATEBOUNCESPEED;
        } else {
            KillGameObject(obj, obj->vehicle != -1 ? KILL_VEHICLE : KILL_ON_FOOT);
        }
    }
    // An object with something under its feet is not pushed down, since that would drive it into
    // its floor.
    if (!landed && !obj->ground) {
        obj->pos.y = c->y - obj->cyl_top * obj->scale;
        obj->vel.y = 0.0f;
        temp_crate_y_ceiling_adjust = 1;
    }
}

// How far the object must move to leave the cell on one side.
typedef struct PushSide {
    int axis_x; // 1 along x, 0 along z
    int step;   // -1 towards the low side, 1 the high
    float depth;
} PushSide;

// Equal depths go to the low side.
static PushSide Shallower(float low_depth, float high_depth, int axis_x)
{
    return low_depth <= high_depth ? PushSide{axis_x, -1, low_depth} : PushSide{axis_x, 1, high_depth};
}

// Looks at the neighbouring cell in the push direction, since leaving one crate should not end
// inside the next one of a wall.
static bool Blocked(GameObject *obj, GroupFrame *f, CrateRecord *c, PushSide s, const unsigned char *kinds)
{
    int x = c->gx + (s.axis_x ? s.step : 0), z = c->gz + (s.axis_x ? 0 : s.step);
    return CrateInTheWay(obj, f->group, c, x, z, kinds);
}

static void Push(GroupFrame *f, PushSide s)
{
    if (s.axis_x) {
        f->pos.x += s.step * s.depth;
        // Just the speed along the push is stopped, so the object slides on along the crate's
        // face.
        f->vel.x = 0.0f;
    } else {
        f->pos.z += s.step * s.depth;
        f->vel.z = 0.0f;
    }
}

// Leaves by the shallowest free side. For a cell from 0 to 0.5, r 0.25 and x at -0.2, the low side
// is 0.05 deep and the high side 0.95, so x moves to -0.25. If that way is blocked the other axis
// is tried, and if both are, the object goes out along both.
static void PushOut(GameObject *obj, GroupFrame *f, CrateRecord *c, const unsigned char *kinds)
{
    float r = obj->radius_eff, x0 = c->gx * CRATE_SIZE, z0 = c->gz * CRATE_SIZE;
    PushSide xs = Shallower(f->pos.x - (x0 - r), x0 + CRATE_SIZE + r - f->pos.x, 1);
    PushSide zs = Shallower(f->pos.z - (z0 - r), z0 + CRATE_SIZE + r - f->pos.z, 0);
    PushSide first = xs.depth <= zs.depth ? xs : zs, second = xs.depth <= zs.depth ? zs : xs;
    if (!Blocked(obj, f, c, first, kinds)) {
        Push(f, first);
    } else if (!Blocked(obj, f, c, second, kinds)) {
        Push(f, second);
    } else {
        Push(f, first);
        Push(f, second);
    }
}

static bool SideBreaks(const GameObject *obj, const CrateRecord *c, int type)
{
    float waist = obj->bottom + 0.25f;
    bool reaches = (obj->attack & SIDE_BREAKS) && waist >= c->y && waist <= c->y + CRATE_SIZE;
    bool vehicle = (obj->flags & OBJ_PLAYER) && (obj->character == SUBMARINE || obj->vehicle != -1);
    // Nitro breaks at a touch, and an invincible or driven object breaks what it meets, whatever
    // the waist height.
    return reaches || type == CRATE_NITRO || (obj->attack & ATTACK_INVINCIBLE) || vehicle;
}

static void SideContact(GameObject *obj, GroupFrame *f, CrateRecord *c, const unsigned char *kinds)
{
    int type = GetCrateType(c, 0);
    if (type == CRATE_REINFORCED) {
        if (obj->attack & SIDE_BREAKS)
            ReinforcedShakes(c);
    } else if (SideBreaks(obj, c, type) && BreakAndHop(obj, f->group, c)) {
        // A broken crate does not push, so the object keeps its place and speed.
        return;
    }
    PushOut(obj, f, c, kinds);
    obj->pushed = 1;
    temp_crate_xz_adjust = 1;
}

// Sorts the group's crates into landings, bumps and sides first and responds afterwards. The best
// landing and the best bump can then be picked from all of them, and a push can know its
// neighbours.
static void GroupPass(GameObject *obj, struct CrateGroup *g, int jump)
{
    GroupFrame f = {g, {}, {}, 0, 0};
    ToGroup(&f.pos, &obj->pos, g, true);
    ToGroup(&f.vel, &obj->vel, g, false);
    // Rounds down rather than towards zero: a position of -0.2 gives -0.4 and so cell -1, not 0.
    f.cell_x = KhSatInt(floorf(f.pos.x * 2.0f));
    f.cell_z = KhSatInt(floorf(f.pos.z * 2.0f));

    // Indexed like Crate, with just this group's entries refreshed, so it is valid for the group
    // being passed.
    static unsigned char kinds[CRATE_RECORDS];
    CrateChoice landing = {}, bump = {};
    CrateRecord *sides[CRATE_RECORDS];
    int side_count = 0;
    for (int i = g->first > 0 ? g->first : 0; i < g->first + g->count && i < CRATE_RECORDS; i++) {
        kinds[i] = CRATE_NO_CONTACT;
        CrateRecord *c = &Crate[i];
        int type = GetCrateType(c, 0);
        if (!c->on || type == -1 || type == CRATE_OUTLINE)
            continue;
        bool overlap = c->y <= obj->top && c->y + CRATE_SIZE >= obj->bottom;
        if (!InCell(c, f.pos.x, f.pos.z, obj->radius_eff)) {
            if (overlap)
                ReachAttack(obj, &f, c, type);
            continue;
        }
        if (!overlap) {
            // Keeps the smallest gap from the object's feet to the base of a crate above them,
            // across the groups of this call.
            if (c->y > obj->bottom && c->y - obj->bottom < obj->clearance)
                obj->clearance = c->y - obj->bottom;
            float top = c->y + CRATE_SIZE;
            if (top < (obj->bottom + obj->top) * 0.5f && (!obj->ground_locked || top > obj->shadow_y)) {
                obj->shadow_y = top;
                obj->surface = SURFACE_ACTOR_TOP;
                obj->ground_locked = 1;
                obj->norm = UP;
            }
            continue;
        }
        bool attacked = obj->attack != 0;
        if (obj->old_bottom >= c->oldy + CRATE_SIZE - CONTACT_SLACK && !CrateAbove(obj, g, c)) {
            int breaks = type == CRATE_REINFORCED ? REINFORCED_LANDING_BREAKS : LANDING_BREAKS;
            // A crate that breaks is left out of the choice and so does not hold the object up.
            if (((obj->attack & breaks) || type == CRATE_NITRO || PlayerDriving(obj)) && AttackCrate(obj, g, c) == 1)
                continue;
            if (type == CRATE_REINFORCED && attacked)
                ReinforcedShakes(c);
            Consider(&landing, c, c->y + CRATE_SIZE, true, &f);
        } else if (obj->old_top <= c->oldy + CONTACT_SLACK && !CrateBelow(obj, g, c)) {
            if ((attacked || type == CRATE_NITRO || PlayerDriving(obj)) && AttackCrate(obj, g, c) == 1)
                continue;
            if (type == CRATE_REINFORCED && attacked)
                ReinforcedShakes(c);
            Consider(&bump, c, c->y, false, &f);
        } else {
            // Pushing waits until the loop ends, because CrateInTheWay needs the kinds of the
            // neighbouring crates as well.
            kinds[i] = CRATE_SIDE_CONTACT;
            sides[side_count++] = c;
        }
    }

    if (landing.crate) {
        LandOnCrate(obj, &f, landing.crate, jump);
        // The landing moved the object, and the bump and side steps below read its bottom and top.
        NewTopBot(obj);
    }
    if (bump.crate) {
        BumpCrate(obj, &f, bump.crate, landing.crate != nullptr);
        NewTopBot(obj);
    }
    bool pushed = false;
    for (int i = 0; i < side_count; i++) {
        // A crate level with the one just landed on is part of the floor, not a wall.
        if (sides[i]->y + CRATE_SIZE == obj->bottom)
            continue;
        SideContact(obj, &f, sides[i], kinds);
        pushed = true;
    }
    if (!pushed)
        return;
    KHVEC world;
    // Turns back by the group's angle, undoing ToGroup. Height is left out because the landing and
    // bump have written it on the object directly.
    KhVecRotateY(&world, &f.pos, g->angle);
    obj->pos.x = world.x + g->pos.x;
    obj->pos.z = world.z + g->pos.z;
    KhVecRotateY(&world, &f.vel, g->angle);
    obj->vel.x = world.x;
    obj->vel.z = world.z;
}

// Needs the old span from OldTopBot. Groups are taken in turn, each starting from where the one
// before left the object.
void CrateCollisions(GameObject *obj)
{
    NewTopBot(obj);
    int jump = ObjectJump(obj);
    obj->clearance = TERR_NO_HEIGHT;
    temp_crate_y_floor_adjust = temp_crate_y_ceiling_adjust = temp_crate_xz_adjust = 0;
    for (int i = 0; i < CRATEGROUPCOUNT && i < CRATE_GROUPS; i++)
        if (GroupNear(&CrateGroup[i], obj))
            GroupPass(obj, &CrateGroup[i], jump);
}

// Collects or knocks away at most one piece a call, and does nothing in a time trial.
void BerrixCollisions(GameObject *obj)
{
    if (TimeTrial)
        return;
    // The attack radius is used, so a spin reaches pieces from further off than walking does.
    float reach = GameObjectRadius(obj) + 0.2f;
    float bottom = SpanBottom(obj), top = SpanTop(obj);
    for (int i = 0; i < BERRIX_PIECES; i++) {
        BerrixData *b = &Berrix[i];
        if (b->state != 2)
            continue;
        // The height drawn includes the bobbing, so the test follows it; pieces share the poses in
        // turn by index.
        float y = b->pos.y + WInfo[i % BERRIX_POSES].bob;
        if (y < bottom - 0.1f || y > top + 0.1f || XZDistSqr(&b->pos, &obj->pos) >= reach * reach)
            continue;
        if (obj->attack & ATTACK_SPIN)
            FlyBerrix(b);
        else if (!obj->dead) {
            AddScreenBerrix(b->pos.x, b->pos.y, b->pos.z);
            b->state = 0;
            GameSfx(BERRIX_SOUND, &b->pos);
        }
        return;
    }
}

// Moves v towards limit by a quarter of the way when it lies beyond it.
static float SoftClamp(float v, float limit)
{
    if (v < -limit)
        return v + (-limit - v) * 0.25f;
    if (v > limit)
        return v + (limit - v) * 0.25f;
    return v;
}

// Turns the velocity into the frame of the given angle, or the object's yaw when null, adjusts it
// there and turns it back. Sideways speed falls towards zero and forward speed approaches
// in_speed, while vertical speed passes through unchanged.
void MoveLoop(GameObject *obj, const unsigned short *angle)
{
    int a = angle ? *angle : obj->yaw;
    KHVEC v;
    KhVecRotateY(&v, &obj->vel, -a);
    if (v.x > 0.0f)
        v.x = v.x - in_s_friction > 0.0f ? v.x - in_s_friction : 0.0f;
    else if (v.x < 0.0f)
        v.x = v.x + in_s_friction < 0.0f ? v.x + in_s_friction : 0.0f;
    v.x = SoftClamp(v.x, 0.075f);
    obj->side_speed = v.x;
    obj->side_speed_abs = fabsf(v.x);
    // Stops at the target instead of overshooting: with in_speed 0.1 and friction 0.02, a speed of
    // 0.09 becomes 0.1 and not 0.11.
    if (v.z > in_speed)
        v.z = v.z - in_f_friction > in_speed ? v.z - in_f_friction : in_speed;
    else if (v.z < in_speed)
        v.z = v.z + in_f_friction < in_speed ? v.z + in_f_friction : in_speed;
    obj->fwd_speed = v.z;
    obj->fwd_speed_abs = fabsf(v.z);
    KhVecRotateY(&obj->vel, &v, a);
}

// Reads the results the last terrain queries left in globals, so those queries must have been made
// for this object just before.
void GetSurfaceInfo(GameObject *obj, int set, float ground_y)
{
    int s = 0;
    obj->reflect_y = TERR_NO_HEIGHT;
    if (ground_y != TERR_NO_HEIGHT) {
        s = ShadowInfo();
        if (TerSurfaceOf(s)->flags & SURF_MIRROR)
            obj->reflect_y = ground_y;
    }
    if (set) {
        obj->surface = (signed char)s;
        if (obj->shadow_y == TERR_NO_HEIGHT) {
            // With no ground found, the level's SAFEY height stands in for it with a level normal.
            obj->shadow_y = SAFEY;
            obj->norm = UP;
        } else {
            obj->norm = ShadNorm;
            if (obj->ground && obj->surface == SURFACE_SLIDE) {
                KHVEC dir;
                ShadowDir(&dir);
                // A quarter turn from the direction ShadowDir gives. For a direction along +z the
                // object drifts 0.025 units along +x each update.
                int a = KhAtan2D(dir.x, dir.z) + 0x4000;
                obj->pos.x += 0.025f * KhTrigSin(a);
                obj->pos.z += 0.025f * KhTrigCos(a);
            }
        }
    }
    obj->water_y = EShadY;
    if (obj->water_y != TERR_NO_HEIGHT && SpanBottom(obj) < obj->water_y) {
        int kind = EShadowInfo();
        // Kinds from 5 up are stored as 0, while -1 below means the feet are not under a liquid's
        // surface.
        obj->liquid = (signed char)(kind >= 5 ? 0 : kind);
        obj->liquid_norm = EShadNorm;
    } else {
        obj->liquid = -1;
    }
}

// Finds the turn about x first, undoes it, and reads the turn about z from what is left, so the
// two angles belong to that order. Only ratios matter, so the normal need not have length 1.
void FindAnglesZX(const KHVEC *n)
{
    temp_xrot = (unsigned short)KhAtan2D(n->z, n->y);
    KHVEC level;
    KhVecRotateX(&level, n, -temp_xrot);
    temp_zrot = (unsigned short)-KhAtan2D(level.x, level.y);
}

// Mode 1 takes the ground's tilt at once and mode 2 eases towards it; other modes leave the
// object's angles as they are. On return temp_xrot and temp_zrot hold the tilt without softening.
void ObjectRotation(GameObject *obj, int mode, int soften)
{
    bool upright = obj->norm.x == 0.0f && obj->norm.y == 1.0f && obj->norm.z == 0.0f;
    bool softened = soften && !upright;
    unsigned short soft_x = 0, soft_z = 0;
    if (softened) {
        // a slow mover leans less
        KHVEC n = obj->norm;
        // Stretching y flattens the lean: the factor is 10 at rest, 5.5 at half the threshold
        // speed and 1 at the threshold.
        if (obj->ground_speed < 1.0f / 12.0f)
            n.y *= (1.0f / 12.0f - obj->ground_speed) * 108.0f + 1.0f;
        FindAnglesZX(&n);
        soft_x = temp_xrot;
        soft_z = temp_zrot;
    }
    // Comes after the softened angles have been saved, since both use the same two globals.
    if (upright)
        temp_xrot = temp_zrot = 0;
    else
        FindAnglesZX(&obj->norm);
    unsigned short gx = temp_xrot, gz = temp_zrot;
    // Further than a quarter unit above its support the object aims for upright instead of
    // following the slope.
    bool near = SpanBottom(obj) - obj->shadow_y < 0.25f;
    if (mode == 1) {
        obj->xrot_sample = gx;
        obj->zrot_sample = gz;
        obj->xrot = near ? gx : 0;
        obj->zrot = near ? gz : 0;
    } else if (mode == 2) {
        obj->xrot_sample = SeekRot(obj->xrot_sample, gx, 3);
        obj->zrot_sample = SeekRot(obj->zrot_sample, gz, 3);
        unsigned short to_x = 0, to_z = 0;
        if (near) {
            to_x = softened ? soft_x : obj->xrot_sample;
            to_z = softened ? soft_z : obj->zrot_sample;
        }
        // A second easing on top of the sample's own, so a sudden change of slope reaches the
        // model gradually.
        obj->xrot = SeekRot(obj->xrot, to_x, 2);
        obj->zrot = SeekRot(obj->zrot, to_z, 2);
    }
}

// The shadow shrinks evenly with height, from full size on the ground to half at 2 units and
// beyond: size 1 at a height of 1 gives 0.75. The y scale is 0 to keep it flat.
void ScaleFlatShadow(KHVEC *out, float height, float ground, float size)
{
    float d = height - ground, s;
    if (d <= 0.0f)
        s = size;
    else if (d >= 2.0f)
        s = size * 0.5f;
    else
        s = size - size * 0.5f * d * 0.5f;
    *out = {s, 0.0f, s};
}
