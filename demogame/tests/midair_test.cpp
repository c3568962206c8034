// Mid-air collisions on the glider level: the closing test between two
// fliers, the outline against an ellipsoid, this frame's contacts and the
// swerves. The ground probe is caught at the link.
#include "demogame/mainloop.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_glider.h"
#include "demogame/vehicle_hova.h"
#include "demogame/vehicle_midair.h"
#include "demogame/vehicle_zoffa.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <cstring>

static int terrain_hit; // what the ground probe reports
static int probes;

extern "C" int __wrap__Z10NewRayCastPK5KHVECPS_f(const KHVEC *, KHVEC *vector, float radius)
{
    probes++;
    EXPECT_EQ(vector->x * vector->x + vector->y * vector->y + vector->z * vector->z, 0.0f) << "a still probe";
    EXPECT_EQ(radius, 0.8f);
    return terrain_hit;
}

TEST(PossIntersect, PredictsClosingPairsWithinTwoSeconds)
{
    const struct {
        const char *what;
        KHVEC pa, va, pb, vb;
        int result;
    } cases[] = {
        {"head on, half a second apart", {0, 0, 0}, {0, 0, 10}, {0, 0, 10}, {0, 0, -10}, 1},
        {"head on, five seconds apart", {0, 0, 0}, {0, 0, 10}, {0, 0, 100}, {0, 0, -10}, 0},
        {"catching one that flies the same way", {0, 0, 0}, {0, 0, 14}, {0, 0, 5}, {0, 0, 10}, -1},
        {"the one ahead flies away from the other", {0, 0, 5}, {0, 0, 10}, {0, 0, 0}, {0, 0, 14}, 0},
        {"45 degrees off the line to B", {0, 0, 0}, {10, 0, 10}, {0, 0, 5}, {0, 0, -10}, 0},
        {"B pulling away faster", {0, 0, 0}, {0, 0, 10}, {0, 0, 10}, {0, 0, 20}, 0},
        {"same speed, the gap never closes", {0, 0, 0}, {0, 0, 10}, {0, 0, 5}, {0, 0, 10}, 0},
        {"A standing still, B flying into it", {0, 0, 0}, {0, 0, 0}, {0, 0, 5}, {0, 0, -10}, 0},
        {"A standing still, B already within 2", {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, -10}, 1},
        {"within 2 flying apart the same way", {0, 0, 0}, {0, 0, -10}, {0, 1.5f, 0}, {0, 0, -10}, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PossIntersect(&c.pa, &c.va, &c.pb, &c.vb), c.result) << c.what;
}

TEST(LinesIntersectEllipse, SetsABitPerEdgeTouchingTheEllipsoid)
{
    const KHVEC segment[2] = {{-5, 0, 0}, {5, 0, 0}};
    const KHVEC triangle[3] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}};
    const struct {
        const char *what;
        const KHVEC *points;
        int n;
        KHVEC centre;
        float r, h;
        unsigned int mask;
    } cases[] = {
        {"over the middle, both ways along the segment", segment, 2, {0, 1, 0}, 2, 1, 3},
        {"too high for a sphere", segment, 2, {0, 3, 0}, 2, 1, 0},
        {"within a tall ellipsoid", segment, 2, {0, 3, 0}, 2, 2, 3},
        {"outside a flat one", segment, 2, {0, 0.5f, 0}, 2, 0.1f, 0},
        {"beyond the end point", segment, 2, {7, 0, 0}, 2.5f, 1, 3},
        {"touching is not within", segment, 2, {0, 2, 0}, 2, 1, 0},
        {"the first edge only", triangle, 3, {5, 0, -1}, 1.5f, 1, 1},
        {"the closing edge back to point 0", triangle, 3, {-1, 0, 5}, 1.5f, 1, 4},
        {"the slanted edge", triangle, 3, {6, 0, 6}, 1.5f, 1, 2},
        {"one point: an edge of no length", triangle, 1, {0.5f, 0, 0}, 1, 1, 1},
        {"no points", triangle, 0, {0, 0, 0}, 100, 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LinesIntersectEllipse(c.points, c.n, &c.centre, c.r, c.h), c.mask) << c.what;
}

TEST(LinesIntersectEllipse, TakesAtMostFifteenPoints)
{
    KHVEC points[ELLIPSE_MAX_POINTS + 1];
    for (int i = 0; i <= ELLIPSE_MAX_POINTS; i++)
        points[i] = {(float)i, 0, 0};
    const KHVEC centre = {0, 0, 0};
    EXPECT_EQ(LinesIntersectEllipse(points, ELLIPSE_MAX_POINTS, &centre, 100, 1), 0x7fffu);
    EXPECT_EQ(LinesIntersectEllipse(points, ELLIPSE_MAX_POINTS + 1, &centre, 100, 1), 0u) << "refused, not overrun";
}

// The glider level's fliers, all inactive, with the glider far from them.
struct Contacts : ::testing::Test {
    void SetUp() override
    {
        KhTrigInit();
        game_rand = 99;
        memset(EnemyZoffa, 0, sizeof EnemyZoffa);
        memset(&PlayerGlider, 0, sizeof PlayerGlider);
        memset(HovaBlimp, 0, sizeof HovaBlimp);
        memset(TornadoList, 0, sizeof TornadoList);
        PlayerGlider.health = 100;
        PlayerGlider.pos = {0, 40, -200};
        Level_DeadTime = 8.0f;
        ZoffaCollisionCounter = 0;
        terrain_hit = probes = 0;
    }

    static Zoffa *Craft(int i, KHVEC pos, float yaw, float speed)
    {
        Zoffa *z = &EnemyZoffa[i];
        z->state = ZOFFA_PATROL;
        z->hits = 2;
        z->pos = pos;
        z->yaw = z->target_yaw = yaw;
        z->vel = {Sin360f(yaw) * speed, 0, Cos360f(yaw) * speed};
        return z;
    }

    static Blimp *AddBlimp(int i, KHVEC pos)
    {
        HovaBlimp[i].active = 1;
        HovaBlimp[i].pos = pos;
        return &HovaBlimp[i];
    }
};

TEST_F(Contacts, HeadOnCraftBothTurnRight)
{
    Zoffa *a = Craft(0, {0, 30, 0}, 0, 10), *b = Craft(1, {0, 30, 10}, 180, 10);
    CheckForPotentialMidAirCollisions();
    EXPECT_EQ(a->state, ZOFFA_EVADE);
    EXPECT_EQ(b->state, ZOFFA_EVADE);
    EXPECT_EQ(a->target_yaw, 90.0f);
    EXPECT_EQ(b->target_yaw, 270.0f);
}

TEST_F(Contacts, ACraftCatchingUpTurnsByItsIndex)
{
    const struct {
        int chaser, ahead;
        float turn;
    } cases[] = {{0, 1, 90}, {1, 0, -90}, {2, 3, 90}, {3, 1, -90}};
    for (const auto &c : cases) {
        SetUp();
        Zoffa *chaser = Craft(c.chaser, {0, 30, 0}, 0, 14), *ahead = Craft(c.ahead, {0, 30, 5}, 0, 10);
        CheckForPotentialMidAirCollisions();
        EXPECT_EQ(chaser->state, ZOFFA_EVADE) << c.chaser;
        EXPECT_EQ(chaser->target_yaw, c.turn) << c.chaser;
        EXPECT_EQ(ahead->state, ZOFFA_PATROL) << "the one ahead keeps its course";
        EXPECT_EQ(ahead->target_yaw, 0.0f);
    }
}

TEST_F(Contacts, AnEvadingCraftIsNotTestedAgain)
{
    Zoffa *a = Craft(0, {0, 30, 0}, 0, 10);
    Craft(1, {0, 30, 10}, 180, 10);
    a->state = ZOFFA_EVADE;
    a->target_yaw = -90.0f;
    CheckForPotentialMidAirCollisions();
    EXPECT_EQ(a->target_yaw, -90.0f) << "its swerve stays fixed until it has turned";
}

TEST_F(Contacts, CraftSwerveFromBlimpsByTheirIndices)
{
    Zoffa *a = Craft(2, {0, 30, 0}, 0, 10);
    AddBlimp(1, {0, 30, 8})->vel = {0, 0, 2};
    CheckForPotentialMidAirCollisions();
    EXPECT_EQ(a->state, ZOFFA_EVADE);
    EXPECT_EQ(a->target_yaw, -90.0f) << "flying the same way, the craft's index the higher";
}

TEST_F(Contacts, RammingCostsTheGliderUnlessTheCraftIsFalling)
{
    const struct {
        int falling, dead, health_before, health, dead_after;
    } cases[] = {{0, 0, 100, 75, 0}, {1, 0, 100, 100, 0}, {0, 0, 20, 0, 1}, {0, 1, 0, 0, 1}};
    for (const auto &c : cases) {
        SetUp();
        PlayerGlider.health = c.health_before;
        PlayerGlider.dead = c.dead;
        Zoffa *z = Craft(0, PlayerGlider.pos, 0, 10);
        z->pos.y += 1.0f;
        z->falling = c.falling;
        CheckFarmCollisions();
        EXPECT_EQ(z->explode, 1);
        EXPECT_EQ(PlayerGlider.health, c.health) << c.health_before;
        EXPECT_EQ(PlayerGlider.dead, c.dead_after) << c.health_before;
        if (c.dead_after) {
            EXPECT_EQ(PlayerGlider.smoke, 8.0f);
        }
    }
}

TEST_F(Contacts, TheGliderDiesOnABlimpsBodyOrRotor)
{
    const struct {
        const char *what;
        KHVEC glider;
        int dies;
    } cases[] = {
        {"through the rotor disc only", {6, 53.6f, 0}, 1},
        {"below the rotor, beside the body", {6, 51, 0}, 0},
        {"into the body", {1.5f, 50, 0}, 1},
        {"beyond the rotor", {10.5f, 53.6f, 0}, 0},
    };
    for (const auto &c : cases) {
        SetUp();
        Blimp *b = AddBlimp(3, {0, 50, 0});
        PlayerGlider.pos = c.glider;
        CheckFarmCollisions();
        EXPECT_EQ(PlayerGlider.dead, c.dies) << c.what;
        EXPECT_EQ(b->destroyed, c.dies) << c.what;
    }
}

TEST_F(Contacts, TornadoesReachTheLivingGliderOnly)
{
    TornadoList[1] = {1, {0, 27, 0}, 1.5f};
    TornadoList[4] = {1, {3, 27, 0}, 2.0f};
    PlayerGlider.pos = {0, 30, 0};
    CheckFarmCollisions();
    EXPECT_EQ(PlayerGlider.in_wind, 1);
    EXPECT_EQ(PlayerGlider.wind, 2.0f) << "the last tornado wins";
    TornadoList[4].active = 0;
    CheckFarmCollisions();
    EXPECT_EQ(PlayerGlider.wind, 1.5f);
    PlayerGlider.pos.x = 7.6f; // beyond 1.5 x 5
    CheckFarmCollisions();
    EXPECT_EQ(PlayerGlider.in_wind, 0);

    PlayerGlider.pos.x = 0;
    PlayerGlider.dead = 1;
    Craft(0, PlayerGlider.pos, 0, 10);
    CheckFarmCollisions();
    EXPECT_EQ(PlayerGlider.in_wind, 0) << "no longer in the wind";
    EXPECT_EQ(EnemyZoffa[0].explode, 1) << "still rammed";
}

TEST_F(Contacts, CraftCollidingOneFallsTheOtherExplodes)
{
    int first_falls = 0;
    for (int seed = 0; seed < 40; seed++) {
        SetUp();
        game_rand = seed;
        Zoffa *a = Craft(1, {0, 30, 0}, 0, 10), *b = Craft(2, {0, 30.9f, 0}, 0, 10);
        CheckFarmCollisions();
        EXPECT_EQ(a->explode + b->explode, 1);
        EXPECT_EQ((a->falling == 2) + (b->falling == 2), 1);
        EXPECT_EQ(a->falling == 2, b->explode == 1);
        first_falls += a->falling == 2;
    }
    EXPECT_GT(first_falls, 5);
    EXPECT_LT(first_falls, 35);
}

TEST_F(Contacts, CraftExplodeInsideABlimpsReach)
{
    const struct {
        KHVEC craft;
        int explodes;
    } cases[] = {{{2.4f, 50, 0}, 1}, {{2.6f, 50, 0}, 0}, {{0, 59.4f, 0}, 1}, {{0, 59.6f, 0}, 0}};
    for (const auto &c : cases) {
        SetUp();
        AddBlimp(5, {0, 50, 0});
        Zoffa *z = Craft(0, c.craft, 0, 10);
        CheckFarmCollisions();
        EXPECT_EQ(z->explode, c.explodes) << c.craft.x << " " << c.craft.y;
    }
}

// Each craft's ground test runs every 4th frame.
TEST_F(Contacts, ALowCraftExplodesWithinThreeFrames)
{
    for (int low = 0; low < ZOFFAS; low++) {
        SetUp();
        ZoffaCollisionCounter = 1;
        for (int i = 0; i < ZOFFAS; i++)
            Craft(i, {20.0f * i, 30, 0}, 0, 10);
        EnemyZoffa[low].pos.y = 5.9f;
        int frame = 0;
        while (!EnemyZoffa[low].explode && frame < 8) {
            CheckFarmCollisions();
            frame++;
        }
        EXPECT_EQ(frame, (low + 3) % 4 + 1) << low;
        EXPECT_EQ(probes, frame);
    }
    SetUp();
    Zoffa *z = Craft(0, {0, 30, 0}, 0, 10);
    terrain_hit = 1;
    CheckFarmCollisions();
    EXPECT_EQ(z->explode, 1) << "inside terrain";
    CheckFarmCollisions();
    EXPECT_EQ(ZoffaCollisionCounter, 2);
}
