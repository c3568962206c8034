// The device and current viewports, the lazily rebuilt scaling matrix and
// clip scales, and the conversions between virtual and drawing units.
#include "host/testsupport/consoletest.h"
#include "kh3d/khvport.h"
#include "kh3d/tests/camtest.h"
#include "khmath/tests/mathtest.h"

#include <cfloat>
#include <functional>

// Gives the matrix as it was last built. A changed viewport shows here once KhVpUpdate has run, so
// a test that wants the new values must call that first.
static KHMTX ScalingMtx(void)
{
    KHMTX m;
    KhVpGetScalingMtx(&m);
    return m;
}

TEST(KhVpInit, TakesTheGamesScreenWithAFullClipRectangle)
{
    InFreshProcess([] {
        StartViewports();
        const KHVIEWPORT *vp = KhVpGetCurrentViewport();
        // Position and size are in sixteenths of a pixel, with the screen centred on 2048: 27648 =
        // 16 x (2048 - 320), 10240 = 16 x 640, 30976 = 16 x (2048 - 112) and 3584 = 16 x 224.
        EXPECT_EQ(vp->x, 27648);
        EXPECT_EQ(vp->y, 30976);
        EXPECT_EQ(vp->width, 10240);
        EXPECT_EQ(vp->height, 3584);
        EXPECT_EQ(vp->znear, 8388608.0f);
        EXPECT_EQ(vp->zfar, 0.0f);
        EXPECT_EQ(vp->centrex, 0.5f);
        EXPECT_EQ(vp->centrey, 0.5f);
        EXPECT_EQ(vp->clipx0, 0.0f);
        EXPECT_EQ(vp->clipy0, 0.0f);
        EXPECT_EQ(vp->clipx1, 1.0f);
        EXPECT_EQ(vp->clipy1, 1.0f);
        EXPECT_EQ(vp->clipscalex, 1.0f);
        EXPECT_EQ(vp->clipscaley, 1.0f);
        EXPECT_FLOAT_EQ(vp->sciscalex, 10240.0f / 57600.0f);
        EXPECT_FLOAT_EQ(vp->sciscaley, 3584.0f / 57600.0f);
    });
}

// Projected x and y run from -1 to 1 with y up and z from 0 near to 1 far;
// drawing y runs down and GS depth falls from 2^23 near to 0 far.
TEST(KhVpUpdate, ScalingMatrixMapsProjectedPointsOntoTheViewport)
{
    // The change is made on a fresh device viewport before the update. With the depth range 1000
    // to 3000, a projected z of 0.25 lands at 1000 + 0.25 x 2000 = 1500.
    struct Case {
        const char *name;
        std::function<void()> change;
        KHVEC projected, drawn;
    } cases[] = {
        {"top left, near", [] {}, {-1, 1, 0}, {27648, 30976, 8388608}},
        {"bottom right, far", [] {}, {1, -1, 1}, {37888, 34560, 0}},
        {"centre, halfway", [] {}, {0, 0, 0.5f}, {32768, 32768, 4194304}},
        {"moved centre", [] { KhVpSetCentre(0.25f, 0.75f); }, {0, 0, 0}, {27648 + 2560, 30976 + 2688, 8388608}},
        {"own depth range", [] { KhVpSetZRange(1000, 3000); }, {0, 0, 0.25f}, {32768, 32768, 1500}},
        {"moved and resized",
         [] {
             // The position loses its fraction, 100.9 becoming 100, so the top right corner is at
             // x = 100 + 1600 = 1700. The tolerance of 0.5 is tight enough to reject 1700.9.
             KhVpSetPosition(100.9f, 200.2f);
             KhVpSetSize(1600, 800);
         },
         {1, 1, 0}, {1700, 200, 8388608}},
    };
    InFreshProcess([&cases] {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Starts each case from the device viewport again, or the moved centre of one case
            // would shift the points of the next.
            StartViewports();
            c.change();
            KhVpUpdate();
            KHMTX m = ScalingMtx();
            KHVEC drawn;
            KhVecMtxTransform(&drawn, &c.projected, &m);
            ExpectVecNear(drawn, c.drawn, 0.5f);
        }
    });
}

TEST(KhVpSetClipping, ClampsTheRectangleAndScalesBothVolumesByAPartialRange)
{
    InFreshProcess([] {
        StartViewports();
        EXPECT_EQ(KhVpSetClipping(-1, 0.25f, 2, 0.75f), 1);
        // The pointer is taken before KhVpUpdate and read after it, so it must refer to the live
        // viewport and not to a snapshot.
        const KHVIEWPORT *vp = KhVpGetCurrentViewport();
        EXPECT_EQ(vp->clipx0, 0.0f);
        EXPECT_EQ(vp->clipy0, 0.25f);
        EXPECT_EQ(vp->clipx1, 1.0f);
        EXPECT_EQ(vp->clipy1, 0.75f);
        KhVpUpdate();
        // The range 0.25 to 0.75 is half the height, and 1 / 0.5 = 2 for both scales. Across x the
        // clamped range is full, so the device's values stay.
        EXPECT_EQ(vp->clipscaley, 2.0f);
        EXPECT_EQ(vp->sciscaley, 2.0f);
        EXPECT_EQ(vp->clipscalex, 1.0f);
        EXPECT_FLOAT_EQ(vp->sciscalex, 10240.0f / 57600.0f);
    });
}

TEST(KhVpUpdate, DerivedValuesFollowAChangeOnlyAtTheNextUpdate)
{
    InFreshProcess([] {
        StartViewports();
        // A copy held by value, so the later comparisons are with the matrix from before any
        // change.
        const KHMTX device = ScalingMtx();
        KhVpSetSize(5120, 1792);
        KhVpSetClipping(0, 0, 0.5f, 1);
        ExpectMtxEq(ScalingMtx(), device);
        EXPECT_EQ(KhVpGetCurrentViewport()->clipscalex, 1.0f);

        KhVpUpdate();
        // The matrix's x scale is half the width, 5120 / 2 = 2560, and the clip range of 0.5
        // doubles the clip scale.
        EXPECT_EQ(ScalingMtx().m[0][0], 2560.0f);
        EXPECT_EQ(KhVpGetCurrentViewport()->clipscalex, 2.0f);

        KhVpRestore();
        EXPECT_EQ(KhVpGetCurrentViewport()->width, 10240);
        EXPECT_EQ(ScalingMtx().m[0][0], 2560.0f) << "restoring is a change too";
        KhVpUpdate();
        ExpectMtxEq(ScalingMtx(), device);
        EXPECT_EQ(KhVpGetCurrentViewport()->clipscalex, 1.0f);
        // A null destination is accepted; the check is simply that the call returns.
        KhVpGetScalingMtx(nullptr);
    });
}

TEST(KhVpConversions, TurnFractionsOfTheViewportIntoDrawingCoordinatesAndBack)
{
    InFreshProcess([] {
        StartViewports();
        // Going to drawing units adds the viewport's position: 27648 + 0.5 x 10240 = 32768. The
        // way back divides by the size alone, so 1792 / 3584 = 0.5.
        EXPECT_EQ(KhVpPixelWidth(0.5f), 2048.0f * 16);
        EXPECT_EQ(KhVpPixelHeight(0.5f), 2048.0f * 16);
        EXPECT_EQ(KhVpPixelWidth(0.0f), 27648.0f);
        EXPECT_EQ(KhVpPixelHeight(1.0f), 34560.0f);
        EXPECT_EQ(KhVpVirtualWidth(10240.0f), 1.0f);
        EXPECT_EQ(KhVpVirtualHeight(1792.0f), 0.5f);
        KhVpSetPosition(0, 0);
        KhVpSetSize(1600, 800);
        EXPECT_EQ(KhVpPixelWidth(0.25f), 400.0f) << "the current viewport, no update needed";
        EXPECT_EQ(KhVpVirtualHeight(200.0f), 0.25f);
    });
}

// The console's divider saturates; an infinity here would spread through
// every primitive drawn with the viewport.
TEST(KhVpConversions, AZeroSizedViewportSaturatesInsteadOfGivingAnInfinity)
{
    // A division by the zero size takes the sign of the dividend, and zero over zero gives 0.
    struct Case {
        float sixteenths, expected;
    } cases[] = {{16, FLT_MAX}, {-16, -FLT_MAX}, {0, 0}};
    InFreshProcess([&cases] {
        StartViewports();
        KhVpSetSize(0, 0);
        for (const Case &c : cases) {
            EXPECT_EQ(KhVpVirtualWidth(c.sixteenths), c.expected) << c.sixteenths;
            EXPECT_EQ(KhVpVirtualHeight(c.sixteenths), c.expected) << c.sixteenths;
        }
        // Both edges coincide on each axis, so the scales divide by a range of zero.
        KhVpSetClipping(0.5f, 0.25f, 0.5f, 0.25f);
        KhVpUpdate();
        const KHVIEWPORT *vp = KhVpGetCurrentViewport();
        EXPECT_EQ(vp->clipscalex, FLT_MAX) << "an empty clip range";
        EXPECT_EQ(vp->sciscaley, FLT_MAX);
    });
}
