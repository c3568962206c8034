// Camera rails from a level's splines, places found on them, walks along the
// camera line and the comparisons of places.
#include "demogame/camera.h"
#include "demogame/tests/worldscene.h"
#include "host/testsupport/consoletest.h"
#include "khmath/khtrig.h"

#include <cmath>

// Checks the camera rails by loading small scenes of named splines, building the rails from them
// and asking for places and walks whose answers can be worked out by hand. Load puts a scene in
// place and then runs InitRails, and Find wraps a search that starts from a cleared position.
// Results come back partly through arguments and partly through globals such as temp_iRAIL,
// TempRPos and temp_rail_end, which the next call can overwrite, so each test reads them straight
// after the call it checks. Sine tables are set up before each test because the angles depend on
// them.
class Rails : public testing::Test {
protected:
    void SetUp() override { KhTrigInit(); }
    // The scene has to be in place before InitRails, which builds Rail and nRAILS from it. A
    // failed ASSERT_TRUE leaves only this helper: InitRails is then skipped, but the calling test
    // carries on.
    void Load(const WorldScene &scene)
    {
        ASSERT_TRUE(LoadWorldScene(scene));
        InitRails();
    }
};

// A start rail and quad of -1 leave the search free. Giving them matters where several quads or
// rails fit the point, since the starting place is then preferred.
static RailPosition Find(KHVEC p, int start_rail = -1, int start_quad = -1)
{
    RailPosition q = {};
    FindRailPosition(&p, &q, start_rail, start_quad, 1);
    return q;
}

// Rails keep the index in their name, so nRAILS counts usable rails and is not an upper bound for
// the index. Here 00, 02, bonus and death are complete, which gives 4, yet they sit at 0, 2, 6 and
// 7.
TEST_F(Rails, AreBuiltFromCompleteSplineSetsAndKeepTheirIndex)
{
    WorldScene scene;
    AddSplines(&scene, StraightRail("00", 4));
    AddSplines(&scene, StraightRail("02", 3));
    AddSplines(&scene, StraightRail("bonus", 2));
    AddSplines(&scene, StraightRail("death", 2));
    std::vector<SceneSpline> uneven = StraightRail("03", 4);
    uneven[2].points.pop_back(); // the right edge one point short
    AddSplines(&scene, uneven);
    scene.splines.push_back({"weecam_mid_04", {{0, 0, 0}}}); // one point: no quad
    scene.splines.push_back({"weecam_left_04", {{0, 0, 0}}});
    scene.splines.push_back({"weecam_right_04", {{0, 0, 0}}});
    // The length follows the line through its points: 3 along z and then 4 along x make 7, where
    // the straight distance would be 5. Rails without such a spline show 25.
    scene.splines.push_back({"weeplat_in_02", {{0, 0, 0}, {0, 0, 3}, {4, 0, 3}}});
    // The upper-case name must still be matched to rail 2, so the lookup ignores case.
    scene.splines.push_back({"WEECAM_IN_02", {{0, 0, 0}, {0, 0, 1}}});
    Load(scene);

    EXPECT_EQ(nRAILS, 4);
    // A line of n points gives n - 1 segments, so the 4 points of rail 00 make 3. Rail 3 has
    // unequal lines and rail 4 a single point, and both stay empty.
    struct Case {
        int rail, kind, segments;
        float plat_in_length;
        bool cam_in;
    } cases[] = {
        {0, RAIL_NORMAL, 3, 25.0f, false}, {1, RAIL_EMPTY, 0, 25.0f, false}, {2, RAIL_NORMAL, 2, 7.0f, true},
        {3, RAIL_EMPTY, 0, 25.0f, false},  {4, RAIL_EMPTY, 0, 25.0f, false}, {5, RAIL_EMPTY, 0, 25.0f, false},
        {6, RAIL_BONUS, 1, 25.0f, false},  {7, RAIL_DEATH, 1, 25.0f, false},
    };
    for (const Case &test : cases) {
        const CameraRail &rail = Rail[test.rail];
        EXPECT_EQ(rail.kind, test.kind) << test.rail;
        EXPECT_EQ(rail.segments, test.segments) << test.rail;
        EXPECT_FLOAT_EQ(rail.plat_in_length, test.plat_in_length) << test.rail;
        EXPECT_FLOAT_EQ(rail.plat_out_length, 25.0f) << test.rail;
        EXPECT_EQ(rail.cam_in != nullptr, test.cam_in) << test.rail;
        EXPECT_EQ(rail.loop, 0) << test.rail;
    }
    // The empty rail 1 is skipped: a point on rail 2 found from rail 1.
    RailPosition q = Find({0, 0, 1}, 1, 0);
    EXPECT_EQ(q.rail, 2);
}

TEST_F(Rails, ALevelWithoutAWorldSceneHasNone)
{
    Load([] {
        WorldScene scene;
        AddSplines(&scene, StraightRail("00", 3));
        return scene;
    }());
    // Makes sure there is a rail to clear; otherwise the checks after the second InitRails would
    // pass without proving anything.
    ASSERT_EQ(nRAILS, 1);
    world_scene = nullptr;
    InitRails();
    EXPECT_EQ(nRAILS, 0);
    EXPECT_EQ(Rail[0].kind, RAIL_EMPTY);
    EXPECT_EQ(Rail[0].mid, nullptr);
}

// Quads are 2 long and run from x -2 to 2. The point (1, 0, 3) lies in quad 1, so along is (3 - 2)
// / 2 = 0.5 and across is (1 + 2) / 4 = 0.75. A point on a shared edge fits both quads: the free
// search answers quad 1 at 0, and a start in quad 0 answers quad 0 at 1. Height decides between
// stacked rails only when no start rail is given.
TEST_F(Rails, FindingAPointGivesItsQuadAndPlaceInside)
{
    WorldScene scene;
    AddSplines(&scene, StraightRail("00", 5));         // quads at z 0-2, 2-4, 4-6, 6-8
    AddSplines(&scene, StraightRail("01", 3, 5.0f));   // stacked 5 above, z 0-4
    Load(scene);
    struct Case {
        const char *what;
        KHVEC p;
        int start_rail, start_quad;
        int rail, seg;
        float along, across;
    } cases[] = {
        {"inside quad 1", {1, 0, 3}, -1, -1, 0, 1, 0.5f, 0.75f},
        {"on the edge of quads 0 and 1, searched freely from quad 2", {0, 0, 2}, -1, -1, 0, 1, 0.0f, 0.5f},
        {"on the same edge from start quad 0", {0, 0, 2}, 0, 0, 0, 0, 1.0f, 0.5f},
        {"near the lower rail's height", {0, 0.9f, 1}, -1, -1, 0, 0, 0.5f, 0.5f},
        {"near the upper rail's height", {0, 4.2f, 1}, -1, -1, 1, 0, 0.5f, 0.5f},
        {"the upper rail when it is searched first with a start quad", {0, 0.2f, 1}, 1, 1, 1, 0, 0.5f, 0.5f},
        {"beside every rail", {5, 0, 3}, -1, -1, -1, -1, 0, 0},
        {"beyond the rails' ends", {0, 0, 9}, 0, 3, -1, -1, 0, 0},
    };
    for (const Case &test : cases) {
        RailPosition q = Find(test.p, test.start_rail, test.start_quad);
        EXPECT_EQ(q.rail, test.rail) << test.what;
        EXPECT_EQ(q.seg, test.seg) << test.what;
        EXPECT_EQ(temp_iRAIL, test.rail) << test.what;
        EXPECT_EQ(temp_iALONG, test.seg) << test.what;
        // A miss is reported as rail and seg -1, and the remaining fields are not checked for it.
        if (q.seg < 0)
            continue;
        EXPECT_NEAR(q.along, test.along, 1e-4f) << test.what;
        EXPECT_NEAR(q.across, test.across, 1e-4f) << test.what;
        EXPECT_EQ(q.next, q.seg + 1) << test.what;
        // next2 may name the last point and not a quad: on the upper rail, which has quads 0 and
        // 1, quad 0 gives 2.
        EXPECT_EQ(q.next2, q.seg + 2) << test.what;
        EXPECT_EQ(q.angle, 0) << test.what; // travelling +z
        // The camera line has a point every 2 units, so quad 1 at along 0.5 puts the camera at z
        // 3.
        EXPECT_NEAR(q.campos.z, 2.0f * ((float)q.seg + q.along), 1e-4f) << test.what;
    }
}

TEST_F(Rails, AFollowingQuadWithNoGroundExtentIsAVerticalSection)
{
    WorldScene scene;
    std::vector<SceneSpline> rail = StraightRail("00", 4);
    // All three lines are changed alike. Their points become z 0, 2, 2, 4 at heights 0, 0, 3, 3,
    // so quad 1 only climbs and has no area on the ground.
    for (SceneSpline &spline : rail) // points 1 and 2 one above the other
        for (int i = 2; i < 4; i++) {
            spline.points[i].z -= 2.0f;
            spline.points[i].y += 3.0f;
        }
    AddSplines(&scene, rail);
    Load(scene);
    EXPECT_EQ(Find({0, 0, 1}).vertical_next, 1);
    // Quad 2 is the last one, so nothing vertical can follow it.
    EXPECT_EQ(Find({0, 3, 3}, 0, 2).vertical_next, 0);
}

// The point lies over rail 0, which is 2 higher, and over rail 1 at its own height. Both are kept,
// in rail order, and rail 1 wins with a height difference of 0. Rail 3 is 40 to the side and gives
// no candidate.
TEST_F(Rails, ComplexSearchKeepsEveryRailsCandidateAndTheNearestInHeight)
{
    WorldScene scene;
    AddSplines(&scene, StraightRail("00", 4, 2.0f));
    AddSplines(&scene, StraightRail("01", 4, 0.0f, 1.0f));
    AddSplines(&scene, StraightRail("03", 4, 0.0f, 40.0f));
    Load(scene);
    RailPosition out = {};
    KHVEC p = {0.5f, 0.0f, 3.0f};
    ComplexRailPosition(&p, -1, -1, &out);
    ASSERT_EQ(cRPosCOUNT, 2);
    ASSERT_NE(best_cRPos, nullptr);
    EXPECT_EQ(best_cRPos->rail, 1);
    EXPECT_EQ(out.rail, 1);
    EXPECT_EQ(out.seg, 1);
    EXPECT_EQ(cRPos[0].rail, 0);

    // The earlier search left a best candidate and a filled result. A miss has to clear both, even
    // when a start rail and quad are given.
    p = {100, 0, 0};
    ComplexRailPosition(&p, 0, 1, &out);
    EXPECT_EQ(cRPosCOUNT, 0);
    EXPECT_EQ(best_cRPos, nullptr);
    EXPECT_EQ(out.rail, -1);
    EXPECT_EQ(out.seg, -1);
}

TEST_F(Rails, WalksAlongTheCameraLineAndStopsAtTheEnds)
{
    WorldScene scene;
    AddSplines(&scene, StraightRail("00", 4)); // camera line z 0 to 6
    Load(scene);
    // A walk that lands exactly on a point stays in the quad it came through: 1 + 3 = 4 ends in
    // quad 1, not at the start of quad 2. A walk past the end is cut short, so 5 + 10 stops at z 6
    // and reports RAIL_END_LAST.
    struct Case {
        const char *what;
        float z_from, dist;
        int backwards;
        float z_to;
        int seg, end;
    } cases[] = {
        {"forwards inside the quad", 1, 0.5f, 0, 1.5f, 0, RAIL_END_NONE},
        {"forwards over a point", 1, 3, 0, 4, 1, RAIL_END_NONE},
        {"forwards 10 from the last quad", 5, 10, 0, 6, 2, RAIL_END_LAST},
        {"backwards over two points", 5, 4, 1, 1, 0, RAIL_END_NONE},
        {"backwards 10 from the first quad", 1, 10, 1, 0, 0, RAIL_END_FIRST},
        {"a walk of nothing", 3, 0, 0, 3, 1, RAIL_END_NONE},
    };
    for (const Case &test : cases) {
        RailPosition q = Find({0, 0, test.z_from});
        // Starting from -9 shows that the point is written even for a walk of distance 0.
        KHVEC out = {-9, -9, -9};
        MoveRailPosition(test.dist, &out, &q, test.backwards);
        EXPECT_NEAR(out.z, test.z_to, 1e-4f) << test.what;
        EXPECT_EQ(out.x, 0.0f) << test.what;
        EXPECT_EQ(TempRPos.seg, test.seg) << test.what;
        EXPECT_EQ(temp_rail_end, test.end) << test.what;
    }
    RailPosition none = {};
    // Without a rail there is nothing to walk on: the output point keeps its value, and only
    // TempRPos tells the caller that no place was found.
    none.rail = -1;
    none.seg = -1;
    KHVEC untouched = {7, 7, 7};
    MoveRailPosition(1, &untouched, &none, 0);
    EXPECT_EQ(untouched.x, 7.0f);
    EXPECT_EQ(TempRPos.rail, -1);
}

TEST_F(Rails, ALoopingRailWrapsBothWays)
{
    // A square loop: its last quad ends back at point 0.
    WorldScene scene;
    scene.splines = {{"weecam_left_00", {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}, {0, 0, 0}}},
                     {"weecam_mid_00", {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}, {0, 0, 0}}},
                     {"weecam_right_00", {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}, {0, 0, 0}}}};
    Load(scene);
    // Set after Load, because building the rails comes first and leaves loop at 0 for the open
    // rails tested above.
    Rail[0].loop = 1;
    RailPosition q = {};
    // The three lines coincide, so the quads have no width to search in and the place is filled in
    // by hand. From (4, 0, 0), 4 units finish quad 3 and the other 2 lead into quad 0, to (0, 0,
    // 2).
    q.rail = 0;
    q.seg = 3;
    q.campos = {4, 0, 0};
    KHVEC out;
    MoveRailPosition(6, &out, &q, 0);
    EXPECT_NEAR(out.x, 0, 1e-4f);
    EXPECT_NEAR(out.z, 2, 1e-4f);
    EXPECT_EQ(TempRPos.seg, 0);
    EXPECT_EQ(temp_rail_end, RAIL_END_NONE);

    q.seg = 0;
    q.campos = {0, 0, 0};
    // Backwards from point 0, 4 units go back over quad 3 to (4, 0, 0) and 2 more into quad 2, to
    // (4, 0, 2).
    MoveRailPosition(6, &out, &q, 1);
    EXPECT_NEAR(out.x, 4, 1e-4f);
    EXPECT_NEAR(out.z, 2, 1e-4f);
    EXPECT_EQ(TempRPos.seg, 2);
    EXPECT_EQ(temp_rail_end, RAIL_END_NONE);
}

// A camera line of one point repeated gives no direction to walk in.
TEST_F(Rails, AWalkOnALineOfNoLengthMovesNothing)
{
    WorldScene scene;
    AddSplines(&scene, StraightRail("00", 4));
    // Only the camera line collapses. The edges keep their shape, so Find still places the point.
    for (KHVEC &p : scene.splines[1].points)
        p = {0, 1, 3};
    Load(scene);
    // The looping case matters most: a walk that only used up distance by the length of each quad
    // would go round for ever here.
    for (int loop : {0, 1}) {
        Rail[0].loop = (unsigned char)loop;
        for (int backwards : {0, 1}) {
            RailPosition q = Find({0, 0, 3});
            KHVEC out;
            MoveRailPosition(2.0f, &out, &q, backwards);
            EXPECT_EQ(out.x, 0.0f) << loop << backwards;
            EXPECT_EQ(out.y, 1.0f) << loop << backwards;
            EXPECT_EQ(out.z, 3.0f) << loop << backwards;
        }
    }
}

TEST_F(Rails, RatioBetweenEdgesOfAPointOnBothIsZero)
{
    KHVEC p = {1, 0, 1}, a = {1, 0, 0}, b = {1, 0, 2};
    // Both edge distances are 0, so a plain division would be 0 / 0; the result must be exactly 0.
    EXPECT_EQ(RatioBetweenEdges(&p, &a, &b, &a, &b), 0.0f);
    KHVEC c = {4, 0, 0}, d = {4, 0, 2};
    EXPECT_NEAR(RatioBetweenEdges(&p, &a, &b, &c, &d), 0.0f, 1e-6f);
    KHVEC q = {3, 0, 1};
    // The point is 2 from the edge at x 1 and 1 from the edge at x 4, so the ratio is 2 / (2 + 1).
    EXPECT_NEAR(RatioBetweenEdges(&q, &a, &b, &c, &d), 2.0f / 3.0f, 1e-4f);
}

// The angle points from the camera line to the centre, with 0x10000 as a full turn, 0 along +z and
// 0x4000 along +x. An offset of -3 in x therefore gives 0x4000. The diagonal, 0x2000, falls
// between two views and gets none. With no offset there is no direction, and the angle is 0 as
// well, so the angle alone does not mean ahead.
TEST_F(Rails, TheViewTellsWhereTheCorridorCentreLiesFromTheCameraLine)
{
    struct Case {
        const char *what;
        KHVEC mid_offset;
        int view;
        short view_angle;
    } cases[] = {
        {"camera line behind the centre", {0, 0, -3}, VIEW_AHEAD, 0},
        {"camera line ahead of the centre", {0, 0, 3}, VIEW_BEHIND, (short)0x8000},
        {"camera line to the +x side", {3, 0, 0}, VIEW_LEFT, (short)0xC000},
        {"camera line to the -x side", {-3, 0, 0}, VIEW_RIGHT, 0x4000},
        {"camera line diagonally behind", {-3, 0, -3}, 0, 0x2000},
        {"camera line on the centre", {0, 0, 0}, 0, 0},
    };
    for (const Case &test : cases) {
        WorldScene scene;
        AddSplines(&scene, StraightRail("00", 4, 0.0f, 0.0f, test.mid_offset));
        Load(scene);
        RailPosition q = Find({0, 0, 3});
        EXPECT_EQ(q.view, test.view) << test.what;
        EXPECT_EQ(q.view_angle, test.view_angle) << test.what;
        // Starts at 99 so that the 0 must come from RailInfo.
        unsigned char view = 99;
        RailInfo(&q, nullptr, nullptr, nullptr, &view);
        EXPECT_EQ(view, 0) << test.what << ": no view without the camera point";
    }
}

// The quad is compared first and along only within the same quad, strictly. A result of 0 does not
// mean that b is further: it also covers equal places, different rails, no rail and null
// arguments.
TEST_F(Rails, FurtherAlongComparesPlacesOnOneRailOnly)
{
    auto at = [](int rail, int seg, float along) {
        RailPosition q = {};
        q.rail = (signed char)rail;
        q.seg = (short)seg;
        q.along = along;
        return q;
    };
    struct Case {
        const char *what;
        RailPosition a, b;
        int further;
    } cases[] = {
        {"a later quad", at(0, 3, 0.1f), at(0, 2, 0.9f), 1},
        {"an earlier quad", at(0, 2, 0.9f), at(0, 3, 0.1f), 0},
        {"the same quad further along", at(0, 2, 0.6f), at(0, 2, 0.5f), 1},
        {"the same quad less far", at(0, 2, 0.4f), at(0, 2, 0.5f), 0},
        {"the same place", at(0, 2, 0.5f), at(0, 2, 0.5f), 0},
        {"across rails", at(1, 5, 0.5f), at(0, 2, 0.5f), 0},
        {"a without a rail", at(-1, 5, 0.5f), at(-1, 2, 0.5f), 0},
    };
    for (const Case &test : cases)
        EXPECT_EQ(FurtherALONG(&test.a, &test.b), test.further) << test.what;
    RailPosition q = at(0, 1, 0);
    EXPECT_EQ(FurtherALONG(nullptr, &q), 0);
    EXPECT_EQ(FurtherALONG(&q, nullptr), 0);
}

TEST_F(Rails, GetAlongWithoutRailsLeavesItsResult)
{
    world_scene = nullptr;
    InitRails();
    RailPosition q = {};
    q.rail = 3;
    q.seg = 7;
    // The result argument keeps its old contents when there are no rails, so a caller has to look
    // at these globals, which do change to -1.
    temp_iRAIL = temp_iALONG = 5;
    KHVEC p = {0, 0, 0};
    GetALONG(&p, &q, -1, -1, 1);
    EXPECT_EQ(q.rail, 3);
    EXPECT_EQ(q.seg, 7);
    EXPECT_EQ(temp_iRAIL, -1);
    EXPECT_EQ(temp_iALONG, -1);

    WorldScene scene;
    AddSplines(&scene, StraightRail("00", 4));
    Load(scene);
    // With a null result the place goes to TempRPos; clearing it first proves that this call wrote
    // it.
    TempRPos.rail = -1;
    GetALONG(&p, nullptr, -1, -1, 0);
    EXPECT_EQ(TempRPos.rail, 0);
    EXPECT_EQ(TempRPos.seg, 0);
}

// The object looks back when its yaw differs from the rail's angle by more than 0x5555, about a
// third of a turn, either way round. 0x5556 passes and 0x5555 does not; 0xAAAA is 0x5556 the other
// way and passes. Side views give 0 even at half a turn.
TEST_F(Rails, LookingBackDownARailAimsBehind)
{
    struct Case {
        unsigned short yaw, angle;
        unsigned char view;
        float target;
    } cases[] = {
        {0x8000, 0, VIEW_AHEAD, -2.0f}, {0x5556, 0, VIEW_BEHIND, -2.0f}, {0x5555, 0, VIEW_AHEAD, 0.0f},
        {0xAAAA, 0, VIEW_AHEAD, -2.0f}, {0x8000, 0, VIEW_LEFT, 0.0f},    {0, 0, VIEW_AHEAD, 0.0f},
    };
    for (const Case &test : cases) {
        GameObject obj = {};
        obj.yaw = test.yaw;
        EXPECT_EQ(LookUpDownRail(&obj, test.angle, test.view), test.target) << test.yaw << " " << (int)test.view;
    }
}
