// The triangle clipper: trivial rejection, each pass against its plane, the
// vertex counts through the five passes, and interpolated attributes.
#include "khps2/clipping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

// A vertex whose attributes follow its position, so interpolated ones can be
// checked against the interpolated position.
static CLIPVERTEX Vertex(float x, float y, float z, float w = 1)
{
    CLIPVERTEX v;
    for (int k = 0; k < 12; k++)
        v.attributes[k] = x * (k + 1) + y * 100 + z * 1000 + w * 10000;
    v.x = x, v.y = y, v.z = z, v.w = w;
    return v;
}

static void ExpectPosition(const CLIPVERTEX &v, float x, float y, float z, float w)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
    EXPECT_NEAR(v.w, w, 1e-5f);
}

static void LoadPolygon(std::initializer_list<CLIPVERTEX> vertices)
{
    // Fills the buffer that the next pass will read. Which of the two that is depends on the
    // passes run before, so no test may assume an index.
    int n = 0;
    for (const CLIPVERTEX &v : vertices)
        pnts[inbuffer][n++] = v;
    npnts[inbuffer] = n;
}

static std::vector<CLIPVERTEX> Current() { return {pnts[inbuffer], pnts[inbuffer] + npnts[inbuffer]}; }

struct Plane {
    const char *name;
    CLIPTESTFN current, previous;
    CLIPINTERSECTFN intersect;
};

// The order matches the expected counts further down, and single tests pick a plane by its index,
// 1 for left and 2 for right.
static const Plane planes[5] = {
    {"near", TestCurrZN, TestPrevZN, IntersectZN},
    {"left", TestCurrLeft, TestPrevLeft, IntersectLeft},
    {"right", TestCurrRight, TestPrevRight, IntersectRight},
    {"top", TestCurrTop, TestPrevTop, IntersectTop},
    {"bottom", TestCurrBottom, TestPrevBottom, IntersectBottom},
};

static void Pass(const Plane &plane) { ClipPolygon(plane.current, plane.previous, plane.intersect); }

TEST(ClipDrawTriangle, RejectsATriangleWhollyOutsideOnePlaneWithoutAPass)
{
    // In each case one plane alone has all three vertices outside. The left one spreads y over 0,
    // 5 and -5, so neither top nor bottom could reject it.
    const struct {
        const char *name;
        CLIPVERTEX a, b, c;
    } cases[] = {
        {"near", Vertex(0, 0, -2), Vertex(1, 0, -3), Vertex(0, 1, -1.5f)},
        {"left", Vertex(-2, 0, 0), Vertex(-3, 5, 0), Vertex(-1.5f, -5, 0)},
        {"right", Vertex(2, 0, 0), Vertex(3, 5, 0), Vertex(1.5f, -5, 0)},
        {"top", Vertex(0, 2, 0), Vertex(5, 3, 0), Vertex(-5, 1.5f, 0)},
        {"bottom", Vertex(0, -2, 0), Vertex(5, -3, 0), Vertex(-5, -1.5f, 0)},
    };
    for (const auto &test : cases) {
        int before = inbuffer;
        // A marker: a pass writes its count to the other buffer, so the 7 survives only if none
        // ran.
        npnts[1 - before] = 7;
        ClipDrawTriangle(&test.a, &test.b, &test.c);
        EXPECT_EQ(inbuffer, before) << test.name;
        EXPECT_EQ(npnts[inbuffer], 0) << test.name;
        EXPECT_EQ(npnts[1 - inbuffer], 7) << test.name; // no pass wrote it
    }
}

TEST(ClipDrawTriangle, ClipsAFarTriangleAndEndsWithTheCountAtZero)
{
    // Beyond the far plane is not clipped against: five passes run, and the
    // three vertices come through unchanged.
    const CLIPVERTEX a = Vertex(0, 0, 2), b = Vertex(0.5f, 0, 3), c = Vertex(0, 0.5f, 4);
    int before = inbuffer;
    ClipDrawTriangle(&a, &b, &c);
    // Five passes are an odd number of swaps, so the other buffer ends up current. Its count is
    // zero, but the vertices remain in it and can still be checked.
    EXPECT_EQ(inbuffer, 1 - before);
    EXPECT_EQ(npnts[inbuffer], 0);
    ExpectPosition(pnts[inbuffer][0], 0, 0, 2, 1);
    ExpectPosition(pnts[inbuffer][1], 0.5f, 0, 3, 1);
    ExpectPosition(pnts[inbuffer][2], 0, 0.5f, 4, 1);
}

TEST(ClipPolygon, KeepsVerticesOnThePlanesUnchangedAndInOrder)
{
    // With w = 1 the second vertex lies on the near, left and top planes at once. A vertex on a
    // plane counts as inside, and the byte comparison below demands a plain copy, not a recomputed
    // point.
    const CLIPVERTEX on_right = Vertex(1, 0, 0), on_top_left = Vertex(-1, 1, -1), on_bottom = Vertex(0.5f, -1, 5);
    LoadPolygon({on_right, on_top_left, on_bottom});
    for (const Plane &plane : planes)
        Pass(plane);
    std::vector<CLIPVERTEX> out = Current();
    ASSERT_EQ(out.size(), 3u);
    const CLIPVERTEX *expected[3] = {&on_right, &on_top_left, &on_bottom};
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(memcmp(&out[k], expected[k], sizeof(CLIPVERTEX)), 0) << k;
}

TEST(ClipPolygon, CutsOneOutsideCornerIntoTwoIntersectionsInEdgeOrder)
{
    const CLIPVERTEX outside = Vertex(-2, 0, 0), a = Vertex(0.5f, 0.5f, 0), b = Vertex(0.5f, -0.5f, 0);
    LoadPolygon({outside, a, b});
    Pass(planes[1]);
    std::vector<CLIPVERTEX> out = Current();
    // One corner goes and two cut points come: 3 - 1 + 2 = 4.
    ASSERT_EQ(out.size(), 4u);
    ExpectPosition(out[0], -1, 0.2f, 0, 1); // on the edge outside -> a, t = 0.4
    EXPECT_EQ(memcmp(&out[1], &a, sizeof a), 0);
    EXPECT_EQ(memcmp(&out[2], &b, sizeof b), 0);
    ExpectPosition(out[3], -1, -0.2f, 0, 1); // on the closing edge b -> outside, t = 0.6
    for (const CLIPVERTEX &made : {out[0], out[3]}) {
        CLIPVERTEX expected = Vertex(made.x, made.y, made.z, made.w); // attributes are linear in position
        // For out[0], attribute 0 is 9998 + 0.4 * (10050.5 - 9998) = 10019, the same as -1 + 0.2 *
        // 100 + 10000. Floats near 10000 are about 0.001 apart, hence the wide tolerance.
        for (int k = 0; k < 12; k++)
            EXPECT_NEAR(made.attributes[k], expected.attributes[k], 1e-2f) << k;
    }
}

TEST(ClipPolygon, AnEmptyPolygonStaysEmpty)
{
    npnts[inbuffer] = 0;
    npnts[1 - inbuffer] = 5;
    int before = inbuffer;
    Pass(planes[2]);
    // Even a pass over no vertices swaps the buffers, and it must overwrite the old count of 5.
    EXPECT_EQ(inbuffer, 1 - before);
    EXPECT_EQ(npnts[inbuffer], 0);
}

TEST(ClipPolygon, CountsVerticesThroughTheFivePasses)
{
    // In the third case the near cut makes points at x = -2.33 and -1.67, both left of -1, so four
    // vertices drop to none in the next pass. In the fourth, the top plane replaces three vertices
    // by two, 5 to 4. The last gains one vertex per plane, 3 + 5 = 8, the most that five planes
    // can make of a triangle.
    const struct {
        const char *name;
        CLIPVERTEX a, b, c;
        int counts[5]; // after near, left, right, top, bottom
    } cases[] = {
        {"inside", Vertex(0, 0, 0), Vertex(0.5f, 0, 0), Vertex(0, 0.5f, 0), {3, 3, 3, 3, 3}},
        {"one corner left", Vertex(-2, 0, 0), Vertex(0.5f, 0.5f, 0), Vertex(0.5f, -0.5f, 0), {3, 4, 4, 4, 4}},
        {"front part wholly left", Vertex(3, 0, -3), Vertex(-5, 0, 0), Vertex(-4, 0.5f, 0), {4, 0, 0, 0, 0}},
        {"covering the screen", Vertex(-10, -10, 0), Vertex(10, -10, 0), Vertex(0, 10, 0), {3, 4, 5, 4, 4}},
        {"cut by every plane", Vertex(2.5f, 3, 3), Vertex(-2, -3, -2), Vertex(-0.5f, 1, -0.5f), {4, 5, 6, 7, 8}},
    };
    for (const auto &test : cases) {
        LoadPolygon({test.a, test.b, test.c});
        for (int p = 0; p < 5; p++) {
            Pass(planes[p]);
            EXPECT_EQ(npnts[inbuffer], test.counts[p]) << test.name << " after " << planes[p].name;
        }
        // Cut points are rounded, hence the slack. No upper limit is checked for z because there
        // is no far pass.
        for (const CLIPVERTEX &v : Current()) {
            EXPECT_LE(v.x, v.w + 1e-5f) << test.name;
            EXPECT_GE(v.x, -v.w - 1e-5f) << test.name;
            EXPECT_LE(v.y, v.w + 1e-5f) << test.name;
            EXPECT_GE(v.y, -v.w - 1e-5f) << test.name;
            EXPECT_GE(v.z, -v.w - 1e-5f) << test.name;
        }
    }
}
