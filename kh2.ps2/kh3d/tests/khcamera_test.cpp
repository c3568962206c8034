// Cameras: the matrices a camera set computes, checked against the same
// construction in double precision; the clip codes, box and point tests,
// the transforms, and the clip-test sets kept between calls.
#include "host/testsupport/consoletest.h"
#include "kh3d/khcamera.h"
#include "kh3d/khcamvu0.h"
#include "kh3d/tests/camtest.h"
#include "khcore/tests/firstreport.h"
#include "khmath/tests/mathtest.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

// Checks the camera functions against values worked out apart from them. Reference rebuilds a
// set's view, projection, scaling and clip matrices in double from a KHCAMERA and a viewport,
// while Expected carries beside each value the magnitudes that went into it, from which
// ExpectMtxMatches takes its tolerance. The later tests use hand-worked points, boxes and clip
// codes, mostly for the default lens. The current camera and its matrices are global, so the test
// bodies run through InFreshProcess, and the viewport must be settled before KhCameraSet and the
// set made before its matrices are read.
struct DMTX {
    double m[4][4] = {};
};

// Points are row vectors here, with the translation in row 3, so Mul(view, projection) applies the
// view first. The sums build up in d, which has to start at zero, as the initialiser of DMTX makes
// it.
static DMTX Mul(const DMTX &a, const DMTX &b)
{
    DMTX d;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            for (int k = 0; k < 4; k++)
                d.m[r][c] += a.m[r][k] * b.m[k][c];
    return d;
}

static DMTX Abs(const DMTX &a)
{
    DMTX d;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            d.m[r][c] = std::fabs(a.m[r][c]);
    return d;
}

// An exact value and the sum of the magnitudes of the terms that make it,
// so that a float computation is held to rounding of what it added up.
struct Expected {
    DMTX value, terms;
};

// An element made directly from the inputs is a single term, so its own magnitude is its
// allowance. An element of zero thus gets a tolerance of zero and has to match exactly.
static Expected Exact(const DMTX &a) { return {a, Abs(a)}; }

// Multiplying the term matrices adds up the magnitudes of the products, so terms that cancel still
// count: 100 * 1 + -100 * 1 has the value 0 but terms of 200, which allows an error of 0.0008.
static Expected Mul(const Expected &a, const Expected &b) { return {Mul(a.value, b.value), Mul(a.terms, b.terms)}; }

// The tolerance is 4e-6 of the summed terms, about 33 times the float epsilon of 1.19e-7, and not
// a share of the result, which could be near zero after cancellation.
static void ExpectMtxMatches(const KHMTX &actual, const Expected &expected, const char *name)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(actual.m[r][c], expected.value.m[r][c], expected.terms.m[r][c] * 4e-6)
                << name << " element " << r << "," << c;
}

// The half field of view as the engine's table angle, in radians.
static double HalfFov(float fov) { return (int)(fov / 2.0f * 10430.378f) * (2.0 * M_PI / 65536.0); }

// The construction of a camera set, in double precision from the same inputs.
struct Reference {
    // view * projection * scaling leads to the screen. The two clip matrices take the place of
    // projection after the view; they do not follow it.
    Expected view, projection, scaling, clip_vport, clip_scissor;

    // Reads only the two records passed in, so it also serves a camera that was never set. For a
    // comparison with a set, vp must hold what the current viewport held at that set.
    Reference(const KHCAMERA &camera, const KHVIEWPORT &vp)
    {
        // The inverse of an orthonormal placement: the axes transposed, the
        // position rotated back and negated; then the view scale.
        const float(*p)[4] = camera.mtx.m;
        // The scale multiplies whole columns of the view, that is, the coordinates after the turn
        // into camera space: a z scale of 0.5 halves the depth that the projection sees.
        const double scale[3] = {camera.scale.x, camera.scale.y, camera.scale.z};
        for (int c = 0; c < 3; c++) {
            for (int r = 0; r < 3; r++)
                view.value.m[r][c] = p[c][r] * scale[c];
            view.value.m[3][c] = -(p[3][0] * p[c][0] + p[3][1] * p[c][1] + p[3][2] * p[c][2]) * scale[c];
            // The three products can cancel each other, so the allowance adds their magnitudes. A
            // camera far from the origin therefore gets a looser translation row.
            view.terms.m[3][c] = std::fabs(
                (std::fabs(p[3][0] * p[c][0]) + std::fabs(p[3][1] * p[c][1]) + std::fabs(p[3][2] * p[c][2])) * scale[c]);
            // These elements are single products, so their own magnitude is enough.
            for (int r = 0; r < 3; r++)
                view.terms.m[r][c] = std::fabs(view.value.m[r][c]);
        }
        // The rest of the fourth column stays zero, which keeps w at 1 for a point until the
        // projection.
        view.value.m[3][3] = view.terms.m[3][3] = 1;

        // HalfFov cuts the angle to a whole table step, and the reference has to do the same: 0.75
        // / 2 * 10430.378 is 3911.39, so step 3911 is used, with a cotangent of about 2.541.
        double half = HalfFov(camera.fov), cot = std::cos(half) / std::sin(half);
        double n = camera.nearclip, f = camera.farclip;
        DMTX m;
        // aspect acts as height over width: at 0.75 the view reaches 1 / 0.75 times as far in x as
        // in y at the same depth.
        m.m[0][0] = camera.aspect * cot;
        m.m[1][1] = cot;
        // With w equal to z, the divided depth runs from 0 at the near plane to 1 at the far
        // plane. At z = n the two terms cancel; at z = f they leave f, which divided by w = f
        // gives 1.
        m.m[2][2] = f / (f - n);
        m.m[2][3] = 1;
        m.m[3][2] = -f / (f - n) * n;
        projection = Exact(m);

        m = DMTX();
        // Projected x and y run from -1 to 1, hence the half sizes. The minus on y is there
        // because screen y grows downwards.
        m.m[0][0] = vp.width / 2.0;
        m.m[1][1] = -vp.height / 2.0;
        // Depth 0 lands on znear and depth 1 on zfar. The subtraction is made in double so that
        // the reference adds no float rounding of its own.
        m.m[2][2] = (double)vp.zfar - vp.znear;
        // centrex and centrey are fractions of the viewport's size, so 0.5 puts the view's axis in
        // the middle of the rectangle.
        m.m[3][0] = vp.x + vp.width * (double)vp.centrex;
        m.m[3][1] = vp.y + vp.height * (double)vp.centrey;
        m.m[3][2] = vp.znear;
        m.m[3][3] = 1;
        scaling = Exact(m);

        // The two differ only in their x and y factors, and a smaller factor makes a wider volume.
        // In the default viewport the guard band's x factor is 10240 / 57600, so its side lies
        // 5.625 times as far out, at 29.5 instead of 5.25 at depth 10.
        clip_vport = Exact(ClipProjection(camera, cot, vp.clipscalex, vp.clipscaley));
        clip_scissor = Exact(ClipProjection(camera, cot, vp.sciscalex, vp.sciscaley));
    }

    // Depth here runs from -w to w, not from 0 to w as in the drawing projection, so that all
    // three axes can be tested alike against w. At z = n the depth comes to (n * n - f * n) / (f -
    // n) = -n, and w is n.
    static DMTX ClipProjection(const KHCAMERA &camera, double cot, double sx, double sy)
    {
        double n = camera.nearclip, f = camera.farclip;
        DMTX m;
        m.m[0][0] = sx * camera.aspect * cot;
        m.m[1][1] = sy * cot;
        m.m[2][2] = (f + n) / (f - n);
        m.m[2][3] = 1;
        m.m[3][2] = -2 * f * n / (f - n);
        return m;
    }
};

// Returns a copy and frees the original at once, so a test can alter its camera and leave at any
// point without having to destroy it.
static KHCAMERA DefaultCamera(void)
{
    KHCAMERA *made = KhCameraCreate();
    KHCAMERA camera = *made;
    KhCameraDestroy(made);
    return camera;
}

TEST(KhCameraCreate, GivesTheDefaultLensAtTheOrigin)
{
    InFreshProcess([] {
        KHCAMERA *camera = KhCameraCreate();
        // Ends the body on a null pointer, since the lines below read through it.
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ((uintptr_t)camera % 16, 0u);
        ExpectMtxEq(camera->mtx, khmtx_identity);
        EXPECT_EQ(camera->fov, 0.75f);
        EXPECT_EQ(camera->aspect, 0.75f);
        EXPECT_EQ(camera->nearclip, 0.15f);
        EXPECT_EQ(camera->farclip, 10000.0f);
        EXPECT_EQ(camera->spare, 0.0f);
        ExpectVecNear(camera->scale, {1, 1, 1}, 0);
        KhCameraDestroy(camera);
        // A null camera has to be accepted.
        KhCameraDestroy(nullptr);
    });
}

TEST(KhCameraSet, ComputesEveryMatrixAsADoublePrecisionConstructionDoes)
{
    // viewport runs after StartViewports and before the set, so that the set and the reference
    // work from the same viewport. The cases vary the placement, lens, scale, clip rectangle and
    // depth range.
    struct Case {
        const char *name;
        KHANGVEC angles;
        KHVEC position;
        float fov, aspect, nearclip, farclip;
        KHVEC scale;
        std::function<void()> viewport;
    } cases[] = {
        {"default lens at the origin", {0, 0, 0}, {0, 0, 0}, 0.75f, 0.75f, 0.15f, 10000, {1, 1, 1}, [] {}},
        {"turned and moved, own lens and scale", {4000, -12000, 30000}, {12.5f, -3, 250}, 1.1f, 1.2f, 0.5f, 800,
         {1, 2, 0.5f}, [] {}},
        {"partial clip rectangle, moved centre", {-9000, 20000, 100}, {-40, 7, -2}, 0.5f, 0.8f, 1, 3000, {1, 1, 1},
         [] {
             KhVpSetClipping(0.1f, 0.2f, 0.7f, 0.9f);
             KhVpSetCentre(0.4f, 0.6f);
         }},
        {"own viewport and depth range", {16384, 0, -16384}, {0, 100, 0}, 1.5f, 1, 0.2f, 50, {1, 1, 1},
         [] {
             // Sizes are in 1/16 pixel, so 2560 is 160 pixels. The viewport is square, which goes
             // with this case's aspect of 1.
             KhVpSetPosition(4000, 8000);
             KhVpSetSize(2560, 2560);
             KhVpSetZRange(65535, 1);
         }},
    };
    InFreshProcess([&cases] {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            StartViewports();
            c.viewport();
            KHCAMERA camera = DefaultCamera();
            KhMtxSetRotateXYZ(&camera.mtx, &c.angles);
            KhMtxSetTranslation(&camera.mtx, &c.position);
            camera.fov = c.fov;
            camera.aspect = c.aspect;
            camera.nearclip = c.nearclip;
            camera.farclip = c.farclip;
            camera.scale = c.scale;
            KhCameraSet(&camera);

            // Taken after the set from the same camera and viewport, so it relies on KhCameraSet
            // leaving both as they were.
            Reference ref(camera, *KhVpGetCurrentViewport());
            Expected vp = Mul(ref.view, ref.projection), vpc = Mul(ref.view, ref.clip_vport);
            Expected vpsc = Mul(ref.view, ref.clip_scissor);
            ExpectMtxMatches(*KhCameraGetViewMtx(), ref.view, "view");
            ExpectMtxMatches(*KhCameraGetProjectionMtx(), ref.projection, "projection");
            ExpectMtxMatches(*KhCameraGetScalingMtx(), ref.scaling, "scaling");
            // The terms go through both multiplications too, so the allowance covers everything
            // that was added up along the whole chain.
            ExpectMtxMatches(*KhCameraGetVPCSMtx(), Mul(vp, ref.scaling), "view to screen");
            ExpectMtxMatches(*KhCameraGetPCSMtx(), Mul(ref.projection, ref.scaling), "projection to screen");
            // This one is the clip projection alone; the viewport clip matrix checked next has the
            // view in front of it.
            ExpectMtxMatches(*KhCameraGetPCMtx(), ref.clip_vport, "viewport clip projection");
            ExpectMtxMatches(*KhCameraGetVPCMtx(), vpc, "viewport clip");
            KHMTX clip_vport, clip_scissor;
            KhCameraGetClipMtx(&clip_vport, &clip_scissor);
            ExpectMtxMatches(clip_vport, vpc, "viewport clip copy");
            ExpectMtxMatches(clip_scissor, vpsc, "guard-band clip");
            // Both outputs are optional, so a caller may ask for one matrix or neither.
            KhCameraGetClipMtx(nullptr, nullptr);

            float zx, zy;
            KhCameraGetClippingRatios(&zx, &zy);
            // The ratios are the half extents of the view at depth 1: the tangent in y, and the
            // tangent over the aspect in x.
            double tangent = std::tan(HalfFov(c.fov));
            EXPECT_NEAR(zy, tangent, tangent * 1e-6);
            EXPECT_NEAR(zx, tangent / c.aspect, tangent / c.aspect * 1e-6);

        }
    });
}

// Holds the set to plain numbers, where the test above shares its angle formula with the
// reference. Step 3911 has the tangent 0.39358, and dividing by the aspect of 0.75 gives 0.52478.
// The uncut angle of 0.375 would give 0.39363, which is outside the tolerance.
TEST(KhCameraSet, GivesTheClippingRatiosOfTheDefaultLens)
{
    InFreshProcess([] {
        StartViewports();
        KHCAMERA camera = DefaultCamera();
        KhCameraSet(&camera);
        float zx, zy;
        KhCameraGetClippingRatios(&zx, &zy);
        EXPECT_NEAR(zy, 0.39358f, 1e-5f) << "the tangent of angle 3911";
        EXPECT_NEAR(zx, 0.52478f, 1e-5f);
    });
}

// A viewport change, as the shadow pass makes for its render target, is
// seen by cameras set after it and undone by a restore and another set.
TEST(KhCameraSet, TakesAViewportChangeAtTheNextSet)
{
    InFreshProcess([] {
        StartViewports();
        KHCAMERA camera = DefaultCamera();
        KhCameraSet(&camera);
        // A copy, since the getter is called again after later sets and compared with this one.
        const KHMTX game = *KhCameraGetVPCSMtx();
        KhVpSetSize(2048, 2048);
        ExpectMtxEq(*KhCameraGetVPCSMtx(), game);
        KhCameraSet(&camera);
        // Half of the new width of 2048.
        EXPECT_EQ(KhCameraGetScalingMtx()->m[0][0], 1024.0f);
        // The restore only puts the viewport back; the matrices follow at the set after it.
        KhVpRestore();
        KhCameraSet(&camera);
        ExpectMtxEq(*KhCameraGetVPCSMtx(), game);
    });
}

// The axes are kept apart from any camera and multiplied into the rows of global_camera when a
// camera is set. They stay at (1, 1, 1) until changed, and a change has to come before the set
// that is to use it.
TEST(KhCameraSetAxes, ScalesTheCameraRowsFromTheNextSet)
{
    InFreshProcess([] {
        StartViewports();
        KHVEC axes;
        KhCameraGetAxes(&axes);
        ExpectVecNear(axes, {1, 1, 1}, 0);

        KHCAMERA camera = DefaultCamera();
        KHANGVEC turn = {0, 8192, 0};
        KhMtxSetRotateXYZ(&camera.mtx, &turn);
        KHVEC position = {10, 2, -3};
        KhMtxSetTranslation(&camera.mtx, &position);
        const KHVEC mirror = {1, 1, -1};
        KhCameraSetAxes(&mirror);
        KhCameraGetAxes(&axes);
        ExpectVecNear(axes, mirror, 0);
        KhCameraSet(&camera);

        // The fourth column is compared as well; negating a zero there gives -0, which still
        // compares equal to 0.
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(global_camera.mtx.m[2][c], -camera.mtx.m[2][c]) << c;
            EXPECT_EQ(global_camera.mtx.m[0][c], camera.mtx.m[0][c]) << c;
        }
        // Five units along the camera's own Z axis now lie behind the view.
        KHVEC ahead = {position.x + 5 * camera.mtx.m[2][0], position.y + 5 * camera.mtx.m[2][1],
                       position.z + 5 * camera.mtx.m[2][2]};
        KHVEC view;
        KhCameraTransformView(&view, &ahead, 1, nullptr);
        ExpectVecNear(view, {0, 0, -5}, 1e-5f);
    });
}

// Planes too close together would make f / (f - n) blow up, and a half angle with no sine leaves
// no cotangent. A whole turn fails like a zero field of view: its half is table step 32768, half a
// turn, whose sine is zero as well.
TEST(KhCameraSetProjectionMtx, ReportsAnAssertForADegenerateLens)
{
    struct Case {
        const char *name;
        float fov, nearclip, farclip;
    } cases[] = {
        {"planes 0.005 apart", 0.75f, 1, 1.005f},
        {"planes crossed within 0.01", 0.75f, 1.005f, 1},
        {"no field of view", 0, 0.15f, 10000},
        {"a whole turn", 2 * (float)M_PI, 0.15f, 10000},
    };
    InFreshProcess([&cases] {
        // The projection is built directly here, without StartViewports, so the test asks for the
        // trig table itself.
        NeedTrigTable();
        // Done before any capture starts, because each capture below must hold the single message
        // "assert" and nothing else.
        MakeTheFirstReport();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // A new capture for each case keeps the messages of one case out of the next.
            ConsoleCapture console;
            KHMTX m;
            EXPECT_THROW(KhCameraSetProjectionMtx(&m, c.fov, 0.75f, c.nearclip, c.farclip), HostHalted);
            EXPECT_EQ(console.Messages(), std::vector<std::string>{"assert"});
        }
        KHMTX m;
        // 1.02 / (1.02 - 1) is 51. This gap is wider than the ones refused above, so the call has
        // to return normally.
        KhCameraSetProjectionMtx(&m, 0.75f, 0.75f, 1, 1.02f);
        EXPECT_NEAR(m.m[2][2], 51.0f, 1e-3f) << "0.02 apart is a lens";
    });
}

// The identity camera with the default lens: at depth 5 the frustum's sides
// are at x = +-2.62 and y = +-1.97.
TEST(KhCameraClipTestPoints, AndsTheClipCodesOfThePoints)
{
    // Brings a point at depth 5 to depth 0.05, nearer than the near plane at 0.15.
    static const KHMTX pull_back = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -4.95f, 1}}};
    // A bit is left in the result only if all the points lie outside that same plane, and then the
    // whole group is out of view. Points at x = -3 and x = 3 are each outside but share no bit, so
    // they give 0: what they span may still cross the view.
    struct Case {
        const char *name;
        std::vector<KHVEC> points;
        const KHMTX *local;
        // Behind the camera w is negative. The point (1, 1, -2) has x = 1.906, y = 2.541 and w =
        // -2 after the projection: both exceed w, so it is right and above, and x is under -w = 2,
        // so it is left too. y is not under 2, which takes BELOW out of the shared code.
        int code;
    } cases[] = {
        {"inside", {{0, 0, 5}}, nullptr, 0},
        {"nearer than the near plane", {{0, 0, 0.1f}}, nullptr, KH_CAMCLIP_NEAR},
        {"beyond the far plane", {{0, 0, 20000}}, nullptr, KH_CAMCLIP_FAR},
        {"left", {{-3, 0, 5}}, nullptr, KH_CAMCLIP_LEFT},
        {"right", {{3, 0, 5}}, nullptr, KH_CAMCLIP_RIGHT},
        {"above", {{0, 2.5f, 5}}, nullptr, KH_CAMCLIP_ABOVE},
        {"below", {{0, -2.5f, 5}}, nullptr, KH_CAMCLIP_BELOW},
        {"just inside the right plane", {{2.6238f, 0, 5}}, nullptr, 0},
        {"on both sides", {{-3, 0, 5}, {3, 0, 5}}, nullptr, 0},
        {"all left, one also above", {{-3, 0, 5}, {-3, 2.5f, 5}}, nullptr, KH_CAMCLIP_LEFT},
        // Behind the camera the side tests turn over as well.
        {"behind the camera", {{0, 0, -1}, {1, 1, -2}}, nullptr,
         KH_CAMCLIP_NEAR | KH_CAMCLIP_LEFT | KH_CAMCLIP_RIGHT | KH_CAMCLIP_ABOVE},
        {"moved near by a local matrix", {{0, 0, 5}}, &pull_back, KH_CAMCLIP_NEAR},
    };
    InFreshProcess([&cases] {
        StartViewports();
        KHCAMERA camera = DefaultCamera();
        KhCameraSet(&camera);
        const KHVEC point = {0, 0, 5};
        // With no points the result is -1 and not 0. That has every bit set, so a caller that
        // drops groups with a nonzero code drops an empty one as well.
        EXPECT_EQ(KhCameraClipTestPoints(&point, 0, nullptr), -1);
        EXPECT_EQ(KhCameraClipTestPoints(&point, -3, nullptr), -1);
        for (const Case &c : cases)
            EXPECT_EQ(KhCameraClipTestPoints(c.points.data(), (int)c.points.size(), c.local), c.code) << c.name;
    });
}

// The identity camera with the default lens: at depth 10 the viewport's
// sides are at x = +-5.25 and the guard band's at x = +-29.5.
TEST(KhCameraClipTestExtents, SortsBoxesIntoCulledUnclippedAndClipped)
{
    // Puts the box around x = -20 at depth 10: past the viewport's side at -5.25 but within the
    // guard band's at -29.5. It still counts as outside, because the viewport decides what is
    // culled.
    static const KHMTX to_the_left = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-20, 0, 0, 1}}};
    struct Case {
        const char *name;
        KHVEC min, max;
        const KHMTX *world;
        // A box past the viewport's side is drawn unclipped as long as the guard band holds it:
        // one reaching to x = -8 is INSIDE, one reaching to -40 is CLIPPED. The depth planes are
        // not treated alike: a box across the near plane is CLIPPED, while one across the far
        // plane is OUTSIDE as a whole, although part of it is nearer than 10000.
        int result;
    } cases[] = {
        {"inside, far from the edges", {-0.5f, -0.5f, 9}, {0.5f, 0.5f, 10}, nullptr, KH_CAMBOX_INSIDE},
        {"straddling the far plane", {-1, -1, 9000}, {1, 1, 11000}, nullptr, KH_CAMBOX_OUTSIDE},
        {"across the left edge, inside the guard band", {-8, -1, 10}, {-4, 1, 11}, nullptr, KH_CAMBOX_INSIDE},
        {"reaching beyond the guard band", {-40, -1, 10}, {-4, 1, 11}, nullptr, KH_CAMBOX_CLIPPED},
        {"wholly left of the viewport", {-20, -1, 10}, {-10, 1, 11}, nullptr, KH_CAMBOX_OUTSIDE},
        {"behind the camera", {-1, -1, -10}, {1, 1, -5}, nullptr, KH_CAMBOX_OUTSIDE},
        {"across the near plane", {-0.5f, -0.5f, -1}, {0.5f, 0.5f, 1}, nullptr, KH_CAMBOX_CLIPPED},
        {"moved out by its world matrix", {-0.5f, -0.5f, 9}, {0.5f, 0.5f, 10}, &to_the_left, KH_CAMBOX_OUTSIDE},
    };
    InFreshProcess([&cases] {
        StartViewports();
        KHCAMERA camera = DefaultCamera();
        KhCameraSet(&camera);
        for (const Case &c : cases)
            EXPECT_EQ(KhCameraClipTestExtents(&c.min, &c.max, c.world), c.result) << c.name;
    });
}

TEST(KhCameraClipTestPoint, TellsTheViewportVolumeFromTheGuardBand)
{
    struct Case {
        KHVEC point;
        // 1 means inside. The two volumes share their near and far planes, so the point at depth
        // 20000 fails both; at x = -8 or y = 30 only the narrower viewport volume is left.
        int vport, scissor;
    } cases[] = {
        {{0, 0, 10}, 1, 1},
        {{-8, 0, 10}, 0, 1},
        {{0, 30, 10}, 0, 1},
        {{-40, 0, 10}, 0, 0},
        {{0, 0, 20000}, 0, 0},
    };
    InFreshProcess([&cases] {
        StartViewports();
        KHCAMERA camera = DefaultCamera();
        KhCameraSet(&camera);
        for (const Case &c : cases) {
            EXPECT_EQ(KhCameraClipTestPointVport(&c.point), c.vport) << c.point;
            EXPECT_EQ(KhCameraClipTestPointScissor(&c.point), c.scissor) << c.point;
        }
    });
}

// The identity camera with the default lens on the game's screen: straight
// ahead lands on the screen centre (32768, 32768 in 1/16 pixel), at the near
// plane with the GS's nearest depth.
TEST(KhCameraTransform, CarriesPointsIntoEachSpace)
{
    // The transforms tested here share this form: output, input, count and a local matrix that may
    // be null.
    typedef void (*TRANSFORM)(KHVEC *, const KHVEC *, int, const KHMTX *);
    // Adds 1 to y, so 2.9358 becomes 3.9358, the top edge at depth 10 (10 * 0.39358).
    static const KHMTX lift = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 1}}};
    struct Case {
        const char *name;
        TRANSFORM transform;
        KHVEC point;
        const KHMTX *local;
        // On the screen the right edge is 32768 + 10240 / 2 = 37888 and the top edge 32768 - 3584
        // / 2 = 30976. At z = 10 the perspective depth is 0.985015, which leaves 8388608 *
        // 0.014985, about 125705. The clip forms are divided by w as well: 9.7003 / 10 gives
        // 0.97003.
        KHVEC expected;
        // In x and y a tolerance of 4 on the screen is a quarter of a pixel.
        float tolerance;
    } cases[] = {
        {"view", KhCameraTransformView, {1, 2, 3}, nullptr, {1, 2, 3}, 0},
        {"view, lifted", KhCameraTransformView, {1, 2, 3}, &lift, {1, 3, 3}, 0},
        {"perspective, near plane", KhCameraTransformPerspective, {0, 0, 0.15f}, nullptr, {0, 0, 0}, 1e-6f},
        {"perspective, far plane", KhCameraTransformPerspective, {0, 0, 10000}, nullptr, {0, 0, 1}, 1e-6f},
        {"screen, near plane", KhCameraTransformScreen, {0, 0, 0.15f}, nullptr, {32768, 32768, 8388608}, 4},
        {"screen, far plane", KhCameraTransformScreen, {0, 0, 10000}, nullptr, {32768, 32768, 0}, 4},
        {"screen, right edge", KhCameraTransformScreen, {5.2478f, 0, 10}, nullptr, {37888, 32768, 125705}, 4},
        {"screen, lifted to the top edge", KhCameraTransformScreen, {0, 2.9358f, 10}, &lift, {32768, 30976, 125705}, 4},
        {"viewport clip, right edge", KhCameraTransformScreenClip, {5.2478f, 0, 10}, nullptr, {1, 0, 0.97003f}, 1e-4f},
        {"guard-band clip, right edge", KhCameraTransformScissorClip, {5.2478f, 0, 10}, nullptr,
         {10240.0f / 57600, 0, 0.97003f}, 1e-4f},
    };
    InFreshProcess([&cases] {
        StartViewports();
        KHCAMERA camera = DefaultCamera();
        KhCameraSet(&camera);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // The sevens show stray writes: a count of 1 must fill the first slot only, and a
            // count of 0 must write nothing.
            KHVEC out[2] = {{7, 7, 7}, {7, 7, 7}};
            c.transform(out, &c.point, 1, c.local);
            ExpectVecNear(out[0], c.expected, c.tolerance);
            ExpectVecNear(out[1], {7, 7, 7}, 0);
            c.transform(out + 1, &c.point, 0, c.local);
            ExpectVecNear(out[1], {7, 7, 7}, 0);
        }
    });
}

TEST(KhCameraTransform, ScreenFormOfTheVectorUnitAgreesOnQuadwordPoints)
{
    InFreshProcess([] {
        StartViewports();
        KHCAMERA camera = DefaultCamera();
        KHANGVEC turn = {1000, 2000, 3000};
        KhMtxSetRotateXYZ(&camera.mtx, &turn);
        KhCameraSet(&camera);
        static const KHMTX shift = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, -0.25f, 2, 1}}};
        const KHVEC points[2] = {{1, 2, 30}, {-3, 0.5f, 12}};
        // The points carry w = 1 so that the translation in shift applies to them. The third one
        // lies beyond the count and must come back unchanged.
        KHVEC4 quads[3] = {{1, 2, 30, 1}, {-3, 0.5f, 12, 1}, {9, 9, 9, 9}};
        KHVEC expected[2];
        KhCameraTransformScreen(expected, points, 2, &shift);
        // Input and output are the same array, so this also covers the transform in place.
        KhCameraTransformScreenVU0(quads, quads, 2, &shift);
        for (int k = 0; k < 2; k++) {
            // Screen depth can be far larger than x and y, so the allowance grows with it; the
            // 0.01 keeps a minimum where the depth is small.
            const float tolerance = std::fabs(expected[k].z) * 1e-6f + 0.01f;
            ExpectVecNear({quads[k].x, quads[k].y, quads[k].z}, expected[k], tolerance);
        }
        ExpectVec4Near(quads[2], {9, 9, 9, 9}, 0);
    });
}

// The test makes no KhCameraSet call of its own, so the viewport clip matrix read at the end has
// to come from KhCameraSetReflect. The word and the reflect matrix must come back as they were
// given.
TEST(KhCameraSetReflect, HandsBackTheRecordWithTheCamerasViewportClipMatrix)
{
    InFreshProcess([] {
        StartViewports();
        KHCAMERA camera = DefaultCamera();
        KHVEC position = {0, -5, 0};
        KhMtxSetTranslation(&camera.mtx, &position);
        KHREFLECT reflect;
        reflect.word = 7;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                // Each element gets its own value, so elements that changed places would show, and
                // the -1 fill shows whether the clip matrix was written.
                reflect.reflect[r][c] = (float)(r * 4 + c);
                reflect.vpc_vport[r][c] = -1;
            }
        const KHREFLECT given = reflect;
        KhCameraSetReflect(&camera, &reflect);
        EXPECT_EQ(reflect.word, 7);
        EXPECT_EQ(memcmp(reflect.reflect, given.reflect, sizeof reflect.reflect), 0);
        EXPECT_EQ(memcmp(reflect.vpc_vport, KhCameraGetVPCMtx()->m, sizeof reflect.vpc_vport), 0);
    });
}

TEST(KhCameraGet, ReadsTheCurrentCameraAndItsPosition)
{
    InFreshProcess([] {
        StartViewports();
        KHCAMERA camera = DefaultCamera();
        KHVEC position = {3, 4, 12};
        KhMtxSetTranslation(&camera.mtx, &position);
        camera.farclip = 600;
        KhCameraSet(&camera);
        EXPECT_EQ(KhCameraGetCam(), &global_camera);
        EXPECT_EQ(KhCameraGetMtx(), &global_camera.mtx);
        KHCAMERA copy;
        KhCameraGet(&copy);
        // Compares every byte of the record. The match depends on the axes still being (1, 1, 1),
        // since a set multiplies them into the rows of the current camera.
        EXPECT_EQ(memcmp(&copy, &camera, sizeof copy), 0);
        KHVEC trans;
        KhCameraGetTrans(&trans);
        ExpectVecNear(trans, position, 0);
        // The camera is at (3, 4, 12), so the difference is (3, 4, 0): a distance of 5 and a
        // square of 25.
        const KHVEC floor = {0, 0, 12};
        EXPECT_FLOAT_EQ(KhCameraDist(&floor), 5.0f);
        EXPECT_FLOAT_EQ(KhCameraDistSqr(&floor), 25.0f);
    });
}

// Both build a clip volume for a camera other than the current one; only
// the viewport form keeps its projection, replacing the current camera's.
TEST(KhCameraSetClipMtx, BuildsTheVolumesOfAnotherCamera)
{
    InFreshProcess([] {
        StartViewports();
        KHCAMERA game = DefaultCamera();
        KhCameraSet(&game);
        // Kept as a copy, to show at the end that neither call has touched the current camera's
        // view and clip product.
        const KHMTX game_vpc = *KhCameraGetVPCMtx();
        KHCAMERA other = DefaultCamera();
        other.fov = 1.2f;
        other.aspect = 1;
        other.nearclip = 2;
        other.farclip = 40;
        KHVEC position = {5, 0, 0};
        KHMTX world = khmtx_identity;
        KhMtxSetTranslation(&world, &position);

        // other is never set; the reference needs only its lens and the current viewport.
        Reference ref(other, *KhVpGetCurrentViewport());
        DMTX dworld;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                dworld.m[r][c] = world.m[r][c];
        // world stands where the view would be in the chain. The placement of other is the
        // identity, so it adds nothing to the expected product.
        const Expected placed = Exact(dworld);

        KHMTX scissor;
        KhCameraSetScissorClipMtx(&scissor, &world, &other);
        ExpectMtxMatches(scissor, Mul(placed, ref.clip_scissor), "guard band");
        ExpectMtxMatches(*KhCameraGetPCMtx(), Reference(game, *KhVpGetCurrentViewport()).clip_vport, "kept");

        KHMTX vport;
        KhCameraSetVPortClipMtx(&vport, &world, &other);
        ExpectMtxMatches(vport, Mul(placed, ref.clip_vport), "viewport");
        ExpectMtxMatches(*KhCameraGetPCMtx(), ref.clip_vport, "replaced");
        // After the viewport form the clip projection belongs to other, while the view and clip
        // product is still that of the game camera. Code that combines the two has to allow for
        // this until the next set.
        ExpectMtxEq(*KhCameraGetVPCMtx(), game_vpc);
    });
}

// The sets loaded by the initialising call stand until it loads others,
// as the unit's registers would.
TEST(KhCameraVU0, TestsAgainstTheSetsLastLoaded)
{
    InFreshProcess([] {
        StartViewports();
        KHCAMERA camera = DefaultCamera();
        KhCameraSet(&camera);
        KHMTX vport, scissor;
        KhCameraGetClipMtx(&vport, &scissor);
        // At depth 10 the viewport ends at x = -5.25 and the guard band at -29.5, so left is
        // outside the first only and far_left is outside both.
        const KHVEC4 centre = {0, 0, 10, 1}, left = {-8, 0, 10, 1}, far_left = {-40, 0, 10, 1};
        const KHVEC4 right = {8, 0, 10, 1}, up = {0, 30, 10, 1};
        enum { X_BELOW = KH_CLIP_X_BELOW, X_ABOVE = KH_CLIP_X_ABOVE };

        KhCameraInitClipTestVU0(&vport, &scissor, nullptr);
        const KHVEC4 lefts[2] = {left, far_left};
        // The low byte holds the codes shared by all the points and the high byte those found on
        // at least one. Both points are left of the viewport, so the bit is in both bytes; against
        // the guard band only far_left is out, which leaves the high byte alone.
        EXPECT_EQ(KhCameraClipTestPointsVU0(lefts, 2), X_BELOW | X_BELOW << 8);
        EXPECT_EQ(KhCameraScreenTestPointsVU0(lefts, 2), X_BELOW | X_BELOW << 8);
        EXPECT_EQ(KhCameraScissorTestPointsVU0(lefts, 2), 0 | X_BELOW << 8);
        const KHVEC4 sides[2] = {left, right};
        EXPECT_EQ(KhCameraScreenTestPointsVU0(sides, 2), 0 | (X_BELOW | X_ABOVE) << 8);
        EXPECT_EQ(KhCameraScreenTestPointsVU0(&up, 1), KH_CLIP_Y_ABOVE | KH_CLIP_Y_ABOVE << 8);
        // Unlike KhCameraClipTestPoints, which returns -1 for no points, this form still reads the
        // first point, so the pointer must be good even with a count of 0.
        EXPECT_EQ(KhCameraScreenTestPointsVU0(lefts, 0), X_BELOW | X_BELOW << 8) << "a count of 0 tests one point";

        // Nearer than the near plane as a point, beyond the far side as a
        // direction: the translation row counts by the point's own w.
        const KHVEC4 near_point = {0, 0, 0.1f, 1}, near_direction = {0, 0, 0.1f, 0};
        // Both have a clip w of 0.1. The point's depth is 0.1 - 0.3 = -0.2, below -w. With w = 0
        // the -0.3 drops out and leaves 0.100003, just above w.
        EXPECT_EQ(KhCameraScreenTestPointsVU0(&near_point, 1), KH_CLIP_Z_BELOW | KH_CLIP_Z_BELOW << 8);
        EXPECT_EQ(KhCameraScreenTestPointsVU0(&near_direction, 1), KH_CLIP_Z_ABOVE | KH_CLIP_Z_ABOVE << 8);

        // A world matrix moves the box before the test; a null clip matrix
        // leaves its set as loaded before.
        const KHVEC min = {-0.5f, -0.5f, 9}, max = {0.5f, 0.5f, 10};
        EXPECT_EQ(KhCameraClipTestExtentsVU0(&min, &max), 0);
        // Takes the box to around x = -8, outside the viewport but well within the guard band.
        static const KHMTX to_the_left = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-8, 0, 0, 1}}};
        KhCameraInitClipTestVU0(&vport, nullptr, &to_the_left);
        EXPECT_EQ(KhCameraClipTestExtentsVU0(&min, &max), X_BELOW) << "the guard band still plain";
        EXPECT_EQ(KhCameraScissorTestPointsVU0(&centre, 1), 0);
        KhCameraInitClipTestVU0(nullptr, &scissor, &to_the_left);
        // The shift loaded with the viewport matrix still applies, so the centre is tested at x =
        // -8.
        EXPECT_EQ(KhCameraScreenTestPointsVU0(&centre, 1), X_BELOW | X_BELOW << 8) << "the viewport set kept";
    });
}
