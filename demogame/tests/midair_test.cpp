// Mid-air collisions on the glider level: the closing test between two
// fliers and the outline against an ellipsoid.
#include "demogame/vehicle_midair.h"

#include <gtest/gtest.h>

// Runs worked cases through PossIntersect and LinesIntersectEllipse and compares exact results,
// printing a case's text on a mismatch. The first takes the positions and velocities of a pair and
// answers 1, 0 or -1; the second takes a closed outline and answers with one bit per edge. A last
// test holds the limit on the number of points.
TEST(PossIntersect, PredictsClosingPairsWithinTwoSeconds)
{
    // The gap over the closing speed gives the time: 10 / 20 = 0.5 s counts, 100 / 20 = 5 s does
    // not. The result is -1 when both fly the same way, as in 5 / (14 - 10) = 1.25 s. Swapping
    // that pair gives 0, so the order of A and B matters.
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
    // Bit i stands for the edge from point i to the next, and the last edge returns to point 0, so
    // a segment's two edges give 3. The half-height is r x h: a centre 3 above the segment misses
    // with 2 x 1 and hits with 2 x 2.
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
    // Fifteen edges, the last one closing the loop, fill bits 0 to 14.
    EXPECT_EQ(LinesIntersectEllipse(points, ELLIPSE_MAX_POINTS, &centre, 100, 1), 0x7fffu);
    EXPECT_EQ(LinesIntersectEllipse(points, ELLIPSE_MAX_POINTS + 1, &centre, 100, 1), 0u) << "refused, not overrun";
}
