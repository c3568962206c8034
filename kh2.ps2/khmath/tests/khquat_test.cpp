// Quaternions: the conversions with matrices in every branch, composition
// order, the zero quaternion and matrix, and slerp's flip to the near side.
#include "khmath/khquat.h"
#include "mathtest.h"

#include <cfloat>

// Checks the quaternion functions against hand-worked values and against the matrix forms of the
// same rotation. Components are compared one by one, and a tolerance of 0 asks for equal values,
// though 0 and -0 still match. Random cases use unit quaternions, because KhQuatToMtx yields a
// pure rotation only at length 1. Cases that build rotations from angles call NeedTrigTable before
// they use the sine functions.
static void ExpectQuatNear(const KHQUAT &actual, const KHQUAT &expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

static KHQUAT UnitQuat(RandomInputs &random)
{
    KHQUAT q = {random.Float(), random.Float(), random.Float(), random.Float()};
    KhQuatNormalise(&q, &q);
    return q;
}

TEST(KhMtxToQuat, ConvertsTheIdentityAHalfTurnAndTheZeroMatrix)
{
    NeedTrigTable();
    KHQUAT q;
    KhMtxToQuat(&khmtx_identity, &q);
    ExpectQuatNear(q, {0, 0, 0, 1}, 0);
    KHMTX half_turn;
    KhMtxSetRotationY(&half_turn, 32768);
    KhMtxToQuat(&half_turn, &q);
    ExpectQuatNear(q, {0, 1, 0, 0}, 1e-7f);
    // A trace of 0 does not count as positive, so the X branch answers with x = sqrt(1 + 0 - 0 -
    // 0) / 2 = 0.5. The w branch would have put the 0.5 in w.
    KhMtxToQuat(&khmtx_zero, &q);
    ExpectQuatNear(q, {0.5f, 0, 0, 0}, 0);
}

TEST(KhMtxToQuat, RoundTripsThroughKhQuatToMtxInEveryBranch)
{
    RandomInputs random;
    // The trace of a unit quaternion's 3x3 part is 4ww - 1: w = 0.927 gives about 2.4 and w = 0.37
    // about -0.45. The components are positive, so the result can be compared with q itself.
    const KHQUAT branches[] = {
        {0.1f, 0.2f, 0.3f, 0.927f}, // positive trace
        {0.9f, 0.1f, 0.2f, 0.37f},  // X largest
        {0.1f, 0.9f, 0.2f, 0.37f},  // Y largest
        {0.2f, 0.1f, 0.9f, 0.37f},  // Z largest
    };
    for (KHQUAT q : branches) {
        KhQuatNormalise(&q, &q);
        KHMTX m;
        KHQUAT back;
        KhQuatToMtx(&q, &m);
        KhMtxToQuat(&m, &back);
        ExpectQuatNear(back, q, 1e-6f);
    }
    for (int k = 0; k < 100; k++) {
        KHQUAT q = UnitQuat(random), back;
        KHMTX m, again;
        KhQuatToMtx(&q, &m);
        KhMtxToQuat(&m, &back);
        KhQuatToMtx(&back, &again); // q and -q are one rotation
        ExpectMtxNear(again, m, 2e-6f);
    }
}

TEST(KhQuatToMtx, ScalesTheRotationByTheSquaredLength)
{
    KHMTX m;
    const KHQUAT two = {0, 0, 0, 2};
    KhQuatToMtx(&two, &m);
    KHMTX expected = khmtx_identity;
    expected.m[0][0] = expected.m[1][1] = expected.m[2][2] = 4;
    ExpectMtxEq(m, expected);
}

TEST(KhQuatToMtx, MatchesKhMtxSetRotationAxis)
{
    NeedTrigTable();
    const KHVEC axis = {0.48f, 0.6f, 0.64f};
    const int angle = 12000;
    // A quaternion holds the sine and cosine of half the angle, so 12000 units are looked up at
    // 6000.
    float s = KhTrigSin(angle / 2), c = KhTrigCos(angle / 2);
    const KHQUAT q = {axis.x * s, axis.y * s, axis.z * s, c};
    KHMTX from_quat, from_axis;
    KhQuatToMtx(&q, &from_quat);
    KhMtxSetRotationAxis(&from_axis, angle, &axis);
    ExpectMtxNear(from_quat, from_axis, 1e-6f);
}

TEST(KhQuatMul, ComposesInTheReverseOrderOfKhMtxMul)
{
    RandomInputs random;
    const KHQUAT identity = {0, 0, 0, 1};
    for (int k = 0; k < 20; k++) {
        KHQUAT a = UnitQuat(random), b = UnitQuat(random), product;
        KhQuatMul(&product, &identity, &b);
        ExpectQuatNear(product, b, 0);
        KhQuatMul(&product, &a, &b);
        KHMTX ma, mb, m_product, expected;
        KhQuatToMtx(&a, &ma);
        KhQuatToMtx(&b, &mb);
        KhQuatToMtx(&product, &m_product);
        // The operands are swapped on purpose: the product a, b matches the matrices multiplied as
        // mb, ma.
        KhMtxMul(&expected, &mb, &ma);
        ExpectMtxNear(m_product, expected, 1e-5f);
    }
}

TEST(KhQuatInv, UndoesARotationAndTurnsZeroIntoZero)
{
    RandomInputs random;
    KHQUAT q = UnitQuat(random), inverse, product;
    KhQuatInv(&inverse, &q);
    KhQuatMul(&product, &q, &inverse);
    ExpectQuatNear(product, {0, 0, 0, 1}, 1e-6f);
    const KHQUAT scaled = {0, 0, 0, 2};
    // The inverse divides by the squared length: 2 / 4 = 0.5. Dividing by the length would give 1.
    KhQuatInv(&inverse, &scaled);
    ExpectQuatNear(inverse, {0, 0, 0, 0.5f}, 0);
    const KHQUAT zero = {0, 0, 0, 0};
    KhQuatInv(&inverse, &zero);
    ExpectQuatNear(inverse, zero, 0);
}

TEST(KhQuatNormalise, CopiesTheZeroQuaternion)
{
    const KHQUAT zero = {0, 0, 0, 0}, long_one = {0, 3, 0, 4};
    KHQUAT d = {1, 1, 1, 1};
    KhQuatNormalise(&d, &zero);
    ExpectQuatNear(d, zero, 0);
    KhQuatNormalise(&d, &long_one);
    ExpectQuatNear(d, {0, 0.6f, 0, 0.8f}, 1e-7f);
}

TEST(KhQuatMagnitude, IsTheSquaredLength)
{
    const KHQUAT ones = {1, 1, 1, 1};
    EXPECT_EQ(KhQuatMagnitude(&ones), 4.0f);
}

TEST(KhQuatLerp, TZeroGivesTheFirstOperand)
{
    const KHQUAT a = {1, 2, 3, 4}, b = {-5, 6, -7, 8};
    KHQUAT d;
    // Here t weights the second operand, the opposite of KhVecLerp, where t = 1 gives the first.
    KhQuatLerp(&d, &a, &b, 0);
    ExpectQuatNear(d, a, 0);
    KhQuatLerp(&d, &a, &b, 1);
    ExpectQuatNear(d, b, 0);
    KhQuatLerp(&d, &a, &b, 0.5f);
    ExpectQuatNear(d, {-2, 4, -2, 6}, 0);
    KHQUAT sum, difference;
    KhQuatAdd(&sum, &a, &b);
    KhQuatSub(&difference, &a, &b);
    ExpectQuatNear(sum, {-4, 8, -4, 12}, 0);
    ExpectQuatNear(difference, {6, -4, 10, -4}, 0);
}

TEST(KhQuatSlerp, RunsFromAToTheNearSideOfB)
{
    RandomInputs random;
    KHQUAT a = UnitQuat(random), b = UnitQuat(random), d;
    // Negating b when the dot product is positive puts it on the far side of a, so the slerp has
    // to flip it and end at -b.
    if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w > 0)
        b = {-b.x, -b.y, -b.z, -b.w};
    const KHQUAT near_b = {-b.x, -b.y, -b.z, -b.w};
    KhQuatSlerp(&d, &a, &b, 0);
    ExpectQuatNear(d, a, 1e-6f);
    KhQuatSlerp(&d, &a, &b, 1);
    ExpectQuatNear(d, near_b, 1e-6f);
    KhQuatSlerp(&d, &a, &b, 0.5f);
    EXPECT_NEAR(KhQuatMagnitude(&d), 1.0f, 1e-5f);
}

TEST(KhQuatSlerp, ToTheOppositeQuaternionStaysAtA)
{
    // The dot product is -1, so after the flip both ends coincide and the angle between them is 0.
    // Dividing by its sine would give NaN, hence the finite check.
    const KHQUAT a = {0, 0.6f, 0, 0.8f}, opposite = {0, -0.6f, 0, -0.8f};
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        KHQUAT d;
        KhQuatSlerp(&d, &a, &opposite, t);
        ExpectQuatNear(d, a, 1e-6f);
        EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.w)) << t;
    }
}
