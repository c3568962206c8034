// The object table, the game debris table and the animation effects.
#include "demogame/objtab.h"

#include "demogame/creature.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/spline.h"
#include "demogame/startup.h"
#include "gamelib/debris/debris.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khcamera.h"
#include "kh3d/khrndr.h"
#include "kh3d/khrndrtrail.h"

#include <cmath>
#include <initializer_list>

// Ties names to loaded data through three tables: objects found in the level's scenes, debris
// effects found by name, and rows that say which effect, sound and footprint belong to a moment of
// a creature's animation. InitObjectTable and InitGameDebris fill in the first two and need the
// scenes and effects to be loaded already; a row that is not found stays null or -1, and its users
// skip it. AddAnimDebris then scans the third table, testing each row's creature, conditions and
// time before it spawns anything. Small helpers draw, mirror, animate and collide with the
// objects.
enum {
    ALL_LEVELS = -1,
    FLYING_LEVELS = 0x42000, // 13 and 18
    HUB_LEVEL = 0x100000,
    LEVEL1 = 0x2,
    LEVEL12 = 0x1000,
    LEVEL13 = 0x2000,
    LEVEL17 = 0x20000,
};

// The table holds the address of each scene pointer, not its value, so InitObjectTable sees
// whichever scene is loaded when it runs.
#define FRUIT &berrix_scene
#define WORLD &world_scene
#define CRATES &crate_scene
// levels is a mask with one bit per level number, and the 0 keeps the scene's own instance hidden.
#define ROW(scene, name, levels) {{}, scene, 0, name, (unsigned int)(levels)}
// The number is only turned into text, so leading zeros survive and 08 is not read as an octal
// number.
#define VIEW(n) ROW(WORLD, "view_" #n, HUB_LEVEL)

// Rows are picked by position, as DrawParallax does with OBJ_PLAX_BALL, so inserting or moving one
// means changing the matching constants.
ObjectTable ObjTab[OBJTAB_ROWS] = {
    ROW(FRUIT, "berrix", ALL_LEVELS),
    ROW(FRUIT, "ring", ALL_LEVELS),
    ROW(FRUIT, "clock", ALL_LEVELS),
    ROW(FRUIT, "crystal", ALL_LEVELS),
    ROW(FRUIT, "relic_p", ALL_LEVELS),
    ROW(FRUIT, "relic_g", ALL_LEVELS),
    ROW(FRUIT, "relic_s", ALL_LEVELS),
    ROW(FRUIT, "crate_gem", ALL_LEVELS),
    ROW(FRUIT, "bonus_gem", ALL_LEVELS),
    ROW(FRUIT, "red_gem", ALL_LEVELS),
    ROW(FRUIT, "green_gem", ALL_LEVELS),
    ROW(FRUIT, "blue_gem", ALL_LEVELS),
    ROW(FRUIT, "yellow_gem", ALL_LEVELS),
    ROW(FRUIT, "purple_gem", ALL_LEVELS),
    ROW(WORLD, "bonus_plat", ALL_LEVELS),
    ROW(WORLD, "death_plat", ALL_LEVELS),
    ROW(WORLD, "plax_ball", ALL_LEVELS),
    ROW(WORLD, "plax_cloud", ALL_LEVELS),
    ROW(FRUIT, "shockwave_r", ALL_LEVELS),
    ROW(FRUIT, "shockwave_g", ALL_LEVELS),
    ROW(FRUIT, "shockwave_y", ALL_LEVELS),
    ROW(FRUIT, "ammo", FLYING_LEVELS),
    ROW(CRATES, "exclamation", ALL_LEVELS),
    ROW(CRATES, "end_crate", ALL_LEVELS),
    ROW(FRUIT, "vromp_head", ALL_LEVELS),
    ROW(FRUIT, "pella_head", ALL_LEVELS),
    ROW(WORLD, "damage_01", FLYING_LEVELS),
    ROW(WORLD, "damage_02", FLYING_LEVELS),
    ROW(CRATES, "shadow", ALL_LEVELS),
    ROW(WORLD, "screen", HUB_LEVEL),
    VIEW(00), VIEW(01), VIEW(02), VIEW(03), VIEW(04), VIEW(05), VIEW(06), VIEW(07), VIEW(08), VIEW(09),
    VIEW(10), VIEW(11), VIEW(12), VIEW(13), VIEW(14), VIEW(15), VIEW(16), VIEW(17), VIEW(18), VIEW(19),
    VIEW(20), VIEW(21), VIEW(22), VIEW(23), VIEW(24),
    // the boulders roll by themselves in the world scene
    {{}, WORLD, 1, "boulder1", LEVEL1},
    {{}, WORLD, 1, "boulder2", LEVEL1},
    ROW(WORLD, "sword", LEVEL12),
    ROW(WORLD, "rock", LEVEL1),
    ROW(WORLD, "coal", LEVEL17),
    ROW(WORLD, "volcano_low", LEVEL1),
    ROW(WORLD, "volcano_low1", LEVEL1),
    ROW(WORLD, "ballon_00", FLYING_LEVELS),
    ROW(WORLD, "ballon_01", FLYING_LEVELS),
    ROW(WORLD, "ballon_02", FLYING_LEVELS),
    ROW(WORLD, "hut_00", LEVEL1),
    ROW(WORLD, "tornado", LEVEL13),
    ROW(WORLD, "bit_01", LEVEL13),
    ROW(WORLD, "bit_02", LEVEL13),
    ROW(WORLD, "bit_03", LEVEL13),
    ROW(WORLD, "explosion_01", LEVEL13),
    ROW(WORLD, "explosion_02", LEVEL13),
    ROW(WORLD, "explosion_03", LEVEL13),
};

#undef VIEW
#undef ROW
#undef CRATES
#undef WORLD
#undef FRUIT

// Effects are -1 until InitGameDebris runs. The order is fixed by the row numbers below:
// VROMP_SLIDE is 11, the twelfth entry.
GameDebris GDeb[GDEB_ROWS] = {
    {-1, "DEBUG"},          {-1, "SNOW"},           {-1, "ICE"},          {-1, "DUST"},
    {-1, "SAND"},           {-1, "CRATE_R"},        {-1, "CRATE_G"},      {-1, "BIG_DUST"},
    {-1, "CREAT_01"},       {-1, "NINJA_EXPLODE"},  {-1, "NINJA_SMOKE"},  {-1, "VROMP_SLIDE"},
    {-1, "VROMP_SPIN"},     {-1, "VROMP_SPINDUST"}, {-1, "VROMP_SLAM"},   {-1, "VROMP_SLAMBITS"},
    {-1, "VROMP_FOOTFALL"}, {-1, "VROMP_SNWFOOTFAL"}, {-1, "VROMP_JUMP"}, {-1, "VROMP_JUMPBITS"},
    {-1, "VROMP_BREATH"},   {-1, "VROMP_HVYBREATH"}, {-1, "EXPLOSION"},   {-1, "EXPLOSION2"},
    {-1, "HIT"},            {-1, "SPLAT"},          {-1, "SMLEXPLOSION"}, {-1, "FLAME"},
    {-1, "SNOW_LEV"},       {-1, "ANGELVROMP"},     {-1, "RockFlame"},    {-1, "RockImpact"},
    {-1, "CoalSmoke"},      {-1, "CoalImpact"},     {-1, "CoalBreak"},    {-1, "MagicSpell"},
    {-1, "RockSmoke"},      {-1, "FireDrop"},       {-1, "FireImpact"},   {-1, "FireSteam"},
    {-1, "TreeBurn"},       {-1, "HutExplode"},     {-1, "Trail1"},       {-1, "Tornado1"},
    {-1, "Leaves1"},        {-1, "Flame1"},         {-1, "FISHSPLASH"},   {-1, "FISHDRIP"},
};

// GDeb rows named by ADeb
enum {
    VROMP_SLIDE = 11,
    VROMP_FOOTFALL = 16,
    VROMP_SNWFOOTFAL = 17,
    VROMP_JUMP = 18,
    VROMP_BREATH = 20,
    VROMP_HVYBREATH = 21,
    ANGELVROMP = 29,
    FISHSPLASH = 46,
    FISHDRIP = 47,
    // Must not be below GDEB_ROWS, since AddAnimDebris skips an effect by that range test;
    // NO_SOUND relies on SFXTAB_ROWS in the same way.
    NO_EFFECT = 255,
};
enum { NO_SOUND = 65535 };

// The scan ends at character -1, so new rows go before the last one. Several rows may share a
// moment: the dragon's run has two at time 13, one with a sound and one with NO_SOUND, giving two
// effects but one sound.
AnimDebris ADeb[ADEB_ROWS + 1] = {
    {VROMP, ACT_RUN, 16.0f, 1.0f, VROMP_FOOTFALL, 1, 1, 0, 0, 10, 1, 0x60},
    {VROMP, ACT_RUN, 4.0f, 1.0f, VROMP_FOOTFALL, 0, 1, 0, 0, 11, 1, 0xa0},
    {VROMP, ACT_WALK, 9.5f, 1.0f, VROMP_SNWFOOTFAL, 1, 1, 0, 0, 10, 1, 0x60},
    {VROMP, ACT_WALK, 24.5f, 1.0f, VROMP_SNWFOOTFAL, 0, 1, 0, 0, 11, 1, 0xa0},
    {VROMP, ACT_IDLE, 13.0f, 1.0f, VROMP_BREATH, 2, 9, 0, 16384, NO_SOUND, 0, 0x107},
    {VROMP, ACT_CRAWL, 22.0f, 1.0f, VROMP_BREATH, 2, 9, 0, 16384, NO_SOUND, 0, 0x107},
    {VROMP, ACT_CROUCHIDLE, 1.0f, 1.0f, VROMP_BREATH, 2, 9, 0, 16384, NO_SOUND, 0, 0x107},
    {VROMP, ACT_SKATE, 15.0f, 1.0f, VROMP_BREATH, 2, 9, 0, 16384, NO_SOUND, 0, 0x107},
    {VROMP, ACT_SKATE, 33.0f, 1.0f, VROMP_BREATH, 2, 9, 0, 16384, NO_SOUND, 0, 0x107},
    {VROMP, ACT_SKID, 5.0f, 1.0f, VROMP_BREATH, 2, 9, 0, 16384, NO_SOUND, 0, 0x107},
    {VROMP, ACT_SKID, 13.0f, 1.0f, VROMP_BREATH, 2, 9, 0, 16384, NO_SOUND, 0, 0x107},
    {VROMP, ACT_RUN, 20.0f, 1.0f, VROMP_BREATH, 2, 9, 0, 16384, NO_SOUND, 0, 0x107},
    {VROMP, ACT_WALK, 25.0f, 1.0f, VROMP_BREATH, 2, 9, 0, 16384, NO_SOUND, 0, 0x107},
    {VROMP, ACT_IDLE05, 15.0f, 28.0f, VROMP_HVYBREATH, 2, 9, 0, 20935, NO_SOUND, 0, 0x117},
    {VROMP, ACT_SLIDE, 1.0f, 1.0f, VROMP_SLIDE, 0, 1, 0, 8192, NO_SOUND, 0, 0x0b},
    {VROMP, ACT_FLY, 1.0f, 1.0f, ANGELVROMP, 6, 1, 0, 0, NO_SOUND, 0, 0x09},
    {PELLA, ACT_RUN, 1.0f, 1.0f, NO_EFFECT, 0, 1, 0, 0, 10, 1, 0x60},
    {PELLA, ACT_RUN, 38.0f, 1.0f, NO_EFFECT, 0, 1, 0, 0, 10, 1, 0x60},
    {PELLA, ACT_RUN, 25.0f, 1.0f, NO_EFFECT, 1, 1, 0, 0, 11, 1, 0xa0},
    {PELLA, ACT_RUN, 52.0f, 1.0f, NO_EFFECT, 1, 1, 0, 0, 11, 1, 0xa0},
    {DRAGON, ACT_RUN, 13.0f, 1.0f, VROMP_JUMP, 0, 1, 0, 0, 34, 0, 0},
    {DRAGON, ACT_RUN, 13.0f, 1.0f, VROMP_JUMP, 1, 1, 0, 0, NO_SOUND, 0, 0},
    {DRAGON, ACT_RUN, 24.0f, 1.0f, VROMP_JUMP, 2, 1, 0, 0, 34, 0, 0},
    {DRAGON, ACT_RUN, 24.0f, 1.0f, VROMP_JUMP, 3, 1, 0, 0, NO_SOUND, 0, 0},
    {DRAGON, ACT_RUN, 35.0f, 1.0f, VROMP_JUMP, 0, 1, 0, 0, 34, 0, 0},
    {DRAGON, ACT_RUN, 35.0f, 1.0f, VROMP_JUMP, 1, 1, 0, 0, NO_SOUND, 0, 0},
    {DRAGON, ACT_RUN, 1.0f, 0.0f, VROMP_JUMP, 2, 1, 0, 0, 34, 0, 0},
    {DRAGON, ACT_RUN, 1.0f, 0.0f, VROMP_JUMP, 3, 1, 0, 0, NO_SOUND, 0, 0},
    {DRAGON, ACT_WIN, 2.0f, 1.0f, NO_EFFECT, 0, 1, 0, 0, 33, 1, 0},
    {DRAGON, ACT_LOSE, 30.0f, 1.0f, NO_EFFECT, 0, 1, 0, 0, 35, 0, 0},
    {KNIGHT, ACT_LEFT, 8.0f, 1.0f, NO_EFFECT, 0, 0, 0, 0, 42, 1, 0},
    {KNIGHT, ACT_RIGHT, 10.0f, 1.0f, NO_EFFECT, 0, 0, 0, 0, 43, 1, 0},
    {FLAMINGO, ACT_ATTACK, 10.0f, 1.0f, NO_EFFECT, 0, 0, 0, 0, 38, 1, 0},
    {KOICARP, ACT_ATTACK, 9.0f, 1.0f, FISHSPLASH, 0, 0, 0, 0, 36, 1, 0},
    {KOICARP, ACT_ATTACK, 39.0f, 1.0f, FISHSPLASH, 0, 0, 0, 0, 37, 1, 0},
    {KOICARP, ACT_ATTACK, 1.0f, 1.0f, FISHDRIP, 0, 1, 48, 0, NO_SOUND, 0, 0x09},
    {CRAB, ACT_ATTACK, 5.0f, 1.0f, NO_EFFECT, 1, 0, 0, 0, 19, 1, 0},
    {CRAB, ACT_ATTACK, 25.0f, 1.0f, NO_EFFECT, 1, 0, 0, 0, 19, 1, 0},
    {CRAB, ACT_ATTACK, 33.0f, 1.0f, NO_EFFECT, 0, 0, 0, 0, 19, 1, 0},
    {CRAB, ACT_LEFT, 5.0f, 1.0f, NO_EFFECT, 0, 0, 0, 0, 21, 1, 0},
    {CRAB, ACT_RIGHT, 5.0f, 1.0f, NO_EFFECT, 1, 0, 0, 0, 21, 1, 0},
    {-1, 0, 0, 0, NO_EFFECT, 0, 0, 0, 0, NO_SOUND, 0, 0},
};

static const float PARALLAX_SCALE = 0.05f;
static const float FOOTPRINT_REACH = 0.1f, FOOTPRINT_LIFT = 0.02f;
// A trail of 48 falling by 2 lasts 24 prints after the creature leaves the marking surface.
enum { TRAIL_FULL = 48, TRAIL_STEP = 2, LIQUID_MARKING = 4, SURFACE_MARKING = 2, SURFACE_PALE = 8 };
// Kinds are two apart because each stands for a pair of pictures, kind and kind + 1, one for each
// foot.
enum { PRINT_WET = 0, PRINT_FADING = 2, PRINT_PALE = 4, PRINT_PALE_FADING = 6, PRINT_NONE = -1 };
enum { GROUND_STANDING = 0x2, HALF_TURN = 32768 };

// Run it again for each level, after the scenes are loaded, because the handles point into them.
void InitObjectTable(void)
{
    for (ObjectTable &row : ObjTab) {
        // Cleared before the tests, so a row skipped on this level does not keep a pointer from an
        // earlier one.
        row.handle.special = nullptr;
        KHGSCENE *scene = *row.scene_var;
        // On level 13 the mask 0x42000 shifted right by 13 is 33, whose low bit is set, so the row
        // is looked up. The null scene is ruled out before the search uses it.
        if (!(row.levels >> Level & 1) || !scene || !KhSpecialFind(scene, &row.handle, row.name))
            continue;
        KHINSTANCE *instance = row.handle.special->instance;
        // visible is merged in as it stands, so it has to be 0 or the enabled bit itself.
        if (instance)
            instance->flags = (instance->flags & ~KHINSTANCE_ENABLED) | row.visible;
    }
}

void InitGameDebris(void)
{
    for (GameDebris &row : GDeb)
        row.effect = LookupDebrisEffect(row.name);
}

// Null when the special has no instance or its index lies outside the scene's objects. The scene
// must be the one the special belongs to, as the index is looked up there.
const KHGOBJ *SpecialObject(const KHGSCENE *scene, const KHSPECIAL *special)
{
    const KHINSTANCE *instance = special->instance;
    if (!instance || instance->obj_index < 0 || instance->obj_index >= scene->obj_count)
        return nullptr;
    return scene->objs[instance->obj_index];
}

// Scales, then turns about x and y, then moves, so the object turns around its own origin. A row
// that was not found can be passed in: a null scene or special draws nothing.
void Draw3DObject(const KHVEC *at, unsigned short xrot, unsigned short yrot, KHGSCENE *scene, KHSPECIAL *special,
                  float scale)
{
    if (!scene || !special)
        return;
    const KHGOBJ *object = SpecialObject(scene, special);
    if (!object)
        return;
    KHMTX m;
    const KHVEC scales = {scale, scale, scale};
    KhMtxSetScale(&m, &scales);
    if (xrot)
        KhMtxRotateX(&m, xrot);
    if (yrot)
        KhMtxRotateY(&m, yrot);
    KhMtxTranslate(&m, at);
    KhRndrGScnObj(object, &m);
}

// Reflects in the horizontal plane at plane_y: a height of 3 over a plane at 1 becomes 2 * 1 - 3 =
// -1. Negating one axis also flips the winding of the triangles. d and m may be the same matrix.
void MirrorMatrix(KHMTX *d, const KHMTX *m, float plane_y)
{
    *d = *m;
    for (int row = 0; row < 3; row++)
        d->m[row][1] = -m->m[row][1];
    d->m[3][1] = 2 * plane_y - m->m[3][1];
}

// Checks every link from handle to animation, so the three functions below can take a row that was
// not found and return 0.
static KHINSTANIM *HandleAnimation(const KHSPECIALHANDLE *handle)
{
    if (!handle || !handle->special || !handle->special->instance)
        return nullptr;
    return handle->special->instance->anim;
}

int StartHGobjAnim(KHSPECIALHANDLE *handle)
{
    KHINSTANIM *anim = HandleAnimation(handle);
    if (!anim)
        return 0;
    anim->flags |= KHINSTANIM_PLAYING;
    return 1;
}

// Leaves the time alone, so StartHGobjAnim carries on from the same point.
int StopHGobjAnim(KHSPECIALHANDLE *handle)
{
    KHINSTANIM *anim = HandleAnimation(handle);
    if (!anim)
        return 0;
    anim->flags &= ~KHINSTANIM_PLAYING;
    return 1;
}

// Also stops the animation; it needs StartHGobjAnim to run again from time 1.
int ResetHGobjAnim(KHSPECIALHANDLE *handle)
{
    KHINSTANIM *anim = HandleAnimation(handle);
    if (!anim)
        return 0;
    anim->flags &= ~KHINSTANIM_PLAYING;
    anim->time = 1.0f;
    return 1;
}

// Tests the player's upright cylinder against the object's height range and circle. A dead player
// or a disabled object does not collide.
int PlayerObjectAnimCollision(GameObject *body, KHSPECIAL *special, float radius)
{
    if (!body || !special || !special->instance || body->dead)
        return 0;
    const KHINSTANCE *instance = special->instance;
    if (!(instance->flags & KHINSTANCE_ENABLED))
        return 0;
    // An animated object is where its animation has moved it, which may differ from the instance's
    // placed matrix.
    const float *p = instance->anim ? instance->anim->mtx.m[3] : instance->mtx.m[3];
    if (body->bottom > p[1] + radius || p[1] - radius > body->top)
        return 0;
    float dx = body->pos.x - p[0], dz = body->pos.z - p[2], reach = body->radius_eff + radius;
    // Compares squares and so needs no root: with a reach of 1.5, offsets of 1 and 1 give 2
    // against 2.25, a hit.
    return dx * dx + dz * dz <= reach * reach;
}

// Has to be drawn before the world, because the depth clear at its end would let the sky's
// successors ignore anything drawn earlier.
void DrawParallax(void)
{
    if (!pNuCam)
        return;
    // Size follows the far clip distance: 1000 gives a scale of 50.
    float s = PARALLAX_SCALE * pNuCam->farclip;
    KHMTX m;
    const KHVEC scales = {s, s, s};
    KhMtxSetScale(&m, &scales);
    // Takes the camera's position but not its rotation, so the sky moves along with the viewer yet
    // does not turn with the view.
    const KHVEC at = {pNuCam->mtx.m[3][0], pNuCam->mtx.m[3][1], pNuCam->mtx.m[3][2]};
    KhMtxTranslate(&m, &at);
    int drawn = 0;
    for (int row : {OBJ_PLAX_BALL, OBJ_PLAX_CLOUD}) {
        const KHSPECIALHANDLE &handle = ObjTab[row].handle;
        if (!handle.special)
            continue;
        const KHGOBJ *object = SpecialObject(handle.scene, handle.special);
        if (object) {
            KhRndrGScnObj(object, &m);
            drawn = 1;
        }
    }
    // The sky stays behind the whole world.
    if (drawn)
        KhRndrClear(KHRNDR_CLEAR_Z, 0, 1.0f);
}

// The row's effect, -1 for a row out of the table or not found on this level.
static int DebrisEffect(int row)
{
    // The unsigned cast turns a negative row into a huge number, so one comparison covers both
    // ends.
    return (unsigned int)row >= GDEB_ROWS ? -1 : GDeb[row].effect;
}

static void AddFiniteShot(int effect, const KHVEC *at)
{
    // The handle is dropped on return, so the burst cannot be reached again from here.
    int handle = -1;
    AddFiniteShotDebrisEffect(&handle, effect, at, 1);
}

void AddGameDebris(int row, const KHVEC *at)
{
    int effect = DebrisEffect(row);
    if (effect != -1)
        AddFiniteShot(effect, at);
}

void AddGameDebris2(int row, const KHVEC *at, int shots, unsigned short zrot, unsigned short yrot)
{
    int effect = DebrisEffect(row);
    // The quarter turn is the same one SpawnEffect adds; angles wrap, so 0xC000 becomes 0.
    if (effect != -1)
        AddVariableShotDebrisEffect(effect, at, shots, (short)zrot, (short)(yrot + 0x4000));
}

// The flags are tried from widest to narrowest: every frame, then a span of time, then the single
// step that reaches the row's time.
static bool FiresNow(const AnimDebris &row, const CharacterModel *model, int action, float t)
{
    if (row.flags & ADEB_EVERY_FRAME)
        return true;
    if (row.flags & ADEB_WINDOW) {
        if (row.time > t)
            return false;
        // An end below 1 leaves the window open. A window from 15 to 28 fires at 15, 20 and 28. An
        // end that is not above the start falls through to the single-step test.
        if (row.end_time < 1.0f || (row.time < row.end_time && t <= row.end_time))
            return true;
    }
    // Only the frame that reached the time: one landing exactly on it must
    // not fire again a step later.
    const AnimList *entry = model->animlist[action];
    // With speed 1 the step is 0.5, so a row at 16 fires at 16.0 and at 16.25, but not at 16.5,
    // since 16.5 - 0.5 is not below 16. Without an entry the step is 0 and the test cannot
    // succeed.
    float step = entry ? entry->speed * 0.5f : 0.0f;
    return row.time <= t && t - step < row.time;
}

// Indexes GDeb directly, relying on the caller's range check of row.effect.
static void SpawnEffect(const AnimDebris &row, const KHVEC *p)
{
    int effect = GDeb[row.effect].effect;
    if (!(row.flags & ADEB_VARIABLE)) {
        if (effect != -1)
            AddFiniteShot(effect, p);
        return;
    }
    // A chance of 0 skips the draw and passes. A chance of 48 gives 48 * 256 = 12288, so larger
    // draws are dropped. The draw comes before the effect test, so a missing effect still uses up
    // a random number.
    if ((row.chance && row.chance * 256 < qrand()) || effect == -1)
        return;
    int zrot = 0, yrot = 0x4000;
    if (row.flags & ADEB_TURNED) {
        zrot = row.angle;
        yrot = player->obj.yaw + 0x4000;
    }
    AddVariableShotDebrisEffect(effect, p, row.shots, (short)zrot, (short)yrot);
}

// A print of the kind the ground under p asks for, with the creature's
// fading trails stepped; PRINT_NONE when the foot is off the ground.
static int FootprintKind(GameObject *creature, const KHVEC *p, float *ground, int *alpha)
{
    float g = NewShadowMask(p, -1);
    // A foot 0.1 or more above or below the ground leaves no print, and the trails are not
    // stepped.
    if (g == TERR_NO_HEIGHT || fabsf(g - p->y) >= FOOTPRINT_REACH)
        return PRINT_NONE;
    int kind = PRINT_NONE;
    int surface = ShadowInfo();
    // A liquid that takes marks puts the print on its own surface instead of the ground below.
    if (EShadY != TERR_NO_HEIGHT && EShadowInfo() == LIQUID_MARKING) {
        g = EShadY;
        kind = PRINT_WET;
        *alpha = creature->trail_a = TRAIL_FULL;
    }
    if (surface == SURFACE_MARKING) {
        if (kind == PRINT_NONE)
            kind = PRINT_WET;
        *alpha = creature->trail_a = TRAIL_FULL;
    } else if (surface == SURFACE_PALE) {
        kind = PRINT_PALE;
        *alpha = creature->trail_b = TRAIL_FULL;
    } else {
        // The first trail must run out before the second begins to fade. The strength is handed
        // back before the step, so the first fading print still has the full 48.
        if (kind == PRINT_NONE && creature->trail_a > 0) {
            *alpha = creature->trail_a;
            creature->trail_a -= TRAIL_STEP;
            kind = PRINT_FADING;
        }
        if (kind == PRINT_NONE && creature->trail_b > 0) {
            *alpha = creature->trail_b;
            creature->trail_b -= TRAIL_STEP;
            kind = PRINT_PALE_FADING;
        }
    }
    *ground = g;
    return kind;
}

static void AddFootprint(const AnimDebris &row, const CharacterModel *model, GameObject *creature, const KHVEC *p)
{
    float ground;
    int alpha = TRAIL_FULL;
    // ground is set just when a kind is returned, so the early return must come before it is used.
    int kind = FootprintKind(creature, p, &ground, &alpha);
    if (kind == PRINT_NONE)
        return;
    float w = 0.1f, l = 0.2f;
    if (model->character == PELLA) {
        w = 0.07f;
        l = 0.12f;
    }
    // Raised a little so the print does not lie in the same plane as the ground.
    const KHVEC at = {p->x, ground + FOOTPRINT_LIFT, p->z};
    bool facing_right = creature->yaw < HALF_TURN;
    int picture;
    if (row.flags & ADEB_LEFT_FOOT) {
        // Mirroring swaps left and right shapes, so the picture is swapped with it: a left pale
        // print is 5 when facing right, and 4 with a negative width otherwise.
        picture = facing_right ? kind + 1 : kind;
    } else {
        picture = facing_right ? kind : kind + 1;
        alpha = TRAIL_FULL;
    }
    // a negative half width mirrors the picture
    KhRndrAddFootPrint(creature->yaw, alpha, &at, &ShadNorm, picture, facing_right ? w : -w, l);
}

static bool RowApplies(const AnimDebris &row, const CharacterModel *model, int action, const GameObject *creature)
{
    // The locator is checked against CREATURE_POIS before it indexes the model's table.
    if (row.character != model->character || row.action != action || row.locator >= CREATURE_POIS ||
        !model->pLOCATOR[row.locator])
        return false;
    if (row.flags & ADEB_COLD_LEVEL && !(LDATA->flags & LEVEL_ANIM_EFFECTS))
        return false;
    // Without a creature the ground and water conditions are skipped, and the row passes.
    if (creature) {
        if (row.flags & ADEB_STANDING && !(creature->ground & GROUND_STANDING))
            return false;
        if (row.flags & ADEB_DRY && creature->submerged)
            return false;
    }
    return true;
}

// Call it once per animation step, with poi already holding the current pose: a second call at the
// same time would fire the same rows again. The whole table is scanned, since several rows may
// match.
void AddAnimDebris(CharacterModel *model, KHMTX *poi, int action, GameObject *creature, float time)
{
    for (const AnimDebris *row = ADeb; row->character != -1; row++) {
        if (!RowApplies(*row, model, action, creature) || !FiresNow(*row, model, action, time))
            continue;
        const float *t = poi[row->locator].m[3];
        const KHVEC p = {t[0], t[1], t[2]};
        // Tests the point itself, so a foot under the water line is skipped even when the creature
        // as a whole does not count as submerged.
        if (row->flags & ADEB_DRY && creature && creature->liquid != -1 && p.y < creature->water_y)
            continue;
        if (row->effect < GDEB_ROWS)
            SpawnEffect(*row, &p);
        // Sound and effect are independent, so a row can have either one alone.
        if (row->sound < SFXTAB_ROWS)
            GameSfx(row->sound, row->positional ? &p : nullptr);
        if (creature && row->flags & (ADEB_LEFT_FOOT | ADEB_RIGHT_FOOT))
            AddFootprint(*row, model, creature, &p);
    }
}
