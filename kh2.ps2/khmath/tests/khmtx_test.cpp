// Matrices: products and their aliasing, the pre- and post-operations against
// the products they stand for, inverses, transposes and the frame builders.
#include "khmath/khmtx.h"
#include "mathtest.h"

#include <cfloat>
#include <functional>
#include <numbers>

// Tests matrix functions against results reached another way: sums written out by hand, vector
// operations, or Product, which is the full 4x4 product with a applied first. Comparisons without
// a tolerance stand where exact agreement is expected, and the others allow for rounding. Vectors
// are rows, so the left factor of a product acts first and the rows of a matrix are its axes.
// Tests that use table angles call NeedTrigTable before anything else.
static KHMTX Product(const KHMTX &a, const KHMTX &b)
{
    KHMTX d;
    KhMtxMulH(&d, &a, &b);
    return d;
}

static KHVEC Row(const KHMTX &m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

TEST(KhMtxMul, ForcesColumnThreeWhileKhMtxMulHKeepsTheFullProduct)
{
    // The operands have arbitrary fourth columns, so the 0, 0, 0, 1 in the affine result must come
    // from KhMtxMul itself and not from its inputs.
    RandomInputs random;
    KHMTX a = random.Mtx(), b = random.Mtx(), affine, full;
    KhMtxMul(&affine, &a, &b);
    KhMtxMulH(&full, &a, &b);
    for (int r = 0; r < 4; r++) {
        EXPECT_EQ(affine.m[r][3], r == 3 ? 1.0f : 0.0f);
        for (int c = 0; c < 4; c++) {
            float sum = 0;
            for (int k = 0; k < 4; k++)
                sum += a.m[r][k] * b.m[k][c];
            EXPECT_NEAR(full.m[r][c], sum, 1e-3f);
        }
    }
    // For affine operands the two agree.
    a = random.Affine(), b = random.Affine();
    // With 0, 0, 0, 1 as the fourth column of both operands the full product yields that column
    // too, so forcing it changes nothing.
    KhMtxMul(&affine, &a, &b);
    KhMtxMulH(&full, &a, &b);
    ExpectMtxEq(affine, full);
}

TEST(KhMtxMul, AcceptsEitherOperandAsDestination)
{
    RandomInputs random;
    const KHMTX a = random.Mtx(), b = random.Mtx();
    const struct {
        const char *name;
        void (*multiply)(KHMTX *, const KHMTX *, const KHMTX *);
    } products[] = {{"KhMtxMul", KhMtxMul}, {"KhMtxMulH", KhMtxMulH}, {"KhMtxMulR", KhMtxMulR}};
    for (const auto &product : products) {
        // Each product starts from fresh copies, because the calls below overwrite them.
        KHMTX apart, over_a = a, over_b = b;
        product.multiply(&apart, &a, &b);
        product.multiply(&over_a, &over_a, &b);
        // This is the harder alias. A result row needs one row of a but all rows of b, so a
        // product that buffers a single row would pass with d over a and fail here.
        product.multiply(&over_b, &a, &over_b);
        SCOPED_TRACE(product.name);
        ExpectMtxEq(over_a, apart);
        ExpectMtxEq(over_b, apart);
    }
}

TEST(KhMtxOperations, PostOperationsMultiplyAfterAndPreOperationsBefore)
{
    NeedTrigTable();
    RandomInputs random;
    const KHVEC t = random.Vec(), s = random.Vec();
    const int angle = random.Angle();
    // The same turn in radians for the R forms: 16384 units become pi/2.
    const float radians = (float)(angle * 2 * std::numbers::pi / 65536);
    KHMTX translation, scale, rx, ry, rz;
    KhMtxSetTranslation(&translation, &t);
    KhMtxSetScale(&scale, &s);
    KhMtxSetRotationX(&rx, angle);
    KhMtxSetRotationY(&ry, angle);
    KhMtxSetRotationZ(&rz, angle);
    const struct {
        const char *name;
        std::function<void(KHMTX *)> apply;
        const KHMTX *transform;
        // True when the operation stands for transform times m, which moves a row vector by the
        // transform first and by m after.
        bool before;
    } cases[] = {
        {"KhMtxTranslate", [&](KHMTX *m) { KhMtxTranslate(m, &t); }, &translation, false},
        {"KhMtxPreTranslate", [&](KHMTX *m) { KhMtxPreTranslate(m, &t); }, &translation, true},
        {"KhMtxScale", [&](KHMTX *m) { KhMtxScale(m, &s); }, &scale, false},
        {"KhMtxPreScale", [&](KHMTX *m) { KhMtxPreScale(m, &s); }, &scale, true},
        {"KhMtxRotateX", [&](KHMTX *m) { KhMtxRotateX(m, angle); }, &rx, false},
        {"KhMtxRotateY", [&](KHMTX *m) { KhMtxRotateY(m, angle); }, &ry, false},
        {"KhMtxRotateZ", [&](KHMTX *m) { KhMtxRotateZ(m, angle); }, &rz, false},
        {"KhMtxRotateXR", [&](KHMTX *m) { KhMtxRotateXR(m, radians); }, &rx, false},
        {"KhMtxRotateYR", [&](KHMTX *m) { KhMtxRotateYR(m, radians); }, &ry, false},
        {"KhMtxRotateZR", [&](KHMTX *m) { KhMtxRotateZR(m, radians); }, &rz, false},
        {"KhMtxPreRotateX", [&](KHMTX *m) { KhMtxPreRotateX(m, angle); }, &rx, true},
        {"KhMtxPreRotateY", [&](KHMTX *m) { KhMtxPreRotateY(m, angle); }, &ry, true},
        {"KhMtxPreRotateZ", [&](KHMTX *m) { KhMtxPreRotateZ(m, angle); }, &rz, true},
    };
    for (const auto &test : cases) {
        KHMTX m = random.Affine();
        // The expected product is formed before apply overwrites m.
        KHMTX expected = test.before ? Product(*test.transform, m) : Product(m, *test.transform);
        test.apply(&m);
        SCOPED_TRACE(test.name);
        // One angle unit is about 9.6e-5 radians, so the tolerance leaves room for a unit lost in
        // converting radians, for elements of about size one.
        ExpectMtxNear(m, expected, 2e-4f);
    }
}

TEST(KhMtxSetRotateXYZ, EqualsRotatingAboutXThenYThenZ)
{
    NeedTrigTable();
    RandomInputs random;
    for (int k = 0; k < 50; k++) {
        KHANGVEC angles = {random.Angle(), random.Angle(), random.Angle()};
        KHMTX m, stepwise;
        KhMtxSetRotateXYZ(&m, &angles);
        KhMtxSetRotationX(&stepwise, angles.x);
        KhMtxRotateY(&stepwise, angles.y);
        KhMtxRotateZ(&stepwise, angles.z);
        // No tolerance is given, so the direct builder has to match the stepwise matrices to the
        // last bit.
        ExpectMtxEq(m, stepwise);
        KHVEC p = random.Vec(), by_matrix, by_vectors;
        KhVecMtxRotate(&by_matrix, &p, &m);
        KhVecRotateX(&by_vectors, &p, angles.x);
        // Source and destination are the same vector here, which the rotations allow.
        KhVecRotateY(&by_vectors, &by_vectors, angles.y);
        KhVecRotateZ(&by_vectors, &by_vectors, angles.z);
        // The vector route rounds after each of three turns, so this comparison needs a tolerance.
        ExpectVecNear(by_matrix, by_vectors, 1e-5f);
    }
}

TEST(KhMtxSetRotationY, TurnsPlusZToPlusX)
{
    NeedTrigTable();
    KHMTX m;
    KhMtxSetRotationY(&m, 16384);
    KHVEC d;
    // A row vector along +Z picks out row 2, so this pins the sign of the sine in m[2][0]; the
    // opposite sign would give -X.
    KhVecMtxRotate(&d, &khvec_z, &m);
    ExpectVecNear(d, khvec_x, 1e-7f); // the table's cosine of a quarter turn is -8.7e-8
}

TEST(KhMtxSetRotationAxis, UsesTheHalfAngleShiftedArithmetically)
{
    NeedTrigTable();
    KHMTX m, about_x;
    // An even angle halves without loss, so the result must agree with a plain turn about X.
    KhMtxSetRotationAxis(&m, 2 * 5000, &khvec_x);
    KhMtxSetRotationX(&about_x, 2 * 5000);
    ExpectMtxNear(m, about_x, 1e-6f);
    // -3 halves to -2, a rotation by -4 units rather than -2.
    KhMtxSetRotationAxis(&m, -3, &khvec_x);
    const double four_units = 4 * 2 * std::numbers::pi / 65536;
    // The sine of four units is about 3.8e-4 and that of three about 2.9e-4, so a tolerance of
    // 1e-6 tells them clearly apart. Halving by division would give -1 and a turn of two units.
    EXPECT_NEAR(m.m[1][2], -sin(four_units), 1e-6);
    EXPECT_NEAR(m.m[2][1], sin(four_units), 1e-6);
}

TEST(KhMtxInvH, LeavesTheDestinationWhenAColumnIsZero)
{
    RandomInputs random;
    // d starts with random contents, so even a partial write before the function gives up would
    // show.
    KHMTX singular = random.Mtx(), d = random.Mtx();
    const KHMTX before = d;
    // A zero column makes the determinant zero whatever the other columns hold.
    for (int r = 0; r < 4; r++)
        singular.m[r][2] = 0;
    KhMtxInvH(&d, &singular);
    ExpectMtxEq(d, before);
    KhMtxInvH(&d, &khmtx_zero);
    ExpectMtxEq(d, before);
}

TEST(KhMtxInvH, InvertsPermutationsAndGeneralMatricesInPlace)
{
    // Each diagonal element is zero, so an elimination that took its pivots from the diagonal
    // without exchanging rows would divide by zero at once. The inverse of a permutation is its
    // transpose, which allows an exact comparison.
    const KHMTX permutation = {{{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}}};
    KHMTX inverse, transpose;
    KhMtxInvH(&inverse, &permutation);
    KhMtxTranspose(&transpose, &permutation);
    ExpectMtxEq(inverse, transpose);

    RandomInputs random;
    for (int k = 0; k < 50; k++) {
        const KHMTX m = random.Mtx();
        KHMTX in_place = m;
        // Inverting in place also checks that no source element is overwritten while it is still
        // needed.
        KhMtxInvH(&in_place, &in_place);
        ExpectMtxNear(Product(in_place, m), khmtx_identity, 1e-3f);
    }
}

TEST(KhMtxInv, InvertsARotationWithTranslation)
{
    NeedTrigTable();
    KHANGVEC angles = {1234, -5678, 9012};
    KHMTX m, inverse;
    KhMtxSetRotateXYZ(&m, &angles);
    const KHVEC t = {1, 2, 3};
    // Translating after the rotation puts t unchanged into row 3, so the inverse has to carry -t
    // turned by the transposed rotation there.
    KhMtxTranslate(&m, &t);
    KhMtxInv(&inverse, &m);
    KHMTX product;
    KhMtxMul(&product, &inverse, &m);
    ExpectMtxNear(product, khmtx_identity, 1e-6f);
    // The new translation depends on the old rotation, so this fails if the rotation is
    // overwritten too early.
    KhMtxInv(&m, &m);
    ExpectMtxEq(m, inverse);
}

TEST(KhMtxInvRSS, InvertsScaleAndShearAndSaturatesASingularMatrix)
{
    // The 3x3 part is triangular with determinant 2 * 3 * 4 = 24. The 5s and the 7, 8, 9 lie
    // outside it and must not reach the inverse.
    const KHMTX sheared = {{{2, 0, 0, 5}, {1, 3, 0, 5}, {0, 1, 4, 5}, {7, 8, 9, 5}}};
    KHMTX inverse, product;
    KhMtxInvRSS(&inverse, &sheared);
    KhMtxMulR(&product, &inverse, &sheared);
    ExpectMtxNear(product, khmtx_identity, 1e-6f);
    EXPECT_EQ(inverse.m[3][0], 0.0f);
    EXPECT_EQ(inverse.m[0][3], 0.0f);
    EXPECT_EQ(inverse.m[3][3], 1.0f);

    // The third axis is zero, so the determinant is zero. The cofactor at [0][0] is 1 * 0 - 0 * 0
    // = 0 and stays 0 under a saturated reciprocal, while the one at [2][2] is 1 and becomes
    // FLT_MAX.
    const KHMTX flat = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}};
    KhMtxInvRSS(&inverse, &flat);
    EXPECT_EQ(inverse.m[0][0], 0.0f);
    EXPECT_EQ(inverse.m[2][2], FLT_MAX);
    for (const auto &row : inverse.m)
        for (float element : row)
            EXPECT_TRUE(std::isfinite(element));
}

TEST(KhMtxTransposeR, TransposesTheRotationPartOnly)
{
    RandomInputs random;
    const KHMTX m = random.Mtx();
    KHMTX d = m;
    // In place, each pair of mirrored elements has to be exchanged rather than copied, or one of
    // the two is lost.
    KhMtxTransposeR(&d, &d);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(d.m[r][c], r < 3 && c < 3 ? m.m[c][r] : m.m[r][c]) << r << "," << c;
}

TEST(KhMtxThreeByThreeForms, ResetColumnThreeAndRowThree)
{
    RandomInputs random;
    const KHMTX a = random.Mtx(), b = random.Mtx();
    const struct {
        const char *name;
        std::function<void(KHMTX *)> run;
        // The expected value inside the 3x3 part. For KhMtxInvR it is the transposed element
        // although a is no rotation, so the test pins a transpose, not a general inverse.
        std::function<float(int, int)> element;
    } cases[] = {
        {"KhMtxAddR", [&](KHMTX *d) { KhMtxAddR(d, &a, &b); }, [&](int r, int c) { return a.m[r][c] + b.m[r][c]; }},
        {"KhMtxSubR", [&](KHMTX *d) { KhMtxSubR(d, &a, &b); }, [&](int r, int c) { return a.m[r][c] - b.m[r][c]; }},
        {"KhMtxInvR", [&](KHMTX *d) { KhMtxInvR(d, &a); }, [&](int r, int c) { return a.m[c][r]; }},
        {"KhMtxMulR", [&](KHMTX *d) { KhMtxMulR(d, &a, &b); },
         [&](int r, int c) { return a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c]; }},
    };
    for (const auto &test : cases) {
        // Random contents beforehand reveal any element that the function fails to set.
        KHMTX d = random.Mtx();
        test.run(&d);
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                // Outside the 3x3 part the expected values are those of the identity: 1 in the
                // corner, 0 elsewhere.
                float expected = r < 3 && c < 3 ? test.element(r, c) : (r == 3 && c == 3 ? 1.0f : 0.0f);
                EXPECT_EQ(d.m[r][c], expected) << test.name << " " << r << "," << c;
            }
    }
}

TEST(KhMtxSkewSymmetric, MultipliesAsTheCrossProduct)
{
    RandomInputs random;
    KHVEC u = random.Vec(), v = random.Vec(), by_matrix, cross;
    KHMTX m;
    KhMtxSkewSymmetric(&m, &v);
    // The matrix is built from v and stands on the right, so the result is u x v and not v x u.
    // For u along X and v along Z it is -Y.
    KhVecMtxRotate(&by_matrix, &u, &m);
    KhVecCross(&cross, &u, &v);
    ExpectVecNear(by_matrix, cross, 1e-5f);
}

TEST(KhMtxGetters, TakeTheMatrixFirstExceptKhMtxGetScale)
{
    const KHMTX m = {{{0, 3, 4, 0}, {1, 0, 0, 0}, {0, 2, 0, 0}, {7, 8, 9, 1}}};
    KHVEC v;
    KhMtxGetXAxis(&m, &v);
    ExpectVecNear(v, {0, 3, 4}, 0);
    KhMtxGetYAxis(&m, &v);
    ExpectVecNear(v, {1, 0, 0}, 0);
    KhMtxGetZAxis(&m, &v);
    ExpectVecNear(v, {0, 2, 0}, 0);
    KhMtxGetTranslation(&m, &v);
    ExpectVecNear(v, {7, 8, 9}, 0);
    KhMtxGetScale(&v, &m);
    // The scale is the length of each row: (0,3,4) gives 5. Measuring columns instead would give
    // 1, the root of 13, and 4.
    ExpectVecNear(v, {5, 1, 2}, 0);
    EXPECT_EQ(KhMtxDet3(&m), 8.0f); // 4 times (1 2 - 0 0)
}

static KHMTX Frame(float x_length, float y_length, float z_length)
{
    // The axes lie along X, Y and Z with the given lengths, so row 0 of a fresh frame points along
    // +X.
    const KHVEC lengths = {x_length, y_length, z_length};
    KHMTX m;
    KhMtxSetScale(&m, &lengths);
    return m;
}

TEST(KhMtxAlignZ, KeepsTheAxisLengths)
{
    // Three different lengths, so that a length handed to the wrong axis shows.
    KHMTX m = Frame(2, 3, 4);
    const KHVEC v = {1, 1, 1};
    KhMtxAlignZ(&m, &v);
    KHVEC lengths;
    KhMtxGetScale(&lengths, &m);
    ExpectVecNear(lengths, {2, 3, 4}, 1e-5f);
    KHVEC z = Row(m, 2), x = Row(m, 0), y = Row(m, 1);
    // The cosine between the new Z and v, with 4 as the length Z must have kept; 1 means the same
    // direction, and -1 would be the reverse.
    EXPECT_NEAR(KhVecDot(&z, &v) / (4 * KhVecMag(&v)), 1.0f, 1e-6f);
    EXPECT_NEAR(KhVecDot(&x, &y), 0.0f, 1e-5f);
    EXPECT_NEAR(KhVecDot(&x, &z), 0.0f, 1e-5f);
}

// From old X the new Y is perpendicular to old X; from old Y the new X is
// perpendicular to old Y.
static bool BuiltFromOldX(const KHMTX &before, const KHMTX &after)
{
    KHVEC old_x = Row(before, 0), new_y = Row(after, 1);
    return fabsf(KhVecDot(&old_x, &new_y)) < 1e-5f;
}

TEST(KhMtxAlignZ, BuildsFromOldXWhenTheTargetNearsOldY)
{
    const struct {
        // The switch lies at 0.8660254, the cosine of 30 degrees, but the value compared grows
        // with the axis lengths. Lengths 3 and 4 multiply the cosine by 12, so the switch comes at
        // a cosine of about 0.0722, and the last two cases sit one percent on either side.
        float y_length, z_length, cosine_to_y;
        bool from_x;
    } cases[] = {
        {1, 1, 0.87f, true},
        {1, 1, -0.87f, true},
        {1, 1, 0.86f, false},
        {1, 1, 0.3f, false},
        {3, 4, 0.8660254f / 12 * 1.01f, true}, // the test is on unnormalised axes
        {3, 4, 0.8660254f / 12 * 0.99f, false},
    };
    for (const auto &test : cases) {
        const KHMTX before = Frame(1, test.y_length, test.z_length);
        KHMTX m = before;
        float sine = sqrtf(1 - test.cosine_to_y * test.cosine_to_y);
        // A unit vector, since 0.36 + 0.64 = 1. Its x part must not be zero: with v.x = 0 the new
        // Y would be perpendicular to old X in both builds and BuiltFromOldX could not tell them
        // apart.
        const KHVEC v = {sine * 0.6f, test.cosine_to_y, sine * 0.8f};
        KhMtxAlignZ(&m, &v);
        EXPECT_EQ(BuiltFromOldX(before, m), test.from_x) << test.y_length << " " << test.cosine_to_y;
    }
}

TEST(KhMtxAlignZ, ZeroTargetsStayFinite)
{
    KHMTX m = Frame(2, 3, 4);
    // A zero target has no direction, so only finite elements are asked for, not a particular
    // frame.
    KhMtxAlignZ(&m, &khvec_zero);
    for (const auto &row : m.m)
        for (float element : row)
            EXPECT_TRUE(std::isfinite(element));
}

TEST(KhMtxAlign, KeepsTheGivenAxisAndBuildsAnUprightFrame)
{
    const KHVEC v = {0, 0, 2};
    KHMTX m = khmtx_identity;
    // A translation that the alignment has to leave alone.
    m.m[3][0] = 5;
    KhMtxAlignX(&m, &v);
    // X keeps the length 2 of v. The cross product with old Y is (-2,0,0), made unit for Z, and Z
    // cross X then has length 2 again.
    ExpectVecNear(Row(m, 0), v, 0);
    ExpectVecNear(Row(m, 2), {-1, 0, 0}, 1e-7f); // X cross old Y, unit
    ExpectVecNear(Row(m, 1), {0, 2, 0}, 1e-6f);  // Z cross X, not normalised
    EXPECT_EQ(m.m[3][0], 5.0f);

    m = khmtx_identity;
    const KHVEC up = {2, 0, 0};
    KhMtxAlignY(&m, &up);
    ExpectVecNear(Row(m, 1), up, 0);
    // Y cross old Z is (0,-2,0), which becomes (0,-1,0) as a unit vector; X cross Y then gives
    // (0,0,2).
    ExpectVecNear(Row(m, 0), {0, -1, 0}, 1e-7f);
    ExpectVecNear(Row(m, 2), {0, 0, 2}, 1e-6f);
}

TEST(KhMtxLookAt, PointsTheAxisFromTheTranslationToTheTarget)
{
    const KHVEC target = {1, 2, 10};
    KHMTX m = Frame(1, 1, 2);
    // The target minus this position is (0,0,7), so Z must point straight along +Z. Using the
    // target itself as a direction would tilt it.
    m.m[3][0] = 1, m.m[3][1] = 2, m.m[3][2] = 3;
    KhMtxLookAtZ(&m, &target);
    // The distance of 7 does not enter the result: Z keeps its earlier length of 2.
    ExpectVecNear(Row(m, 2), {0, 0, 2}, 1e-6f);

    const KHVEC aside = {4, 2, 3};
    m = khmtx_identity;
    m.m[3][0] = 1, m.m[3][1] = 2, m.m[3][2] = 3;
    KhMtxLookAtX(&m, &aside);
    ExpectVecNear(Row(m, 0), {1, 0, 0}, 1e-6f);
    const KHVEC above = {1, 9, 3};
    // Runs on the frame that KhMtxLookAtX left, with the same translation; the difference is
    // (0,7,0).
    KhMtxLookAtY(&m, &above);
    ExpectVecNear(Row(m, 1), {0, 1, 0}, 1e-6f);
}

TEST(KhMtxOrth, GivesAShorterZForSkewedAxes)
{
    KHMTX m = khmtx_identity;
    m.m[1][0] = 1; // Y at 45 degrees to X
    KhMtxOrth(&m);
    KHVEC x = Row(m, 0), z = Row(m, 2);
    EXPECT_NEAR(KhVecMag(&x), 1.0f, 1e-6f);
    // Unit X crossed with a unit Y at 45 degrees has length sin 45, about 0.7071. Normalising Z
    // afterwards would give 1 and fail here.
    EXPECT_NEAR(KhVecMag(&z), sqrtf(0.5f), 1e-6f);
}
