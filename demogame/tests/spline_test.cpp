// Named splines, sampling along splines, and the angle, distance and line
// operations.
#include "demogame/mainloop.h"
#include "demogame/spline.h"
#include "host/testsupport/consoletest.h"
#include "khmath/khtrig.h"

#include <cstring>

// Points with a fourth float of the game's own, 16 bytes apart.
struct SplineFixture {
    // Room for eight points; the constructor copies without counting against it, so a test must
    // not pass more.
    float points[8][4];
    // Points into this object's own array, so the fixture has to outlive each use of the spline,
    // copies of the spline included.
    KHGSPLINE spline;
    SplineFixture(std::initializer_list<KHVEC> at, const char *name = "path")
    {
        int n = 0;
        for (const KHVEC &p : at) {
            points[n][0] = p.x;
            points[n][1] = p.y;
            points[n][2] = p.z;
            // A value that stands out: code stepping 12 bytes instead of the stride of 16 would
            // take it for a coordinate.
            points[n][3] = 99.0f;
            n++;
        }
        spline = {(short)n, 16, (char *)name, (KHVEC *)points};
    }
};

class Splines : public testing::Test {
protected:
    // The angles come out of the trigonometry code, which has to be set up first.
    void SetUp() override { KhTrigInit(); }
};

// Compares exactly, with no tolerance, so the expected points are values that floats hold without
// rounding.
static bool Same(const KHVEC &a, const KHVEC &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST_F(Splines, PointAlongSplineSamplesByRatio)
{
    // Along +z, then a right-angle bend to +x.
    SplineFixture bend({{0, 0, 0}, {0, 1, 10}, {10, 2, 10}});
    struct Case {
        float t;
        KHVEC point;
        int index;
        unsigned short angle;
    } cases[] = {
        {1.0f, {10, 2, 10}, 2, 0x4000}, // the last point, the last segment's direction
        {0.5f, {0, 1, 10}, 1, 0x2000},  // point 1 exactly, the bend's summed steps
        {-2.0f, {0, 0, 0}, 0, 0},       // clamped to 0
        {0.0f, {0, 0, 0}, 0, 0},
        {0.25f, {0, 0.5f, 5}, 0, 0x1000}, // halfway between the start's 0 and the bend's 0x2000
    };
    // With three points the ratio spans two segments: 0.25 * 2 = 0.5, halfway from point 0 to
    // point 1, which gives y 0.5 and z 5.
    for (const Case &test : cases) {
        KHVEC out = {-1, -1, -1};
        // The global receives the index of the point at or before the sample. Starting from -1
        // shows up a call that leaves it unwritten.
        iTEMP = -1;
        EXPECT_EQ(PointAlongSpline(&bend.spline, &out, 1, test.t), test.angle) << test.t;
        EXPECT_TRUE(Same(out, test.point)) << test.t << ": " << out.x << " " << out.y << " " << out.z;
        EXPECT_EQ(iTEMP, test.index) << test.t;
        EXPECT_EQ(PointAlongSpline(&bend.spline, &out, 0, test.t), 0) << "no angle asked";
    }
}

TEST_F(Splines, NullAndEmptySplinesLeaveTheOutputAlone)
{
    SplineFixture empty({});
    const KHGSPLINE *splines[] = {nullptr, &empty.spline};
    for (const KHGSPLINE *spline : splines) {
        KHVEC out = {5, 6, 7};
        EXPECT_EQ(PointAlongSpline(spline, &out, 1, 0.5f), 0);
        EXPECT_TRUE(Same(out, {5, 6, 7}));
        EXPECT_EQ(SplinePointAngle(spline, 0), 0);
        EXPECT_EQ(SplineDistance(spline), 0.0f);
    }
}

TEST_F(Splines, PointAnglesAndLength)
{
    SplineFixture bend({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}});
    // An end point takes the direction of its one segment. The middle point adds its two steps,
    // (0, 10) and (10, 0), into (10, 10), which is 45 degrees or 0x2000.
    EXPECT_EQ(SplinePointAngle(&bend.spline, 0), 0);
    EXPECT_EQ(SplinePointAngle(&bend.spline, 1), 0x2000);
    EXPECT_EQ(SplinePointAngle(&bend.spline, 2), 0x4000);
    EXPECT_EQ(SplinePointAngle(&bend.spline, 3), 0) << "outside the spline";
    EXPECT_EQ(SplinePointAngle(&bend.spline, -1), 0);
    EXPECT_EQ(SplineDistance(&bend.spline), 20.0f);
    SplineFixture one({{1, 2, 3}});
    EXPECT_EQ(SplineDistance(&one.spline), 0.0f);
}

TEST_F(Splines, TheTableKeepsSplinesWithinTheirBounds)
{
    SplineFixture plopcam({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, "PlopCam");
    KHGSCENE scene = {};
    scene.spline_count = 1;
    scene.splines = &plopcam.spline;
    // The table is filled from this global, which now refers to a local scene; it is set back to
    // null before the test ends.
    world_scene = &scene;
    InitSplineTable();
    for (const SPLTAB &row : SplTab)
        EXPECT_EQ(row.spline, nullptr) << row.name << ": three points pass plopcam's limit of two";
    SplineFixture two({{0, 0, 0}, {1, 0, 0}}, "PlopCam");
    scene.splines = &two.spline;
    InitSplineTable();
    EXPECT_EQ(SplTab[SPL_PLOPCAM].spline, &two.spline) << "found whatever its letter case";
    // Without a scene the rows found earlier must be emptied, while their names and limits stay.
    world_scene = nullptr;
    InitSplineTable();
    for (const SPLTAB &row : SplTab)
        EXPECT_EQ(row.spline, nullptr) << row.name;
    EXPECT_STREQ(SplTab[SPL_PLOPCAM].name, "plopcam");
    EXPECT_EQ(SplTab[SPL_PLOPCAM].min, 2);
    EXPECT_EQ(SplTab[SPL_PLOPCAM].max, 2);
    EXPECT_EQ(SplTab[SPL_START_FINISH].max, 0);
    EXPECT_STREQ(SplTab[SPL_LOOKSPLINE].name, "lookSpline");
}

TEST_F(Splines, FindPartialMatchesAPrefixAnyCase)
{
    SplineFixture a({{0, 0, 0}}, "weecam_mid_00"), b({{0, 0, 0}}, "Bonus_Path_03");
    // The copies still use the points and names of a and b.
    KHGSPLINE splines[2] = {a.spline, b.spline};
    KHGSCENE scene = {};
    scene.spline_count = 2;
    scene.splines = splines;
    char name[64] = "";
    EXPECT_EQ(KhSplineFindPartial(&scene, "bonus_path", name), &splines[1]);
    // The caller receives the full name as the scene spells it, not the prefix that was asked for.
    EXPECT_STREQ(name, "Bonus_Path_03");
    // One character longer than the stored name, so it is no prefix of it.
    EXPECT_EQ(KhSplineFindPartial(&scene, "weecam_mid_00x", name), nullptr);
}

TEST(Angles, RotDiffSeekRotTurnRot)
{
    // The result is the shorter signed turn from a to b, on the low 16 bits: 0xFFFF to 1 is +2.
    // Exactly half a turn keeps the sign of b - a.
    struct Diff {
        int a, b, expected;
    } diffs[] = {{0, 0x8000, 32768}, {0x8000, 0, -32768}, {0xFFFF, 1, 2}, {1, 0xFFFF, -2}, {0x12345, 0x2345, 0}};
    for (const Diff &d : diffs)
        EXPECT_EQ(RotDiff(d.a, d.b), d.expected) << d.a << " to " << d.b;
    // Adds the difference shifted right, which rounds down: from 0 to 1 the step is 1 >> 4 = 0 and
    // nothing moves, but from 0 to 0xFFFF it is -1 >> 4 = -1.
    struct Seek {
        int a, b, shift;
        unsigned short expected;
    } seeks[] = {{0, 0xFFFF, 4, 0xFFFF}, {0, 1, 4, 0}, {0, 0x100, 4, 0x10}, {0x100, 0, 4, 0xF0}};
    for (const Seek &s : seeks)
        EXPECT_EQ(SeekRot(s.a, s.b, s.shift), s.expected) << s.a << " to " << s.b;
    // Moves by a fixed step the shorter way round, through zero if need be, and stops at the
    // target when the step would pass it.
    struct Turn {
        int a, b, step;
        unsigned short expected;
    } turns[] = {{5, 5, 1, 5}, {0, 100, 10, 10}, {0, 100, 200, 100}, {0, 0xFF00, 10, 0xFFF6},
                 {0, 0xFF00, 0x200, 0xFF00}, {0xFFF0, 0x10, 0x8, 0xFFF8}};
    for (const Turn &t : turns)
        EXPECT_EQ(TurnRot(t.a, t.b, t.step), t.expected) << t.a << " to " << t.b;
}

TEST(Angles, QrandFromTheLevelSeed)
{
    qseed = 12345;
    // 12345 * 9421 + 1 is 116302246, whose low 16 bits are 41382. That number is both the result
    // and the next seed.
    EXPECT_EQ(qrand(), 41382);
    EXPECT_EQ(qseed, 41382);
    EXPECT_EQ(qrand(), (41382 * 9421 + 1) & 0xFFFF);
}

TEST_F(Splines, LinesAndGroundDistances)
{
    KHVEC a = {0, 0, 0}, b = {0, 5, 10};
    struct Case {
        KHVEC p;
        float ratio, distance;
    } cases[] = {
        {{3, 0, -4}, 0.0f, 3.0f},  // behind a
        {{-2, 9, 5}, 0.5f, 2.0f},  // halfway, height ignored
        {{1, 0, 25}, 1.0f, 1.0f},  // beyond b
        {{0, 0, 10}, 1.0f, 0.0f},  // at b
    };
    // The ratio is held between 0 and 1, but the distance is to the endless line: (3, -4) in x and
    // z lies 3 from it, though 5 from the end a.
    for (const Case &test : cases) {
        EXPECT_FLOAT_EQ(RatioAlongLine(&test.p, &a, &b), test.ratio) << test.p.z;
        EXPECT_NEAR(DistanceToLine(&test.p, &a, &b), test.distance, 1e-5) << test.p.z;
    }
    KHVEC p = {3, 100, 4};
    EXPECT_EQ(VecXZDist2(&p, &a), 25.0f);
    EXPECT_EQ(VecXZDist(&p, &a), 5.0f);
    unsigned short xrot, yrot;
    KHVEC up = {10, 10, 0};
    // The target is 10 across in +x and 10 up: a quarter turn about y and an eighth, 0x2000, of
    // pitch.
    AnglesBetweenPoints(&a, &up, &xrot, &yrot);
    EXPECT_EQ(yrot, 0x4000);
    EXPECT_EQ(xrot, 0x2000);
}

TEST(Angles, LineCrossedOneWayWithinTheSegment)
{
    // The segment from (0, 0) to (10, 0); the side test is non-negative for z <= 0.
    struct Case {
        const char *name;
        float px, pz, qx, qz;
        int expected;
    } cases[] = {
        {"crossing from the non-negative side", 5, -1, 5, 1, 1},
        {"crossing back", 5, 1, 5, -1, 0},
        {"passing beside the segment", 15, -1, 15, 1, 0},
        {"from a point on the line", 5, 0, 5, 1, 1},
        {"ending on the line", 5, -1, 5, 0, 0},
        {"not reaching it", 5, -2, 5, -1, 0},
    };
    // A crossing starts at a side value of 0 or more and ends below 0. A path that stops on the
    // line and goes on in the next step therefore counts once, on the second step.
    for (const Case &test : cases)
        EXPECT_EQ(LineCrossed(test.px, test.pz, test.qx, test.qz, 0, 0, 10, 0), test.expected) << test.name;
    EXPECT_EQ(LineSide(0, -1, 0, 0, 10, 0), 10.0f);
}
