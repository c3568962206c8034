// Bezier patches, triangles and curves: corners, derivatives against finite
// differences and the Part's weights, and the one-dimensional conversions.
#include "khmath/khpatch.h"
#include "mathtest.h"

#include <functional>

// Checks the cubic patch, quadratic triangle and one-dimensional cubic routines mainly by playing
// independent results against each other. Random control points go through the patch evaluator,
// whose derivatives are held to central differences of the next lower order; that general form
// then serves as the reference for the corner-only routines. Those share one signature, so tables
// of function pointers drive them in a loop. The 16 patch points are rows of four, with u running
// along a row and v from row to row. The curve tests compare round trips and split pieces with the
// curve they came from.
static void RandomPatch(KHVEC points[16], RandomInputs &random)
{
    for (int k = 0; k < 16; k++)
        points[k] = random.Vec();
}

// Index i steps along u and j along v: corner u = 1, v = 0 is points[3], while u = 0, v = 1 is
// points[12].
static const KHVEC &Point(const KHVEC points[16], int i, int j) { return points[4 * j + i]; }

static KHVEC Evaluate(const KHVEC points[16], float u, float v)
{
    KHVEC out;
    EXPECT_EQ(KhBezierCubicPatchEvaluate(&out, points, u, v), &out);
    return out;
}

static KHVEC Partial(const KHVEC points[16], int order_u, int order_v, float u, float v)
{
    KHVEC out;
    KhBezierCubicPatchEvaluatePartials(&out, points, order_u, order_v, u, v);
    return out;
}

TEST(KhBezierCubicPatchEvaluate, PassesThroughTheCornerPoints)
{
    RandomInputs random;
    KHVEC points[16];
    RandomPatch(points, random);
    // A tolerance of 0 demands exact hits. At a corner one control point has weight 1 and the
    // other fifteen have 0, so nothing may leak in from them.
    ExpectVecNear(Evaluate(points, 0, 0), Point(points, 0, 0), 0);
    ExpectVecNear(Evaluate(points, 1, 1), Point(points, 3, 3), 0);
    ExpectVecNear(Evaluate(points, 1, 0), Point(points, 3, 0), 0);
    ExpectVecNear(Evaluate(points, 0, 1), Point(points, 0, 3), 0);
}

TEST(KhBezierCubicPatchEvaluatePartials, FlatGridHasAConstantUDerivative)
{
    KHVEC points[16];
    // Neighbouring points differ by 1, and the first derivative of a Bezier cubic is 3 times such
    // a difference when the spacing is even. Hence 3 in x along u, 3 in y along v, and 0 for the
    // second order.
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            points[4 * j + i] = {(float)i, (float)j, 0};
    for (float u : {0.0f, 0.3f, 0.7f, 1.0f})
        for (float v : {0.0f, 0.5f, 1.0f}) {
            ExpectVecNear(Partial(points, 1, 0, u, v), {3, 0, 0}, 1e-5f);
            ExpectVecNear(Partial(points, 0, 1, u, v), {0, 3, 0}, 1e-5f);
            ExpectVecNear(Partial(points, 2, 0, u, v), {0, 0, 0}, 1e-5f);
        }
}

// Derivatives of each order against differences of the next lower order.
TEST(KhBezierCubicPatchEvaluatePartials, MatchesFiniteDifferences)
{
    RandomInputs random;
    KHVEC points[16];
    RandomPatch(points, random);
    // A power of two keeps h and 1 / (2 * h) = 128 exact. The samples from 0.25 to 0.8 leave room
    // for a step on both sides within 0 to 1.
    const float h = 1.0f / 256;
    // The base orders stop at 2 because the checks below ask for one order more, and 3 is the last
    // derivative of a cubic that need not vanish.
    for (int order_u = 0; order_u < 3; order_u++)
        for (int order_v = 0; order_v < 3; order_v++)
            for (float u : {0.25f, 0.5f, 0.8f}) {
                const float v = 0.4f;
                KHVEC along_u, along_v;
                KHVEC plus = Partial(points, order_u, order_v, u + h, v), minus = Partial(points, order_u, order_v, u - h, v);
                KhVecSub(&along_u, &plus, &minus);
                KhVecScale(&along_u, &along_u, 1 / (2 * h));
                plus = Partial(points, order_u, order_v, u, v + h), minus = Partial(points, order_u, order_v, u, v - h);
                KhVecSub(&along_v, &plus, &minus);
                KhVecScale(&along_v, &along_v, 1 / (2 * h));
                SCOPED_TRACE(testing::Message() << "orders " << order_u << "," << order_v << " at u " << u);
                ExpectVecNear(Partial(points, order_u + 1, order_v, u, v), along_u, 0.05f);
                ExpectVecNear(Partial(points, order_u, order_v + 1, u, v), along_v, 0.05f);
            }
}

using CornerPartials = void (*)(const KHVEC *, KHVEC *, KHVEC *, KHVEC *, KHVEC *);

TEST(KhBezierCubicPatchPartials, AgreeWithTheGeneralFormAtTheFourCorners)
{
    const struct {
        const char *name;
        CornerPartials corners;
        int order_u, order_v;
    } forms[] = {
        {"U", KhBezierCubicPatchPartialsU, 1, 0},         {"V", KhBezierCubicPatchPartialsV, 0, 1},
        {"UU", KhBezierCubicPatchPartialsUU, 2, 0},       {"VV", KhBezierCubicPatchPartialsVV, 0, 2},
        {"UUU", KhBezierCubicPatchPartialsUUU, 3, 0},     {"VVV", KhBezierCubicPatchPartialsVVV, 0, 3},
        {"UUV", KhBezierCubicPatchPartialsUUV, 2, 1},     {"UVV", KhBezierCubicPatchPartialsUVV, 1, 2},
        {"UUVV", KhBezierCubicPatchPartialsUUVV, 2, 2},   {"UUVVV", KhBezierCubicPatchPartialsUUVVV, 2, 3},
    };
    RandomInputs random;
    KHVEC points[16];
    RandomPatch(points, random);
    // Must follow the order of the output arguments: v changes first, so out[1] belongs to u = 0,
    // v = 1 and out[2] to u = 1, v = 0.
    const float corner_uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto &form : forms) {
        KHVEC out[4];
        form.corners(points, &out[0], &out[1], &out[2], &out[3]);
        for (int c = 0; c < 4; c++) {
            SCOPED_TRACE(testing::Message() << form.name << " corner " << c);
            KHVEC general = Partial(points, form.order_u, form.order_v, corner_uv[c][0], corner_uv[c][1]);
            // The allowance grows with the result, since high mixed orders use large weights: a
            // derivative of length 99 may be off by 0.1, one near zero by only 0.001.
            ExpectVecNear(out[c], general, 1e-3f * (1 + KhVecMag(&general)));
        }
    }
}

// The weight of each control point at corner (0, 0), read by putting 1 on
// one point at a time.
static void CornerWeights(CornerPartials corners, float weights[16])
{
    for (int k = 0; k < 16; k++) {
        // Cleared on every pass, so that a single x is 1. The derivative is a weighted sum of the
        // points, so out[0].x is then the weight of point k.
        KHVEC points[16] = {};
        points[k].x = 1;
        KHVEC out[4];
        corners(points, &out[0], &out[1], &out[2], &out[3]);
        weights[k] = out[0].x;
    }
}

TEST(KhBezierCubicPatchPartials, UseThePartsWeightsAtTheOrigin)
{
    // Each table is a product of two one-dimensional lists. At 0 the second derivative weighs 6,
    // -12, 6, 0 and the third -6, 18, -18, 6. UUVV therefore begins 6 * 6 = 36, 6 * -12 = -72, and
    // UUVVV begins -6 * 6 = -36. V moves down the rows, so VVV touches points 0, 4, 8 and 12.
    const struct {
        const char *name;
        CornerPartials corners;
        float weights[16];
    } cases[] = {
        {"U", KhBezierCubicPatchPartialsU, {-3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"UUVV", KhBezierCubicPatchPartialsUUVV, {36, -72, 36, 0, -72, 144, -72, 0, 36, -72, 36, 0, 0, 0, 0, 0}},
        {"UUVVV", KhBezierCubicPatchPartialsUUVVV,
         {-36, 72, -36, 0, 108, -216, 108, 0, -108, 216, -108, 0, 36, -72, 36, 0}},
        {"VVV", KhBezierCubicPatchPartialsVVV, {-6, 0, 0, 0, 18, 0, 0, 0, -18, 0, 0, 0, 6, 0, 0, 0}},
    };
    for (const auto &test : cases) {
        float weights[16];
        CornerWeights(test.corners, weights);
        for (int k = 0; k < 16; k++)
            EXPECT_EQ(weights[k], test.weights[k]) << test.name << " point " << k;
    }
}

TEST(KhBezierQuadraticTriangle, ReachesTheCornersAndHasConstantSecondDerivatives)
{
    RandomInputs random;
    KHVEC points[6];
    for (KHVEC &point : points)
        point = random.Vec();
    KHVEC out;
    const struct {
        float u, v;
        int corner;
    } corners[] = {{0, 0, 3}, {1, 0, 5}, {0, 1, 0}};
    for (const auto &test : corners) {
        EXPECT_EQ(KhBezierQuadraticTriangleEvaluateParametric(&out, points, test.u, test.v), &out);
        ExpectVecNear(out, points[test.corner], 1e-6f);
    }
    // The barycentric arguments stand for v, 1 - u - v and u, so 0.2, 0.3, 0.5 is the same place
    // as u = 0.5, v = 0.2.
    KhBezierQuadraticTriangleEvaluateBarycentric(&out, points, 0.2f, 0.3f, 0.5f);
    KHVEC parametric;
    KhBezierQuadraticTriangleEvaluateParametric(&parametric, points, 0.5f, 0.2f);
    ExpectVecNear(out, parametric, 1e-5f);

    // Second differences of a quadratic are exact up to rounding.
    const float u = 0.3f, v = 0.2f, h = 0.125f;
    // The last direction keeps u + v fixed, so it runs parallel to the edge between points 5 and
    // 0.
    const struct {
        KHVEC *(*partial)(KHVEC *, const KHVEC *);
        float du, dv;
    } directions[] = {
        {KhBezierQuadraticTrianglePartialsUU, 1, 0},
        {KhBezierQuadraticTrianglePartialsVV, 0, 1},
        {KhBezierQuadraticTrianglePartialsUeV, 1, -1},
    };
    for (const auto &direction : directions) {
        KHVEC plus, middle, minus, second;
        KhBezierQuadraticTriangleEvaluateParametric(&plus, points, u + h * direction.du, v + h * direction.dv);
        KhBezierQuadraticTriangleEvaluateParametric(&middle, points, u, v);
        KhBezierQuadraticTriangleEvaluateParametric(&minus, points, u - h * direction.du, v - h * direction.dv);
        // Builds (plus - 2 * middle + minus) / (h * h). Dividing by 1/64 magnifies rounding 64
        // times, so the tolerance is wider than for plain evaluation.
        KhVecAdd(&second, &plus, &minus);
        KhVecScaleAccum(&second, &middle, -2);
        KhVecScale(&second, &second, 1 / (h * h));
        EXPECT_EQ(direction.partial(&out, points), &out);
        ExpectVecNear(out, second, 1e-3f);
    }
}

TEST(KhBez3, ConvertsBetweenBezierAndPowerForms)
{
    const float bezier[4] = {0, 1, 2, 3};
    float power[4], back[4];
    KhBez3ToCubic(bezier, power);
    EXPECT_EQ(std::vector<float>(power, power + 4), (std::vector<float>{0, 0, 3, 0}));
    KhCubicToBez3(power, back);
    EXPECT_EQ(std::vector<float>(back, back + 4), (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(KhBez3EvaluateX(bezier, 0.5f), 1.5f);

    RandomInputs random;
    for (int k = 0; k < 50; k++) {
        const float curve[4] = {random.Float(), random.Float(), random.Float(), random.Float()};
        KhBez3ToCubic(curve, power);
        KhCubicToBez3(power, back);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(back[i], curve[i], 1e-5f);
        EXPECT_FLOAT_EQ(KhBez3EvaluateX(curve, 0), curve[0]);
        EXPECT_NEAR(KhBez3EvaluateX(curve, 1), curve[3], 1e-5f);
    }
}

TEST(KhBez3Subdiv, SplitsAtTIntoTwoCurvesOfTheSameShape)
{
    const float bezier[4] = {0, 0, 1, 1};
    float left[4], right[4];
    // Repeated midpoints turn 0, 0, 1, 1 into 0, 0.5, 1, then 0.25, 0.75, then 0.5. The left piece
    // collects the first value of each round and the right piece the last, so they meet at 0.5.
    KhBez3Subdiv(bezier, left, right, 0.5f);
    EXPECT_EQ(std::vector<float>(left, left + 4), (std::vector<float>{0, 0, 0.25f, 0.5f}));
    EXPECT_EQ(std::vector<float>(right, right + 4), (std::vector<float>{0.5f, 0.75f, 1, 1}));

    RandomInputs random;
    const float curve[4] = {random.Float(), random.Float(), random.Float(), random.Float()};
    const float t = 0.3f;
    KhBez3Subdiv(curve, left, right, t);
    // Each piece has its own parameter from 0 to 1. With t = 0.3, s = 0.5 is 0.15 on the whole
    // curve for the left piece and 0.65 for the right.
    for (float s : {0.0f, 0.25f, 0.5f, 1.0f}) {
        EXPECT_NEAR(KhBez3EvaluateX(left, s), KhBez3EvaluateX(curve, s * t), 1e-5f);
        EXPECT_NEAR(KhBez3EvaluateX(right, s), KhBez3EvaluateX(curve, t + s * (1 - t)), 1e-5f);
    }
}
