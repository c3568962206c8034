// The game camera: its mode for each level and situation, each mode's goal,
// the easing, the blends between modes and the shake.
#include "demogame/camera.h"
#include "demogame/game.h"
#include "demogame/hub.h"
#include "demogame/level.h"
#include "demogame/tests/worldscene.h"
#include "demogame/vehicle_orvix.h"
#include "gamelib/terrain/terrain.h"
#include "host/testsupport/consoletest.h"
#include "khmath/khtrig.h"

#include <cmath>
#include <cstring>
#include <functional>

// A test calls Start for its level and scene, sets whatever differs, then calls Place and Update.
// Start resets the globals the camera reads, so changes made before it are lost.
class Camera : public testing::Test {
protected:
    void SetUp() override
    {
        KhTrigInit();
        noterraininit();
        // Filling the bytes with -1 makes each entry read -1, so no character has a model until a
        // test gives it one.
        memset(CRemap, -1, sizeof CRemap);
        Start(LEVEL_TEST, WorldScene());
    }
    void TearDown() override
    {
        CModel[0] = CharacterModel{};
        memset(CRemap, -1, sizeof CRemap);
    }
    void Start(int level, const WorldScene &scene)
    {
        Level = level;
        LDATA = &LData[level];
        ASSERT_TRUE(LoadWorldScene(scene));
        // The rails are built from the loaded scene's splines, so this has to follow the load.
        InitRails();
        PLAYERCOUNT = 1;
        Bonus = 0;
        pos_START = nullptr;
        bonus_pCAM = nullptr;
        cRPosCOUNT = 0;
        best_cRPos = nullptr;
        Blend = 0.0f;
        ORVIXCAMHEIGHT = 2.5f;
        GameTimer.frames = 0;
        *player = Creature{};
        player->used = 1;
        player->obj.owner = player;
        player->obj.y_top = 1.0f;
        player->obj.scale = 1.0f;
        // A rail and segment of -1 mean no earlier place, so the first Place searches freely
        // instead of continuing from the previous scene's rail.
        player->obj.railpos.rail = -1;
        player->obj.railpos.seg = -1;
        // A fresh camera snaps to its goal on its first update, which lets many tests check a goal
        // through the position after a single Update.
        GameCam = GameCamera{};
        ResetGameCameras(&GameCam, 1);
    }
    // The player's place and its rail candidates, as the creature update
    // finds them once a frame.
    void Place(KHVEC p)
    {
        player->obj.pos = p;
        // The rail and segment found last time are passed in as the start of the search, and the
        // same structure receives the new ones. The candidates themselves are left in cRPosCOUNT
        // and best_cRPos for the camera.
        ComplexRailPosition(&p, player->obj.railpos.rail, player->obj.railpos.seg, &player->obj.railpos);
    }
    void Update(void) { MoveGameCamera(&GameCam, &player->obj); }
};

static void ExpectNear(const KHVEC &a, const KHVEC &b, const char *what, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

static SceneSpline Smacko(void)
{
    // The last four points are the corners of a square from -1 to 1 in x and z. The second point
    // less the first is (0, 3, 3), the offset from the player's middle that the blend test expects
    // of the camera.
    return {"smacko_cam_00", {{-1, -3, -4}, {-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}}};
}

TEST_F(Camera, PicksTheModeOfTheLevelAndTheSituation)
{
    // Stands in for a model and a clip, whose pointers just have to be non-null for the choice of
    // mode.
    static const char fake_model = 0;
    // Several cases put two conditions against each other to fix which one wins. Level 6 stays
    // CAM_BEHIND although the player is on a rail, a transporter ride comes before the rails, and
    // the smacko area comes before level 9's own camera. Height does not count for the area: the
    // player at y 7 is still inside.
    struct Case {
        const char *what;
        int level;
        std::vector<SceneSpline> splines;
        std::function<void()> setup;
        KHVEC player_at;
        int mode;
    } cases[] = {
        {"titles", LEVEL_TITLES, {}, [] {}, {0, 0, 0}, CAM_LOGO},
        {"titles with their splines and the title character's clip", LEVEL_TITLES,
         {{"camSpline", {{0, 1, 0}, {0, 1, 1}}}, {"lookSpline", {{0, 0, 5}, {0, 0, 6}}}},
         [] {
             CRemap[97] = 0;
             CModel[0].obj = (KHHGOBJ *)&fake_model;
             CModel[0].anmdata[26] = (KHANIMDATA *)&fake_model;
         },
         {0, 0, 0}, CAM_TITLES},
        {"titles with their splines, the character without the clip", LEVEL_TITLES,
         {{"camSpline", {{0, 1, 0}, {0, 1, 1}}}, {"lookSpline", {{0, 0, 5}, {0, 0, 6}}}},
         [] {
             CRemap[97] = 0;
             CModel[0].obj = (KHHGOBJ *)&fake_model;
         },
         {0, 0, 0}, CAM_LOGO},
        {"game over with plopcam", LEVEL_GAMEOVER, {{"plopcam", {{0, 2, -3}, {0, 0, 0}}}}, [] {}, {0, 0, 0},
         CAM_PLOPCAM},
        {"game over", LEVEL_GAMEOVER, {}, [] {}, {0, 0, 0}, CAM_GAMEOVER},
        {"hub on its rails", LEVEL_HUB, StraightRail("00", 4), [] {}, {0, 0, 3}, CAM_RAIL},
        {"hub off its rails", LEVEL_HUB, StraightRail("00", 4), [] {}, {9, 0, 3}, CAM_HUB_ORBIT},
        {"a level without a player", LEVEL_TEST, StraightRail("00", 4), [] { PLAYERCOUNT = 0; }, {0, 0, 3},
         CAM_DEFAULT},
        {"riding in on a transporter", LEVEL_TEST, StraightRail("00", 4), [] { Bonus = 1; }, {0, 0, 3},
         CAM_TRANSPORTER},
        {"riding out on a transporter", LEVEL_TEST, {}, [] { Bonus = 3; }, {0, 0, 3}, CAM_TRANSPORTER},
        {"between the transporter rides", LEVEL_TEST, {}, [] { Bonus = 2; }, {0, 0, 3}, CAM_FOLLOW},
        {"level 6", 6, StraightRail("00", 4), [] {}, {0, 0, 3}, CAM_BEHIND},
        {"a rolling sphere level", 0, StraightRail("00", 4), [] {}, {0, 0, 3}, CAM_SPHERE},
        {"on the rails", LEVEL_TEST, StraightRail("00", 4), [] {}, {0, 0, 3}, CAM_RAIL},
        {"off the rails with plopcam", LEVEL_TEST,
         {{"plopcam", {{0, 2, -3}, {0, 0, 0}}}, {"weecam_mid_00", {{0, 0, 0}, {0, 0, 1}}}}, [] {}, {0, 0, 3},
         CAM_PLOPCAM},
        {"neither rails nor plopcam", LEVEL_TEST, {}, [] {}, {0, 0, 3}, CAM_FOLLOW},
        {"level 9", 9, StraightRail("00", 4), [] {}, {0, 0, 3}, CAM_RAIL_MIXED},
        {"level 13", 13, {}, [] {}, {0, 0, 3}, CAM_FLYING},
        {"level 18", 18, {}, [] {}, {0, 0, 3}, CAM_FLYING},
        {"inside the smacko area", LEVEL_TEST, {Smacko()}, [] {}, {0.5f, 7, 0.5f}, CAM_SMACKO},
        {"outside the smacko area", LEVEL_TEST, {Smacko()}, [] {}, {1.5f, 0, 0.5f}, CAM_FOLLOW},
        {"in the smacko area on level 9", 9, {Smacko()}, [] {}, {0, 0, 0}, CAM_SMACKO},
    };
    for (const Case &test : cases) {
        WorldScene scene;
        scene.splines = test.splines;
        Start(test.level, scene);
        // Runs after Start, which would set Bonus and PLAYERCOUNT back, and before Update, which
        // reads them.
        test.setup();
        Place(test.player_at);
        Update();
        EXPECT_EQ(GameCam.mode, test.mode) << test.what;
        // Called by hand between cases because Start leaves CRemap and CModel alone, and a title
        // case's model would carry over into the next one.
        TearDown();
    }
}

TEST_F(Camera, TheFirstUpdateSnapsThenThePositionEases)
{
    Start(6, WorldScene());
    Place({1, 0, 10});
    Update();
    // On level 6 the goal is 2 above and 5 behind the player, so a player at z 10 puts the camera
    // at z 5.
    ExpectNear(GameCam.pos, {1, 2, 5}, "snapped to the goal behind");
    EXPECT_EQ(GameCam.pitch, GameCam.pitch_goal);
    EXPECT_EQ(GameCam.yaw, GameCam.yaw_goal);
    EXPECT_EQ(GameCam.yaw, 0);
    EXPECT_NE(GameCam.pitch, 0); // looking down at the head
    ExpectNear(GameCam.speed, {0.125f, 0.125f, 0.125f}, "target speeds");
    ExpectNear({GameCam.mtx.m[3][0], GameCam.mtx.m[3][1], GameCam.mtx.m[3][2]}, GameCam.pos, "matrix position");

    Place({1, 0, 20});
    Update();
    ExpectNear(GameCam.goal, {1, 2, 15}, "the new goal");
    // The goal moved 10 units in z, and at a speed of 0.125 the camera covers 1.25 of them, from 5
    // to 6.25.
    ExpectNear(GameCam.pos, {1, 2, 5 + 10 * 0.125f}, "an eighth of the way");
}

// The shake's pitch offset: the one that rebuilds the matrix.
static int ShakeOf(const GameCamera &cam)
{
    // Tries each pitch offset and rebuilds the matrix in the order translate, yaw, pitch, roll
    // until it matches. The range covers the largest shake tested, 0.5 * 512 = 256. One angle unit
    // is about 0.0001 radian, well above the 2e-6 tolerance, so neighbouring offsets are told
    // apart.
    for (int d = -300; d <= 300; d++) {
        KHMTX m;
        KhMtxSetIdentity(&m);
        KhMtxTranslate(&m, &cam.pos);
        KhMtxPreRotateY(&m, cam.yaw);
        KhMtxPreRotateX(&m, cam.pitch + d);
        KhMtxPreRotateZ(&m, cam.roll);
        bool same = true;
        for (int r = 0; r < 4 && same; r++)
            for (int c = 0; c < 4 && same; c++)
                same = fabsf(m.m[r][c] - cam.mtx.m[r][c]) < 2e-6f;
        if (same)
            return d;
    }
    // Lies far outside the range searched, so a matrix that no offset explains fails the caller's
    // checks.
    return 9999;
}

TEST_F(Camera, AShakeFallsToNothingFlippingEveryTwoUpdates)
{
    Start(LEVEL_TITLES, WorldScene());
    Update();
    JudderGameCamera(&GameCam, 0.5f);
    Update();
    // After one update 0.5 - 1/60 seconds remain, and times 512 that is 247.47, cut to 247. The
    // first two updates shake downwards in sign, the next two upwards, and so on.
    EXPECT_EQ(ShakeOf(GameCam), -247);
    EXPECT_EQ(GameCam.pitch, 0x4000) << "the stored pitch is not shaken";
    for (int k = 2; k <= 30; k++) {
        Update();
        int amount = (int)((0.5 - k / 60.0) * 512);
        int sign = (k - 1) % 4 < 2 ? -1 : 1;
        int shake = ShakeOf(GameCam);
        EXPECT_NEAR(shake * sign, amount, 1) << k;
        // An amount of 0 or 1 may come out as a shake of 0 within the tolerance, and 0 has no sign
        // to compare.
        if (amount > 1) {
            EXPECT_EQ(shake > 0 ? 1 : -1, sign) << k;
        }
    }
    EXPECT_EQ(GameCam.judder, 0.0f);
    EXPECT_EQ(ShakeOf(GameCam), 0);
}

TEST_F(Camera, AShorterShakeLeavesALongerOne)
{
    JudderGameCamera(&GameCam, 0.5f);
    // A new shake replaces the time left only when it is longer, so the 0.2 is ignored and the
    // later 0.7 is taken.
    JudderGameCamera(&GameCam, 0.2f);
    EXPECT_EQ(GameCam.judder, 0.5f);
    JudderGameCamera(&GameCam, 0.7f);
    EXPECT_EQ(GameCam.judder, 0.7f);
}

TEST_F(Camera, FollowingSixUnitsAwayEasesAcrossAtHalfSpeed)
{
    Place({0, 0, 0});
    Update();
    ExpectNear(GameCam.pos, {0, 1, -5}, "snapped behind the player's back");
    for (int update = 1; update <= 100; update++) {
        // Put back before each update, because the easing would otherwise bring the camera nearer
        // and end the condition under test.
        GameCam.pos = {0, 1, -6};
        Update();
        if (update == 1) {
            EXPECT_NEAR(GameCam.speed.x, 0.124f, 1e-6f) << "a thousandth a step";
        }
    }
    // From 0.125 down to 0.0625 at 0.001 an update takes 63 updates, so 100 are enough to settle.
    // The height keeps its full speed.
    ExpectNear(GameCam.speed, {0.0625f, 0.125f, 0.0625f}, "half speed in x and z");
}

TEST_F(Camera, TwoRailCandidatesGiveTheMeanGoal)
{
    WorldScene scene;
    AddSplines(&scene, StraightRail("00", 4));
    AddSplines(&scene, StraightRail("01", 4, 0.0f, 1.0f));
    Start(LEVEL_TEST, scene);
    Place({0.5f, 0, 3});
    // The player stands midway between rails at x 0 and x 1, so both must be candidates. With just
    // one, there would be no mean to check.
    ASSERT_EQ(cRPosCOUNT, 2);
    Update();
    EXPECT_EQ(GameCam.mode, CAM_RAIL);
    ExpectNear(GameCam.pos, {0.5f, 0, 3}, "between the two camera lines");
    EXPECT_EQ(pVIS, Rail[best_cRPos->rail].mid);
    EXPECT_EQ(iVIS, 1);
}

TEST_F(Camera, TheRailCameraLooksAheadByItsTarget)
{
    struct Case {
        const char *what;
        int level;
        unsigned short yaw;
        unsigned char slam;
        // The look-ahead moves towards its target by 1/30 an update, 2 units a second. From 0.01 a
        // whole step would pass the target of 0, so it stops there. After a super slam it holds at
        // 0.5 even though the player faces back down the rail.
        float lookahead_before, lookahead_after;
    } cases[] = {
        {"on the hub", LEVEL_HUB, 0, 0, 0.0f, -1.0f / 30},
        {"facing back down the rail", LEVEL_TEST, 0x8000, 0, 0.0f, -1.0f / 30},
        {"facing along the rail", LEVEL_TEST, 0, 0, 0.5f, 0.5f - 1.0f / 30},
        {"after a super slam", LEVEL_TEST, 0x8000, 2, 0.5f, 0.5f},
        {"close to the target", LEVEL_TEST, 0, 0, 0.01f, 0.0f},
    };
    for (const Case &test : cases) {
        WorldScene scene;
        AddSplines(&scene, StraightRail("00", 8, 0.0f, 0.0f, {0, 0, -3})); // the centre lies ahead
        Start(test.level, scene);
        player->obj.yaw = test.yaw;
        player->slam = test.slam;
        Place({0, 0, 7});
        // Set after Start, which replaces the whole camera. The player's yaw and slam are set
        // after it for the same reason.
        GameCam.lookahead = test.lookahead_before;
        Update();
        EXPECT_NEAR(GameCam.lookahead, test.lookahead_after, 1e-6f) << test.what;
        // The walk goes backwards for a look-ahead of 0 or less.
        float expected_z = 4.0f + fabsf(GameCam.lookahead) * (GameCam.lookahead <= 0.0f ? -1.0f : 1.0f);
        // A look-ahead of 0 puts the camera at z 4. After one step back from 0 it is at about
        // 3.967, and with 0.467 left it is at 4.467.
        EXPECT_NEAR(GameCam.pos.z, expected_z, 1e-4f) << test.what;
    }
}

TEST_F(Camera, EnteringAndLeavingTheSmackoAreaBlendOverASecond)
{
    WorldScene scene;
    scene.splines = {Smacko()};
    Start(LEVEL_TEST, scene);
    Place({5, 0, 5});
    Update();
    ASSERT_EQ(GameCam.mode, CAM_FOLLOW);
    // The blend starts from the goal held before the mode changed, so it is kept here to work out
    // the expected point.
    KHVEC from = GameCam.goal;
    Place({0, 0, 0});
    Update();
    EXPECT_EQ(GameCam.mode, CAM_SMACKO);
    EXPECT_EQ(GameCam.blend_duration, 1.0f);
    EXPECT_NEAR(GameCam.blend_time, 1.0f / 60, 1e-6f);
    KHVEC target = {0, 0.5f + 3, 3};
    // The old goal is 1 above and 5 behind the player, (5, 1, 0). A sixtieth of the way to (0,
    // 3.5, 3) is about (4.917, 1.042, 0.05).
    KHVEC blended = {from.x + (target.x - from.x) / 60, from.y + (target.y - from.y) / 60,
                     from.z + (target.z - from.z) / 60};
    ExpectNear(GameCam.goal, blended, "a sixtieth of the way from the old goal");
    for (int update = 2; update <= 60; update++)
        Update();
    // Compared exactly: the time must stop at the duration, whatever rounding sixty additions of
    // 1/60 bring.
    EXPECT_EQ(GameCam.blend_time, GameCam.blend_duration);
    ExpectNear(GameCam.goal, target, "the blend is over");

    Place({5, 0, 5});
    Update();
    EXPECT_EQ(GameCam.mode, CAM_FOLLOW);
    EXPECT_EQ(GameCam.blend_duration, 1.0f);
    EXPECT_NEAR(GameCam.blend_time, 1.0f / 60, 1e-6f);
}

TEST_F(Camera, ABlendOfNoDurationIsOverAtOnce)
{
    Start(6, WorldScene());
    Place({1, 0, 10});
    Update();
    // With a duration of 0 there is no fraction to work out, so the time stays at 0 and the next
    // update uses the plain goal and the normal speeds.
    BlendGameCamera(&GameCam, 0.0f);
    Place({1, 0, 20});
    Update();
    EXPECT_EQ(GameCam.blend_time, 0.0f);
    ExpectNear(GameCam.goal, {1, 2, 15}, "no blended goal");
    ExpectNear(GameCam.speed, {0.125f, 0.125f, 0.125f}, "no slower height while blending");
}

TEST_F(Camera, TheTransporterCameraRidesItsPath)
{
    static KHVEC path[3] = {{0, 5, 0}, {0, 5, 10}, {0, 5, 20}};
    // The fields are the point count, the stride between points, the name and the points. The path
    // is static because bonus_pCAM and pVIS keep pointing at the spline between calls.
    static KHGSPLINE spline = {3, sizeof(KHVEC), (char *)"cam", path};
    struct Case {
        float time;
        KHVEC goal;
        int knot;
    } cases[] = {{0.0f, {0, 5, 0}, 0}, {2.5f, {0, 5, 10}, 1}, {5.0f, {0, 5, 20}, 2}};
    for (const Case &test : cases) {
        Start(LEVEL_TEST, WorldScene());
        // Start clears Bonus and bonus_pCAM, so the ride is set up again for each case.
        Bonus = 1;
        bonus_pCAM = &spline;
        bonus_time = test.time;
        bonus_duration = 5.0f;
        Update();
        ExpectNear(GameCam.pos, test.goal, "along the path", 1e-3f);
        EXPECT_EQ(pVIS, &spline);
        // The ride's share of its duration picks the place: 2.5 of 5 seconds is halfway, the
        // middle knot. At the full time it ends on knot 2, the last one, and does not step past
        // it.
        EXPECT_EQ(iVIS, test.knot);
    }
}

TEST_F(Camera, TheMixedRailCameraStandsBesideOrBehind)
{
    struct Case {
        const char *what;
        float blend_before;
        unsigned short yaw;
        float blend_after;
        // For the side view, 5 back from the player at x 1, z 10 is (1, 5) in x and z. The walked
        // point is (0, 7), so the offset (1, -2) is 2.236 long and is cut to 2, giving (0.894,
        // 5.211).
        KHVEC goal;
    } cases[] = {
        // Beside: 5 back along the rail, pulled to within 2 of the walked point.
        {"the side view", 0.0f, 0, 0.0f, {0.894427f, 1.5f, 5.211146f}},
        {"the behind view, 7 back along the camera line", 1.0f, 0x8000, 1.0f, {0, 0, 3}},
        {"turning round mixes the two", 0.5f, 0x8000, 0.525f,
         {0.894427f * 0.475f, 1.5f * 0.475f, 5.211146f * 0.475f + 3 * 0.525f}},
    };
    for (const Case &test : cases) {
        WorldScene scene;
        AddSplines(&scene, StraightRail("00", 11));
        Start(9, scene);
        // Blend is the share of the behind view. Facing back moves it up by 0.025 an update, here
        // from 0.5 to 0.525, and each view's goal is weighted accordingly: z is 5.211 * 0.475 + 3
        // * 0.525, about 4.05.
        Blend = test.blend_before;
        player->obj.yaw = test.yaw;
        Place({1, 0, 10});
        Update();
        EXPECT_NEAR(Blend, test.blend_after, 1e-6f) << test.what;
        ExpectNear(GameCam.pos, test.goal, test.what);
    }
}

// A camera line of one repeated point gives no direction to stand beside.
TEST_F(Camera, TheMixedRailCameraStaysWithoutAPlaceOrADirection)
{
    for (bool flat : {false, true}) {
        WorldScene scene;
        AddSplines(&scene, StraightRail("00", 11));
        // Spline 1 of the straight rail is its camera line. Collapsing it leaves the player on the
        // rail but the camera without a direction.
        if (flat)
            for (KHVEC &p : scene.splines[1].points)
                p = {0, 0, 4};
        Start(9, scene);
        Place(flat ? KHVEC{1, 0, 10} : KHVEC{9, 0, 10});
        // This is the camera's first update, when it would snap to any goal it was given. Staying
        // at this arbitrary point shows that the goal did not move it.
        GameCam.pos = {9, 9, 9};
        Update();
        ExpectNear(GameCam.pos, {9, 9, 9}, flat ? "no direction" : "no rail position");
    }
}

TEST_F(Camera, TheSphereCameraRisesAfterTwoSeconds)
{
    Start(0, WorldScene());
    Place({0, 0, 0});
    Update();
    EXPECT_EQ(ORVIXCAMHEIGHT, 2.5f);
    // The height serves for all three axes: from the player's middle at (0, 0.5, 0) the camera
    // stands 2.5 to the side, 2.5 up and 2.5 back.
    ExpectNear(GameCam.pos, {2.5f, 3.0f, -2.5f}, "a high diagonal view");
    GameTimer.frames = 120;
    Update();
    // The two seconds are 120 frames. From then on the height grows by 1/30 an update, 2 units a
    // second.
    EXPECT_NEAR(ORVIXCAMHEIGHT, 2.5f + 1.0f / 30, 1e-6f);
}

// A ball fallen a unit or more below the ground it rolled on, over deadly
// ground or dying there, has the camera close over it, on the same side, so
// that the pit's near edge does not hide it; a drop onto plain ground, a
// death level with the run and a small dip keep the diagonal view.
TEST_F(Camera, TheSphereCameraComesOverABallFallenIntoAPit)
{
    const int plain = 0, deadly = ORVIX_SURFACE_DEADLY;
    const struct {
        const char *what;
        float below_run;
        int ground;
        bool dead, over;
    } cases[] = {
        {"falling into a deadly pit", 3.0f, deadly, false, true},
        {"dying on the pit's floor", 5.0f, deadly, true, true},
        {"dropping to a lower run", 3.0f, plain, false, false},
        {"dying on deadly ground beside the run", 0.0f, deadly, true, false},
        {"just off the lip over the pit", 0.5f, deadly, false, false},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        Start(0, WorldScene());
        GameTimer.frames = 600;
        // At 5 the height has finished rising: frame 600 is far past the two seconds, yet the
        // diagonal view is expected at exactly 5 on each axis.
        ORVIXCAMHEIGHT = 5.0f;
        // Start replaces the player, which drops this pointer, so it is set anew for each case.
        player->vehicle_data = &PlayerOrvix;
        PlayerOrvix = OrvixData{};
        PlayerOrvix.pos = {2, 1, 10};
        // The run's height is given relative to the ball. A value of 3 means that the ball is 3
        // below the ground it rolled on, while 0.5 falls short of the one unit that counts as a
        // fall.
        PlayerOrvix.run_y = PlayerOrvix.pos.y + test.below_run;
        PlayerOrvix.below = test.ground;
        player->obj.dead = test.dead;
        // The player's position is at its feet, one radius below the ball's centre. The middle
        // used for the goal is 0.5 above that, half the player's height of 1.
        Place({2, 1 - ORVIX_RADIUS, 10});
        Update();
        const KHVEC middle = {2, 1 - ORVIX_RADIUS + 0.5f, 10};
        const KHVEC offset = test.over ? KHVEC{0.75f, 6, -0.75f} : KHVEC{5, 5, -5};
        ExpectNear(GameCam.goal, {middle.x + offset.x, middle.y + offset.y, middle.z + offset.z}, "the goal");
    }
}
