// Planes: equations, distances, segment crossings with the sign-bit rule, the
// two-plane line (parallel planes warn and return), the triangle tests with
// their projections, and the box and axis-plane helpers.
#include "host/testsupport/consoletest.h"
#include "khcore/tests/firstreport.h"
#include "khmath/khplane.h"
#include "mathtest.h"

#include <cfloat>
#include <string>
#include <vector>

// Exercises the plane routines on small figures whose answers can be worked out by hand, adding
// random triangles where the winding rule has to hold in general. A plane is a normal and d, and
// the signed distance of p is dot(normal, p) + d. Corner order matters throughout: it sets the
// direction of a normal built from three points, and the containment tests accept a triangle only
// if its winding agrees with the plane they are given. Where console output matters, the call runs
// under a capture and its messages are compared.
static const KHVEC origin = {0, 0, 0}, unit_x = {1, 0, 0}, unit_y = {0, 1, 0};

// d is the negated height along a unit normal: Plane(0, 0, 1, -5) is the plane z = 5.
static KHPLANE Plane(float x, float y, float z, float d) { return {{x, y, z}, d}; }

static void ExpectPlane(const KHPLANE &actual, const KHPLANE &expected)
{
    ExpectVecNear(actual.normal, expected.normal, 1e-7f);
    EXPECT_NEAR(actual.d, expected.d, 1e-6f);
}

TEST(KhPlnEqn, WindsTheNormalCounterClockwise)
{
    KHPLANE plane;
    KhPlnEqn(&plane, &origin, &unit_x, &unit_y);
    ExpectPlane(plane, Plane(0, 0, 1, 0));
    KhPlnEqn(&plane, &origin, &unit_y, &unit_x);
    ExpectPlane(plane, Plane(0, 0, -1, 0));
    const KHVEC a = {0, 0, 5}, b = {1, 0, 5}, c = {0, 1, 5};
    KhPlnEqn(&plane, &a, &b, &c);
    ExpectPlane(plane, Plane(0, 0, 1, -5));
    // Three points on one line give a zero cross product. The result has to be an all-zero plane,
    // not NaN from dividing by a zero length.
    const KHVEC twice_x = {2, 0, 0};
    KhPlnEqn(&plane, &origin, &unit_x, &twice_x);
    ExpectPlane(plane, Plane(0, 0, 0, 0));
}

TEST(KhPlnEqnPn, KeepsTheNormalAsGiven)
{
    KHPLANE plane;
    // The normal of length 2 is stored unscaled, and d = -(2 * 3) = -6. KhPlnDist scales with that
    // length: the origin is 3 away from the plane but reads -6, so true distances need a unit
    // normal.
    const KHVEC p = {1, 2, 3}, n = {0, 0, 2};
    KhPlnEqnPn(&plane, &p, &n);
    ExpectPlane(plane, Plane(0, 0, 2, -6));
    EXPECT_EQ(KhPlnDist(&plane, &origin), -6.0f);
}

TEST(KhPlnDist2, GivesTheNearerEndOnOneSideElseZero)
{
    const KHPLANE plane = Plane(0, 0, 1, 0);
    // The result keeps its sign: ends at -3 and -1 give -1 in either order. An end on the plane,
    // or one end on each side, gives 0.
    const struct {
        float z0, z1, distance;
    } cases[] = {{0, 5, 0}, {-3, -1, -1}, {-1, -3, -1}, {2, 5, 2}, {5, 2, 2}, {-2, 3, 0}};
    for (const auto &test : cases) {
        const KHVEC p0 = {7, 8, test.z0}, p1 = {-7, 1, test.z1};
        EXPECT_EQ(KhPlnDist2(&plane, &p0, &p1), test.distance) << test.z0 << " " << test.z1;
    }
}

TEST(KhPlnLine, CrossesWhenTheSignBitsDiffer)
{
    const KHPLANE plane = Plane(0, 0, 1, 0);
    const KHVEC on_plane = {1, 2, 0}, above = {1, 2, 4}, below = {1, 2, -2}, far_below = {5, 2, -4};
    // Preset into out, so the rows without a crossing also prove that the output is left alone.
    const KHVEC untouched = {9, 9, 9};
    // +0 counts as positive: paired with 4 it is no crossing, paired with -2 it is one, found at
    // the +0 end itself. Between z = 4 and z = -4 the crossing is the midpoint, x = (1 + 5) / 2 =
    // 3.
    const struct {
        const char *name;
        const KHVEC *p0, *p1;
        int crosses;
        KHVEC out;
    } cases[] = {
        {"+0 end and a positive end", &on_plane, &above, 0, untouched},
        {"+0 end and a negative end", &on_plane, &below, 1, on_plane},
        {"both above", &above, &above, 0, untouched},
        {"through the middle", &above, &far_below, 1, {3, 2, 0}},
    };
    for (const auto &test : cases) {
        KHVEC out = untouched;
        EXPECT_EQ(KhPlnLine(&plane, test.p0, test.p1, &out), test.crosses) << test.name;
        ExpectVecNear(out, test.out, 1e-6f);
    }
    // An end at -0 is on the negative side.
    const KHPLANE negative_zero_d = Plane(0, 0, 1, -0.0f);
    // Every term of the distance has to be -0, the plane's d included, because -0 plus +0 is +0
    // and would move this end to the positive side.
    const KHVEC minus_zero = {-0.0f, -0.0f, -0.0f};
    KHVEC out;
    EXPECT_EQ(KhPlnLine(&negative_zero_d, &minus_zero, &above, &out), 1);
    ExpectVecNear(out, origin, 0);
}

TEST(KhPlnLine2, CrossesOnlyInsideTheTriangle)
{
    const KHVEC a = {0, 0, 0}, b = {4, 0, 0}, c = {0, 4, 0};
    KHPLANE plane;
    KhPlnEqn(&plane, &a, &b, &c);
    // p0 is 3 above the plane and p1 is 1 below, so dist is 3, measured from p0, and fraction is 3
    // / (3 + 1) = 0.75 of the way to p1.
    const KHVEC p0 = {1, 1, 3}, p1 = {1, 1, -1}, outside0 = {5, 5, 3}, outside1 = {5, 5, -1};
    KHVEC out;
    float dist = 0, fraction = 0;
    EXPECT_EQ(KhPlnLine2(&plane, &a, &b, &c, &p0, &p1, &out, &dist, &fraction), 1);
    ExpectVecNear(out, {1, 1, 0}, 1e-6f);
    EXPECT_FLOAT_EQ(dist, 3);
    EXPECT_FLOAT_EQ(fraction, 0.75f);
    // dist and fraction are optional outputs, and null is accepted for both.
    EXPECT_EQ(KhPlnLine2(&plane, &a, &b, &c, &p0, &p1, &out, nullptr, nullptr), 1);
    EXPECT_EQ(KhPlnLine2(&plane, &a, &b, &c, &outside0, &outside1, &out, &dist, &fraction), 0);
    ExpectVecNear(out, {5, 5, 0}, 1e-6f); // written although outside
    // Both ends are the same point, so the sign does not change and there is no crossing, although
    // the point lies over the triangle.
    EXPECT_EQ(KhPlnLine2(&plane, &a, &b, &c, &p0, &p0, &out, &dist, &fraction), 0);
}

// The messages the reporters printed while the body ran.
static std::vector<std::string> Reported(const std::function<void()> &body)
{
    // Has to come before the capture is opened, so that whatever this call prints stays out of the
    // returned messages.
    MakeTheFirstReport();
    ConsoleCapture console;
    body();
    return console.Messages();
}

TEST(KhPlnPlnIntersect, FindsTheCommonLineWithoutReporting)
{
    const struct {
        KHPLANE p1, p2;
    } cases[] = {
        {Plane(1, 0, 0, -1), Plane(0, 1, 0, -2)},
        {Plane(0, 0, 1, -3), Plane(0.6f, 0.8f, 0, 1)},
        {Plane(0, 0.6f, 0.8f, 2), Plane(1, 0, 0, -4)},
        {Plane(0.48f, 0.6f, 0.64f, 1), Plane(0, 0.8f, -0.6f, -1)},
    };
    for (const auto &test : cases) {
        KHVEC point, dir;
        // The return value is 0 here and for parallel planes too, so it does not tell whether a
        // line was found.
        std::vector<std::string> messages = Reported([&] { EXPECT_EQ(KhPlnPlnIntersect(&test.p1, &test.p2, &point, &dir), 0); });
        // The streamed front() is evaluated only when the expectation fails, which is when the
        // list has an element to show.
        EXPECT_TRUE(messages.empty()) << messages.front();
        // All normals in the table have length 1, so these are true distances. Near 0 on both
        // planes puts the point on the common line, and dir has to be a unit vector at right
        // angles to both normals.
        EXPECT_NEAR(KhPlnDist(&test.p1, &point), 0, 1e-5f);
        EXPECT_NEAR(KhPlnDist(&test.p2, &point), 0, 1e-5f);
        EXPECT_NEAR(KhVecMag(&dir), 1, 1e-6f);
        EXPECT_NEAR(KhVecDot(&dir, &test.p1.normal), 0, 1e-6f);
        EXPECT_NEAR(KhVecDot(&dir, &test.p2.normal), 0, 1e-6f);
    }
}

TEST(KhPlnPlnIntersect, WarnsOfParallelPlanesAndCarriesOn)
{
    const struct {
        KHPLANE p1, p2;
    } cases[] = {
        {Plane(0, 0, 1, 0), Plane(0, 0, 1, -1)},
        {Plane(0, 0, 1, 0), Plane(0, 0, -1, -1)},
        {Plane(0.6f, 0, 0.8f, 1), Plane(0.6f, 0, 0.8f, -2)},
        {Plane(0, 0.6f, 0.8f, 1), Plane(0, 0.6f, 0.8f, 3)},
        {Plane(0.48f, 0.6f, 0.64f, 1), Plane(-0.48f, -0.6f, -0.64f, 1)},
    };
    for (const auto &test : cases) {
        KHVEC point, dir;
        std::vector<std::string> messages = Reported([&] { EXPECT_EQ(KhPlnPlnIntersect(&test.p1, &test.p2, &point, &dir), 0); });
        EXPECT_EQ(messages, std::vector<std::string>{"Plane intersection test suspect."}) << test.p1.normal;
        // Parallel normals have a zero cross product whether they point the same way or opposite
        // ways, so dir carries no direction. The point cannot lie on both planes, but it must stay
        // finite.
        ExpectVecNear(dir, origin, 0);
        EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z)) << point;
    }
    // A plane with itself has every point in common; its own point passes.
    const KHPLANE same = Plane(0, 0, 1, 0);
    KHVEC point, dir;
    EXPECT_TRUE(Reported([&] { KhPlnPlnIntersect(&same, &same, &point, &dir); }).empty());
}

TEST(KhPtInPoly, CountsEdgesAsInsideAndCollapsedTrianglesAsEmpty)
{
    const KHVEC a = {0, 0, 0}, b = {2, 0, 0}, c = {0, 2, 0};
    const KHPLANE plane = Plane(0, 0, 1, 0);
    // (1, 1, 0) lies on the slanted edge x + y = 2 and counts as inside, while (1.5, 1.5, 0) sums
    // to 3 and does not.
    const struct {
        KHVEC p;
        int inside;
    } cases[] = {{{0.5f, 0.5f, 0}, 1}, {{1, 0, 0}, 1}, {{1, 1, 0}, 1}, {{0, 0, 0}, 1}, {{1.5f, 1.5f, 0}, 0}, {{-0.1f, 1, 0}, 0}};
    for (const auto &test : cases)
        EXPECT_EQ(KhPtInPoly(&test.p, &a, &b, &c, &plane), test.inside) << test.p;
    // Two corners that coincide in the projection: nothing is inside, not
    // even the corners themselves.
    const KHVEC above_a = {0, 0, 5};
    EXPECT_EQ(KhPtInPoly(&a, &a, &above_a, &c, &plane), 0);
    EXPECT_EQ(KhPtInPolyXY(&a, &a, &above_a, &c), 0);
}

TEST(KhPtInPoly, PicksTheProjectionOfTheLargestNormalComponent)
{
    // A triangle that is a triangle only seen along Y: along X or Z two of its
    // corners coincide. The point is inside in the (z, x) projection only.
    const KHVEC a = {0, 0, 0}, b = {1, 0, 0}, c = {1, 0, 1}, p = {0.9f, 0, 0.5f};
    // These normals are made up to steer the choice of projection; the triangle's own is (0, -1,
    // 0). That is why a pick of Y with a negative sign agrees with its winding and a positive one
    // rejects the same point.
    const struct {
        KHVEC normal;
        int inside;
    } cases[] = {
        {{-1, -1, -1}, 0},      // a three-way tie goes to Z
        {{1, -1, 0.5f}, 1},     // X and Y tied goes to Y: (z, x)
        {{0.2f, -1, 0.1f}, 1},  // Y, negative: (z, x)
        {{0.2f, 1, 0.1f}, 0},   // Y, positive: (x, z), the other winding
        {{-2, 1, 0.1f}, 0},     // X: collapsed
    };
    for (const auto &test : cases) {
        const KHPLANE plane = {test.normal, 0};
        EXPECT_EQ(KhPtInPoly(&p, &a, &b, &c, &plane), test.inside) << test.normal;
    }
    EXPECT_EQ(KhPtInPolyZX(&p, &a, &b, &c), 1);
    EXPECT_EQ(KhPtInPolyXZ(&p, &a, &b, &c), 0);
}

TEST(KhPtInPoly, AcceptsTheCentreOfEveryTriangleWoundAsKhPlnEqnWindsIt)
{
    RandomInputs random;
    for (int k = 0; k < 500; k++) {
        KHVEC a = random.Vec(), b = random.Vec(), c = random.Vec(), centre;
        KHPLANE plane;
        KhPlnEqn(&plane, &a, &b, &c);
        // The mean of the corners lies inside any triangle that has an area. Swapping b and c but
        // keeping the plane reverses the winding against the normal, so the same centre must then
        // be rejected.
        KhVecAdd(&centre, &a, &b);
        KhVecAdd(&centre, &centre, &c);
        KhVecScale(&centre, &centre, 1.0f / 3);
        ASSERT_EQ(KhPtInPoly(&centre, &a, &b, &c, &plane), 1) << a << b << c;
        ASSERT_EQ(KhPtInPoly(&centre, &a, &c, &b, &plane), 0) << a << b << c;
    }
}

TEST(KhLineToPointDistSqr, MeasuresToTheNearestPointOfTheSegment)
{
    const KHVEC a = {0, 0, 0}, b = {10, 0, 0};
    // Past an end, the distance is to that end: (13, 4, 0) is 3 beyond b and 4 aside, so 9 + 16 =
    // 25. (5, 3, 0) falls between the ends and gives 3 * 3 = 9.
    const struct {
        KHVEC p;
        float distance_sqr;
    } cases[] = {{{5, 3, 0}, 9}, {{13, 4, 0}, 25}, {{-3, 0, 4}, 25}, {{10, 0, 2}, 4}, {{0, 1, 0}, 1}};
    for (const auto &test : cases)
        EXPECT_FLOAT_EQ(KhLineToPointDistSqr(&a, &b, &test.p), test.distance_sqr) << test.p;
}

TEST(KhPointRelToBoundingBox, SetsOneBitPerAxisCountingFacesAsOutside)
{
    const KHVEC max = {1, 2, 3}, min = {-1, -2, -3};
    // A coordinate equal to a face already sets its bit, as x = 1 and z = -3 show, so 0 means
    // strictly inside. Note that the maximum corner is passed before the minimum.
    const struct {
        KHVEC p;
        int bits;
    } cases[] = {
        {{0, 0, 0}, 0},
        {{1, 0, 0}, KH_BOX_MAX_X},
        {{-1, 0, 0}, KH_BOX_MIN_X},
        {{0, 5, -3}, KH_BOX_MAX_Y | KH_BOX_MIN_Z},
        {{-9, -9, 9}, KH_BOX_MIN_X | KH_BOX_MIN_Y | KH_BOX_MAX_Z},
    };
    for (const auto &test : cases)
        EXPECT_EQ(KhPointRelToBoundingBox(&test.p, &max, &min), test.bits) << test.p;
    // A box with no room: the maximum test comes first.
    EXPECT_EQ(KhPointRelToBoundingBox(&origin, &origin, &origin), KH_BOX_MAX_X | KH_BOX_MAX_Y | KH_BOX_MAX_Z);
}

TEST(KhPointRelToBoundingBox, AssertsOnANullArgument)
{
    const KHVEC max = {1, 1, 1};
    MakeTheFirstReport();
    ConsoleCapture console;
    // The failed assert arrives as a HostHalted exception, which lets the test go on and read the
    // captured message.
    EXPECT_THROW(KhPointRelToBoundingBox(&origin, &max, nullptr), HostHalted);
    EXPECT_EQ(console.Messages(), std::vector<std::string>{"assert"});
}

TEST(KhClipPlane, MeetsTheAxisPlaneAlongTheLine)
{
    const KHVEC p = {1, 2, 3}, dir = {2, 4, -6};
    const float k = 5;
    // Each result is p + t * dir. For the X plane at 5, t = (5 - 1) / 2 = 2 gives (5, 10, -9). A
    // null k means the plane at 0: there t = -0.5 gives (0, 0, 6), so the line also extends
    // backwards from p.
    const struct {
        void (*clip)(KHVEC *, const KHVEC *, const KHVEC *, const float *);
        const float *k;
        KHVEC out;
    } cases[] = {
        {KhClipXPlane, &k, {5, 10, -9}},    {KhClipXPlane, nullptr, {0, 0, 6}},
        {KhClipYPlane, &k, {2.5f, 5, -1.5f}}, {KhClipYPlane, nullptr, {0, 0, 6}},
        {KhClipZPlane, &k, {1 - 2.0f / 3, 2 - 4.0f / 3, 5}}, {KhClipZPlane, nullptr, {2, 4, 0}},
    };
    for (const auto &test : cases) {
        KHVEC out;
        test.clip(&out, &p, &dir, test.k);
        ExpectVecNear(out, test.out, 1e-6f);
    }
}
