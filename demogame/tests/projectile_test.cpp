// Projectiles: the ring and the registry, the launch by kind, the flight
// rules, contact with the player, the spell's glow with its fade, and the
// scene objects and shadows drawn within the draw limits.
#include "demogame/projectile.h"

#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/mask.h"
#include "demogame/objtab.h"
#include "demogame/tests/objscene.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khlight.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// One draw call as the wrapped renderer saw it. The matrix is copied, since the caller's own may
// be gone by the time a test reads it; the object is kept as a pointer and compared by identity.
struct Drawn {
    const KHGOBJ *object;
    KHMTX at;
};
// Set back to 0 by StartProjectiles; the list of draws below is not, so a test that reads it must
// clear it first.
static int masks_lost;
static std::vector<Drawn> drawn;
extern "C" {
// The names follow the linker's wrap convention and spell out the mangled signature, so a change
// to the parameters of the real function needs a new name here. This one only counts: the mask's
// level stays as the test set it.
void __wrap__Z8LoseMaskP10GameObject(GameObject *) { masks_lost++; }
int __wrap__Z13KhRndrGScnObjPK6KHGOBJPK5KHMTX(const KHGOBJ *object, const KHMTX *at)
{
    drawn.push_back({object, *at});
    return 0;
}
}

namespace {

// How far a spell moves in one UpdateProjectiles call.
const float STEP_DISTANCE = 0.0291667f;

// No projectiles, the player standing at the origin with a mask record, the
// camera at the origin as nothing here moves it.
void StartProjectiles(void)
{
    KhTrigInit();
    // Empties the registry before the player is added below, so GAMEOBJECTCOUNT starts at 1 and
    // the tests can count from there.
    ClearGameObjects();
    memset(Character, 0, sizeof Character);
    memset(Mask, 0, sizeof Mask);
    memset(Projectile, 0, sizeof Projectile);
    // ResetProjectiles leaves the ring index where it was, so it is set here; tests rely on their
    // first launch landing in record 0.
    i_projectile = 0;
    ResetProjectiles();
    masks_lost = 0;
    InvincibilityCHEAT = 0;
    Paused = 0;
    KhLightSpotCnt = 0;
    LDATA = &LData[LEVEL_TEST];
    // Far beyond the 25 at which drawing stops anyway, so this limit decides nothing unless a test
    // lowers it.
    LDATA->draw_distance = 1000;
    LDATA->flags = LEVEL_PLAYER;
    PLAYERCOUNT = 1;
    player->used = 1;
    GameObject *body = &player->obj;
    AddGameObject(body, player);
    body->flags = OBJ_PLAYER;
    // -1 is on foot; 0 is already a vehicle, as the contact cases use it.
    body->vehicle = -1;
    // With the feet at 0 this puts the player's middle at 0.25, the height from which the contact
    // and spell tests launch.
    body->y_top = 0.5f;
    body->radius = body->radius_eff = 0.25f;
    body->mask = &Mask[0];
}

// Each test starts from StartProjectiles. Tests that loop over cases call SetUp again, so that no
// record, glow or death carries over from one case to the next.
class Projectiles : public testing::Test {
protected:
    void SetUp() override { StartProjectiles(); }

    static void Launch(KHVEC at, int kind, KHVEC vel = {0, 0, 0}, unsigned short angle = 0)
    {
        AddProjectile(&at, &vel, kind, angle);
    }

    // Counts over the whole registry instead of stopping at the first match, so an object entered
    // twice gives 2 and fails the test.
    static int Registered(const GameObject *obj)
    {
        int n = 0;
        for (int i = 0; i < GAMEOBJECTS; i++)
            n += pObj[i] == obj;
        return n;
    }
};

TEST_F(Projectiles, LaunchSetsLifeHarmAndObjectByKind)
{
    struct Case {
        int kind;
        float life;
        unsigned short flags;
        short objtab;
    } cases[] = {
        {0, 3.0f, OBJ_PROJECTILE | OBJ_CASTS_SHADOW, 0},
        {1, 1.0f, OBJ_PROJECTILE | OBJ_HURTS_PLAYER | OBJ_NO_SHADOW, 0},
        {2, 2.5f, OBJ_PROJECTILE | OBJ_HURTS_PLAYER | OBJ_NO_SHADOW, 1},
        {3, 3.0f, OBJ_PROJECTILE | OBJ_HURTS_PLAYER | OBJ_NO_SHADOW, 57},
        {4, 3.0f, OBJ_PROJECTILE | OBJ_CASTS_SHADOW, 0},
    };
    for (const Case &c : cases) {
        // Taken before the launch, because AddProjectile moves the index on. The cases run without
        // a reset and fill records 0 to 4.
        struct Projectile *p = &Projectile[i_projectile];
        Launch({1, 2, 3}, c.kind, {0.5f, 0, 0}, 0x4000);
        EXPECT_EQ(p->active, 1) << c.kind;
        EXPECT_EQ(p->life, c.life) << c.kind;
        EXPECT_EQ(p->obj.flags, c.flags) << c.kind;
        EXPECT_EQ(p->objtab, c.objtab) << c.kind;
        EXPECT_EQ(p->obj.scale, 0.1f) << c.kind;
        EXPECT_EQ(p->obj.cyl_bot, -0.1f) << c.kind;
        EXPECT_EQ(p->obj.cyl_top, 0.1f) << c.kind;
        EXPECT_EQ(Registered(&p->obj), 1) << c.kind;
        // Kind 3 drops the velocity it is given and flies at 0.05 along its angle. With 0x10000 to
        // a full turn, 0x4000 is a quarter: all of the speed falls on x and none on z.
        if (c.kind == 3) {
            EXPECT_NEAR(p->obj.vel.x, 0.05f, 1e-6f) << "along its angle";
            EXPECT_NEAR(p->obj.vel.z, 0.0f, 1e-6f);
            EXPECT_EQ(p->obj.yaw, 0x4000);
            EXPECT_EQ(p->spin, 0x8000);
        } else {
            EXPECT_EQ(p->obj.vel.x, 0.5f) << c.kind;
        }
    }
}

TEST_F(Projectiles, TheNinthTakesTheFirstRecordAndItsObjectLeavesTheRegistry)
{
    for (int i = 0; i < PROJECTILES; i++)
        Launch({(float)i, 5, 0}, 1);
    // The index has wrapped round, so the next launch reuses record 0 while its projectile is
    // still active. Its object has to leave the registry before it is added again, or it would
    // stand there twice.
    ASSERT_EQ(i_projectile, 0);
    EXPECT_EQ(GAMEOBJECTCOUNT, 1 + PROJECTILES);
    Launch({42, 5, 0}, 1);
    EXPECT_EQ(i_projectile, 1);
    EXPECT_EQ(Projectile[0].start.x, 42.0f);
    EXPECT_EQ(Registered(&Projectile[0].obj), 1) << "registered once, not twice";
    EXPECT_EQ(GAMEOBJECTCOUNT, 1 + PROJECTILES);
}

TEST_F(Projectiles, AFullRegistryOnlyAdvancesTheIndex)
{
    // Static because the registry still holds these pointers after the test returns, until the
    // next ClearGameObjects. With the player already in, there is one object more than there are
    // free places.
    static GameObject others[GAMEOBJECTS];
    for (GameObject &other : others)
        AddGameObject(&other, nullptr);
    Launch({0, 5, 0}, 1);
    EXPECT_EQ(Projectile[0].active, 0);
    EXPECT_EQ(i_projectile, 1);
    UpdateProjectiles(); // nothing to move or unregister
    EXPECT_EQ(GAMEOBJECTCOUNT, GAMEOBJECTS);
}

TEST_F(Projectiles, AThrownOneFliesToWhereThePlayerStoodAndEndsOnStep60)
{
    player->obj.pos = {0, 0, 6};
    // The target is fixed at launch: from (0, 1, 0) to the player's feet at (0, 0, 6) in 60 equal
    // steps, which use up the life of 1.0. After 59 of them z is 5.9 and y is 1/60.
    Launch({0, 1, 0}, 1);
    player->obj.pos = {10, 0, 0}; // out of its way
    struct Projectile *p = &Projectile[0];
    for (int step = 1; step < 60; step++) {
        UpdateProjectiles();
        ASSERT_EQ(p->active, 1) << step;
    }
    EXPECT_NEAR(p->obj.pos.z, 6.0f * 59 / 60, 1e-4f);
    EXPECT_NEAR(p->obj.pos.y, 1.0f / 60, 1e-4f);
    UpdateProjectiles();
    EXPECT_EQ(p->active, 0);
    EXPECT_EQ(Registered(&p->obj), 0);
    EXPECT_EQ(GAMEOBJECTCOUNT, 1);
}

TEST_F(Projectiles, ContactEndsItAndHurtsByThePlayersState)
{
    // The last two columns tell the outcomes apart: LoseMask called, player killed, or neither. A
    // mask saves the player only on foot and on a level without flag 0x0400; while blinking or at
    // mask level 3 nothing is lost.
    struct Case {
        const char *name;
        unsigned char flash;
        short mask;
        unsigned short level_flags;
        signed char vehicle;
        int masks_lost;
        bool dead;
    } cases[] = {
        {"blinking", 1, 0, LEVEL_PLAYER, -1, 0, false},
        {"one mask", 0, 1, LEVEL_PLAYER, -1, 1, false},
        {"two masks", 0, 2, LEVEL_PLAYER, -1, 1, false},
        {"invincible", 0, 3, LEVEL_PLAYER, -1, 0, false},
        {"no mask", 0, 0, LEVEL_PLAYER, -1, 0, true},
        {"mask on a vehicle level", 0, 1, LEVEL_PLAYER | 0x0400, -1, 0, true},
        {"riding a vehicle", 0, 0, LEVEL_PLAYER, 0, 0, true},
    };
    for (const Case &c : cases) {
        SetUp();
        GameObject *body = &player->obj;
        body->flash = c.flash;
        body->vehicle = c.vehicle;
        Mask[0].level = c.mask;
        LDATA->flags = c.level_flags;
        // Angle 0x8000 points towards negative z, so the first step takes it from 0.1 to about
        // 0.05, well inside the player's radius of 0.25.
        Launch({0, 0.25f, 0.1f}, 3, {0, 0, 0}, 0x8000);
        UpdateProjectiles();
        // The projectile is used up in every case, even where the player comes to no harm.
        EXPECT_EQ(Projectile[0].active, 0) << c.name;
        EXPECT_EQ(Registered(&Projectile[0].obj), 0) << c.name;
        EXPECT_EQ(masks_lost, c.masks_lost) << c.name;
        EXPECT_EQ(body->dead != 0, c.dead) << c.name;
    }
}

TEST_F(Projectiles, AHarmlessOneOrADeadPlayerIsNotHit)
{
    Launch({0, 0.25f, 0}, 0);
    UpdateProjectiles();
    EXPECT_EQ(Projectile[0].active, 1) << "kind 0 never hurts";
    EXPECT_EQ(player->obj.dead, 0);
    ResetProjectiles();
    player->obj.dead = KILL_ON_FOOT;
    Launch({0, 0.25f, 0}, 1);
    UpdateProjectiles();
    // Record 1, as the reset did not rewind the index after the first launch.
    EXPECT_EQ(Projectile[1].active, 1);
}

TEST_F(Projectiles, ASpellHomesOnThePlayersCentreThenKeepsItsLastStep)
{
    Launch({0, 0.25f, 4}, 2);
    struct Projectile *p = &Projectile[0];
    UpdateProjectiles();
    EXPECT_NEAR(p->obj.pos.z, 4 - STEP_DISTANCE, 1e-5f) << "towards the middle of the player's span";
    EXPECT_NEAR(p->obj.pos.y, 0.25f, 1e-6f);
    // Level with the spell in z and 4 away in x, so the whole of the next step must fall on x.
    player->obj.pos = {4, 0, 4 - STEP_DISTANCE};
    KHVEC from = p->obj.pos;
    UpdateProjectiles();
    EXPECT_NEAR(p->obj.pos.x, STEP_DISTANCE, 1e-5f) << "it turns after the player";
    EXPECT_EQ(memcmp(&p->obj.oldpos, &from, sizeof from), 0) << "its object part keeps where the step began";
    // The velocity holds the movement of one step, which is why it can be added to the position
    // unscaled below.
    KHVEC last = p->obj.vel;
    player->obj.dead = KILL_ON_FOOT;
    KHVEC before = p->obj.pos;
    UpdateProjectiles();
    EXPECT_NEAR(p->obj.pos.x, before.x + last.x, 1e-6f) << "a dead player: straight on";
    EXPECT_NEAR(p->obj.pos.z, before.z + last.z, 1e-6f);
}

TEST_F(Projectiles, ASpellGlowsAndTheGlowFadesAfterIt)
{
    Launch({1, 2, 3}, 2);
    DrawProjectiles();
    ASSERT_EQ(KhLightSpotCnt, 1);
    EXPECT_EQ(KhLightSpots[0].colour, 0xFF200020u);
    // About 1.524 at 0x10000 units to a turn. Losing 0.1 a frame, it is lit for 15 more frames;
    // the 16th would bring it below 0, so it is held at 0 and no light is added.
    float size = KhTrigSin(1536) / 6.0f + 1.5f;
    EXPECT_FLOAT_EQ(KhLightSpots[0].size, size);
    EXPECT_EQ(KhLightSpots[0].position.z, 3.0f);

    Projectile[0].active = 0; // ended
    int frames = 0;
    // The bound of 40 only ends the loop should the glow fail to fade.
    for (; frames < 40; frames++) {
        KhLightSpotCnt = 0;
        DrawProjectiles();
        if (!KhLightSpotCnt)
            break;
        EXPECT_NEAR(KhLightSpots[0].size, size - 0.1f * (frames + 1), 1e-4f) << frames;
        EXPECT_EQ(KhLightSpots[0].position.z, 3.0f) << "at the kept position";
    }
    EXPECT_EQ(frames, (int)std::ceil(size / 0.1f) - 1) << "lit while the size stays above 0";
    EXPECT_EQ(ProjectileGlow.size, 0.0f);
}

TEST_F(Projectiles, OnlyThoseWithinTheDrawLimitsAreDrawn)
{
    // The nearer of 25 and the level's draw distance applies. SetUp also clears the glow of the
    // case before, which would otherwise fade on and count as lit.
    struct Case {
        unsigned short draw_distance;
        float x;
        int lit;
    } cases[] = {{1000, 24.9f, 1}, {1000, 25.1f, 0}, {10, 9.9f, 1}, {10, 10.1f, 0}};
    for (const Case &c : cases) {
        SetUp();
        LDATA->draw_distance = c.draw_distance;
        Launch({c.x, 0, 0}, 2);
        DrawProjectiles();
        EXPECT_EQ(KhLightSpotCnt, c.lit) << c.draw_distance << " " << c.x;
    }
}

// The camera stands at the origin; a projectile launched at (x, 2, 0).
TEST_F(Projectiles, ObjectsAndShadowsAreDrawnWithinTheirLimits)
{
    NamedScene scene{{"berrix", "sword", "shadow"}};
    ObjTab[OBJ_BERRIX].handle = {&scene.scene, scene.Special("berrix")};
    ObjTab[57].handle = {&scene.scene, scene.Special("sword")};
    ObjTab[28].handle = {&scene.scene, scene.Special("shadow")};
    const KHGOBJ *fruit = scene.objs[0], *sword = scene.objs[1], *shadow = scene.objs[2];
    const float ground = 0.5f;
    // Objects are listed in drawing order, the shadow after its projectile. The shadow's limit of
    // 12.5 is not half the draw distance: at a draw distance of 10 it is still drawn at 9.9.
    struct Case {
        const char *name;
        int kind;
        unsigned short draw_distance;
        float x, shadow_y;
        std::vector<const KHGOBJ *> objects;
    } cases[] = {
        {"harmless over ground, within 12.5", 0, 1000, 12.4f, ground, {fruit, shadow}},
        {"harmless over ground, beyond 12.5", 0, 1000, 12.6f, ground, {fruit}},
        {"harmless without ground", 0, 1000, 5.0f, TERR_NO_HEIGHT, {fruit}},
        {"harmless beyond 25", 0, 1000, 25.1f, ground, {}},
        {"within a draw distance of 10", 0, 10, 9.9f, ground, {fruit, shadow}},
        {"beyond a draw distance of 10", 0, 10, 10.1f, ground, {}},
        {"thrown: no shadow", 1, 1000, 5.0f, ground, {fruit}},
        {"a sword", 3, 1000, 5.0f, ground, {sword}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        LDATA->draw_distance = c.draw_distance;
        Launch({c.x, 2, 0}, c.kind);
        // Set by hand, as UpdateProjectiles, which looks for the ground, is not called here.
        Projectile[0].obj.shadow_y = c.shadow_y;
        drawn.clear();
        DrawProjectiles();
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same
        // count.
        ASSERT_EQ(drawn.size(), c.objects.size());
        for (size_t i = 0; i < drawn.size(); i++) {
            EXPECT_EQ(drawn[i].object, c.objects[i]) << i;
            // Row 3 of the matrix holds the position. The shadow lies 0.025 above the ground, at
            // 0.525, while the projectile itself stays at 2.
            const float *t = drawn[i].at.m[3];
            EXPECT_EQ(t[0], c.x) << i;
            EXPECT_NEAR(t[1], drawn[i].object == shadow ? ground + 0.025f : 2.0f, 1e-6f) << i;
            // the sword is turned half round to fly blade first
            EXPECT_NEAR(drawn[i].at.m[0][0], drawn[i].object == sword ? -1.0f : 1.0f, 1e-5f) << i;
        }
    }
    // The handles point into the local scene, so they are cleared before it goes out of scope.
    for (int row : {(int)OBJ_BERRIX, 57, 28})
        ObjTab[row].handle = {};
}

TEST_F(Projectiles, PausedTheGlowIsNotLit)
{
    Launch({1, 2, 3}, 2);
    Paused = 1;
    // Pausing holds back only the light; the glow itself still gets its size.
    DrawProjectiles();
    EXPECT_EQ(KhLightSpotCnt, 0);
    EXPECT_GT(ProjectileGlow.size, 0.0f);
}

TEST_F(Projectiles, ResetEndsThemAll)
{
    for (int i = 0; i < 3; i++)
        Launch({(float)i, 5, 0}, 2);
    ResetProjectiles();
    for (const struct Projectile &p : Projectile)
        EXPECT_EQ(p.active, 0);
    // Only the player is left, so the reset also took the objects out of the registry.
    EXPECT_EQ(GAMEOBJECTCOUNT, 1);
    EXPECT_EQ(ProjectileGlow.size, 0.0f);
}

// Over a floor at height 0 from 0 to 4 in x and z.
CONSOLE_TEST(ProjectileShadows, AHarmlessOneFindsTheGroundUnderItAndNoneBeyond)
{
    InFreshProcess([] {
        StartTerrainTests();
        LoadTestLevel("SHADOWS", TerFileBytes({TerPiece({TerFloorQuad(0, 0, 4, 4, 0.0f)})}));
        StartProjectiles();
        player->obj.pos = {20, 0, 20};
        KHVEC at = {1, 2, 1}, vel = {0.1f, 0, 0}, none = {0, 0, 0};
        AddProjectile(&at, &vel, 0, 0);
        // The first projectile has its own copy of the position, so the variable can be reused.
        // (6, 6) lies off the floor, where no ground is found.
        at = {6, 2, 6};
        AddProjectile(&at, &none, 0, 0);
        UpdateProjectiles();
        EXPECT_EQ(Projectile[0].obj.shadow_y, 0.0f);
        EXPECT_EQ(Projectile[1].obj.shadow_y, TERR_NO_HEIGHT);
        EXPECT_NEAR(Projectile[0].obj.pos.x, 1.1f, 1e-6f);
    });
}

} // namespace
