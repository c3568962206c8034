// 3-vectors and 4-vectors: the Parts' values, operand aliasing, the senses of
// the rotations, and the saturated results of zero lengths and divisors.
#include "khmath/khmtx.h"
#include "khmath/khvec.h"
#include "khmath/khvec4.h"
#include "mathtest.h"

#include <cfloat>
#include <functional>

// Checks the vector functions on small exact cases and on random input compared with the matrix
// functions. The destination comes first in the calls, and several cases pass the source as
// destination too. Zero lengths give zero vectors, and zero divisors give plus or minus FLT_MAX,
// so no infinity or NaN reaches the caller. Cases that rotate by an angle call NeedTrigTable
// first, as the rotations read the sine table.
TEST(KhVecNorm, NormalisesInPlaceAndReturnsTheOldLength)
{
    KHVEC v = {3, 0, 4};
    EXPECT_EQ(KhVecNorm(&v, &v), 5.0f);
    ExpectVecNear(v, {0.6f, 0, 0.8f}, 1e-7f);
}

TEST(KhVecNorm, LeavesTheZeroVectorZero)
{
    // The sevens would show up if the function returned early for a zero length without writing
    // the destination.
    KHVEC d = {7, 7, 7};
    EXPECT_EQ(KhVecNorm(&d, &khvec_zero), 0.0f);
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_EQ(d.z, 0.0f);
}

TEST(KhVecSurfaceNormal, TurnsOppositeToKhVecCrossRel)
{
    const KHVEC p0 = {0, 0, 0}, p1 = {1, 0, 0}, p2 = {0, 1, 0};
    KHVEC normal, cross;
    KhVecSurfaceNormal(&normal, &p0, &p1, &p2);
    KhVecCrossRel(&cross, &p0, &p1, &p2);
    // The cross product of +X and +Y is +Z, while the surface normal of the same three points is
    // -Z. Swapping one function for the other turns a face around.
    ExpectVecNear(normal, {0, 0, -1}, 0);
    ExpectVecNear(cross, {0, 0, 1}, 0);
    // Points on one line span no area, so the cross product is zero and must come back as zero,
    // not as NaN from dividing by its length.
    const KHVEC on_a_line = {2, 0, 0};
    KhVecSurfaceNormal(&normal, &p0, &p1, &on_a_line);
    ExpectVecNear(normal, {0, 0, 0}, 0);
    KhVecSurfaceNormal(&normal, &p1, &p1, &p1);
    ExpectVecNear(normal, {0, 0, 0}, 0);
}

TEST(KhVecLerp, TOneGivesTheFirstOperandAndTZeroTheSecond)
{
    const KHVEC a = {1, -2, 3}, b = {-4, 5, 6};
    const KHVEC4 a4 = {1, -2, 3, 4}, b4 = {-4, 5, 6, 7};
    KHVEC d;
    KHVEC4 d4;
    KhVecLerp(&d, &a, &b, 1);
    ExpectVecNear(d, a, 0);
    KhVecLerp(&d, &a, &b, 0);
    ExpectVecNear(d, b, 0);
    // t weights a: x = 0.25 * 1 + 0.75 * -4 = -2.75. KhQuatLerp weights its second operand
    // instead.
    KhVecLerp(&d, &a, &b, 0.25f);
    ExpectVecNear(d, {-2.75f, 3.25f, 5.25f}, 1e-6f);
    KhVec4Lerp(&d4, &a4, &b4, 1);
    ExpectVec4Near(d4, a4, 0);
    KhVec4Lerp(&d4, &a4, &b4, 0);
    ExpectVec4Near(d4, b4, 0);
}

TEST(KhVecDist, WritesTheDifferenceAMinusBOnlyWhenAsked)
{
    const KHVEC a = {4, 6, 3}, b = {1, 2, 3};
    KHVEC diff = {9, 9, 9};
    EXPECT_EQ(KhVecDist(&a, &b, nullptr), 5.0f);
    EXPECT_EQ(KhVecDistSqr(&a, &b, nullptr), 25.0f);
    EXPECT_EQ(KhVecDist(&a, &b, &diff), 5.0f);
    ExpectVecNear(diff, {3, 4, 0}, 0);
    // The heights differ by 200, yet the distance is that of (3, 4) in the XZ plane, and the
    // difference's y is written as 0.
    const KHVEC high = {4, 100, 6}, low = {1, -100, 2};
    EXPECT_EQ(KhVecXZDist(&high, &low, &diff), 5.0f);
    ExpectVecNear(diff, {3, 0, 4}, 0);
    EXPECT_EQ(KhVecXZDistSqr(&high, &low, nullptr), 25.0f);
}

TEST(KhVec4MtxTransform, CountsTheSourceWAsOneAndTheHFormUsesIt)
{
    RandomInputs random;
    KHMTX m = random.Mtx();
    KHVEC4 v = {1, 2, 3, 0}, with_w_one = {1, 2, 3, 1}, d, expected;
    KhVec4MtxTransform(&d, &v, &m);
    KhVec4MtxTransformH(&expected, &with_w_one, &m);
    ExpectVec4Near(d, expected, 0);
    // Changing w must not change the result, because this form counts it as 1 whatever it holds.
    v.w = 123;
    KhVec4MtxTransform(&d, &v, &m);
    ExpectVec4Near(d, expected, 0);

    KHMTX translated = khmtx_identity;
    translated.m[3][0] = 10, translated.m[3][1] = 20, translated.m[3][2] = 30;
    // With w = 0 the translation in row 3 is multiplied by 0, so a direction passes through
    // unchanged.
    KHVEC4 direction = {1, 2, 3, 0};
    KhVec4MtxTransformH(&d, &direction, &translated);
    ExpectVec4Near(d, direction, 0);
}

TEST(KhVecRotate, TurnsTheWayTheMatricesDo)
{
    NeedTrigTable();
    KHVEC d;
    // A positive angle about Y turns +Z toward +X, the same sense in which KhAtan2D measures.
    KhVecRotateY(&d, &khvec_z, 16384);
    ExpectVecNear(d, khvec_x, 1e-7f); // the table's cosine of a quarter turn is -8.7e-8
    KhVecRotateY(&d, &khvec_z, 65536 + 16384);
    ExpectVecNear(d, khvec_x, 1e-7f);

    const struct {
        void (*rotate)(KHVEC *, const KHVEC *, int);
        void (*matrix)(KHMTX *, int);
    } axes[] = {
        {KhVecRotateX, KhMtxSetRotationX},
        {KhVecRotateY, KhMtxSetRotationY},
        {KhVecRotateZ, KhMtxSetRotationZ},
    };
    RandomInputs random;
    for (const auto &axis : axes)
        for (int k = 0; k < 50; k++) {
            KHVEC v = random.Vec(), by_matrix;
            int angle = random.Angle();
            KHMTX m;
            axis.matrix(&m, angle);
            axis.rotate(&d, &v, angle);
            KhVecMtxRotate(&by_matrix, &v, &m);
            EXPECT_FLOAT_EQ(d.x, by_matrix.x);
            EXPECT_FLOAT_EQ(d.y, by_matrix.y);
            EXPECT_FLOAT_EQ(d.z, by_matrix.z);
        }
}

TEST(KhVecRotateAxis, TruncatesTheFloatAnglesTowardZero)
{
    NeedTrigTable();
    const KHVEC v = {1, 2, 3};
    KHVEC d;
    // Truncation turns -0.5 into 0, and -0.5 + 16384 into 16383, whose sine rounds to 1 in a
    // float. Rounding down would pick sine entry 65535 and tilt the vector slightly.
    const KHVEC tiny = {-0.5f, -0.5f, -0.5f}; // sine index 0, cosine index 16383
    KhVecRotateAxis(&d, &v, nullptr, &tiny);
    ExpectVecNear(d, v, 0);
    // The quarter turn is added before truncating: the cosine of -16383.5 is
    // read at index 0 and is exactly 0.
    const KHVEC quarter = {-16383.5f, 0, 0};
    // -16383.5 + 16384 = 0.5 truncates to index 0. Truncating first would give -16383 + 16384 = 1,
    // whose sine is not 0.
    KhVecRotateAxis(&d, &khvec_y, nullptr, &quarter);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_NEAR(d.z, -1.0f, 1e-6f);
}

TEST(KhVecRotateAxis, RotatesAboutXThenYThenZ)
{
    NeedTrigTable();
    RandomInputs random;
    for (int k = 0; k < 50; k++) {
        KHANGVEC angles = {random.Angle(), random.Angle(), random.Angle()};
        // Whole-number angles survive truncation, so the float form and the three integer
        // rotations use the same table entries.
        KHVEC as_floats = {(float)angles.x, (float)angles.y, (float)angles.z}, v = random.Vec(), d, stepwise;
        KhVecRotateAxis(&d, &v, nullptr, &as_floats);
        KhVecRotateX(&stepwise, &v, angles.x);
        KhVecRotateY(&stepwise, &stepwise, angles.y);
        KhVecRotateZ(&stepwise, &stepwise, angles.z);
        ExpectVecNear(d, stepwise, 1e-4f);
    }
}

TEST(KhLineLineIntersect, GivesTheParametersOfTheClosestPoints)
{
    // Parameters count in multiples of the direction as given, not in distance. In the third case
    // the lines meet at (1, 1, 4): 1 + 1.5 * 2 = 4 along z on the first and 3 - 2 = 1 along x on
    // the second.
    const struct {
        KHVEC p1, d1, p2, d2;
        float t1, t2;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 5}, {0, 1, 0}, 0, 0},
        {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {0, 1, 0}, 2, -1},
        {{1, 1, 1}, {0, 0, 2}, {3, 1, 4}, {-1, 0, 0}, 1.5f, 2},
        // parallel and zero directions
        {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {2, 0, 0}, 0, 0},
        {{0, 0, 0}, {0, 0, 0}, {1, 2, 3}, {0, 1, 0}, 0, 0},
    };
    for (const auto &test : cases) {
        // Parallel and zero directions must overwrite both values with 0, which the 99s make
        // visible.
        float t1 = 99, t2 = 99;
        KhLineLineIntersect(&test.p1, &test.d1, &test.p2, &test.d2, &t1, &t2);
        EXPECT_FLOAT_EQ(t1, test.t1) << test.p1 << test.d1 << test.p2 << test.d2;
        EXPECT_FLOAT_EQ(t2, test.t2) << test.p1 << test.d1 << test.p2 << test.d2;
    }
}

TEST(KhVecSaturation, ZeroDivisorsGiveTheLargestFloatWithTheProductsSign)
{
    // The components cover the three outcomes of dividing by zero: 1 gives FLT_MAX, 0 stays 0 and
    // -2 gives -FLT_MAX.
    const KHVEC v = {1, 0, -2}, at_w_zero = {1, 2, 0};
    KHMTX origin_w_zero = khmtx_identity, projective = khmtx_identity;
    // With m[3][3] = 0 the zero vector has both numerators and w equal to 0, which must give 0 and
    // not the saturated value.
    origin_w_zero.m[3][3] = 0;
    projective.m[0][3] = 1, projective.m[3][3] = -1; // w = x - 1
    const struct {
        const char *name;
        std::function<void(KHVEC *)> run;
        KHVEC expected;
    } cases[] = {
        {"KhVecInvScale by 0", [&](KHVEC *d) { KhVecInvScale(d, &v, 0); }, {FLT_MAX, 0, -FLT_MAX}},
        {"KhVecMtxTransformH of zero over w 0", [&](KHVEC *d) { KhVecMtxTransformH(d, &khvec_zero, &origin_w_zero); },
         {0, 0, 0}},
        {"KhVecMtxTransformH over w 0", [&](KHVEC *d) { KhVecMtxTransformH(d, &at_w_zero, &projective); },
         {FLT_MAX, FLT_MAX, 0}},
        {"KhVecMtxRotateH over w 0", [&](KHVEC *d) { KhVecMtxRotateH(d, &v, &khmtx_identity); }, {FLT_MAX, 0, -FLT_MAX}},
        {"KhVecInvMtxScale by a zero diagonal", [&](KHVEC *d) { KhVecInvMtxScale(d, &v, &khmtx_zero); },
         {FLT_MAX, 0, -FLT_MAX}},
    };
    for (const auto &test : cases) {
        KHVEC d;
        test.run(&d);
        EXPECT_EQ(d.x, test.expected.x) << test.name;
        EXPECT_EQ(d.y, test.expected.y) << test.name;
        EXPECT_EQ(d.z, test.expected.z) << test.name;
    }
}

TEST(KhVecMtxTransform, InvertsForAnOrthonormalMatrixAndAcceptsTheSourceAsDestination)
{
    RandomInputs random;
    for (int k = 0; k < 50; k++) {
        KHMTX m = random.Affine();
        KHVEC v = random.Vec(), d = v, back;
        // The destination is also the source, so the function has to read x, y and z before it
        // writes any of them. The calls below do the same with the inverse forms.
        KhVecMtxTransform(&d, &d, &m);
        // The inverse forms undo a matrix only if its axes are orthonormal, which is why the input
        // comes from random.Affine.
        KhVecInvMtxTransform(&back, &d, &m);
        ExpectVecNear(back, v, 1e-4f);
        KhVecMtxRotate(&d, &v, &m);
        KhVecInvMtxRotate(&d, &d, &m);
        ExpectVecNear(d, v, 1e-4f);
        KhVecMtxTranslate(&d, &v, &m);
        KhVecInvMtxTranslate(&d, &d, &m);
        ExpectVecNear(d, v, 1e-5f);
    }
}
