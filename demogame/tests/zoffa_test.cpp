// The enemy craft of the glider level: set-up, hits, the fall and the
// explosion, the firing decision, teleports and respawn points. The
// bullet pools, sounds, fruit, debris and the model drawing are caught at
// the link; debug lines through the renderer's line recorder.
#include "demogame/camera.h"
#include "demogame/mainloop.h"
#include "demogame/roster.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_glider.h"
#include "demogame/vehicle_zoffa.h"
#include "kh3d/khrndr3d.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

enum { PLAYER_LIST = 0, ENEMY_LIST = 1 };
enum { SFX_EXPLODE = 53, SFX_SHOT = 55, SFX_HIT = 69, DEBRIS_EXPLOSION2 = 23, DEBRIS_FLAME = 27 };

struct Shot {
    KHMTX mtx;
    KHVEC pos, dir;
    int enemy;
};

static std::vector<int> sounds, debris, flames, lines;
static std::vector<KHVEC> fruit;
static std::vector<Shot> shots;
static int hits_waiting[2]; // bullets about to hit, by list
static int tested[2];       // hit tests made, by list
// What the model drawing reports back to DrawZoffa.
static int drawn_result;

extern "C" {
// The linker sends calls of the wrapped function to the name with __wrap_ in front of its mangled
// name. That name spells out the parameter types, so a changed signature needs a changed name
// here, and extern "C" keeps the compiler from mangling it again.
void __wrap__Z7GameSfxiPK5KHVEC(int row, const KHVEC *) { sounds.push_back(row); }
void __wrap__Z15AddScreenBerrixfff(float x, float y, float z) { fruit.push_back({x, y, z}); }
void __wrap__Z13AddGameDebrisiPK5KHVEC(int row, const KHVEC *) { debris.push_back(row); }
void __wrap__Z14AddGameDebris2iPK5KHVECitt(int row, const KHVEC *, int, unsigned short, unsigned short)
{
    // Kept apart from debris, so that smoke and explosions can be counted separately.
    flames.push_back(row);
}
int __wrap__Z18CollideFarmBulletsPK5KHVECiiff(const KHVEC *, int enemy, int, float, float)
{
    // Counted before the answer is known, so a test that misses is counted too; a zero here proves
    // the list was not looked at.
    tested[enemy != 0]++;
    if (!hits_waiting[enemy != 0])
        return 0;
    hits_waiting[enemy != 0]--;
    return 1;
}
int __wrap__Z13AddFarmBulletPK5KHMTXPK5KHVECS4_i(const KHMTX *m, const KHVEC *pos, const KHVEC *dir, int enemy)
{
    shots.push_back({*m, *pos, *dir, enemy});
    return 1;
}
int __wrap__Z18DrawCharacterModelP14CharacterModelP8CreaturePK5KHMTXS5_iS5_i(CharacterModel *, Creature *,
                                                                             const KHMTX *, const KHMTX *, int,
                                                                             const KHMTX *, int)
{
    return drawn_result;
}
}

static void RecordLine(unsigned int colour, float, float, float, float, float, float) { lines.push_back((int)colour); }

static const float FLOOR = 16.0f, CEILING = 66.0f;

struct Craft : ::testing::Test {
    void SetUp() override
    {
        KhTrigInit();
        // A fixed seed makes the random choices repeatable. Loops that want other choices set it
        // after SetUp, which would otherwise put this one back.
        game_rand = 1234;
        // A zeroed record counts as free, so the first InitZoffa of a test gets record 0.
        memset(EnemyZoffa, 0, sizeof EnemyZoffa);
        memset(&PlayerGlider, 0, sizeof PlayerGlider);
        // Every character starts without a model (-1), then the four pilots are given models 0 to
        // 3 in record order. A test takes one away by writing -1 back.
        memset(CRemap, -1, sizeof CRemap);
        for (int i = 0; i < ZOFFAS; i++)
            CRemap[ZoffaPilot[i]] = (signed char)i;
        Level_GliderFloor = FLOOR;
        Level_GliderCeiling = CEILING;
        Level_GliderRadius = 140.0f;
        Level_GliderCentreX = Level_GliderCentreZ = 0.0f;
        PlayerGlider.health = 100;
        PlayerGlider.pos = PlayerGlider.aim_pos = {0, 40, -130};
        SetCamera({50, 75, -140}, 0.0f);
        ZoffaTeleportIndx = NumZoffasFiring = LastNumZoffasFiring = 0;
        sounds.clear(), debris.clear(), flames.clear(), fruit.clear(), shots.clear(), lines.clear();
        hits_waiting[0] = hits_waiting[1] = tested[0] = tested[1] = 0;
        drawn_result = 0;
        VehicleDebugDraw = 0;
    }
    // The hook points at this file's recorder, so it is taken off even when a test stops early.
    void TearDown() override { khrndr_line3d_dbg_hook = nullptr; }

    // Looking along +Z turned by yaw degrees.
    static void SetCamera(KHVEC at, float yaw)
    {
        // Setting the rotation writes the matrix afresh, so the position has to go in after it.
        KhMtxSetRotationY(&GameCam.mtx, DegreesToAngle(yaw));
        KhMtxTranslate(&GameCam.mtx, &at);
    }

    // A craft flying along +Z at height 30 with the glider's aim point
    // straight ahead at distance: in its firing cone at once.
    static Zoffa *Facing(float distance)
    {
        const float start[4] = {0, 30, 0, 0};
        Zoffa *z = InitZoffa(nullptr, start);
        // Long timers keep the craft from choosing a new altitude or heading during the test, so
        // it flies on straight.
        z->altitude_time = z->heading_time = 100.0f;
        PlayerGlider.pos = PlayerGlider.aim_pos = {0, 30, distance};
        return z;
    }
};

TEST_F(Craft, SetUpTakesTheFirstFreeRecord)
{
    const float point[4] = {1, 2, 3, 45};
    // Marks record 0 as taken, so the search has to pass over it.
    EnemyZoffa[0].state = ZOFFA_ATTACK;
    Zoffa *z = InitZoffa(nullptr, point);
    ASSERT_EQ(z, &EnemyZoffa[1]);
    EXPECT_EQ(z->state, ZOFFA_PATROL);
    EXPECT_EQ(z->hits, 2);
    EXPECT_EQ(z->respawn, 10.0f);
    EXPECT_EQ(z->target_alt, -100.0f);
    EXPECT_EQ(z->yaw, 45.0f);
    EXPECT_EQ(z->target_yaw, 45.0f);
    EXPECT_EQ(z->pos.z, 3.0f);
    EXPECT_EQ(z->body.obj.model, &CModel[1]) << "record 1 flies pilot 96";
    EXPECT_EQ(z->body.obj.anim.action, ACT_FLYZOFFA);
    EXPECT_EQ(z->body.obj.anim.new_action, ACT_FLYZOFFA);
    EXPECT_EQ(z->body.obj.anim.time, 1.0f);

    // Without a model the call returns null, yet record 2 is left active. The next call therefore
    // takes record 3, and the one after finds none free.
    CRemap[ZoffaPilot[2]] = -1;
    EXPECT_EQ(InitZoffa(nullptr, point), nullptr) << "no model for pilot 95";
    EXPECT_EQ(EnemyZoffa[2].state, ZOFFA_PATROL) << "active all the same";
    EXPECT_NE(InitZoffa(nullptr, point), nullptr);
    EXPECT_EQ(InitZoffa(nullptr, point), nullptr) << "all four active";

    EnemyZoffa[1].hits = -3;
    EnemyZoffa[1].falling = 1;
    // Given a record, InitZoffa sets that one up again although it is active, instead of searching
    // for a free one.
    EXPECT_EQ(InitZoffa(&EnemyZoffa[1], point), &EnemyZoffa[1]);
    EXPECT_EQ(EnemyZoffa[1].hits, 2);
    EXPECT_EQ(EnemyZoffa[1].falling, 0) << "cleared";
}

// Each row: the hits taken one a frame from a fresh craft.
TEST_F(Craft, HitsStartTheFallThenBlowItUp)
{
    const float start[4] = {0, 30, 0, 0};
    // A fresh craft has 2 hits. The first hit turns it to attack, the second brings it to 0 and
    // starts the fall, and six more take it to -6, where it blows up.
    Zoffa *z = InitZoffa(nullptr, start);
    const struct {
        int hits, falling, state, exploded;
    } after[] = {{1, 0, ZOFFA_ATTACK, 0}, {0, 1, ZOFFA_ATTACK, 0}, {-1, 1, ZOFFA_ATTACK, 0},
                 {-2, 1, ZOFFA_ATTACK, 0}, {-3, 1, ZOFFA_ATTACK, 0}, {-4, 1, ZOFFA_ATTACK, 0},
                 {-5, 1, ZOFFA_ATTACK, 0}, {-6, 1, ZOFFA_INACTIVE, 1}};
    for (const auto &a : after) {
        hits_waiting[PLAYER_LIST] = 1;
        sounds.clear();
        MoveZoffa(z);
        EXPECT_EQ(z->hits, a.hits);
        EXPECT_EQ(z->falling, a.falling) << a.hits;
        EXPECT_EQ(z->state, a.state) << a.hits;
        // The order matters: the hit is heard before the explosion it causes.
        std::vector<int> heard = {SFX_HIT};
        if (a.exploded)
            heard.push_back(SFX_EXPLODE);
        EXPECT_EQ(sounds, heard) << a.hits;
    }
    EXPECT_EQ(fruit.size(), 8u) << "a fruit for every hit";
    // Shooting a craft to pieces lengthens its wait from the 10 set by InitZoffa to 40.
    EXPECT_EQ(z->respawn, 40.0f) << "shot to pieces";
    EXPECT_EQ(debris, std::vector<int>{DEBRIS_EXPLOSION2});
}

TEST_F(Craft, OneThatHitsTheGroundWaitsTheSetUpTime)
{
    const float start[4] = {0, 30, 0, 0};
    Zoffa *z = InitZoffa(nullptr, start);
    z->falling = 1;
    z->hits = 0;
    // Set by hand in place of a real fall to the ground. The hits are at 0, well short of -6, so
    // this flag alone causes the explosion.
    z->explode = 1;
    MoveZoffa(z);
    EXPECT_EQ(z->state, ZOFFA_INACTIVE);
    EXPECT_EQ(z->respawn, 10.0f);
    EXPECT_EQ(sounds, std::vector<int>{SFX_EXPLODE});
    EXPECT_EQ(debris, std::vector<int>{DEBRIS_EXPLOSION2});
}

TEST_F(Craft, AHitOnAFallingCraftDoesNotStartAnAttack)
{
    const float start[4] = {0, 30, 0, 0};
    Zoffa *z = InitZoffa(nullptr, start);
    z->falling = 1;
    z->hits = 0;
    // The hit still counts and drops a fruit, but the state and aggro that a hit changes on a
    // flying craft stay as they were.
    hits_waiting[PLAYER_LIST] = 1;
    MoveZoffa(z);
    EXPECT_EQ(z->hits, -1);
    EXPECT_EQ(z->state, ZOFFA_PATROL);
    EXPECT_EQ(z->aggro, 0.0f);
    EXPECT_EQ(fruit.size(), 1u);
    EXPECT_EQ(sounds, std::vector<int>{SFX_HIT});
}

// The enemy list is tested only when the player's misses: one bullet a frame.
TEST_F(Craft, ItsOwnSidesBulletsHurtOnlyOnAMiss)
{
    const float start[4] = {0, 30, 0, 0};
    Zoffa *z = InitZoffa(nullptr, start);
    hits_waiting[PLAYER_LIST] = hits_waiting[ENEMY_LIST] = 1;
    MoveZoffa(z);
    EXPECT_EQ(z->hits, 1);
    EXPECT_EQ(tested[ENEMY_LIST], 0);
    // The first frame used up the player's bullet, so now the enemy list gets its turn. That
    // second hit brings the craft from 1 to 0, which starts the fall whichever side fired.
    MoveZoffa(z);
    EXPECT_EQ(z->hits, 0) << "friendly fire";
    EXPECT_EQ(hits_waiting[ENEMY_LIST], 0);
    EXPECT_EQ(z->falling, 1);
}

TEST_F(Craft, CrowdingKeepsItCloserBeforeFiring)
{
    // The limits on screen fit 120 divided by one plus the number of others that fired: 120 alone,
    // 40 with two others and 30 with three. Off screen, a craft that is approaching fires within
    // 60.
    const struct {
        const char *what;
        int on_screen, others_fired, fired_before;
        float distance;
        int fires;
    } cases[] = {
        {"on screen alone", 1, 0, 0, 119, 1},
        {"on screen alone, too far", 1, 0, 0, 121, 0},
        {"three others fired", 1, 3, 0, 29.5f, 1},
        {"three others fired, beyond 30", 1, 3, 0, 30.5f, 0},
        {"two others and itself fired: its own shot does not count", 1, 2, 1, 39.5f, 1},
        {"two others and itself fired, beyond 40", 1, 2, 1, 40.5f, 0},
        {"off screen, approaching", 0, 0, 0, 59.5f, 1},
        {"off screen, approaching, too far", 0, 0, 0, 60.5f, 0},
    };
    for (const auto &c : cases) {
        SetUp();
        Zoffa *z = Facing(c.distance);
        drawn_result = z->drawn = c.on_screen;
        // The count from the last frame includes the craft's own shot, which has to come off
        // again: with two others and itself it is 3, but the limit is the 40 for two others, not
        // the 30 for three.
        LastNumZoffasFiring = c.others_fired + c.fired_before;
        z->firing = c.fired_before;
        MoveZoffa(z);
        EXPECT_EQ(z->firing, c.fires) << c.what;
        EXPECT_EQ(NumZoffasFiring, c.fires) << c.what;
        EXPECT_EQ(shots.size(), (size_t)c.fires) << c.what;
    }
}

TEST_F(Craft, FiresEveryFifthFrameAlternatingGuns)
{
    Zoffa *z = Facing(20);
    z->drawn = 1;
    std::vector<int> fired_on;
    for (int frame = 1; frame <= 11; frame++) {
        size_t before = shots.size();
        MoveZoffa(z);
        // A longer list after the move means the craft fired on this frame.
        if (shots.size() > before)
            fired_on.push_back(frame);
    }
    EXPECT_EQ(fired_on, (std::vector<int>{1, 6, 11}));
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[0].enemy, ENEMY_LIST);
    // The craft flies along x 0, so a negative product puts the two shots on opposite sides of it.
    EXPECT_LT(shots[0].pos.x * shots[1].pos.x, 0.0f) << "the other gun";
    EXPECT_GT(shots[0].dir.z, 75.0f) << "80 units a second ahead";
    // The first row of the shot's matrix has length 0.8, so the bullet is drawn at that scale and
    // not at full size.
    EXPECT_NEAR(KhVecMag((const KHVEC *)&shots[0].mtx.m[0]), 0.8f, 1e-4f);
    int shot_sounds = 0;
    for (int s : sounds)
        shot_sounds += s == SFX_SHOT;
    EXPECT_EQ(shot_sounds, 3);
    EXPECT_EQ(z->shots, 3);
}

TEST_F(Craft, HoldsFireWhileTheGliderIsCarriedOrCalm)
{
    Zoffa *z = Facing(20);
    z->drawn = 1;
    PlayerGlider.carried = 1;
    // Two seconds, far longer than the five frames between shots, so silence here is not just a
    // gap between them.
    for (int frame = 0; frame < 120; frame++)
        MoveZoffa(z);
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(z->in_cone, 0);
    EXPECT_EQ(z->state, ZOFFA_PATROL) << "a carried glider is no target";

    SetUp();
    z = Facing(20);
    z->drawn = 1;
    // The glider is in the firing cone from the start, so calm alone delays the shot: 0.8 seconds
    // at 60 frames is 48.
    z->calm = 0.8f;
    int first = 0;
    for (int frame = 1; frame <= 60 && !first; frame++) {
        MoveZoffa(z);
        if (!shots.empty())
            first = frame;
    }
    EXPECT_EQ(first, 48) << "0.8 s of calm";
}

TEST_F(Craft, OffScreenForFiveSecondsItAsksForATeleport)
{
    // At 500 the glider is out of reach of an attack, and the craft is not drawn, so its time off
    // screen runs from the first frame: 5 seconds are 300 frames.
    Zoffa *z = Facing(500);
    int asked = 0;
    for (int frame = 1; frame <= 400 && !asked; frame++) {
        MoveZoffa(z);
        if (z->teleport)
            asked = frame;
    }
    EXPECT_EQ(asked, 300);

    SetUp();
    z = Facing(500);
    // The five seconds are already up, which leaves the lock as the only thing holding the request
    // back, for 3 x 60 = 180 frames.
    z->offscreen_time = 5.0f;
    z->teleport_lock = 3.0f;
    asked = 0;
    for (int frame = 1; frame <= 400 && !asked; frame++) {
        MoveZoffa(z);
        if (z->teleport)
            asked = frame;
    }
    EXPECT_EQ(asked, 180) << "locked for 3 s";
}

// Where a slot puts a craft: raised to the floor when below it.
static KHVEC SlotPoint(int slot)
{
    KHVEC p;
    // The slots are given relative to the camera, so the same slot lies elsewhere once the camera
    // moves. SetCamera has to come before this.
    KhVecMtxTransform(&p, &TeleportPos[slot], &GameCam.mtx);
    p.y = fmaxf(p.y, FLOOR);
    return p;
}

TEST_F(Craft, TeleportTriesTwoSlotsAndAdvancesOnlyOnSuccess)
{
    SetCamera({0, 5, 0}, 0.0f);
    const float start[4] = {0, 30, -80, 0};
    Zoffa *z = InitZoffa(nullptr, start), *blocker = InitZoffa(nullptr, start);
    z->teleport = 1;
    ZoffaTeleportIndx = 2;
    // The glider sits on slot 2 and the other craft 2.9 units from slot 3, so both slots tried
    // from index 2 are refused.
    PlayerGlider.pos = SlotPoint(2);
    PlayerGlider.yaw = 10.0f;
    blocker->pos = SlotPoint(3);
    blocker->pos.x += 2.9f;
    TeleportManager();
    EXPECT_EQ(z->teleport, 1) << "both blocked";
    EXPECT_EQ(ZoffaTeleportIndx, 2);
    EXPECT_EQ(z->pos.z, -80.0f);
    TeleportManager();
    EXPECT_EQ(z->teleport, 1) << "the same two slots again";

    // Now 3.1 units off, which is enough: the clearance needed lies between 2.9 and 3.1.
    blocker->pos.x += 0.2f;
    TeleportManager();
    EXPECT_EQ(z->teleport, 0);
    EXPECT_EQ(ZoffaTeleportIndx, 3);
    KHVEC slot = SlotPoint(3);
    EXPECT_EQ(z->pos.x, slot.x);
    EXPECT_EQ(z->pos.y, FLOOR) << "raised to the floor";
    EXPECT_EQ(z->pos.z, 60.0f);
    EXPECT_EQ(z->yaw, 100.0f) << "the glider's + 90 for slot 3";
    EXPECT_EQ(z->teleport_lock, 3.0f);
    EXPECT_EQ(z->calm, 0.8f);
    EXPECT_EQ(z->speed, 14.0f);
    EXPECT_EQ(z->vel.x, -14.0f);
    EXPECT_EQ(z->state, ZOFFA_PATROL);
    EXPECT_EQ(z->hits, 2);
}

TEST_F(Craft, RestartPointsLieBehindTheCamera)
{
    const struct {
        KHVEC camera;
        float yaw;
    } cameras[] = {{{0, 20, 0}, 0}, {{0, 20, 0}, 90}, {{0, 20, 0}, 225}, {{50, 75, -140}, 180}};
    khrndr_line3d_dbg_hook = RecordLine;
    VehicleDebugDraw = 1;
    for (const auto &c : cameras) {
        SetCamera(c.camera, c.yaw);
        KHVEC ahead;
        KhMtxGetZAxis(&GameCam.mtx, &ahead);
        int found = 0;
        // The point is picked at random and may be refused, so a single try proves little. The
        // count of found points shows that the checks below really ran.
        for (int attempt = 0; attempt < 200; attempt++) {
            lines.clear();
            const float *p = FindZoffaRestartPoint();
            ASSERT_EQ(lines.size(), 3u);
            // One of the three debug lines tells the outcome: white for a point accepted, red for
            // one refused.
            EXPECT_EQ(lines[0], p ? 0xffffff : 0xff0000);
            if (!p)
                continue;
            found++;
            KHVEC offset = {p[0] - c.camera.x, p[1] - c.camera.y, p[2] - c.camera.z};
            // A dot product of zero or less puts the point level with the camera or behind it; the
            // small allowance is for rounding.
            EXPECT_LE(KhVecDot(&offset, &ahead), 1e-3f) << "in front of the camera at yaw " << c.yaw;
            EXPECT_GE(KhVecMag(&offset), 10.0f);
        }
        EXPECT_GT(found, 0) << c.yaw;
    }
}

TEST_F(Craft, RestartPointsKeepClearOfTheGliderAndTheCraft)
{
    SetCamera({0, 20, 200}, 0.0f); // every point lies behind
    PlayerGlider.pos = {0, 28, 100}; // on point 0
    // Stands 2.9 units from point 1, too close for a restart there.
    const float on_point_1[4] = {-100, 24, 2.9f, 0};
    InitZoffa(nullptr, on_point_1);
    for (int attempt = 0; attempt < 300; attempt++) {
        const float *p = FindZoffaRestartPoint();
        EXPECT_TRUE(p != ZoffaStartPoints[0] && p != ZoffaStartPoints[1]);
    }
    // At z 6 this is 3.1 units from the craft at z 2.9, just clear of it.
    KHVEC clear = {-100, 24, 6.0f};
    EXPECT_EQ(SafeFromCollisions(&clear), 1);
    EnemyZoffa[0].state = ZOFFA_INACTIVE;
    KHVEC near = {-100, 24, 0};
    EXPECT_EQ(SafeFromCollisions(&near), 1) << "an inactive craft takes no room";
}

TEST_F(Craft, SmokeAlternatesSidesWhileFalling)
{
    const float start[4] = {0, 30, 0, 0};
    Zoffa *z = InitZoffa(nullptr, start);
    ZoffaSmoke(z);
    EXPECT_TRUE(flames.empty()) << "unhurt";
    z->hits = 1;
    for (int frame = 0; frame < 3; frame++)
        ZoffaSmoke(z);
    EXPECT_EQ(flames.size(), 3u) << "one hit point left smokes every frame";
    flames.clear();
    // One call now gives three flames where a hurt craft gives one, and the side changes with each
    // call.
    z->falling = 1;
    ZoffaSmoke(z);
    EXPECT_EQ(flames, std::vector<int>(3, DEBRIS_FLAME));
    EXPECT_EQ(z->smoke_side, 1);
    ZoffaSmoke(z);
    EXPECT_EQ(z->smoke_side, 0);
}

TEST_F(Craft, DrawingStoresWhetherItWasDrawn)
{
    const float start[4] = {0, 30, 0, 0};
    Zoffa *z = InitZoffa(nullptr, start);
    // DrawZoffa stores this result in the record, where the next MoveZoffa uses it to tell a craft
    // on screen from one off it.
    drawn_result = 1;
    DrawZoffa(z);
    EXPECT_EQ(z->drawn, 1);
    drawn_result = 0;
    DrawZoffa(z);
    EXPECT_EQ(z->drawn, 0);
}

TEST_F(Craft, AttacksFromFurtherWhenFacingTheGlider)
{
    const struct {
        const char *what;
        float z;
        int carried, state;
    } cases[] = {
        {"ahead within 180", 179, 0, ZOFFA_ATTACK}, {"ahead beyond 180", 181, 0, ZOFFA_PATROL},
        {"behind within 90", -89, 0, ZOFFA_ATTACK}, {"behind beyond 90", -91, 0, ZOFFA_PATROL},
        {"carried glider", 20, 1, ZOFFA_PATROL},
    };
    for (const auto &c : cases) {
        SetUp();
        // A negative distance puts the glider behind, since the craft flies along +Z.
        Zoffa *z = Facing(c.z);
        PlayerGlider.carried = c.carried;
        MoveZoffa(z);
        EXPECT_EQ(z->state, c.state) << c.what;
        EXPECT_EQ(z->aggro, c.state == ZOFFA_ATTACK ? 12.0f : 0.0f) << c.what;
    }
}

TEST_F(Craft, TurnsAtADegreeAFrameAndHeadsBackIntoTheArena)
{
    Zoffa *z = Facing(500);
    z->target_yaw = 30.0f;
    MoveZoffa(z);
    EXPECT_EQ(z->yaw, 1.0f);
    EXPECT_GT(z->roll, 0.0f) << "banking into the turn";
    // With the frame above that makes 30 frames, one for each degree to the target.
    for (int frame = 0; frame < 29; frame++)
        MoveZoffa(z);
    EXPECT_FLOAT_EQ(z->yaw, 30.0f);

    for (int attempt = 0; attempt < 20; attempt++) {
        SetUp();
        game_rand = attempt;
        z = Facing(500);
        // At x 150 the craft is outside the arena's radius of 140 and flying along +x. The way
        // home is yaw 270, and 45 degrees either side gives 225 to 315.
        z->pos = {150, 30, 0};
        z->yaw = z->target_yaw = 90.0f; // flying out
        MoveZoffa(z);
        EXPECT_GE(z->target_yaw, 225.0f) << "within 45 degrees of the way home";
        EXPECT_LT(z->target_yaw, 315.0f);
        EXPECT_GE(z->heading_time, 10.0f);
        EXPECT_LT(z->heading_time, 18.0f);
    }
}

TEST_F(Craft, LeadsTheGliderForBulletsOfEightyUnitsASecond)
{
    Zoffa *z = Facing(80);
    // Lowering the point by 2 cancels that raise, so the aim is level with the craft and the lead
    // is purely sideways.
    PlayerGlider.aim_pos.y -= 2.0f; // the aim is raised by 2 at the start of a burst
    PlayerGlider.aim_vel = {10, 0, 0};
    MoveZoffa(z);
    EXPECT_EQ(z->state, ZOFFA_ATTACK);
    // The bullets need 80 / 80 = 1 second, in which the glider moves 10 sideways, so the craft
    // should turn about 7.1 degrees.
    EXPECT_NEAR(z->target_yaw, atanf(10.0f / 80.0f) * 180.0f / (float)M_PI, 0.05f) << "one second of flight ahead";
}

TEST_F(Craft, PatrolPicksAltitudesBetweenFloorAndCeiling)
{
    for (int attempt = 0; attempt < 20; attempt++) {
        SetUp();
        game_rand = attempt;
        Zoffa *z = Facing(500);
        // An altitude timer that has run out makes this frame choose a new altitude and a new
        // time.
        z->altitude_time = 0.0f;
        MoveZoffa(z);
        EXPECT_GE(z->target_alt, FLOOR);
        EXPECT_LT(z->target_alt, CEILING);
        EXPECT_GE(z->altitude_time, 6.0f);
        EXPECT_LT(z->altitude_time, 14.0f);
        // Negative pitch is nose up. A target 2 above gives -16 degrees, while one 10 above would
        // give -80 and is held at -22.5.
        float climb = fminf(fmaxf(-(z->target_alt - z->pos.y) * 8.0f, -22.5f), 22.5f);
        EXPECT_NEAR(z->target_pitch, climb, 0.5f) << "nose up to climb, at most 22.5";
    }
}
