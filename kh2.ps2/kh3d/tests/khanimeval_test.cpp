// Animation evaluation: the time split, key lookup and Hermite curves, and
// curve sets into matrices along the joint paths and their blend.
#include "kh3d/khanim.h"

#include "host/testsupport/consoletest.h"
#include "kh3d/tests/animtest.h"
#include "khmath/khmtxvu0.h"
#include "khmath/khtrig.h"
#include "khmath/tests/mathtest.h"

#include <cmath>

// Radians in one degree.
static const float DEGREE = 3.14159265f / 180;

struct KhAnimEvalTest : testing::Test {
    void SetUp() override
    {
        // Curves here are built by hand and do not pass through the stream reader, which would
        // otherwise build the bit counts. The key lookup and the rotations depend on these tables.
        KhTrigInit();
        buildBitCountTable();
    }
};

// Chunk pointers are not read by the time split.
static KHANIMDATA *Timeline(float end_time, int chunk_count)
{
    // Enough for the time split, which uses the end time and the chunk count. The caller destroys
    // it.
    KHANIMDATA *data = KhAnimDataCreate(chunk_count);
    data->end_time = end_time;
    return data;
}

TEST_F(KhAnimEvalTest, SplitsTimesIntoChunkByteAndMask)
{
    // The expected fields are time, time within the chunk, chunk, mask within the byte, and byte
    // index.
    struct Case {
        const char *name;
        float end_time;
        int chunk_count;
        float time;
        KHANIMTIME expected;
    };
    // Chunks span 32 frames and frames count from 1. For 42.5, (42.5 - 1) / 32 gives chunk 1 and
    // local time 42.5 - 32 = 10.5. Frame 10 is bit 9 of the chunk's key mask: byte 1, bit 1, and
    // the mask 3 covers that bit and the one below it. Times at or past the end are held 0.01
    // before it, so 100 becomes 99.99 in chunk 3, at local time 3.99.
    const Case cases[] = {
        {"below the first frame", 100, 4, 0.5f, {1, 1, 0, 1, 0}},
        {"the first frame", 100, 4, 1.0f, {1, 1, 0, 1, 0}},
        {"the last frame of chunk 0", 100, 4, 32.99f, {32.99f, 32.99f, 0, 0xFF, 3}},
        {"the first frame of chunk 1", 100, 4, 33.0f, {33, 1, 1, 1, 0}},
        {"frame 10 of chunk 1", 100, 4, 42.5f, {42.5f, 10.5f, 1, 3, 1}},
        {"at the end", 100, 4, 100, {99.99f, 99.99f - 96, 3, 7, 0}},
        {"past the end", 100, 4, 1000, {99.99f, 99.99f - 96, 3, 7, 0}},
        {"an end between 1.0 and 1.01", 1.005f, 1, 2, {1, 1, 0, 1, 0}},
        {"past the chunks", 200, 1, 90, {32, 32, 0, 0xFF, 3}},
        {"no chunk", 10, 0, 5, {5, 5, -1, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KHANIMDATA *data = Timeline(c.end_time, c.chunk_count);
        KHANIMTIME t;
        KhAnimDataCalcTime(data, &t, c.time);
        EXPECT_FLOAT_EQ(t.time, c.expected.time);
        // Looser than the check above because taking 96 from 99.99 loses some float precision.
        EXPECT_NEAR(t.local_time, c.expected.local_time, 1e-4);
        EXPECT_EQ(t.chunk, c.expected.chunk);
        EXPECT_EQ(t.mask, c.expected.mask);
        EXPECT_EQ(t.byte_index, c.expected.byte_index);
        KhAnimDataDestroy(data);
    }
}

TEST_F(KhAnimEvalTest, AOneFrameAnimationAlwaysEvaluatesItsFirstKey)
{
    KHANIMDATA *data = Timeline(1.0f, 1);
    for (float time : {1.0f, 5.0f, 1000.0f}) {
        KHANIMTIME t;
        // A value that no split gives, to show that the field is not written. With an end time of
        // 1, code that uses the local time cannot count on it being set.
        t.local_time = -7;
        KhAnimDataCalcTime(data, &t, time);
        EXPECT_EQ(t.time, 1.0f);
        EXPECT_EQ(t.chunk, 0);
        EXPECT_EQ(t.byte_index, 0);
        EXPECT_EQ(t.mask, 1);
        EXPECT_EQ(t.local_time, -7) << "left as it was";
    }
    KhAnimDataDestroy(data);
}

// Keys at frames 1 and 9 of chunk 0 and the next chunk's first key.
static KHANIMCURVE *ThreeKeyCurve(void)
{
    KHANIMCURVE *curve = KhAnimCurveCreate(3);
    // Bits 0 and 8 stand for frames 1 and 9. The third key, at frame 33, belongs to the next chunk
    // and has no bit; it is there as the end of the last segment.
    curve->mask = 1 | 1 << 8;
    curve->keys[0] = {1, 1.0f / 8, 0.5f, 2};
    // The inverse of the gap to the next key: 33 - 9 = 24 frames.
    curve->keys[1] = {9, 1.0f / 24, -1, 6};
    curve->keys[2] = {33, 0, 0, 0};
    return curve;
}

// The timeline has two chunks, so times below 33 fall in chunk 0, the one that the test curves
// describe.
static float ValueAt(const KHANIMCURVE *curve, float time)
{
    KHANIMDATA *data = Timeline(64, 2);
    KHANIMTIME t;
    KhAnimDataCalcTime(data, &t, time);
    KhAnimDataDestroy(data);
    return KhAnimCurveCalcVal2(curve, &t);
}

// The cubic Hermite curve by its basis functions.
static double Hermite(double p0, double m0, double p1, double m1, double u)
{
    // Here u runs from 0 to 1 over a segment, so callers multiply a key's slope per frame by the
    // segment's length before passing it.
    double u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * m1;
}

TEST_F(KhAnimEvalTest, InterpolatesTheHermiteCurveBetweenKeys)
{
    KHANIMCURVE *curve = ThreeKeyCurve();
    EXPECT_EQ(ValueAt(curve, 1), 2.0f);
    EXPECT_EQ(ValueAt(curve, 9), 6.0f);
    // Just short of the key, the curve must already be close to its value. With slope -1 there,
    // 0.001 frame earlier is about 6.001.
    EXPECT_NEAR(ValueAt(curve, 8.999f), 6.0f, 2e-3);
    for (float time : {2.0f, 5.0f, 7.5f})
        EXPECT_NEAR(ValueAt(curve, time), Hermite(2, 0.5 * 8, 6, -1 * 8, (time - 1) / 8), 1e-5) << time;
    // Halfway through the 24-frame segment from 6 with slope -1: 0.5 * 6 + 0.125 * -24 = 0.
    EXPECT_NEAR(ValueAt(curve, 21), Hermite(6, -24, 0, 0, 0.5), 1e-4);
    KhAnimCurveDestroy(curve);
}

TEST_F(KhAnimEvalTest, AStepCurveHoldsTheEarlierKey)
{
    KHANIMCURVE *curve = ThreeKeyCurve();
    curve->flags = KHANIMCURVE_STEP;
    EXPECT_EQ(ValueAt(curve, 1), 2.0f);
    // The first key holds right up to frame 9, where the value jumps to 6 without blending.
    EXPECT_EQ(ValueAt(curve, 8.99f), 2.0f);
    EXPECT_EQ(ValueAt(curve, 9), 6.0f);
    KhAnimCurveDestroy(curve);
}

TEST_F(KhAnimEvalTest, KeyLookupStaysInsideTheKeys)
{
    KHANIMCURVE *curve = ThreeKeyCurve();
    // At frame 30 the full mask counts 30 keys. The lookup has to stop at the last segment, from
    // key 1 to key 2, which puts u at (30 - 9) / 24.
    curve->mask = 0xFFFFFFFF;
    EXPECT_NEAR(ValueAt(curve, 30), Hermite(6, -24, 0, 0, 21.0 / 24), 1e-4) << "30 keys claimed, 3 held";
    // With no bits set the count is zero, and the first key is used instead of one before the
    // array.
    curve->mask = 0;
    EXPECT_EQ(ValueAt(curve, 1), 2.0f) << "no key claimed";
    KhAnimCurveDestroy(curve);
    // A lone key has no segment to interpolate, so its value holds at any time.
    KHANIMCURVE *single = KhAnimCurveCreate(1);
    single->mask = 1;
    single->keys[0].value = 4;
    EXPECT_EQ(ValueAt(single, 20), 4.0f);
    KhAnimCurveDestroy(single);
}

static KHANIMTIME TimeAt(float time)
{
    KHANIMDATA *data = Timeline(64, 2);
    KHANIMTIME t;
    KhAnimDataCalcTime(data, &t, time);
    // The split holds plain numbers and stays usable after the data is gone.
    KhAnimDataDestroy(data);
    return t;
}

// The rotation X, then Y, then Z of the truncated angles, in double.
static void RotationXYZ(double m[3][3], const KHVEC &radians)
{
    double a[3] = {radians.x, radians.y, radians.z};
    double r[3][3][3];
    for (int axis = 0; axis < 3; axis++) {
        // 10430.378 is 65536 / 2 pi: angles are whole numbers with 65536 to the turn. The cast
        // cuts off the fraction as the evaluator does, so 0.3 radians becomes 3129.
        double angle = (int)(a[axis] * 10430.378f) * (2 * M_PI / 65536);
        double c = cos(angle), s = sin(angle);
        // The two axes that turn: y and z for x, z and x for y, x and y for z.
        int i = (axis + 1) % 3, j = (axis + 2) % 3;
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++)
                r[axis][row][col] = row == col;
        r[axis][i][i] = c;
        // The sign placement suits row vectors, in keeping with the translation in the matrix's
        // fourth row. It is also why X stands leftmost in the product below.
        r[axis][i][j] = s;
        r[axis][j][i] = -s;
        r[axis][j][j] = c;
    }
    double xy[3][3];
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) {
            xy[row][col] = 0;
            for (int k = 0; k < 3; k++)
                xy[row][col] += r[0][row][k] * r[1][k][col];
        }
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) {
            m[row][col] = 0;
            for (int k = 0; k < 3; k++)
                m[row][col] += xy[row][k] * r[2][k][col];
        }
}

TEST_F(KhAnimEvalTest, ARotationSetMatchesAnIndependentComputationFlipped)
{
    // The scales of 5 must have no effect, because the set lacks the scale flag.
    const float constants[9] = {1, 2, 3, 0.3f, -1.2f, 2.0f, 5, 5, 5};
    KHANIMCURVESET *set = ConstantSet(KHANIMSET_ROTATE, constants);
    KHANIMTIME t = TimeAt(1);
    KHMTX m;
    KhAnimCurveSetApplyToMatrix(set, &t, &m);
    double r[3][3];
    RotationXYZ(r, {0.3f, -1.2f, 2.0f});
    // Negating z on both sides changes the sign of entries with exactly one index on z. The entry
    // at 2, 2 is negated twice and keeps its sign.
    const double flip[3] = {1, 1, -1};
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            EXPECT_NEAR(m.m[row][col], r[row][col] * flip[row] * flip[col], 1e-5) << row << "," << col;
    ExpectVec4Near({m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]}, {1, 2, -3, 1}, 0);
    KhAnimCurveSetDestroy(set, 1);
}

// F M F with F = diag(1, 1, -1, 1).
static KHMTX Flipped(const KHMTX &m)
{
    KHMTX f = khmtx_identity, out;
    f.m[2][2] = -1;
    KhMtxMulH(&out, &f, &m);
    // Output and first input are the same matrix here, so this step relies on KhMtxMulH accepting
    // that.
    KhMtxMulH(&out, &out, &f);
    return out;
}

TEST_F(KhAnimEvalTest, ScaleActsBeforeTheRotationAndTheWholeMatrixIsFlipped)
{
    const float constants[9] = {4, -5, 6, 0.7f, 0.2f, -0.4f, 2, 3, 0.5f};
    KHANIMCURVESET *set = ConstantSet(KHANIMSET_ROTATE | KHANIMSET_SCALE, constants);
    KHANIMTIME t = TimeAt(1);
    KHMTX m;
    KhAnimCurveSetApplyToMatrix(set, &t, &m);
    KHMTX expected;
    // Truncated in the same way as the evaluator's angles, so rounding does not enter the
    // comparison.
    KHANGVEC angles = {(int)(0.7f * 10430.378f), (int)(0.2f * 10430.378f), (int)(-0.4f * 10430.378f)};
    KhMtxSetRotateXYZ(&expected, &angles);
    const KHVEC scale = {2, 3, 0.5f}, translation = {4, -5, 6};
    // The scale goes in front of the rotation and the translation is added last, so neither of
    // them alters 4, -5, 6. With unequal scales a different order would give a different matrix.
    KhMtxPreScale(&expected, &scale);
    KhMtxTranslate(&expected, &translation);
    ExpectMtxNear(m, Flipped(expected), 1e-6f);
    KhAnimCurveSetDestroy(set, 1);
}

static KHJOINT PlainJoint(void)
{
    KHJOINT joint = {};
    joint.orient = khmtx_identity;
    // 255 stands for no parent.
    joint.parent = 255;
    return joint;
}

static const KHVEC unit_scale = {1, 1, 1};

TEST_F(KhAnimEvalTest, TheFastPathEqualsTheFullPathForAPlainSet)
{
    const float constants[9] = {1, 2, 3, 0, 0, 0, 1, 1, 1};
    // No scale, compensation or pivot: a set of the kind that both paths can take.
    KHANIMCURVESET *set = ConstantSet(KHANIMSET_ROTATE | KHANIMSET_ORIENT, constants);
    // The constants under these curves are plain zeros without the mark; the evaluator goes by the
    // curve pointer.
    set->curves[3] = TwoKeyCurve(1, 0.2f, 33, 1.4f);
    set->curves[5] = TwoKeyCurve(1, -2.0f, 33, 0.4f);
    KHJOINT joint = PlainJoint();
    KhMtxSetRotationY(&joint.orient, 3000);
    // Adds 0.1 radians about x and 7 to z, with no limits set. The paths must agree with a control
    // as well as without one.
    const KHJOINTCTRL ctrl = {{0.1f, 0, 0}, {0, 0, 7}, {}, {}, {}, 0, KHJOINTCTRL_ORIENT | KHJOINTCTRL_TRANS};
    const KHVEC parent = {2, 2, 2};
    for (const KHJOINTCTRL *c : {(const KHJOINTCTRL *)nullptr, &ctrl}) {
        for (float time : {1.0f, 12.5f, 30.0f}) {
            KHANIMTIME t = TimeAt(time);
            KHMTX full, fast;
            KHVEC full_scale, fast_scale;
            KhAnimCurveSetApplyToJoint2(set, &t, &joint, &full_scale, &parent, &full, c);
            KhAnimCurveSetApplyToJointBasic(set, &t, &joint, &fast_scale, &parent, &fast, c);
            // Compared bit for bit, so both paths must do the same arithmetic in the same order.
            EXPECT_EQ(memcmp(&full, &fast, sizeof full), 0) << time;
            // With no scale of its own, a joint passes its parent's scale on.
            ExpectVecNear(fast_scale, parent, 0);
            ExpectVecNear(full_scale, parent, 0);
        }
    }
    KhAnimCurveSetDestroy(set, 1);
}

TEST_F(KhAnimEvalTest, APivotJointTurnsAboutItsPivot)
{
    // The translation is zero, so whatever appears in the fourth row comes from the pivot.
    const float constants[9] = {0, 0, 0, 0, 0, 1.5707964f, 1, 1, 1};
    KHANIMCURVESET *set = ConstantSet(KHANIMSET_ROTATE, constants);
    KHJOINT joint = PlainJoint();
    joint.pivot = {1, 0, 0};
    joint.flags = KHJOINT_PIVOT;
    KHANIMTIME t = TimeAt(1);
    KHMTX m;
    KHVEC scale;
    KhAnimCurveSetApplyToJoint2(set, &t, &joint, &scale, &unit_scale, &m, nullptr);
    // The pivot turned by 90 degrees about z, less the pivot; z flipped.
    ExpectVecNear({m.m[3][0], m.m[3][1], m.m[3][2]}, {-1, 1, 0}, 1e-3f);
    KhAnimCurveSetDestroy(set, 1);
}

TEST_F(KhAnimEvalTest, CompensationUndoesTheParentsScale)
{
    const float constants[9] = {1, 1, 1, 0, 0, 0, 3, 3, 3};
    KHANIMCURVESET *set = ConstantSet(KHANIMSET_SCALE | KHANIMSET_COMPENSATE, constants);
    KHJOINT joint = PlainJoint();
    const KHVEC parent = {2, 4, 0.5f};
    KHANIMTIME t = TimeAt(1);
    KHMTX m;
    KHVEC scale;
    KhAnimCurveSetApplyToJoint2(set, &t, &joint, &scale, &parent, &m, nullptr);
    KHMTX expected = khmtx_identity;
    // The joint's own scale divided by its parent's, axis by axis: 3/2, 3/4 and 3/0.5.
    expected.m[0][0] = 1.5f;
    expected.m[1][1] = 0.75f;
    expected.m[2][2] = 6;
    expected.m[3][0] = expected.m[3][1] = 1;
    expected.m[3][2] = -1;
    ExpectMtxNear(m, expected, 1e-6f);
    // The scale handed on to children is the joint's own, without the division.
    ExpectVecNear(scale, {3, 3, 3}, 1e-6f);
    set->flags = KHANIMSET_SCALE;
    KhAnimCurveSetApplyToJoint2(set, &t, &joint, &scale, &parent, &m, nullptr);
    // Without compensation the parent's scale carries through instead: 3 * 2, 3 * 4 and 3 * 0.5.
    ExpectVecNear(scale, {6, 12, 1.5f}, 1e-6f);
    KhAnimCurveSetDestroy(set, 1);
}

TEST_F(KhAnimEvalTest, ControlLimitsClampTheAngleReducedToSixteenBits)
{
    struct Case {
        const char *name;
        float radians;
        float offset;
        int angle;
    };
    // Angles wrap to 16 signed bits before the limits apply. 6.0 radians is 62582, which wraps to
    // -2954 and passes. 7.0 is 73012, which wraps to 7476 and is held at 5000. Offsets are added
    // first: 0.3 + 0.3 gives 6258, past the limit, although each alone is within it.
    const Case cases[] = {
        {"reduced into the limits", 6.0f, 0, (short)(int)(6.0f * 10430.378f)},
        {"reduced above the upper limit", 7.0f, 0, 5000},
        {"reduced below the lower limit", -7.0f, 0, -5000},
        {"the offset counts", 0.1f, 0.2f, (int)(0.3f * 10430.378f)},
        {"the offset takes it past", 0.3f, 0.3f, 5000},
    };
    KHJOINT joint = PlainJoint();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const float constants[9] = {0, 0, 0, c.radians, 0, 0, 1, 1, 1};
        KHANIMCURVESET *set = ConstantSet(KHANIMSET_ROTATE, constants);
        // The offset comes first, then after two unused fields the upper and the lower limits.
        KHJOINTCTRL ctrl = {{c.offset, 0, 0}, {}, {}, {5000, 5000, 5000}, {-5000, -5000, -5000}, 0,
                            KHJOINTCTRL_ORIENT | KHJOINTCTRL_LIMIT_X};
        KHANIMTIME t = TimeAt(1);
        KHMTX m, expected;
        KHVEC scale;
        KhAnimCurveSetApplyToJoint2(set, &t, &joint, &scale, &unit_scale, &m, &ctrl);
        KHANGVEC angles = {c.angle, 0, 0};
        KhMtxSetRotateXYZ(&expected, &angles);
        ExpectMtxNear(m, Flipped(expected), 1e-6f);
        KhAnimCurveSetDestroy(set, 1);
    }
}

TEST_F(KhAnimEvalTest, TheBlendTurnsTheShortWay)
{
    const float a_constants[9] = {0, 0, 0, 0, 0, 170 * DEGREE, 1, 1, 1};
    const float b_constants[9] = {0, 0, 0, 0, 0, -170 * DEGREE, 1, 1, 1};
    KHANIMCURVESET *a = ConstantSet(KHANIMSET_ROTATE, a_constants), *b = ConstantSet(KHANIMSET_ROTATE, b_constants);
    KHJOINT joint = PlainJoint();
    KHANIMTIME t = TimeAt(1);
    KHMTX m;
    KHVEC scale;
    // From 170 to -170 degrees is 20 degrees by the short way, so the middle is 180, with cosine
    // -1. A plain average of the two angles would be 0, with cosine +1.
    KhAnimCurveSetApplyBlendToJoint2(a, &t, b, &t, &joint, &scale, &unit_scale, &m, nullptr, 0.5f);
    EXPECT_NEAR(m.m[0][0], -1.0f, 1e-4) << "through 180 degrees, not through 0";
    EXPECT_NEAR(m.m[1][1], -1.0f, 1e-4);
    KhAnimCurveSetDestroy(a, 1);
    KhAnimCurveSetDestroy(b, 1);
}

TEST_F(KhAnimEvalTest, BlendWeightsZeroAndOneReproduceEachSet)
{
    // The x rotations of 3 and -3 lie on either side of the half turn, so the ends of the short
    // way are checked too.
    const float a_constants[9] = {1, 2, 3, 3.0f, 0.5f, -1, 2, 1, 0.5f};
    const float b_constants[9] = {-4, 0, 9, -3.0f, 0.1f, 1, 1, 3, 1};
    const unsigned int flags = KHANIMSET_ROTATE | KHANIMSET_SCALE | KHANIMSET_COMPENSATE;
    KHANIMCURVESET *a = ConstantSet(flags, a_constants), *b = ConstantSet(flags, b_constants);
    a->curves[0] = TwoKeyCurve(1, 0, 33, 10);
    KHJOINT joint = PlainJoint();
    joint.pivot = {0.5f, 0, 1};
    joint.flags = KHJOINT_PIVOT;
    const KHVEC parent = {2, 1, 1};
    // Different times, so using one set's time for the other would show in the animated x
    // translation.
    KHANIMTIME ta = TimeAt(9), tb = TimeAt(20);
    for (float w : {0.0f, 1.0f}) {
        SCOPED_TRACE(w);
        KHMTX blend, single;
        KHVEC blend_scale, single_scale;
        KhAnimCurveSetApplyBlendToJoint2(a, &ta, b, &tb, &joint, &blend_scale, &parent, &blend, nullptr, w);
        if (w == 0)
            KhAnimCurveSetApplyToJoint2(a, &ta, &joint, &single_scale, &parent, &single, nullptr);
        else
            KhAnimCurveSetApplyToJoint2(b, &tb, &joint, &single_scale, &parent, &single, nullptr);
        ExpectMtxNear(blend, single, 1e-3f);
        // Exact, since at weight 0 or 1 the blended scale must be the chosen set's own value.
        ExpectVecNear(blend_scale, single_scale, 0);
    }
    KhAnimCurveSetDestroy(a, 1);
    KhAnimCurveSetDestroy(b, 1);
}

TEST_F(KhAnimEvalTest, SetsOfOtherSizesReadMissingChannelsAsZero)
{
    // Four channels are the translation and the rotation about x. The other rotations must come
    // out as zero, not as whatever lies past the set's constants.
    KHANIMCURVESET *set = KhAnimCurveSetCreate(4);
    set->flags = KHANIMSET_ROTATE;
    set->constants[0] = 1;
    set->constants[3] = 0.5f;
    KHANIMTIME t = TimeAt(1);
    KHMTX m, expected;
    KhAnimCurveSetApplyToMatrix(set, &t, &m);
    KHANGVEC angles = {(int)(0.5f * 10430.378f), 0, 0};
    KhMtxSetRotateXYZ(&expected, &angles);
    expected.m[3][0] = 1;
    // No tolerance: the missing channels must add nothing at all.
    ExpectMtxNear(m, Flipped(expected), 0);
    KhAnimCurveSetDestroy(set, 1);
}
