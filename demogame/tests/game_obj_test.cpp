// Game objects: the registry, the kill rules, the player's contacts with
// creatures, and the movement, tilt and shadow helpers.
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mask.h"
#include "demogame/panel.h"
#include "demogame/player.h"
#include "demogame/roster.h"
#include "demogame/surface.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "kh3d/khanim.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// A loaded model of its own slot with the given clips, all of last frame
// 31 at the given speed: one second of clip at speed 1.
struct ModelSlot {
    AnimList entries[MAXACTIONS] = {};
    KHANIMDATA data[MAXACTIONS] = {};
};
// CModel keeps pointers into these, so they must outlive the call that fills them. LoadModel
// rewrites the entries it uses, so values left by an earlier test do no harm.
ModelSlot slots[MAXMODELS];
char loaded_geometry; // stands for a loaded model: only its presence counts

// Sets up CModel[slot] as if the character had been loaded there, and points CRemap at it. Actions
// not listed keep null clips, which is how a test gets a model without a certain death. Loading a
// slot a second time replaces the model in it.
void LoadModel(int slot, int character, std::initializer_list<int> actions, float speed = 1.0f)
{
    CharacterModel *m = &CModel[slot];
    memset(m, 0, sizeof *m);
    m->obj = reinterpret_cast<KHHGOBJ *>(&loaded_geometry);
    m->character = (short)character;
    for (int action : actions) {
        slots[slot].entries[action].speed = speed;
        slots[slot].data[action].end_time = 31.0f;
        m->anmdata[action] = &slots[slot].data[action];
        m->animlist[action] = &slots[slot].entries[action];
    }
    CRemap[character] = (signed char)slot;
}

// Clears the registry and the global tables that kills and contacts read, and hands out bodies of
// one known shape. The player lives in Character[0], so tests put creatures in slot 1 and up. Two
// such bodies touch when their centres are within 0.5 + 0.5 = 1.0 and their spans meet.
class GameObjects : public testing::Test {
protected:
    void SetUp() override
    {
        KhTrigInit();
        ClearGameObjects();
        memset(Character, 0, sizeof Character);
        memset(CModel, 0, sizeof CModel);
        memset(CRemap, -1, sizeof CRemap);
        memset(Mask, 0, sizeof Mask);
        InvincibilityCHEAT = 0;
        PLAYERCOUNT = 0;
        LDATA = &LData[LEVEL_TEST];
        // The level table outlives the test, so TearDown puts the flags back. A test that changes
        // them must not call SetUp again afterwards, or the changed value would be the one saved.
        saved_flags = LDATA->flags;
        // A known camera angle for the deaths that turn to face it: half a turn on from 0x1000 is
        // 0x9000.
        GameCam.yaw = 0x1000;
    }
    void TearDown() override { LDATA->flags = saved_flags; }

    // A registered creature with a cylinder of radius 0.5 from 0 to 1 at
    // (x, y, z), standing still since the last frame.
    GameObject *AddCreatureAt(int slot, float x, float y, float z)
    {
        GameObject *obj = &Character[slot].obj;
        EXPECT_EQ(AddGameObject(obj, &Character[slot]), 1);
        obj->flags = 0x02 | OBJ_CREATURE;
        obj->character = CRAB;
        obj->vehicle = -1;
        obj->y_bot = obj->cyl_bot = 0.0f;
        obj->y_top = obj->cyl_top = 1.0f;
        obj->radius = 0.5f;
        obj->old_scale = 1.0f;
        obj->radius_eff = 0.5f;
        obj->shadow_y = TERR_NO_HEIGHT;
        obj->pos = obj->oldpos = {x, y, z};
        Refresh(obj);
        return obj;
    }
    GameObject *AddPlayerAt(float x, float y, float z)
    {
        GameObject *pl = AddCreatureAt(0, x, y, z);
        // Replaces the creature's flags instead of adding to them, so the player is not also an
        // OBJ_CREATURE. The body keeps the creature's radius and height.
        pl->flags = 0x02 | OBJ_PLAYER;
        pl->character = VROMP;
        pl->mask = &Mask[0];
        return pl;
    }
    // Has to be called after pos or oldpos is written by hand, since the stored spans don't follow
    // by themselves.
    static void Refresh(GameObject *obj)
    {
        NewTopBot(obj);
        OldTopBot(obj);
    }
    // Moves the object this frame from where it stood.
    static void MoveTo(GameObject *obj, float x, float y, float z)
    {
        // Whatever pos holds becomes the start of the move. A test that wants another start writes
        // pos first and then calls this.
        obj->oldpos = obj->pos;
        obj->pos = {x, y, z};
        Refresh(obj);
    }
    unsigned short saved_flags;
};

TEST_F(GameObjects, AddTakesTheLowestFreeSlotAndStartsTheObjectClean)
{
    GameObject a, b, c;
    // Filled with junk so that the zeros and defaults checked below can only come from
    // AddGameObject.
    memset(&b, 0x5A, sizeof b);
    ASSERT_EQ(AddGameObject(&a, nullptr), 1);
    ASSERT_EQ(AddGameObject(&b, &Character[3]), 1);
    EXPECT_EQ(GAMEOBJECTCOUNT, 2);
    // Leaves a hole at slot 0 while slot 1 is still in use. The count does not drop, and the next
    // object added goes into the hole.
    RemoveGameObject(0);
    EXPECT_EQ(GAMEOBJECTCOUNT, 2) << "one above the highest slot in use";
    ASSERT_EQ(AddGameObject(&c, nullptr), 1);
    EXPECT_EQ(pObj[0], &c);
    EXPECT_EQ(b.obj_index, 1);
    EXPECT_EQ(b.owner, &Character[3]);
    EXPECT_EQ(b.size, 1.0f);
    EXPECT_EQ(b.scale, 1.0f);
    EXPECT_EQ(b.reflect_y, 2000000.0f);
    EXPECT_EQ(b.railpos.rail, -1);
    EXPECT_EQ(b.railpos.seg, -1);
    EXPECT_EQ(b.liquid, -1);
    EXPECT_EQ(b.dead, 0);
    EXPECT_EQ(b.vel.x, 0.0f);
    // The registry holds the addresses of these local objects, so they are taken out before they
    // go out of scope. With the highest slot gone first, the count can fall all the way to 0.
    RemoveGameObject(1);
    RemoveGameObject(0);
    EXPECT_EQ(GAMEOBJECTCOUNT, 0);
}

TEST_F(GameObjects, AFullRegistryRefusesAndLeavesTheObjectZeroed)
{
    // The registry still points at most of these when the test ends, so they have to outlive it
    // until the next SetUp clears the registry.
    static GameObject objects[GAMEOBJECTS];
    for (GameObject &obj : objects)
        ASSERT_EQ(AddGameObject(&obj, nullptr), 1);
    EXPECT_EQ(GAMEOBJECTCOUNT, 64);
    GameObject extra;
    memset(&extra, 0x5A, sizeof extra);
    // A refused object has been wiped all the same, so a caller can't count on its earlier
    // contents after a 0.
    EXPECT_EQ(AddGameObject(&extra, nullptr), 0);
    EXPECT_EQ(GAMEOBJECTCOUNT, 64);
    EXPECT_EQ(extra.scale, 0.0f) << "zeroed, not set up";
    EXPECT_EQ(extra.owner, nullptr);
    RemoveGameObject(63);
    EXPECT_EQ(GAMEOBJECTCOUNT, 63);
    RemoveGameObject(64); // outside the registry: only a recount
    EXPECT_EQ(GAMEOBJECTCOUNT, 63);
}

TEST_F(GameObjects, TheAttackWidensTheReach)
{
    // The plain reach is 0.5 * 2.0 = 1.0; a spin doubles it, a slam gives 1.25 times and a
    // superslam 1.5 times. Combined bits neither multiply nor pick the widest: spin with slam
    // gives 1.25, so the slam wins over the spin, and the superslam wins over the slam.
    struct Case {
        unsigned short attack;
        float radius;
    } cases[] = {{0, 1.0f}, {ATTACK_SPIN, 2.0f}, {ATTACK_SLAM, 1.25f}, {ATTACK_SUPERSLAM, 1.5f},
                 {ATTACK_SPIN | ATTACK_SLAM, 1.25f}, {ATTACK_SLAM | ATTACK_SUPERSLAM, 1.5f}};
    GameObject obj = {};
    obj.radius = 0.5f;
    obj.scale = 2.0f;
    for (const Case &c : cases) {
        obj.attack = c.attack;
        EXPECT_FLOAT_EQ(GameObjectRadius(&obj), c.radius) << c.attack;
    }
}

TEST_F(GameObjects, TheCylinderLowersItsTopWhileCrouchedOnTheGroundOrSlammingInTheAir)
{
    // The top drops from 2 to 1 for a crouch when either ground or old_ground is set, so a crouch
    // still counts in the first frame off the ground. A slam lowers it only when both are 0. The
    // fourth and sixth rows show the opposite pairings leaving it at 2.
    struct Case {
        unsigned char ground, old_ground, crouch, slam;
        float top;
    } cases[] = {{2, 0, 0, 0, 2.0f}, {2, 0, 1, 0, 1.0f}, {0, 2, 1, 0, 1.0f}, {0, 0, 1, 0, 2.0f},
                 {0, 0, 0, 1, 1.0f}, {2, 0, 0, 1, 2.0f}};
    Creature c = {};
    c.obj.y_bot = 0.0f;
    c.obj.y_top = 2.0f;
    c.obj.scale = 0.5f;
    c.obj.pos = {0.0f, 3.0f, 0.0f};
    for (const Case &k : cases) {
        c.obj.ground = k.ground;
        c.obj.old_ground = k.old_ground;
        c.crouch = k.crouch;
        c.slam = k.slam;
        // GetTopBot chooses the cylinder in the object's own units, and NewTopBot then scales it
        // and adds the position, so the order matters. A top of 1 at scale 0.5 and height 3 ends
        // at 3.5.
        GetTopBot(&c);
        NewTopBot(&c.obj);
        EXPECT_EQ(c.obj.cyl_top, k.top) << int(k.ground) << int(k.crouch) << int(k.slam);
        EXPECT_EQ(c.obj.top, 3.0f + k.top * 0.5f);
        EXPECT_EQ(c.obj.bottom, 3.0f);
    }
}

TEST_F(GameObjects, FlyingOffRisesAndLeavesAlongTheAngle)
{
    GameObject obj = {};
    FlyGameObject(&obj, 0x4000);
    // Angles count 65536 to the turn, so 1024 is 5.625 degrees and the rise is its sine over 6,
    // about 0.016. Nearly all of the speed of 1/6 is left for the flight along 0x4000, a quarter
    // turn, which points to +x.
    EXPECT_NEAR(obj.vel.y, sinf(1024.0f / 65536.0f * 2.0f * (float)M_PI) / 6.0f, 1e-5f);
    EXPECT_GT(obj.vel.x, 0.16f) << "towards +x";
    EXPECT_NEAR(obj.vel.z, 0.0f, 1e-6f);
}

// The kill table: character by cause. Clips last one second at speed 1.
class Kills : public GameObjects {
protected:
    // The base SetUp has to run first, as it empties CModel and CRemap. The slot numbers chosen
    // here are the ones that the tables below expect in death_model and death_model2.
    void SetUp() override
    {
        GameObjects::SetUp();
        LoadModel(0, VROMP, {ACT_DIE, ACT_DIE2, ACT_DROWN, ACT_FLY});
        LoadModel(1, PELLA, {ACT_DIE, ACT_DROWN});
        LoadModel(2, 7, {});                    // the angel
        LoadModel(3, 10, {ACT_FALL, ACT_EXPLODE}); // body parts
        LoadModel(4, 15, {ACT_DIE});
        LoadModel(5, 16, {ACT_EXPLODE}, 0.5f);
        LoadModel(6, ICECUBE, {});
        // This character has a death clip loaded and still gets no death action in the table
        // below: the choice goes by character, not by which clips happen to be there.
        LoadModel(7, CRAB, {ACT_DIE});
    }
};

TEST_F(Kills, ChooseTheDeathByCharacterAndCause)
{
    // The dead column is the death carried out, which may differ from the cause asked for: CRAB
    // with KILL_ON_FOOT ends with 1, the value of KILL_FLYING. Durations are not always the clip's
    // own: VROMP drowning takes 2.0 with a clip of one second, while the 2.0 of character 15 blown
    // up is a one-second clip at half speed.
    struct Case {
        int character, cause;
        int dead, action, model, model2;
        float duration;
    } cases[] = {
        {VROMP, KILL_FLYING, 1, -1, 0, -1, 0.5f},
        {VROMP, KILL_VEHICLE, 2, ACT_DIE, 0, -1, 2.0f},
        {VROMP, KILL_ON_FOOT, 3, ACT_FLY, 0, 2, 1.0f},
        {VROMP, KILL_SILENT, 4, ACT_DIE, 0, -1, 0.0f},
        {VROMP, KILL_FALLS_APART, 5, ACT_FALL, 3, -1, 2.0f},
        {VROMP, KILL_BLOWN_UP, 6, ACT_EXPLODE, 3, -1, 2.0f},
        {VROMP, KILL_QUIET, 7, ACT_DIE, 0, -1, 0.0f},
        {VROMP, KILL_FROZEN, 8, ACT_DIE2, 0, 6, 1.0f},
        {VROMP, KILL_DROWNED, 9, ACT_DROWN, 0, -1, 2.0f},
        {PELLA, KILL_DROWNED, 9, ACT_DROWN, 1, -1, 2.0f},
        {PELLA, KILL_ON_FOOT, 3, ACT_DIE, 1, -1, 2.0f},
        {PELLA, KILL_FLYING, 1, -1, 1, -1, 0.5f},
        {15, KILL_ON_FOOT, 3, ACT_DIE, 4, -1, 1.0f},
        {15, KILL_BLOWN_UP, 6, ACT_EXPLODE, 5, -1, 2.0f}, // the other model's clip at half speed
        // any other character: no death action, so knocked flying unless silent or quiet
        {CRAB, KILL_ON_FOOT, 1, -1, 7, -1, 0.5f},
        {CRAB, KILL_SILENT, 4, -1, 7, -1, 0.0f},
        {CRAB, KILL_QUIET, 7, -1, 7, -1, 0.0f},
        {CRAB, KILL_DROWNED, 1, -1, 7, -1, 0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "character " << c.character << " cause " << c.cause);
        GameObject *obj = AddCreatureAt(1, 1.0f, 2.0f, 3.0f);
        obj->character = (short)c.character;
        // Start values that can't be mistaken for results: die_time has to return to 0, blending
        // has to be cleared when a death action starts, and 1.5 may turn up as pos.y only for the
        // frozen death.
        obj->water_y = 1.5f;
        obj->die_time = 0.3f;
        obj->anim.blending = 1;
        EXPECT_EQ(KillGameObject(obj, c.cause), 1);
        EXPECT_EQ(obj->dead, c.dead);
        EXPECT_EQ(obj->die_time, 0.0f);
        EXPECT_EQ(obj->death_action, c.action);
        EXPECT_EQ(obj->death_model, c.model);
        EXPECT_EQ(obj->death_model2, c.model2);
        EXPECT_FLOAT_EQ(obj->die_duration, c.duration);
        // The three action fields must agree and blending must be off, so that the death clip
        // starts at once and is not mixed with the one before.
        if (c.action != -1) {
            EXPECT_EQ(obj->anim.action, c.action);
            EXPECT_EQ(obj->anim.old_action, c.action);
            EXPECT_EQ(obj->anim.new_action, c.action);
            EXPECT_EQ(obj->anim.blending, 0);
        }
        // Goes by the death carried out and not by the cause: CRAB killed with KILL_ON_FOOT flies
        // off instead, and keeps its yaw of 0.
        bool faces_camera = c.dead == KILL_ON_FOOT || c.dead == KILL_FROZEN;
        EXPECT_EQ(obj->yaw, faces_camera ? 0x9000 : 0);
        EXPECT_EQ(obj->pos.y, c.dead == KILL_FROZEN ? 1.5f : 2.0f) << "frozen into the water";
        // The next case registers the same creature again, which also wipes it. Without this the
        // registry would hold it twice.
        RemoveGameObject(obj->obj_index);
    }
}

TEST_F(Kills, AMissingModelOrClipFallsBackToFlyingOff)
{
    // Falling apart needs the model of character 10, and drowning needs a clip in the player's own
    // model. Taking either away must still give a complete death, with an action of -1 and a
    // duration of 0.5.
    struct Case {
        int cause;
        bool drop_body_parts, drop_clip;
    } cases[] = {{KILL_FALLS_APART, true, false}, {KILL_DROWNED, false, true}};
    for (const Case &c : cases) {
        // Brings back the model or clip that the case before took away.
        SetUp();
        if (c.drop_body_parts)
            CRemap[10] = -1;
        if (c.drop_clip)
            CModel[0].anmdata[ACT_DROWN] = nullptr;
        GameObject *obj = AddCreatureAt(1, 0.0f, 0.0f, 0.0f);
        obj->character = VROMP;
        // Only pos is moved and oldpos stays at 0, so the 4.0 found in oldpos below shows that the
        // fallback starts its flight from the present place.
        obj->pos = {4.0f, 0.0f, 0.0f};
        EXPECT_EQ(KillGameObject(obj, c.cause), 1);
        EXPECT_EQ(obj->dead, KILL_FLYING) << c.cause;
        EXPECT_EQ(obj->death_action, -1);
        EXPECT_EQ(obj->death_model, 0) << "its own model";
        EXPECT_EQ(obj->oldpos.x, 4.0f);
        EXPECT_EQ(obj->die_duration, 0.5f);
    }
}

TEST_F(Kills, AClipOfSpeedZeroGivesTheLongestDeathRatherThanInfinity)
{
    // Replaces the model that the fixture put in slot 4. Dividing the clip's length by this speed
    // would give infinity; the expected FLT_MAX is still a finite number.
    LoadModel(4, 15, {ACT_DIE}, 0.0f);
    GameObject *obj = AddCreatureAt(1, 0.0f, 0.0f, 0.0f);
    obj->character = 15;
    KillGameObject(obj, KILL_ON_FOOT);
    EXPECT_EQ(obj->die_duration, FLT_MAX);
}

TEST_F(Kills, ThePlayerIsSparedWhileRidingOrInvincible)
{
    struct Case {
        unsigned char riding;
        int cheat;
    } cases[] = {{1, 0}, {0, 1}};
    for (const Case &c : cases) {
        GameObject *pl = AddPlayerAt(0.0f, 0.0f, 0.0f);
        pl->riding = c.riding;
        InvincibilityCHEAT = c.cheat;
        // Stands for a caller that marks the player dead before asking for the kill. A refusal
        // must return 0 and also take back the mark, or the spared player would go on counting as
        // dead.
        pl->dead = 1;
        EXPECT_EQ(KillGameObject(pl, KILL_ON_FOOT), 0);
        EXPECT_EQ(pl->dead, 0);
        RemoveGameObject(0);
    }
}

TEST_F(Kills, AKillMarkedByTheCallerSettlesTheBonusCount)
{
    GameObject *pl = AddPlayerAt(0.0f, 0.0f, 0.0f);
    // The first kill starts with dead at 0 and leaves old_bonus_crates alone; the second finds
    // dead already set and copies the 7 over. Setting dead before the call therefore changes more
    // than the death itself.
    bonus_crates_destroyed = 7;
    old_bonus_crates = 0;
    EXPECT_EQ(KillGameObject(pl, KILL_ON_FOOT), 1);
    EXPECT_EQ(old_bonus_crates, 0) << "not marked before";
    pl->dead = 1;
    EXPECT_EQ(KillGameObject(pl, KILL_ON_FOOT), 1);
    EXPECT_EQ(old_bonus_crates, 7);
    // SetUp does not touch these two counters, so they are cleared here for the tests that follow.
    bonus_crates_destroyed = 0;
    old_bonus_crates = 0;
}

TEST_F(Kills, KillPlayerSparesAFlashingOrMaskedPlayerOutsideVehicleLevels)
{
    // A flash, or a mask at level 1, 2 or 3, gives a result of 0 and leaves dead at 0. In the last
    // row the level has LEVEL_FLYING set, and a mask at level 2 no longer helps.
    struct Case {
        unsigned char flash;
        short mask;
        bool vehicle_level;
        int result, dead;
    } cases[] = {
        {0, 0, false, 1, KILL_ON_FOOT}, {1, 0, false, 0, 0}, {0, 1, false, 0, 0},
        {0, 2, false, 0, 0},            {0, 3, false, 0, 0}, {0, 2, true, 1, KILL_ON_FOOT},
    };
    for (const Case &c : cases) {
        GameObject *pl = AddPlayerAt(0.0f, 0.0f, 0.0f);
        pl->flash = c.flash;
        Mask[0].level = c.mask;
        LDATA->flags = c.vehicle_level ? LEVEL_FLYING : 0;
        EXPECT_EQ(KillPlayer(pl, KILL_ON_FOOT), c.result) << int(c.flash) << c.mask << c.vehicle_level;
        EXPECT_EQ(pl->dead, c.dead);
        RemoveGameObject(0);
    }
}

TEST_F(GameObjects, HitCreaturesKnocksOnlyThoseThatFlyAndReportsAnyContact)
{
    GameObject *ball = AddCreatureAt(1, 0.0f, 0.0f, 0.0f);
    // Replaces OBJ_CREATURE, so the hitter is not itself one of the creatures.
    ball->flags = OBJ_PROJECTILE;
    // Within the reach of 1.0 at a distance of 0.8, and its span of 0.5 to 1.5 meets the hitter's
    // 0 to 1. The two added later each fail one of these tests: one is 1.1 away, the other starts
    // at 1.5, above the hitter's top.
    GameObject *c = AddCreatureAt(2, 0.8f, 0.5f, 0.0f);
    // The result tells of a contact, not of a kill: it is 1 here although the creature stays
    // alive.
    EXPECT_EQ(HitCreatures(ball), 1);
    EXPECT_EQ(c->dead, 0) << "cannot be knocked flying";
    c->defence = DEFENCE_FLIES;
    EXPECT_EQ(HitCreatures(ball), 1);
    EXPECT_EQ(c->dead, KILL_FLYING);
    EXPECT_GT(c->vel.x, 0.0f) << "away from the hitter";
    EXPECT_EQ(HitCreatures(ball), 0) << "the dead do not count";
    GameObject *far = AddCreatureAt(3, 1.1f, 0.0f, 0.0f);
    far->defence = DEFENCE_FLIES;
    EXPECT_EQ(HitCreatures(ball), 0);
    GameObject *above = AddCreatureAt(4, 0.0f, 1.5f, 0.0f);
    above->defence = DEFENCE_FLIES;
    EXPECT_EQ(HitCreatures(ball), 0) << "spans apart";
}

TEST_F(GameObjects, ACylinderLandedOnCarriesAndTurnsItsRider)
{
    GameObject *base = AddCreatureAt(1, 0.0f, 0.0f, 0.0f);
    base->vel = {0.1f, 0.02f, 0.0f};
    base->turn = 0x4000;
    GameObject *a = AddCreatureAt(2, 0.5f, 1.2f, 0.0f);
    // The feet go from 1.2 to 0.9, through the base's top at 1.0. As the old span lay wholly above
    // that top, this is a landing and not a touch from the side.
    MoveTo(a, 0.5f, 0.9f, 0.0f);
    EXPECT_EQ(ObjectCylinderCollision(a, base, 0, 1.0f), TOUCH_LANDED);
    EXPECT_EQ(a->pos.y, 1.0f);
    EXPECT_EQ(a->shadow_y, 1.0f);
    EXPECT_EQ(a->ground, 3);
    EXPECT_EQ(a->ground_locked, 1);
    // The rider takes over the rising speed of what it stands on, and below also its turn, added
    // to the yaw.
    EXPECT_EQ(a->vel.y, 0.02f);
    EXPECT_EQ(a->yaw, 0x4000);
    // carried 0.1 along x to 0.6, then swung a quarter turn about the centre
    EXPECT_NEAR(a->pos.x, 0.0f, 1e-6f);
    EXPECT_NEAR(a->pos.z, -0.6f, 1e-6f);
}

TEST_F(GameObjects, ACylinderBumpedFromBelowHangsOnlyFromAPlatform)
{
    for (int platform = 0; platform < 2; platform++) {
        SetUp();
        GameObject *base = AddCreatureAt(1, 0.0f, 2.0f, 0.0f);
        base->flags |= platform ? OBJ_PLATFORM : 0;
        GameObject *a = AddCreatureAt(2, 0.2f, 0.8f, 0.0f);
        // The head goes from 1.8 to 2.1, past the underside at 2.0, so the object is put at 2.0 -
        // 1.0 = 1.0 and sent downwards. That much is the same for both kinds of base; only hang
        // tells them apart.
        MoveTo(a, 0.2f, 1.1f, 0.0f);
        EXPECT_EQ(ObjectCylinderCollision(a, base, 0, 1.0f), TOUCH_BELOW);
        EXPECT_EQ(a->pos.y, 1.0f);
        EXPECT_FLOAT_EQ(a->vel.y, -0.01f);
        EXPECT_EQ(a->hang, platform);
    }
}

TEST_F(GameObjects, ACylinderTouchedFromTheSideIsPushedAwayAndSnapKeepsItOnTheRim)
{
    GameObject *base = AddCreatureAt(1, 0.0f, 0.0f, 0.0f);
    GameObject *a = AddCreatureAt(2, 0.0f, 0.0f, 0.9f);
    EXPECT_EQ(ObjectCylinderCollision(a, base, 0, 1.0f), TOUCH_SIDE);
    EXPECT_FLOAT_EQ(a->vel.z, 0.05f);
    // Three units away is out of reach, so the plain call finds nothing. With the third argument
    // set the object is brought in along the same direction to the reach times the last argument:
    // 1.0 * 1.5 = 1.5.
    a->pos = {3.0f, 0.0f, 0.0f};
    EXPECT_EQ(ObjectCylinderCollision(a, base, 0, 1.0f), 0);
    EXPECT_EQ(ObjectCylinderCollision(a, base, 1, 1.5f), TOUCH_SIDE);
    EXPECT_FLOAT_EQ(a->pos.x, 1.5f) << "placed on the circle of the scaled reach";
}

// The player's contacts with creatures.
class Contacts : public GameObjects {
protected:
    // The player needs a model with clips here because some contacts kill, and a death whose clip
    // is missing may turn into KILL_FLYING. Calling SetUp again in a loop also gives a fresh
    // player at the origin.
    void SetUp() override
    {
        GameObjects::SetUp();
        LoadModel(0, VROMP, {ACT_DIE, ACT_FLY});
        pl = AddPlayerAt(0.0f, 0.0f, 0.0f);
    }
    GameObject *pl;
};

TEST_F(Contacts, ASpinningPlayerKillsASpinVulnerableCreatureFromTheSideAndItFliesOff)
{
    pl->attack = ATTACK_SPIN;
    GameObject *c = AddCreatureAt(1, 0.9f, 0.0f, 0.0f);
    c->defence = ATTACK_SPIN;
    // A nonzero attack would kill an unmasked player on a plain touch, as the side-contact table
    // further down shows. Here the spin is what counts, and the player must stay alive.
    c->attack = 0x01;
    PlayerCreatureCollisions(pl);
    EXPECT_EQ(c->dead, KILL_FLYING);
    EXPECT_GT(c->vel.x, 0.0f) << "away from the player";
    EXPECT_GT(c->vel.y, 0.0f) << "raised";
    EXPECT_EQ(c->touched_by, pl);
    EXPECT_EQ(c->touch_kind, TOUCH_SIDE);
    EXPECT_EQ(pl->dead, 0);
}

TEST_F(Contacts, ASpinReachesVulnerableCreaturesBeyondTheBody)
{
    // Plain bodies touch within 1.0, so each x here lies beyond them and only the attack's wider
    // reach can matter. For the spin that is twice the player's 0.5 plus the creature's 0.5, or
    // 1.5. A slam also needs downward speed: at 1.2 it kills at -0.1 and does nothing at 0.1.
    struct Case {
        unsigned short attack, defence, creature_attack;
        float vel_y, x;
        int dead;
    } cases[] = {
        {ATTACK_SPIN, ATTACK_SPIN, 0, 0.0f, 1.5f, KILL_FLYING},       // within twice the radius
        {ATTACK_SPIN, ATTACK_SPIN, 0, 0.0f, 1.6f, 0},                 // beyond it
        {ATTACK_SPIN, ATTACK_SLAM, 0, 0.0f, 1.5f, 0},                 // not its weakness
        {ATTACK_SPIN, ATTACK_SPIN, ATTACK_SPIN, 0.0f, 1.5f, 0},       // a spinning creature is passed over
        {ATTACK_SLAM, ATTACK_SLAM, 0, -0.1f, 1.2f, KILL_SILENT},     // a falling slam
        {ATTACK_SLAM, ATTACK_SLAM, 0, 0.1f, 1.2f, 0},                 // rising
        {ATTACK_SUPERSLAM, ATTACK_SLAM, 0, -0.1f, 1.45f, KILL_SILENT}, // any slam bit meets any
    };
    for (const Case &k : cases) {
        SetUp();
        pl->attack = k.attack;
        pl->vel.y = k.vel_y;
        GameObject *c = AddCreatureAt(1, k.x, 0.0f, 0.0f);
        c->defence = k.defence;
        c->attack = k.creature_attack;
        PlayerCreatureCollisions(pl);
        EXPECT_EQ(c->dead, k.dead) << k.attack << " " << k.defence << " at " << k.x;
    }
}

// The frame refreshes the player's span before its move, not after it; the
// pass takes the span where the move left the player, so a fall of more
// than the contact slack in one frame still lands on the creature's top.
TEST_F(Contacts, AFallOntoAHarmlessCreatureLandsOnItWhateverTheSpanBeforeTheMove)
{
    GameObject *c = AddCreatureAt(1, 0.3f, 0.0f, 0.0f);
    c->attack = 0;
    pl->pos = {0.0f, 1.05f, 0.0f};
    MoveTo(pl, 0.0f, 1.05f, 0.0f); // the frame's start: both spans above the top
    // The stored span still has the feet at 1.05, clear of the top at 1.0, while pos already has
    // them 0.05 below it. Only the second reading gives a landing.
    pl->pos.y = 0.95f;             // this frame's move, its span not yet refreshed
    pl->vel.y = -0.1f;
    pl->attack = ATTACK_FALL;
    PlayerCreatureCollisions(pl);
    EXPECT_EQ(c->touch_kind, TOUCH_LANDED);
    EXPECT_EQ(pl->pos.y, 1.0f) << "on its top";
    EXPECT_EQ(pl->ground, 2);
}

TEST_F(Contacts, LandingOnACreature)
{
    // NONE leaves the player where the move ended. BOUNCE and RIDE both set the feet on the top at
    // 1.0; BOUNCE sets the lowest bounce bit, while RIDE adds the creature's move of 0.1 to x.
    enum { NONE, BOUNCE, RIDE };
    // In these rows the creature dies when its defence shares a bit with the attack, or when a
    // mask at level 2 takes the hit. If it lives and can attack, the unmasked player dies, except
    // when both are spinning. A dying player is still set on the top.
    struct Case {
        const char *what;
        unsigned short attack, defence, creature_attack;
        short mask;
        int creature_dead, player_dead, lands;
    } cases[] = {
        {"a slam kills silently", ATTACK_SLAM, ATTACK_SLAM, 1, 0, KILL_SILENT, 0, NONE},
        {"a spin from above knocks it flying", ATTACK_SPIN, ATTACK_SPIN, 1, 0, KILL_FLYING, 0, NONE},
        {"falling on a bounce target", ATTACK_FALL, ATTACK_FALL, 1, 0, KILL_SILENT, 0, BOUNCE},
        {"both spinning", ATTACK_SPIN, 0, ATTACK_SPIN, 0, 0, 0, BOUNCE},
        {"a harmless creature is ridden", ATTACK_FALL, 0, 0, 0, 0, 0, RIDE},
        {"mask level 2 takes the hit", ATTACK_FALL, 0, 1, 2, KILL_SILENT, 0, NONE},
        {"no mask: dies riding", ATTACK_FALL, 0, 1, 0, 0, KILL_ON_FOOT, RIDE},
        {"no mask: dies bouncing off a spinner", ATTACK_FALL, 0, ATTACK_SPIN, 0, 0, KILL_ON_FOOT, BOUNCE},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        GameObject *c = AddCreatureAt(1, 0.3f, 0.0f, 0.0f);
        c->defence = k.defence;
        c->attack = k.creature_attack;
        c->vel = {0.1f, 0.0f, 0.0f};
        Mask[0].level = k.mask;
        pl->attack = k.attack;
        // The start of the move, copied to oldpos by MoveTo. The feet then cross the top at 1.0 on
        // their way from 1.05 to 0.95.
        pl->pos = {0.0f, 1.05f, 0.0f};
        MoveTo(pl, 0.0f, 0.95f, 0.0f);
        pl->vel.y = -0.1f;
        PlayerCreatureCollisions(pl);
        EXPECT_EQ(c->dead, k.creature_dead);
        EXPECT_EQ(pl->dead, k.player_dead);
        EXPECT_EQ(c->touch_kind, TOUCH_LANDED);
        // A creature killed without a bounce gives no support, so the feet stay at 0.95 and the
        // standing checks do not apply.
        if (k.lands == NONE) {
            EXPECT_EQ(pl->pos.y, 0.95f);
            continue;
        }
        EXPECT_EQ(pl->pos.y, 1.0f) << "on its top";
        EXPECT_EQ(pl->vel.y, 0.0f);
        EXPECT_EQ(pl->ground, 2);
        EXPECT_EQ(pl->surface, 9);
        EXPECT_EQ(pl->shadow_y, 1.0f);
        EXPECT_EQ(pl->ground_locked, 1);
        EXPECT_EQ(pl->bounce & 1, k.lands == BOUNCE);
        EXPECT_FLOAT_EQ(pl->pos.x, k.lands == RIDE ? 0.1f : 0.0f) << "carried by its move";
    }
}

TEST_F(Contacts, HangingUnderAPlatformCreatureMovesWithIt)
{
    GameObject *c = AddCreatureAt(1, 0.2f, 2.0f, 0.0f);
    c->flags |= OBJ_PLATFORM;
    c->attack = 0x01;
    c->vel = {0.0f, 0.03f, 0.05f};
    pl->attack = ATTACK_SPIN;
    c->attack = ATTACK_SPIN; // both spinning: nothing but the hang
    pl->pos = {0.0f, 0.8f, 0.0f};
    // The head goes from 1.8 to 2.1 against an underside at 2.0, so the feet are put at 2.0 - 1.0
    // = 1.0.
    MoveTo(pl, 0.0f, 1.1f, 0.0f);
    PlayerCreatureCollisions(pl);
    EXPECT_EQ(pl->hang, 1);
    EXPECT_EQ(pl->pos.y, 1.0f) << "under its base";
    // While hanging, the player takes the platform's vertical speed less GRAVITY, and is also
    // moved by its 0.05 along z.
    EXPECT_FLOAT_EQ(pl->vel.y, 0.03f - GRAVITY);
    EXPECT_FLOAT_EQ(pl->pos.z, 0.05f);
    EXPECT_EQ(c->touch_kind, TOUCH_BELOW);
}

TEST_F(Contacts, TouchingAnAttackerFromTheSide)
{
    // The creature stands on the +x side, so a push away from it is negative. In the first row the
    // mask's hit kills the creature and there is no push at all; a flash prevents the death but
    // not the push.
    struct Case {
        short mask;
        unsigned char flash;
        unsigned short creature_attack;
        int creature_dead, player_dead;
        float push;
    } cases[] = {
        {2, 0, 1, KILL_SILENT, 0, 0.0f},            // the mask takes it
        {0, 0, 1, 0, KILL_ON_FOOT, -0.05f},         // dies, pushed away
        {0, 0, ATTACK_SPIN, 0, KILL_ON_FOOT, -0.1f}, // harder from a spinner
        {0, 1, 1, 0, 0, -0.05f},                     // flashing: spared
        {0, 0, 0, 0, 0, -0.05f},                     // harmless: only pushed
    };
    for (const Case &k : cases) {
        SetUp();
        Mask[0].level = k.mask;
        pl->flash = k.flash;
        GameObject *c = AddCreatureAt(1, 0.9f, 0.0f, 0.0f);
        c->attack = k.creature_attack;
        PlayerCreatureCollisions(pl);
        EXPECT_EQ(c->dead, k.creature_dead) << k.mask << int(k.flash) << k.creature_attack;
        EXPECT_EQ(pl->dead, k.player_dead);
        EXPECT_FLOAT_EQ(pl->vel.x, k.push);
    }
}

TEST_F(Contacts, ADeathMarkedBeforeTheScanStopsIsStillSettled)
{
    // Added before the creature below, so the scan meets it first and marks the death. The other
    // way round, the scan would stop before there was a death to settle.
    GameObject *attacker = AddCreatureAt(1, 0.9f, 0.0f, 0.0f);
    attacker->attack = 1;
    AddCreatureAt(2, 0.0f, -1.5f, 0.5f); // touching below the feet: the scan stops here
    PlayerCreatureCollisions(pl);
    EXPECT_EQ(pl->dead, KILL_ON_FOOT) << "killed, not left marked";
    EXPECT_EQ(pl->death_action, ACT_FLY);
    // The lower creature's base is at -1.5 and it is one unit tall, so its top is at -0.5. It
    // becomes the support in the same pass that kills the player.
    EXPECT_EQ(pl->shadow_y, -0.5f) << "the creature below is the support";
}

TEST_F(Contacts, ACreatureTouchedAtItsLocatorIsMetThereAndOnlyFromTheSide)
{
    static KHPOINTOFINTEREST *locator = reinterpret_cast<KHPOINTOFINTEREST *>(&loaded_geometry);
    // Five units away, far out of reach, so a contact can only come from the locator set below.
    GameObject *c = AddCreatureAt(1, 5.0f, 0.0f, 0.0f);
    c->flags |= OBJ_AT_LOCATOR;
    c->model = &CModel[1];
    CModel[1].pLOCATOR[0] = locator;
    c->poi = Character[1].poi_mtx;
    KhMtxSetIdentity(&c->poi[0]);
    // Row 3 of the matrix holds the translation. With the base at -0.5 and a height of 1, the span
    // at the locator runs from -0.5 to 0.5.
    c->poi[0].m[3][0] = 0.3f;
    c->poi[0].m[3][1] = -0.5f;
    c->attack = 0;
    pl->pos = {0.0f, 1.05f, 0.0f};
    // The feet go from 1.05 to 0.45, through the top at 0.5, and are still left at 0.45: no
    // landing is made on a creature met at its locator.
    MoveTo(pl, 0.0f, 0.45f, 0.0f); // from above: any other creature would be landed on
    PlayerCreatureCollisions(pl);
    EXPECT_EQ(c->touch_kind, TOUCH_SIDE);
    EXPECT_EQ(c->touched_by, pl);
    EXPECT_EQ(c->top, 0.5f) << "its span at the locator";
    EXPECT_FLOAT_EQ(pl->vel.x, -0.05f) << "pushed away from the locator";
    EXPECT_EQ(pl->pos.y, 0.45f);
}

TEST_F(Contacts, ADeadPlayerTouchesNothing)
{
    pl->dead = KILL_ON_FOOT;
    pl->attack = ATTACK_SPIN;
    // Close enough and weak to the spin, so the player's own dead value is all that holds the
    // contact back.
    GameObject *c = AddCreatureAt(1, 0.9f, 0.0f, 0.0f);
    c->defence = ATTACK_SPIN;
    PlayerCreatureCollisions(pl);
    EXPECT_EQ(c->dead, 0);
}

TEST_F(GameObjects, FruitIsCollectedWithinReachOfTheBody)
{
    // Sideways the reach is the radius and 0.2 more, 0.7 here, so 0.6 is taken and 0.75 is not.
    // The last three rows put the fruit inside the body, leaving the dying, the state or the time
    // trial to prevent it. State 2 is the one that can be collected, and it becomes 0.
    struct Case {
        const char *what;
        KHVEC at;
        float bob;
        unsigned char dead, state;
        int time_trial;
        unsigned char state_after;
    } cases[] = {
        {"touched", {0.6f, 0.5f, 0.0f}, 0.0f, 0, 2, 0, 0},
        {"beyond the radius and 0.2", {0.75f, 0.5f, 0.0f}, 0.0f, 0, 2, 0, 2},
        {"just above the head", {0.0f, 1.05f, 0.0f}, 0.0f, 0, 2, 0, 0},
        {"lifted out of reach by its bob", {0.0f, 1.05f, 0.0f}, 0.1f, 0, 2, 0, 2},
        {"the dying collect nothing", {0.0f, 0.5f, 0.0f}, 0.0f, 1, 2, 0, 2},
        {"only resting fruit", {0.0f, 0.5f, 0.0f}, 0.0f, 0, 1, 0, 1},
        {"none in a time trial", {0.0f, 0.5f, 0.0f}, 0.0f, 0, 2, 1, 2},
    };
    GameObject *pl = AddPlayerAt(0.0f, 0.0f, 0.0f);
    for (const Case &c : cases) {
        memset(Berrix, 0, sizeof Berrix);
        Berrix[9].pos = c.at;
        Berrix[9].state = c.state;
        // The bob belongs to a pose shared by every fruit with the same index modulo BERRIX_POSES.
        // It adds to the height: 1.05 + 0.1 = 1.15 is out of reach above a head at 1.0.
        WInfo[9 % BERRIX_POSES].bob = c.bob;
        pl->dead = c.dead;
        TimeTrial = c.time_trial;
        BerrixCollisions(pl);
        EXPECT_EQ(Berrix[9].state, c.state_after) << c.what;
    }
    // SetUp resets neither of these, so they are put back by hand.
    TimeTrial = 0;
    WInfo[9 % BERRIX_POSES].bob = 0.0f;
}

TEST(MoveLoop, WorksTheVelocityTowardsTheWantedSpeedInTheMoversFrame)
{
    KhTrigInit();
    // Friction is taken off the sideways speed first and then the excess over 0.075 is cut by a
    // quarter: 0.2 - 0.01 = 0.19, which is 0.115 over, so 0.19 - 0.02875 = 0.16125. The forward
    // speed moves by at most 0.05 towards the wanted speed and stops there, as 0.22 does at 0.2.
    struct Case {
        float side, forward, speed;
        float side_out, forward_out;
    } cases[] = {
        {0.01f, 0.1f, 0.1f, 0.0f, 0.1f},          // sideways friction stops at 0
        {-0.05f, 0.0f, 0.2f, -0.04f, 0.05f},       // forward rises by the friction
        {0.0f, 0.3f, 0.2f, 0.0f, 0.25f},           // and drops by it
        {0.0f, 0.22f, 0.2f, 0.0f, 0.2f},           // not past the wanted speed
        {0.2f, 0.0f, 0.0f, 0.16125f, 0.0f},        // past 0.075 only a quarter of the way back
        {-0.2f, 0.0f, 0.0f, -0.16125f, 0.0f},
    };
    // MoveLoop takes both frictions and the wanted speed from globals, so they have to be set
    // before the call.
    in_s_friction = 0.01f;
    in_f_friction = 0.05f;
    for (const Case &c : cases) {
        for (unsigned short yaw : {0, 0x4000}) {
            GameObject obj = {};
            in_speed = c.speed;
            obj.yaw = yaw;
            // Given in the mover's own frame and turned into the world by the yaw, so both yaws
            // must give the same result. The 0.5 upwards has to come through unchanged.
            KHVEC local = {c.side, 0.5f, c.forward};
            KhVecRotateY(&obj.vel, &local, yaw);
            MoveLoop(&obj, nullptr);
            EXPECT_NEAR(obj.side_speed, c.side_out, 1e-6f) << c.side << " " << yaw;
            EXPECT_NEAR(obj.fwd_speed, c.forward_out, 1e-6f) << c.forward << " " << yaw;
            EXPECT_EQ(obj.side_speed_abs, fabsf(obj.side_speed));
            EXPECT_EQ(obj.fwd_speed_abs, fabsf(obj.fwd_speed));
            EXPECT_EQ(obj.vel.y, 0.5f);
            KHVEC back;
            // Turning the new velocity back shows that MoveLoop wrote the changed speed into vel,
            // and not just into fwd_speed.
            KhVecRotateY(&back, &obj.vel, -yaw);
            EXPECT_NEAR(back.z, c.forward_out, 1e-6f);
        }
    }
    GameObject obj = {};
    obj.yaw = 0x4000;
    obj.vel = {0.0f, 0.0f, 0.3f};
    in_speed = 0.3f;
    // The object faces +x but moves along +z. Measured by this angle of 0 the 0.3 is forward
    // speed; measured by the yaw it would be sideways. A null pointer, as above, means the yaw is
    // used.
    unsigned short along_z = 0;
    MoveLoop(&obj, &along_z);
    EXPECT_NEAR(obj.fwd_speed, 0.3f, 1e-6f) << "the given angle, not the yaw";
}

TEST(ObjectRotation, TiltsTowardsTheGroundNearItAndLevelsInTheAir)
{
    KhTrigInit();
    const KHVEC flat = {0.0f, 1.0f, 0.0f}, slope = {0.0f, cosf(0.25f), sinf(0.25f)};
    // With 65536 units to the turn, 0.25 radians is about 2600.
    const int g = KhAtan2D(slope.z, slope.y); // the slope's angle about x
    // Mode 1 takes the ground's angle at once, or draws level once the feet are too high,
    // somewhere between 0.1 and 0.3. Mode 2 moves the sample an eighth of the way to the ground's
    // angle and the tilt a quarter of the way to the sample: about 2600, then 325, then 81. High
    // up, the tilt goes a quarter of the way to 0 instead, 800 to 600. Mode 0 changes neither.
    struct Case {
        int mode;
        KHVEC norm;
        float height; // of the feet above the support
        int start, xrot, xrot_sample;
    } cases[] = {
        {1, flat, 0.0f, 500, 0, 0},
        {1, slope, 0.1f, 0, g, g},
        {1, slope, 0.3f, 0, 0, g},                                  // too high: drawn level
        {2, slope, 0.1f, 0, (g >> 3) >> 2, g >> 3},                 // the sample leads, the tilt follows it
        {2, slope, 0.5f, 800, 800 - (800 >> 2), 800 + ((g - 800) >> 3)}, // in the air the tilt levels
        {0, slope, 0.1f, 100, 100, 100},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " height " << k.height);
        GameObject obj = {};
        obj.scale = 1.0f;
        obj.norm = k.norm;
        obj.shadow_y = 1.0f;
        obj.pos.y = 1.0f + k.height;
        obj.xrot = obj.zrot = obj.xrot_sample = obj.zrot_sample = (unsigned short)k.start;
        ObjectRotation(&obj, k.mode, 0);
        EXPECT_EQ(obj.xrot, k.xrot);
        EXPECT_EQ(obj.xrot_sample, k.xrot_sample);
        // The slope leans about x alone, so mode 1 gives a z tilt of 0 from any start. The other
        // modes may keep part of the start value.
        if (k.mode == 1) {
            EXPECT_EQ(obj.zrot, 0);
        }
        EXPECT_EQ(temp_xrot, k.norm.z == 0.0f ? 0 : g) << "the ground angles stay";
    }
}

TEST(ObjectRotation, ASlowMoverLeansLessWhenSoftened)
{
    KhTrigInit();
    GameObject obj = {};
    obj.scale = 1.0f;
    obj.norm = {0.0f, cosf(0.5f), sinf(0.5f)};
    obj.shadow_y = 0.0f;
    obj.ground_speed = 0.0f;
    ObjectRotation(&obj, 2, 1);
    unsigned short slow = obj.xrot;
    // Mode 2 works on from the present angles, so without this the second call would start with
    // the first one's tilt and the two could not be compared.
    obj.xrot = obj.zrot = obj.xrot_sample = obj.zrot_sample = 0;
    obj.ground_speed = 1.0f / 12.0f;
    ObjectRotation(&obj, 2, 1);
    EXPECT_LT(slow, obj.xrot);
    EXPECT_GT(slow, 0);
    // standing still: y taken 10 times over
    int want = KhAtan2D(sinf(0.5f), cosf(0.5f) * 10.0f) >> 2;
    EXPECT_NEAR(slow, want, 2);
}

TEST(FindAnglesZX, SplitsANormalIntoTiltsAboutXThenZ)
{
    KhTrigInit();
    // An eighth of a turn, 45 degrees, whose sine and cosine are the 0.7071068 in the normals.
    const int eighth = 0x2000;
    struct Case {
        KHVEC n;
        int x, z;
    } cases[] = {
        {{0.0f, 1.0f, 0.0f}, 0, 0},
        {{0.0f, 0.7071068f, 0.7071068f}, eighth, 0},
        {{0.7071068f, 0.7071068f, 0.0f}, 0, -eighth},
        {{-0.7071068f, 0.7071068f, 0.0f}, 0, eighth},
    };
    for (const Case &c : cases) {
        FindAnglesZX(&c.n);
        // A tilt of -0x2000 is the same turn as 0xE000; read as a signed 16-bit value it can be
        // compared with the negative numbers in the table.
        EXPECT_NEAR((short)temp_xrot, c.x, 2) << c.n.x << " " << c.n.z;
        EXPECT_NEAR((short)temp_zrot, c.z, 2) << c.n.x << " " << c.n.z;
    }
}

TEST(ScaleFlatShadow, ShrinksToHalfOverTwoUnitsOfHeight)
{
    // At or below the ground the shadow keeps its full size, then loses a quarter of it per unit
    // of height until half is left at 2. Half a unit up, a size of 4 becomes 4 * (1 - 0.125) =
    // 3.5.
    struct Case {
        float height, ground, size, out;
    } cases[] = {
        {1.0f, 1.0f, 2.0f, 2.0f}, {0.5f, 1.0f, 2.0f, 2.0f}, {2.0f, 1.0f, 2.0f, 1.5f},
        {3.0f, 1.0f, 2.0f, 1.0f}, {9.0f, 1.0f, 2.0f, 1.0f}, {1.5f, 1.0f, 4.0f, 3.5f},
    };
    for (const Case &c : cases) {
        // Junk values, so that the checks show all three parts being written, y included.
        KHVEC out = {9.0f, 9.0f, 9.0f};
        ScaleFlatShadow(&out, c.height, c.ground, c.size);
        EXPECT_FLOAT_EQ(out.x, c.out) << c.height;
        EXPECT_EQ(out.y, 0.0f);
        EXPECT_EQ(out.z, out.x);
    }
}


} // namespace

// The ground under an object: one world of a plain, a mirroring and a slide
// floor side by side, with liquid over the plain one.
CONSOLE_TEST(GetSurfaceInfo, ReadsTheSurfaceMirrorSlideAndLiquidOfTheLastProbe)
{
    InFreshProcess([] {
        StartTerrainTests();
        // Along x the floor is plain from 0 to 4, a mirror from 4 to 8 and a slide from 8 to 12,
        // all at height 0. Two liquid sheets lie at height 1 over the two halves of the plain
        // part.
        TerPolyDesc plain = TerFloorQuad(0, 0, 4, 4, 0), mirror = TerFloorQuad(4, 0, 8, 4, 0);
        TerPolyDesc slide = TerFloorQuad(8, 0, 12, 4, 0), water = TerFloorQuad(0, 0, 2, 4, 1.0f);
        TerPolyDesc deep = TerFloorQuad(2, 0, 4, 4, 1.0f);
        plain.surface = 0;
        mirror.surface = SURFACE_MIRROR;
        slide.surface = SURFACE_SLIDE;
        water.layers = 3;
        deep.layers = 6;
        // The quads go into the level here, so their surface and layers have to be set by now.
        LoadTestLevel("SURFACES", TerFileBytes({TerPiece({plain, mirror, slide, water, deep})}));
        // Only the mirror gives a reflection height, that of the ground itself. The slide moves
        // the object 0.025 along x in one call, and only with ground set. Liquid counts while the
        // feet are below its surface: at 0.5 it is found, at 1.5 it is not.
        struct Case {
            const char *what;
            KHVEC at;
            unsigned char ground;
            int surface;
            float reflect_y, x_after;
            int liquid;
        } cases[] = {
            {"plain ground under liquid", {1, 0.5f, 1}, 2, 0, TERR_NO_HEIGHT, 1, 3},
            {"liquid kinds from 5 read as 0", {3, 0.5f, 1}, 2, 0, TERR_NO_HEIGHT, 3, 0},
            {"above the liquid", {1, 1.5f, 1}, 2, 0, TERR_NO_HEIGHT, 1, -1},
            {"a mirror reflects at the ground", {5, 0, 1}, 2, SURFACE_MIRROR, 0, 5, -1},
            {"standing on the slide moves it", {9, 0, 1}, 2, SURFACE_SLIDE, TERR_NO_HEIGHT, 9.025f, -1},
            {"in the air over the slide", {9, 1, 1}, 0, SURFACE_SLIDE, TERR_NO_HEIGHT, 9, -1},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            GameObject obj = {};
            obj.scale = 1.0f;
            obj.y_bot = 0.0f;
            obj.pos = c.at;
            obj.ground = c.ground;
            KHVEC probe = {c.at.x, c.at.y + 0.5f, c.at.z};
            // GetSurfaceInfo reads what the last probe left behind, so this call has to come right
            // before it and for the same place.
            obj.shadow_y = NewShadowMask(&probe, -1);
            GetSurfaceInfo(&obj, 1, obj.shadow_y);
            EXPECT_EQ(obj.surface, c.surface);
            EXPECT_EQ(obj.reflect_y, c.reflect_y);
            EXPECT_NEAR(obj.pos.x, c.x_after, 1e-5f);
            EXPECT_NEAR(obj.pos.z, c.at.z, 1e-5f);
            EXPECT_EQ(obj.liquid, c.liquid);
            if (c.liquid != -1) {
                EXPECT_EQ(obj.water_y, 1.0f);
                EXPECT_EQ(obj.liquid_norm.y, 1.0f);
            }
            EXPECT_EQ(obj.norm.y, 1.0f);
        }
    });
}

CONSOLE_TEST(GetSurfaceInfo, NoGroundRestsOnTheSafeHeight)
{
    InFreshProcess([] {
        StartTerrainTests();
        LoadTestLevel("NOGROUND", TerFileBytes({TerPiece({TerFloorQuad(0, 0, 4, 4, 0)})}));
        GameObject obj = {};
        obj.scale = 1.0f;
        // Far outside the only floor, which ends at 4, so the probe finds no height. The surface,
        // normal and reflection height set next are stale values that the call has to replace.
        obj.pos = {20, 0, 20};
        obj.surface = 5;
        obj.norm = {1, 0, 0};
        obj.reflect_y = 3.0f;
        obj.shadow_y = NewShadowMask(&obj.pos, -1);
        ASSERT_EQ(obj.shadow_y, TERR_NO_HEIGHT);
        GetSurfaceInfo(&obj, 1, obj.shadow_y);
        // The missing height is replaced by SAFEY and the normal points straight up, so code that
        // uses them afterwards still gets a usable ground.
        EXPECT_EQ(obj.shadow_y, SAFEY);
        EXPECT_EQ(obj.surface, 0);
        EXPECT_EQ(obj.reflect_y, TERR_NO_HEIGHT);
        EXPECT_EQ(obj.norm.x, 0.0f);
        EXPECT_EQ(obj.norm.y, 1.0f);
        EXPECT_EQ(obj.liquid, -1);
        obj.surface = 5;
        // With the second argument at 0 the surface is left as the caller had it, even where there
        // is no ground to read.
        GetSurfaceInfo(&obj, 0, TERR_NO_HEIGHT);
        EXPECT_EQ(obj.surface, 5) << "only read, not set";
    });
}
