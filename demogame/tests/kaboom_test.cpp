// Explosions over a small crate layout, the player and a creature in the
// object registry, and fruit; fruit credit, knocked fruit, sounds and the
// scene objects drawn are caught at the link.
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_draw.h"
#include "demogame/crate_query.h"
#include "demogame/crate_type.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/kaboom.h"
#include "demogame/level.h"
#include "demogame/mask.h"
#include "demogame/objtab.h"
#include "demogame/player.h"
#include "demogame/roster.h"
#include "demogame/tests/objscene.h"
#include "gamelib/steptime.h"
#include "kh3d/khanim.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Plays explosions out over a scene built in the game's global arrays and checks what they do to
// crates, creatures, the player and fruit. AddKaboom starts a record in a ring, UpdateKabooms
// grows its radius from 0 to the full one over its span and acts on what the radius reaches, and
// DrawKabooms draws it. SetUp rebuilds the scene, and tests that try several kinds call it again
// between them. A wave takes its group and cause from temp_pGroup and temp_pCrate, which must be
// set before AddKaboom.
static int screen_fruit;
static std::vector<BerrixData *> knocked;
static std::vector<int> sounds;
static std::vector<KHMTX> drawn;

extern "C" {
void __wrap__Z15AddScreenBerrixfff(float, float, float) { screen_fruit++; }
void __wrap__Z9FlyBerrixP10BerrixData(BerrixData *piece)
{
    knocked.push_back(piece);
    piece->state = BERRIX_KNOCKED;
}
void __wrap__Z7GameSfxiPK5KHVEC(int row, const KHVEC *) { sounds.push_back(row); }
int __wrap__Z13KhRndrGScnObjPK6KHGOBJPK5KHMTX(const KHGOBJ *, const KHMTX *m)
{
    drawn.push_back(*m);
    return 0;
}
}

namespace {
// Where the blasts go off: the centre height of a crate on the ground.
const KHVEC BLAST = {0.0f, 0.25f, 0.25f};

struct Kabooms : testing::Test {
    LevelData level = {};

    // Runs before each test and again between cases, so it must undo what a case leaves in the
    // globals. ClearGameObjects has to come before the hero is added, or the registry would lose
    // him.
    void SetUp() override
    {
        KhTrigInit();
        memset(Crate, 0, sizeof Crate);
        memset(CrateGroup, 0, sizeof CrateGroup);
        memset(Character, 0, sizeof Character);
        memset(Berrix, 0, sizeof Berrix);
        // Sets each byte to 0xFF, which reads as -1 in a signed integer: no crate character has a
        // model, so no crate animation can start until a test maps one.
        memset(CRemap, -1, sizeof CRemap);
        CRATEGROUPCOUNT = 1;
        CRATECOUNT = 0;
        level.draw_distance = 100;
        LDATA = &level;
        TimeTrial = 0;
        InitCrateExplosions();
        ClearGameObjects();
        ResetKabooms();
        GameCam = {};
        screen_fruit = 0;
        knocked.clear();
        sounds.clear();
        drawn.clear();

        Creature *hero = &Character[0];
        hero->used = hero->on = 1;
        AddGameObject(&hero->obj, hero);
        // About 6.9 from BLAST, beyond the blasts run here that can hit him, so he is only hit
        // where a test moves him closer.
        Body(&hero->obj, OBJ_PLAYER, {5.0f, 0.0f, 5.0f});
        hero->obj.mask = &Mask[0];
        Mask[0].level = 1;
    }

    static void Body(GameObject *obj, int flags, KHVEC at)
    {
        obj->flags = (unsigned short)flags;
        obj->pos = obj->oldpos = at;
        obj->y_top = obj->cyl_top = 0.5f;
        obj->scale = obj->old_scale = 1.0f;
        obj->radius = obj->radius_eff = 0.25f;
        obj->vehicle = -1;
        obj->shadow_y = 2000000.0f;
    }

    GameObject *Creature1(KHVEC at, int defence)
    {
        Creature *c = &Character[1];
        c->used = c->on = 1;
        c->ai_slot = -1;
        AddGameObject(&c->obj, c);
        Body(&c->obj, OBJ_CREATURE, at);
        c->obj.character = CRAB;
        // For the slams a set bit lets the attack kill and doesn't ward it off: KABOOM_PELLA_SLAM
        // kills with ATTACK_SLAM set and spares the creature with 0.
        c->obj.defence = (unsigned short)defence;
        return &c->obj;
    }

    // A crate of group 0 whose centre stands at (x, 0.25, z).
    CrateRecord *Add(int type, float x, float z = 0.25f, float y = 0.0f)
    {
        // The crates fill Crate from 0 up without gaps, all in group 0, so the group's count and
        // CRATECOUNT grow together and a serial equals its index.
        CrateRecord *c = &Crate[CRATECOUNT++];
        CrateGroup[0].count++;
        // pos is the lower corner of a crate 0.5 wide: a centre at x = 1 gives 0.75, while cx and
        // cz keep the centre.
        c->pos = {x - 0.25f, y, z - 0.25f};
        c->type[0] = c->type[1] = (signed char)type;
        c->type[2] = c->type[3] = -1;
        c->y = c->oldy = y;
        c->cx = x;
        c->cz = z;
        c->on = 1;
        c->serial = (short)(c - Crate);
        c->newtype = c->showtype = -1;
        c->animaction = c->animchar = -1;
        c->above = c->below = c->zplus = c->zminus = c->xplus = c->xminus = c->link = -1;
        c->spacemin = {-30, 0, -30};
        c->spacemax = {30, 4, 30};
        FitGroup();
        return c;
    }

    // The group's early-rejection box: the crate centres widened by 0.5.
    static void FitGroup(void)
    {
        struct CrateGroup *g = &CrateGroup[0];
        // Starts inside out, so the first crate sets both bounds. One at x 1, z 0.25 on the ground
        // gives x 0.5 to 1.5, y -0.25 to 0.75 and z -0.25 to 0.75.
        g->min = {1e9f, 1e9f, 1e9f};
        g->max = {-1e9f, -1e9f, -1e9f};
        for (int i = 0; i < g->count; i++) {
            const CrateRecord *c = &Crate[g->first + i];
            g->min = {fminf(g->min.x, c->cx - 0.5f), fminf(g->min.y, c->y - 0.25f), fminf(g->min.z, c->cz - 0.5f)};
            g->max = {fmaxf(g->max.x, c->cx + 0.5f), fmaxf(g->max.y, c->y + 0.75f), fmaxf(g->max.z, c->cz + 0.5f)};
        }
    }

    static BerrixData *Fruit(int i, int state, KHVEC at)
    {
        Berrix[i].state = (unsigned char)state;
        Berrix[i].pos = at;
        return &Berrix[i];
    }

    // Updates until the record runs out, at most limit.
    static void Run(int limit)
    {
        // The loop makes all limit calls, even once a record is spent. At 60 updates to the
        // second, Run(120) covers 2 s.
        for (int update = 0; update < limit; update++)
            UpdateKabooms();
    }
};

// The span is the full radius over the kind's speed: 1.25 / 3 for a TNT, 3 / 7.5 = 0.4 for
// KABOOM_CREATURE. A radius of 0 asks for the kind's own; 6 given to KABOOM_CREATURE keeps the
// speed of 7.5 and lasts 0.8 s.
TEST_F(Kabooms, KindsTakeTheirTableRadiusSpeedAndJudder)
{
    struct Case {
        int type;
        float radius, r1, span, judder;
    } cases[] = {
        {KABOOM_TNT, 0.0f, 1.25f, 1.25f / 3.0f, 0.0f},
        {KABOOM_NITRO, 0.0f, 1.25f, 1.25f / 3.0f, 0.0f},
        {KABOOM_PELLA_SLAM, 0.0f, 1.25f, 1.25f / 3.0f, 0.2f},
        {KABOOM_SUPER_SLAM, 0.0f, 1.75f, 1.75f / 4.2f, 0.4f},
        {KABOOM_CREATURE, 0.0f, 3.0f, 0.4f, 0.3f},
        {KABOOM_CREATURE, 6.0f, 6.0f, 0.8f, 0.3f}, // its own radius, the kind's speed
        {KABOOM_CRATE_WAVE, 0.0f, 20.0f, 4.0f, 0.0f},
    };
    for (const Case &k : cases) {
        SetUp();
        KHVEC at = {1, 2, 3};
        AddKaboom(k.type, &at, k.radius);
        const struct Kaboom &made = Kaboom[0];
        EXPECT_EQ(made.type, k.type);
        EXPECT_FLOAT_EQ(made.r1, k.r1) << "type " << k.type;
        EXPECT_FLOAT_EQ(made.span, k.span) << "type " << k.type;
        EXPECT_EQ(made.r0, 0.0f);
        EXPECT_EQ(made.time, 0.0f);
        EXPECT_EQ(made.pos.z, 3.0f);
        EXPECT_FLOAT_EQ(GameCam.judder, k.judder) << "type " << k.type;
    }
}

TEST_F(Kabooms, TheRingOverwritesTheOldestAndUnknownKindsAreIgnored)
{
    KHVEC at = {};
    AddKaboom(7, &at, 0.0f);
    EXPECT_EQ(i_kaboom, 0);
    // With 32 records the 33 adds carry x = 0 to 32. The last wraps to record 0, so that holds 32,
    // record 1 still holds 1, and the cursor is left at 1.
    for (int i = 0; i < KABOOMS + 1; i++) {
        at.x = (float)i;
        AddKaboom(KABOOM_TNT, &at, 0.0f);
    }
    EXPECT_EQ(i_kaboom, 1);
    EXPECT_EQ(Kaboom[0].pos.x, (float)KABOOMS) << "the 33rd took the first record";
    EXPECT_EQ(Kaboom[1].pos.x, 1.0f);
}

// r = 3t: a crate 1.0 away is reached on the update after 20 steps, and the
// blast ends at its full 1.25 before reaching 1.3.
TEST_F(Kabooms, ATntBlastReachesACrateOneUnitAwayAfterAThirdOfASecond)
{
    CrateRecord *near = Add(CRATE_PLAIN, 1.0f), *far = Add(CRATE_PLAIN, -1.3f);
    KHVEC at = BLAST;
    AddKaboom(KABOOM_TNT, &at, 0.0f);
    int broke_on = 0, updates = 0;
    for (; updates < 60 && StepTimeCompare(Kaboom[0].time, Kaboom[0].span) < 0; updates++) {
        UpdateKabooms();
        if (!near->on && !broke_on)
            broke_on = updates + 1;
    }
    // Each update acts on the radius first and then adds 1/60 s: update 21 sees t = 20/60 and r =
    // 1.0, which just reaches the near crate.
    EXPECT_EQ(broke_on, 21);
    EXPECT_EQ(far->on, 1);
    // 25/60 s equals 1.25 / 3. The last update to act still sees 24/60 s, a radius of 1.2.
    EXPECT_EQ(updates, 25) << "active for 1.25 / 3 s";
    EXPECT_EQ(Kaboom[0].time, Kaboom[0].span);
    Run(60);
    EXPECT_EQ(far->on, 1) << "a spent blast acts no more";
}

TEST_F(Kabooms, ABrokenCrateMakesTheStackOnItHop)
{
    CrateRecord *bottom = Add(CRATE_PLAIN, 0.5f), *top = Add(CRATE_PLAIN, 0.5f, 0.25f, 0.5f);
    top->gy = 1;
    KHVEC at = BLAST;
    AddKaboom(KABOOM_NITRO, &at, 0.0f);
    // The bottom crate, 0.5 away, goes on update 11, and the run stops one later at a radius of
    // 0.55. The top one's centre is 0.71 away, so it hops from the loss of its support and not
    // from the blast.
    Run(12);
    EXPECT_EQ(bottom->on, 0);
    EXPECT_EQ(top->vy, CRATEHOPSPEED);
}

TEST_F(Kabooms, AReinforcedCrateInATouchedGroupBouncesEvenOutsideTheBlast)
{
    // the crate character's up clip, enough for a crate animation to start
    static KHANIMDATA clip = {10.0f, nullptr, 0, nullptr};
    // Static, because CModel keeps pointers to the clip and the entry after the test ends, and
    // SetUp doesn't clear them.
    static AnimList entry = {"up", ACT_UP, 0, 0, 1.0f, 0, 0, 0, 0};
    // Only its address matters: it makes the model pointer non-null and must not be read as a
    // model.
    static int model_object;
    int character = crate_list[CRATE_REINFORCED].character;
    ASSERT_GE(character, 0);
    CRemap[character] = 0;
    CModel[0].obj = (KHHGOBJ *)&model_object;
    CModel[0].anmdata[ACT_UP] = &clip;
    CModel[0].animlist[ACT_UP] = &entry;

    struct Case {
        int type;
        float x;
        bool bounces, breaks;
    } cases[] = {
        {KABOOM_TNT, 2.5f, true, false},   // beyond the radius, in the widened box
        {KABOOM_TNT, 0.5f, true, false},
        {KABOOM_CREATURE, 2.5f, true, false},
        {KABOOM_SUPER_SLAM, 0.5f, true, true}, // the heroes' attacks break it, with its own jump
        {KABOOM_SUPER_SLAM, 2.5f, false, false},
    };
    for (const Case &k : cases) {
        SetUp();
        // SetUp has just put the map back to -1; without this line no clip would be found and no
        // crate would bounce.
        CRemap[character] = 0;
        Add(CRATE_PLAIN, 0.6f); // stretches the group towards the blast
        // At 2.5 the group's box runs from x 0.1 to 3.0, so a TNT of radius 1.25 touches the box
        // but not the crate, whose centre is 2.5 away.
        CrateRecord *reinforced = Add(CRATE_REINFORCED, k.x);
        KHVEC at = BLAST;
        AddKaboom(k.type, &at, 0.0f);
        Run(30);
        EXPECT_EQ(reinforced->animaction == ACT_UP, k.bounces) << "type " << k.type << " at " << k.x;
        EXPECT_EQ(reinforced->on == 0, k.breaks) << "type " << k.type << " at " << k.x;
    }
}

TEST_F(Kabooms, AnExclamationCrateInABlastStartsItsChainAtOnceWithoutAClip)
{
    // CRemap is still -1 here, so there is no clip to wait for, and the wave is added within the
    // same run, in the record after the TNT's.
    CrateRecord *exclamation = Add(CRATE_EXCLAMATION, 0.5f);
    KHVEC at = BLAST;
    AddKaboom(KABOOM_TNT, &at, 0.0f);
    Run(20);
    EXPECT_EQ(exclamation->on, 1);
    EXPECT_EQ(exclamation->newtype, CRATE_STEEL) << "spent";
    EXPECT_EQ(Kaboom[1].type, KABOOM_CRATE_WAVE);
    EXPECT_EQ(Kaboom[1].crate, exclamation->serial);
}

TEST_F(Kabooms, AChainExplosionBreaksNothingAndRevealsItsLinkedOutlineCratesWithinTwenty)
{
    CrateRecord *cause = Add(CRATE_EXCLAMATION, 0.0f);
    cause->newtype = CRATE_STEEL;
    CrateRecord *plain = Add(CRATE_PLAIN, 1.0f);
    // type[2] is what an outline crate turns into when revealed; -1 leaves it an outline even when
    // its link fits.
    auto outline = [&](float x, int link, int solid) {
        CrateRecord *c = Add(CRATE_OUTLINE, x);
        c->link = (short)link;
        c->type[2] = (signed char)solid;
        return c;
    };
    // Each outline crate after this one fails one condition: 20.5 lies past the radius of 20, link
    // 40 is no crate's serial here, and the last has no solid type.
    CrateRecord *linked = outline(10.0f, cause->serial, CRATE_PLAIN);
    CrateRecord *linked_far = outline(20.5f, cause->serial, CRATE_PLAIN);
    CrateRecord *other = outline(5.0f, 40, CRATE_PLAIN);
    CrateRecord *never_solid = outline(5.5f, cause->serial, -1);
    GameObject *creature = Creature1({1.0f, 0.0f, 0.25f}, 0);
    Character[0].obj.pos = {0.5f, 0.0f, 0.25f};

    // AddKaboom takes the wave's angle and cause from these two, so they are set before the call.
    temp_pGroup = &CrateGroup[0];
    temp_pCrate = cause;
    CrateGroup[0].angle = 0x1000;
    KHVEC at = BLAST;
    AddKaboom(KABOOM_CRATE_WAVE, &at, 0.0f);
    EXPECT_EQ(Kaboom[0].angle, 0x1000);
    // The 120th update sees 119/60 s, a radius of 9.92, just short of 10. The next 240 run past
    // the wave's 4 s, so a crate still unchanged after them is never revealed.
    Run(120);
    EXPECT_EQ(linked->newtype, -1) << "not reached in 2 s at 5 units a second";
    Run(240);
    EXPECT_EQ(linked->newtype, CRATE_PLAIN);
    EXPECT_EQ(linked_far->newtype, -1);
    EXPECT_EQ(other->newtype, -1);
    EXPECT_EQ(never_solid->newtype, -1);
    EXPECT_EQ(plain->on, 1);
    EXPECT_EQ(creature->dead, 0);
    EXPECT_EQ(Mask[0].level, 1) << "the player is not hit";
}

// A wave from a crate hit names no cause: outline crates linked to no
// exclamation crate stay outlines.
TEST_F(Kabooms, AChainExplosionWithoutACauseRevealsNothing)
{
    // Its link is -1, and a wave without a cause holds -1 as well; the two mustn't count as a
    // match.
    CrateRecord *unlinked = Add(CRATE_OUTLINE, 1.0f);
    unlinked->type[2] = CRATE_PLAIN;
    temp_pGroup = &CrateGroup[0];
    temp_pCrate = nullptr;
    KHVEC at = BLAST;
    AddKaboom(KABOOM_CRATE_WAVE, &at, 0.0f);
    Run(300);
    EXPECT_EQ(unlinked->newtype, -1);
}

TEST_F(Kabooms, AChainExplosionsFourMarksFlyOutAndShrinkOverFourSeconds)
{
    NamedScene scene{{"exclamation"}};
    ObjTab[22].handle = {&scene.scene, scene.Special("exclamation")};
    temp_pGroup = &CrateGroup[0];
    temp_pCrate = nullptr;
    KHVEC at = {1.0f, 0.0f, 0.0f};
    AddKaboom(KABOOM_CRATE_WAVE, &at, 0.0f);
    EXPECT_EQ(Kaboom[0].crate, -1) << "without a cause it reveals nothing";
    Run(60); // 1 s: r = 5, scale 0.75
    DrawKabooms();
    ASSERT_EQ(drawn.size(), 4u);
    float xs[4] = {6.0f, 1.0f, -4.0f, 1.0f}, zs[4] = {0.0f, -5.0f, 0.0f, 5.0f};
    for (int i = 0; i < 4; i++) {
        const KHMTX &m = drawn[i];
        // The length of the matrix's first row is the scale, whichever way the mark is turned.
        // After 1 s of 4 it is 1 - 1/4 = 0.75.
        EXPECT_NEAR(sqrtf(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]), 0.75f, 1e-3f);
        float x = m.m[3][0], z = m.m[3][2];
        bool found = false;
        for (int j = 0; j < 4; j++)
            found |= fabsf(x - xs[j]) < 1e-2f && fabsf(z - zs[j]) < 1e-2f;
        EXPECT_TRUE(found) << "mark at " << x << ", " << z;
    }
    drawn.clear();
    Run(180);
    DrawKabooms();
    EXPECT_TRUE(drawn.empty()) << "gone after 4 s";
}

TEST_F(Kabooms, ShockWavesGrowWithTheRadius)
{
    NamedScene scene{{"shockwave_r", "shockwave_g", "shockwave_y"}};
    for (int i = 0; i < 3; i++)
        ObjTab[18 + i].handle = {&scene.scene, &scene.specials[i]};
    KHVEC at = {0.0f, 1.0f, 0.0f};
    AddKaboom(KABOOM_TNT, &at, 0.0f);
    Run(10);
    DrawKabooms();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NEAR(drawn[0].m[0][0], 0.5f, 1e-4f) << "r = 3 x 10 / 60";
    EXPECT_EQ(drawn[0].m[3][1], 1.0f);
}

TEST_F(Kabooms, CreaturesAreFlungAndKilledUnlessTheKindSparesThem)
{
    struct Case {
        int type, defence;
        bool killed;
    } cases[] = {
        {KABOOM_TNT, 0, true},
        {KABOOM_NITRO, 0, true},
        {KABOOM_CREATURE, ATTACK_SLAM | ATTACK_SUPERSLAM, false},
        {KABOOM_PELLA_SLAM, 0, false},
        {KABOOM_PELLA_SLAM, ATTACK_SLAM, true},
        {KABOOM_SUPER_SLAM, ATTACK_SLAM, false},
        {KABOOM_SUPER_SLAM, ATTACK_SUPERSLAM, true},
    };
    for (const Case &k : cases) {
        SetUp();
        GameObject *creature = Creature1({0.75f, 0.0f, 0.25f}, k.defence);
        KHVEC at = BLAST;
        AddKaboom(k.type, &at, 0.0f);
        Run(30);
        EXPECT_EQ(creature->dead != 0, k.killed) << "type " << k.type << " defence " << k.defence;
        if (k.killed) {
            EXPECT_GT(creature->vel.x, 0.0f) << "flung away from the blast";
        }
    }
}

TEST_F(Kabooms, ThePlayerIsHitByBlastsButNotByItsOwnAttacks)
{
    struct Case {
        int type;
        int mask_after;
    } cases[] = {
        {KABOOM_TNT, 0}, {KABOOM_NITRO, 0}, {KABOOM_CREATURE, 0}, {KABOOM_PELLA_SLAM, 1}, {KABOOM_SUPER_SLAM, 1},
    };
    for (const Case &k : cases) {
        SetUp();
        Character[0].obj.pos = {0.5f, 0.0f, 0.25f};
        KHVEC at = BLAST;
        AddKaboom(k.type, &at, 0.0f);
        // The blast covers him for several updates, yet it may cost only the one mask level and
        // must not kill him.
        Run(30);
        EXPECT_EQ(Mask[0].level, k.mask_after) << "type " << k.type << ": the hit costs the mask";
        EXPECT_EQ(Character[0].obj.dead, 0);
    }
}

// A first-hero slam collects resting fruit within 1.75, breaks crates and
// leaves the player unhurt; crate blasts knock fruit away instead.
TEST_F(Kabooms, FruitIsCollectedByAttacksAndKnockedByBlasts)
{
    struct Case {
        int type, state;
        bool dead, trial;
        int state_after, credited, knocked_away;
    } cases[] = {
        {KABOOM_SUPER_SLAM, BERRIX_RESTING, false, false, BERRIX_GONE, 1, 0},
        {KABOOM_SUPER_SLAM, BERRIX_RESTING, true, false, BERRIX_GONE, 0, 0}, // removed without credit
        {KABOOM_SUPER_SLAM, BERRIX_POPPING, false, false, BERRIX_POPPING, 0, 0},
        {KABOOM_PELLA_SLAM, BERRIX_RESTING, false, false, BERRIX_GONE, 1, 0},
        {KABOOM_TNT, BERRIX_RESTING, false, false, BERRIX_KNOCKED, 0, 1},
        {KABOOM_TNT, BERRIX_POPPING, false, false, BERRIX_KNOCKED, 0, 1},
        {KABOOM_CREATURE, BERRIX_POPPING, false, false, BERRIX_KNOCKED, 0, 1},
        {KABOOM_CRATE_WAVE, BERRIX_RESTING, false, false, BERRIX_RESTING, 0, 0},
        {KABOOM_TNT, BERRIX_RESTING, false, true, BERRIX_RESTING, 0, 0}, // time trial: fruit is left alone
    };
    for (const Case &k : cases) {
        SetUp();
        TimeTrial = k.trial;
        Character[0].obj.dead = k.dead;
        Character[0].obj.pos = BLAST;
        KHVEC at = BLAST;
        // the last active update reaches 24/25 of the full radius
        float reach = k.type == KABOOM_SUPER_SLAM ? 1.65f : 1.1f;
        // 1.65 lies under 24/25 of 1.75 = 1.68, and 1.1 under 24/25 of 1.25 = 1.2, so the piece is
        // reached before the blast ends.
        BerrixData *inside = Fruit(0, k.state, {at.x + reach, at.y, at.z});
        BerrixData *outside = Fruit(1, BERRIX_RESTING, {at.x, at.y, at.z + 3.5f});
        CrateRecord *crate = Add(CRATE_PLAIN, 1.0f);
        AddKaboom(k.type, &at, 0.0f);
        Run(30);
        EXPECT_EQ(inside->state, k.state_after) << "type " << k.type << " state " << k.state;
        EXPECT_EQ(screen_fruit, k.credited) << "type " << k.type << " state " << k.state;
        // the crate's own fruit may pop out into the blast as well
        EXPECT_EQ(std::count(knocked.begin(), knocked.end(), inside), k.knocked_away)
            << "type " << k.type << " state " << k.state;
        EXPECT_EQ(std::count(knocked.begin(), knocked.end(), outside), 0);
        EXPECT_EQ(outside->state, BERRIX_RESTING);
        if (k.type == KABOOM_SUPER_SLAM && !k.dead) {
            EXPECT_EQ(crate->on, 0) << "the slam breaks crates";
            EXPECT_EQ(Mask[0].level, 1) << "and spares the player";
        }
    }
}

TEST_F(Kabooms, AResetClearsEveryRecord)
{
    KHVEC at = BLAST;
    AddKaboom(KABOOM_TNT, &at, 0.0f);
    AddKaboom(KABOOM_NITRO, &at, 0.0f);
    ResetKabooms();
    EXPECT_EQ(i_kaboom, 0);
    // A span of 0 makes a record spent, since its time has already reached it; the crate below
    // checks that neither blast goes on.
    for (const struct Kaboom &k : Kaboom)
        EXPECT_EQ(k.span, 0.0f);
    CrateRecord *crate = Add(CRATE_PLAIN, 0.5f);
    Run(30);
    EXPECT_EQ(crate->on, 1);
}

} // namespace
