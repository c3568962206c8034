// The vector-unit forms: agreement with the plain forms on random input to
// the last bit, exact copies, conversions and clip bits, and the lane rules
// the Part gives each form.
#include "khmath/khmtxvu0.h"
#include "khmath/khplnvu0.h"
#include "khmath/khvecvu0.h"
#include "mathtest.h"

#include <cfloat>
#include <functional>
#include <vector>

using Floats = std::vector<float>;

// The Of overloads flatten a result into a list of floats, so that one comparison loop can serve
// vectors, planes and matrices. The order is x, y, z, then w or d.
static Floats Of(const KHVEC &v) { return {v.x, v.y, v.z}; }
static Floats Of(const KHVEC4 &v) { return {v.x, v.y, v.z, v.w}; }
static Floats Of(const KHPLANE &p) { return {p.normal.x, p.normal.y, p.normal.z, p.d}; }

// Rows follow one another, so lane 4 * r + c of a failure message is m[r][c].
static Floats Of(const KHMTX &m)
{
    Floats all;
    for (const auto &row : m.m)
        all.insert(all.end(), row, row + 4);
    return all;
}

// The first list is taken by value and extended, so the caller's own list is not changed.
static Floats Join(Floats a, const Floats &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

static KHVEC Xyz(const KHVEC4 &v) { return {v.x, v.y, v.z}; }
// Lets a plain 3-vector function stand as the reference for a 4-vector form: the caller supplies
// the w which that form is expected to leave.
static KHVEC4 WithW(const KHVEC &v, float w) { return {v.x, v.y, v.z, w}; }

// One set of operands shared by the whole table of forms; a form picks the members it needs. The
// affine matrix goes to the forms that invert, which need orthonormal axes, and to the batch and
// depth forms.
struct Inputs {
    KHMTX a, b, affine;
    KHVEC u, v;
    KHVEC4 p, q, r;
    float s;
    KHANGVEC angles;
    KHPLANE plane;
};

// The members are drawn one after another in separate statements, so a given random sequence
// always fills them in the same order. The plane is derived from u and v and has to be computed
// after them.
static Inputs MakeInputs(RandomInputs &random)
{
    Inputs in;
    in.a = random.Mtx(), in.b = random.Mtx(), in.affine = random.Affine();
    in.u = random.Vec(), in.v = random.Vec();
    in.p = random.Vec4(), in.q = random.Vec4(), in.r = random.Vec4();
    in.s = random.Float();
    in.angles = {random.Angle(), random.Angle(), random.Angle()};
    KhPlnEqn(&in.plane, &in.u, &in.v, &khvec_one);
    return in;
}

// A batch record over the three quadwords p, q, r.
static Floats Batch(const Inputs &in, void (*form)(const KHVU0BATCH *), int out_floats)
{
    const KHVEC4 source[3] = {in.p, in.q, in.r};
    KHVEC4 out[3] = {};
    // The fields are output, source, matrix, element count, output stride and source stride, with
    // both strides in bytes. One output float gives a stride of 4, so the three results lie
    // packed; four floats give 16.
    KHVU0BATCH batch = {out, source, &in.affine, 3, 4 * out_floats, (int)sizeof(KHVEC4)};
    form(&batch);
    Floats all;
    const float *written = &out[0].x;
    // Because the results are packed, they can be read as one run: 12 floats for the full form, 3
    // for the single-lane forms.
    all.assign(written, written + 3 * out_floats);
    return all;
}

// Plain counterpart of Batch: transforms p, q and r singly and keeps the lanes from first_lane on.
// Lane 2 is z and lane 3 is w. KhVec4MtxTransform counts the source w as 1, as the batch forms do.
static Floats EachTransformed(const Inputs &in, int first_lane, int lanes)
{
    Floats all;
    for (const KHVEC4 &element : {in.p, in.q, in.r}) {
        KHVEC4 t;
        KhVec4MtxTransform(&t, &element, &in.affine);
        Floats lane_values = Of(t);
        all.insert(all.end(), lane_values.begin() + first_lane, lane_values.begin() + first_lane + lanes);
    }
    return all;
}

// The alignment matches the 16-byte quadwords in which the vector unit loads its data.
struct alignas(16) TriangleRecord {
    float words[40]; // 160 bytes; positions at bytes 16, 64 and 112
};

// Returns two triangles' sort keys followed by the smaller one, from either the vector form or the
// plain functions. The layout must be the same on both paths, because the caller compares them
// lane by lane.
static Floats DepthKeys(const Inputs &in, bool vector_unit)
{
    TriangleRecord triangles[2] = {};
    // The second triangle has the same corners in another order, so its depths are added in a
    // different sequence.
    const KHVEC4 *corners[2][3] = {{&in.p, &in.q, &in.r}, {&in.r, &in.p, &in.q}};
    for (int t = 0; t < 2; t++)
        for (int c = 0; c < 3; c++)
            memcpy(&triangles[t].words[4 + 12 * c], corners[t][c], sizeof(KHVEC4));
    float keys[2];
    if (vector_unit) {
        // The pointers name the last key and the last triangle, since the function works backwards
        // through both arrays.
        float smallest = XFormVuTriZ(&keys[1], &triangles[1], &in.affine, 2);
        return {keys[0], keys[1], smallest};
    }
    for (int t = 0; t < 2; t++) {
        float sum = 0;
        for (int c = 0; c < 3; c++) {
            KHVEC transformed, corner = Xyz(*corners[t][c]);
            KhVecMtxTransform(&transformed, &corner, &in.affine);
            // The depths are added in corner order. Float addition is not associative, so another
            // order could change the last bit.
            sum = c == 0 ? transformed.z : sum + transformed.z;
        }
        // The key is three times the sum of the depths, not their average: three corners at z = 5
        // give 15 * 3 = 45.
        keys[t] = sum * 3;
    }
    return {keys[0], keys[1], keys[0] < keys[1] ? keys[0] : keys[1]};
}

// Each table row pairs a vector-unit form with plain code for the same result, both returning flat
// float lists of equal length. The loop at the end feeds both the same random inputs and compares
// lane by lane, allowing one unit in the last place. To add a form, add a row whose plain side
// also reproduces the lanes that the vector form copies or keeps.
TEST(Vu0Forms, AgreeWithThePlainFormsToTheLastBit)
{
    NeedTrigTable();
    using Form = std::function<Floats(const Inputs &)>;
    const struct {
        const char *name;
        Form vector_unit, plain;
    } forms[] = {
        {"KhMtxMulVU0", [](auto &in) { KHMTX d; KhMtxMulVU0(&d, &in.a, &in.b); return Of(d); },
         [](auto &in) { KHMTX d; KhMtxMulH(&d, &in.a, &in.b); return Of(d); }},
        {"KhMtxMulVU0 affine", [](auto &in) { KHMTX d; KhMtxMulVU0(&d, &in.affine, &in.affine); return Of(d); },
         [](auto &in) { KHMTX d; KhMtxMul(&d, &in.affine, &in.affine); return Of(d); }},
        {"KhMtxMulArrayVU0",
         [](auto &in) {
             // Element i of the output is left[i] times right[i]. The two pairs differ, so using
             // one pair twice or mixing them up would show.
             const KHMTX left[2] = {in.a, in.affine}, right[2] = {in.b, in.a};
             KHMTX d[2];
             KhMtxMulArrayVU0(d, left, right, 2);
             return Join(Of(d[0]), Of(d[1]));
         },
         [](auto &in) {
             KHMTX d0, d1;
             KhMtxMulH(&d0, &in.a, &in.b);
             KhMtxMulH(&d1, &in.affine, &in.a);
             return Join(Of(d0), Of(d1));
         }},
        {"KhMtxMulnVU0",
         [](auto &in) {
             const KHMTX left[2] = {in.a, in.b};
             // Unlike the array form, this one takes its right operands as pointers, so the
             // matrices need not lie together; the left ones are still consecutive.
             const KHMTX *right[2] = {&in.affine, &in.a};
             KHMTX d[2];
             KhMtxMulnVU0(d, left, right, 2);
             return Join(Of(d[0]), Of(d[1]));
         },
         [](auto &in) {
             KHMTX d0, d1;
             KhMtxMulH(&d0, &in.a, &in.affine);
             KhMtxMulH(&d1, &in.b, &in.a);
             return Join(Of(d0), Of(d1));
         }},
        {"KhMtxMulRVU0", [](auto &in) { KHMTX d; KhMtxMulRVU0(&d, &in.a, &in.b); return Of(d); },
         [](auto &in) { KHMTX d; KhMtxMulR(&d, &in.a, &in.b); return Of(d); }},
        {"KhMtxInvVU0", [](auto &in) { KHMTX d; KhMtxInvVU0(&d, &in.affine); return Of(d); },
         [](auto &in) { KHMTX d; KhMtxInv(&d, &in.affine); return Of(d); }},
        {"KhMtxScaleVU0", [](auto &in) { KHMTX d = in.a; KhMtxScaleVU0(&d, &in.u); return Of(d); },
         [](auto &in) { KHMTX d = in.a; KhMtxScale(&d, &in.u); return Of(d); }},
        {"KhMtxPreScaleVU0", [](auto &in) { KHMTX d = in.a; KhMtxPreScaleVU0(&d, &in.u); return Of(d); },
         [](auto &in) { KHMTX d = in.a; KhMtxPreScale(&d, &in.u); return Of(d); }},
        {"KhMtxPreScaleUVU0", [](auto &in) { KHMTX d = in.a; KhMtxPreScaleUVU0(&d, in.s); return Of(d); },
         [](auto &in) { KHMTX d = in.a; KHVEC s = {in.s, in.s, in.s}; KhMtxPreScale(&d, &s); return Of(d); }},
        {"KhMtxSetRotateXYZVU0", [](auto &in) { KHMTX d; KhMtxSetRotateXYZVU0(&d, &in.angles); return Of(d); },
         [](auto &in) { KHMTX d; KhMtxSetRotateXYZ(&d, &in.angles); return Of(d); }},
        {"KhMtxSetRotateXYZVU0ORIG", [](auto &in) { KHMTX d; KhMtxSetRotateXYZVU0ORIG(&d, &in.angles); return Of(d); },
         [](auto &in) { KHMTX d; KhMtxSetRotateXYZ(&d, &in.angles); return Of(d); }},
        {"KhMtxSetRotateXYZVU0Splat", [](auto &in) { KHMTX d; KhMtxSetRotateXYZVU0Splat(&d, &in.angles); return Of(d); },
         [](auto &in) { KHMTX d; KhMtxSetRotateXYZ(&d, &in.angles); return Of(d); }},
        {"KhVecMtxTransformVU0", [](auto &in) { KHVEC d; KhVecMtxTransformVU0(&d, &in.u, &in.a); return Of(d); },
         [](auto &in) { KHVEC d; KhVecMtxTransform(&d, &in.u, &in.a); return Of(d); }},
        {"KhVec4MtxTransformHVU0", [](auto &in) { KHVEC4 d; KhVec4MtxTransformHVU0(&d, &in.p, &in.a); return Of(d); },
         [](auto &in) {
             KHVEC d, xyz = Xyz(in.p);
             KHVEC4 undivided;
             KhVecMtxTransformH(&d, &xyz, &in.a);
             KhVec4MtxTransform(&undivided, &in.p, &in.a);
             // Two plain calls make up the reference: x, y and z come divided by w, while the w
             // lane keeps the undivided value.
             return Of(WithW(d, undivided.w));
         }},
        {"KhVecInvMtxTransformVU0", [](auto &in) { KHVEC d; KhVecInvMtxTransformVU0(&d, &in.u, &in.affine); return Of(d); },
         [](auto &in) { KHVEC d; KhVecInvMtxTransform(&d, &in.u, &in.affine); return Of(d); }},
        {"KhVecMtxRotateVU0", [](auto &in) { KHVEC d; KhVecMtxRotateVU0(&d, &in.u, &in.a); return Of(d); },
         [](auto &in) { KHVEC d; KhVecMtxRotate(&d, &in.u, &in.a); return Of(d); }},
        {"KhVecMagVU0", [](auto &in) { return Floats{KhVecMagVU0(&in.u), KhVecMagSqrVU0(&in.u)}; },
         [](auto &in) { return Floats{KhVecMag(&in.u), KhVecMagSqr(&in.u)}; }},
        {"KhVecDiffVU0", [](auto &in) { return Floats{KhVecDiffVU0(&in.u, &in.v), KhVecDiffSqrVU0(&in.u, &in.v)}; },
         [](auto &in) { return Floats{KhVecDist(&in.u, &in.v, nullptr), KhVecDistSqr(&in.u, &in.v, nullptr)}; }},
        {"KhVecNormVU0", [](auto &in) { KHVEC d; KhVecNormVU0(&d, &in.u); return Of(d); },
         [](auto &in) { KHVEC d; KhVecNorm(&d, &in.u); return Of(d); }},
        {"KhVecLerpVU0", [](auto &in) { KHVEC d; KhVecLerpVU0(&d, &in.u, &in.v, in.s); return Of(d); },
         [](auto &in) { KHVEC d; KhVecLerp(&d, &in.u, &in.v, in.s); return Of(d); }},
        {"KhVec4MtxTransformVU0", [](auto &in) { KHVEC4 d; KhVec4MtxTransformVU0(&d, &in.p, &in.a); return Of(d); },
         [](auto &in) { KHVEC4 d; KhVec4MtxTransformH(&d, &in.p, &in.a); return Of(d); }},
        {"KhVec4MtxTransformVU0N",
         [](auto &in) {
             const KHVEC4 source[3] = {in.p, in.q, in.r};
             KHVEC4 d[3];
             KhVec4MtxTransformVU0N(d, source, &in.a, 3);
             return Join(Join(Of(d[0]), Of(d[1])), Of(d[2]));
         },
         [](auto &in) {
             // The reference transforms the elements singly with the H form, which multiplies by
             // the vector's own w.
             Floats all;
             for (const KHVEC4 &element : {in.p, in.q, in.r}) {
                 KHVEC4 d;
                 KhVec4MtxTransformH(&d, &element, &in.a);
                 all = Join(all, Of(d));
             }
             return all;
         }},
        {"KhVecMtxTransformVU0NS", [](auto &in) { return Batch(in, KhVecMtxTransformVU0NS, 4); },
         [](auto &in) { return EachTransformed(in, 0, 4); }},
        {"KhVecMtxTransformZVU0NS", [](auto &in) { return Batch(in, KhVecMtxTransformZVU0NS, 1); },
         [](auto &in) { return EachTransformed(in, 2, 1); }},
        {"KhVecMtxTransformWVU0NS", [](auto &in) { return Batch(in, KhVecMtxTransformWVU0NS, 1); },
         [](auto &in) { return EachTransformed(in, 3, 1); }},
        {"XFormVuTriZ", [](auto &in) { return DepthKeys(in, true); }, [](auto &in) { return DepthKeys(in, false); }},
        {"KhVec4MtxInvTransformVU0", [](auto &in) { KHVEC4 d; KhVec4MtxInvTransformVU0(&d, &in.p, &in.affine); return Of(d); },
         [](auto &in) { KHVEC d, xyz = Xyz(in.p); KhVecInvMtxTransform(&d, &xyz, &in.affine); return Of(WithW(d, in.p.w)); }},
        {"KhVec4MtxRotateVU0", [](auto &in) { KHVEC4 d; KhVec4MtxRotateVU0(&d, &in.p, &in.a); return Of(d); },
         [](auto &in) { KHVEC d, xyz = Xyz(in.p); KhVecMtxRotate(&d, &xyz, &in.a); return Of(WithW(d, in.p.w)); }},
        {"KhVec4MagVU0",
         [](auto &in) {
             return Floats{KhVec4MagVU0(&in.p), KhVec4MagSqrVU0(&in.p), KhVec4DiffVU0(&in.p, &in.q),
                           KhVec4DiffSqrVU0(&in.p, &in.q)};
         },
         [](auto &in) {
             // Lengths and distances ignore w, so the references work on 3-vectors.
             KHVEC p = Xyz(in.p), q = Xyz(in.q);
             return Floats{KhVecMag(&p), KhVecMagSqr(&p), KhVecDist(&p, &q, nullptr), KhVecDistSqr(&p, &q, nullptr)};
         }},
        {"KhVec4NormVU0", [](auto &in) { KHVEC4 d; KhVec4NormVU0(&d, &in.p); return Of(d); },
         [](auto &in) { KHVEC d, xyz = Xyz(in.p); KhVecNorm(&d, &xyz); return Of(WithW(d, in.p.w)); }},
        {"KhVec4LerpVU0", [](auto &in) { KHVEC4 d; KhVec4LerpVU0(&d, &in.p, &in.q, &in.s); return Of(d); },
         [](auto &in) {
             KHVEC d, a = Xyz(in.p), b = Xyz(in.q);
             KhVecLerp(&d, &a, &b, in.s);
             // Only x, y and z are blended; w is copied from the second operand whatever the
             // weight.
             return Of(WithW(d, in.q.w));
         }},
        {"KhVec4ScaleVU0", [](auto &in) { KHVEC4 d; KhVec4ScaleVU0(&d, &in.p, in.s); return Of(d); },
         [](auto &in) { KHVEC4 d; KhVec4Scale(&d, &in.p, in.s); return Of(d); }},
        {"KhVec4ScaleXYZVU0", [](auto &in) { KHVEC4 d; KhVec4ScaleXYZVU0(&d, &in.p, in.s); return Of(d); },
         [](auto &in) { KHVEC d, xyz = Xyz(in.p); KhVecScale(&d, &xyz, in.s); return Of(WithW(d, in.p.w)); }},
        {"KhPlnEqnVU0", [](auto &in) { KHPLANE d; KhPlnEqnVU0(&d, &in.u, &in.v, &khvec_zero); return Of(d); },
         [](auto &in) { KHPLANE d; KhPlnEqn(&d, &in.u, &in.v, &khvec_zero); return Of(d); }},
        {"KhPlnLineVU0",
         [](auto &in) {
             // The point starts from the same value on both sides, so the lists still match when
             // there is no crossing and it is left alone.
             KHVEC out = khvec_zero;
             // The returned flag becomes the first lane, so a disagreement about the crossing
             // itself fails as well.
             float crosses = (float)KhPlnLineVU0(&in.plane, &in.u, &in.v, &out);
             return Join({crosses}, Of(out));
         },
         [](auto &in) {
             KHVEC out = khvec_zero;
             float crosses = (float)KhPlnLine(&in.plane, &in.u, &in.v, &out);
             return Join({crosses}, Of(out));
         }},
    };
    RandomInputs random;
    for (int k = 0; k < 200; k++) {
        const Inputs in = MakeInputs(random);
        for (const auto &form : forms) {
            Floats vector_unit = form.vector_unit(in), plain = form.plain(in);
            // A size mismatch has to stop the case here, as the loop below indexes both lists by
            // the plain one's length.
            ASSERT_EQ(vector_unit.size(), plain.size()) << form.name;
            for (size_t lane = 0; lane < plain.size(); lane++)
                ASSERT_TRUE(WithinOneUlp(vector_unit[lane], plain[lane]))
                    << form.name << " lane " << lane << ": " << vector_unit[lane] << " vs " << plain[lane];
        }
    }
}

TEST(KhMtxCopyVU0, CopiesWholeRowsAndReturnsTheEnd)
{
    RandomInputs random;
    const KHMTX source = random.Mtx(), before = random.Mtx();
    // Starting from other random contents makes it visible which rows the copy has touched.
    KHMTX out = before;
    // Three rows of 16 bytes are copied, and the address just past them is returned: 48 bytes on,
    // against 64 for the full copy.
    EXPECT_EQ(KhMtxCopy34VU0(&out, &source), (char *)&out + 48);
    // Row 3 must still hold its earlier contents after the three-row copy. Comparing bytes also
    // catches changes that float equality would hide, such as a flipped sign on zero.
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(memcmp(out.m[r], r < 3 ? source.m[r] : before.m[r], 16), 0) << r;
    EXPECT_EQ(KhMtxCopy44VU0(&out, &source), (char *)&out + 64);
    EXPECT_EQ(memcmp(&out, &source, sizeof out), 0);
}

TEST(KhVecConvertToIntVU0, DropsTheFractionTowardZero)
{
    // -1.7 tells truncation from rounding down, which would give -2, and 2.9 tells it from
    // rounding to nearest, which would give 3.
    const KHVEC v = {-1.7f, 2.9f, 0.5f};
    int out[3];
    KhVecConvertToIntVU0(out, &v);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 0);

    RandomInputs random;
    for (int k = 0; k < 1000; k++) {
        const KHVEC4 q = random.Vec4(1e6f);
        int all[4];
        KhVec4ConvertToIntVU0(all, &q);
        const float lanes[4] = {q.x, q.y, q.z, q.w};
        for (int lane = 0; lane < 4; lane++)
            ASSERT_EQ(all[lane], (int)truncf(lanes[lane])) << lanes[lane];
    }
}

// The six bits computed from the transformed point directly.
static int ExpectedClipBits(const KHVEC &v, const KHMTX &m)
{
    KHVEC4 t, point = WithW(v, 1);
    KhVec4MtxTransformH(&t, &point, &m);
    // Taking the magnitude keeps the limits in order when w is negative; with w = -1 the range is
    // still -1 to 1.
    float w = fabsf(t.w);
    // The comparisons are strict, so a point on a plane sets no bit. From bit 0 up the order is x
    // above, x below, y above, y below, z above, z below: (-2, 3, -4) with w = 1 gives 2 + 4 + 32
    // = 38.
    return (t.x > w) | (t.x < -w) << 1 | (t.y > w) << 2 | (t.y < -w) << 3 | (t.z > w) << 4 | (t.z < -w) << 5;
}

TEST(KhVecClipTestPointVU0, SetsTheSixBitsAgainstTheMagnitudeOfW)
{
    // This matrix makes w' = -1, so comparing with w itself instead of its magnitude would report
    // points near the origin as clipped.
    KHMTX negative_w = khmtx_identity;
    negative_w.m[3][3] = -1;
    const struct {
        KHVEC v;
        const KHMTX *m;
        int bits;
    } cases[] = {
        {{2, 0, 0}, &khmtx_identity, KH_CLIP_X_ABOVE},
        {{0, 0, -3}, &khmtx_identity, KH_CLIP_Z_BELOW},
        {{0.5f, 0.5f, 0.5f}, &khmtx_identity, 0},
        {{1, -1, 1}, &khmtx_identity, 0}, // on the planes is inside
        {{-2, 3, -4}, &khmtx_identity, KH_CLIP_X_BELOW | KH_CLIP_Y_ABOVE | KH_CLIP_Z_BELOW},
        {{0.5f, -0.5f, 0}, &negative_w, 0},
        {{0, -2, 2}, &negative_w, KH_CLIP_Y_BELOW | KH_CLIP_Z_ABOVE},
    };
    for (const auto &test : cases)
        EXPECT_EQ(KhVecClipTestPointVU0(&test.v, test.m), test.bits) << test.v;

    RandomInputs random;
    for (int k = 0; k < 1000; k++) {
        const KHVEC v = random.Vec();
        const KHMTX m = random.Mtx(2);
        ASSERT_EQ(KhVecClipTestPointVU0(&v, &m), ExpectedClipBits(v, m));
    }
}

TEST(KhMtxMulVU0, AcceptsEitherOperandAsDestination)
{
    RandomInputs random;
    const KHMTX a = random.Mtx(), b = random.Mtx();
    // Each copy serves as both operand and destination. A function that stored a result row before
    // it had finished reading that operand would differ from the product written elsewhere.
    KHMTX apart, over_a = a, over_b = b;
    KhMtxMulVU0(&apart, &a, &b);
    KhMtxMulVU0(&over_a, &over_a, &b);
    KhMtxMulVU0(&over_b, &a, &over_b);
    EXPECT_EQ(memcmp(&over_a, &apart, sizeof apart), 0);
    EXPECT_EQ(memcmp(&over_b, &apart, sizeof apart), 0);
}

TEST(KhMtxInvVU0, CopiesColumnThreeOfTheInputsAxes)
{
    RandomInputs random;
    KHMTX m = random.Affine(), inverse, plain;
    // Nonzero values in column 3 of the axis rows expose what the inverse does with them.
    m.m[0][3] = 5, m.m[1][3] = 6, m.m[2][3] = 7;
    KhMtxInvVU0(&inverse, &m);
    KhMtxInv(&plain, &m);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(inverse.m[r][c], r < 3 && c == 3 ? m.m[r][3] : plain.m[r][c]) << r << "," << c;
}

// The letter H means different things in the two families. KhVec4MtxTransformVU0 matches the plain
// KhVec4MtxTransformH, which uses w, while KhVec4MtxTransformHVU0 counts w as 1 and divides by the
// result.
TEST(KhVec4MtxTransformVU0, UsesTheVectorsWWhileTheHFormCountsItAsOne)
{
    KHMTX m = khmtx_identity;
    m.m[3][0] = 10, m.m[3][1] = 20, m.m[3][2] = 30, m.m[0][3] = 1;
    const KHVEC4 direction = {1, 2, 3, 0};
    KHVEC4 d;
    KhVec4MtxTransformVU0(&d, &direction, &m);
    ExpectVec4Near(d, {1, 2, 3, 1}, 0); // no translation; w' = x m03
    // w' = 1 * 1 + 1 = 2, so x = (1 + 10) / 2 = 5.5, y = (2 + 20) / 2 = 11 and z = (3 + 30) / 2 =
    // 16.5.
    KhVec4MtxTransformHVU0(&d, &direction, &m);
    ExpectVec4Near(d, {5.5f, 11, 16.5f, 2}, 1e-6f); // translated, divided by w' = 2, w' kept
}

TEST(Vu0LaneRules, XyzFormsLeaveOrKeepW)
{
    // With w = 12 a length over four lanes would be 13, so the expected 5 shows that w is left
    // out.
    const KHVEC4 v = {3, 4, 0, 12}, b = {10, 20, 30, 99};
    EXPECT_EQ(KhVec4MagVU0(&v), 5.0f);
    EXPECT_EQ(KhVec4MagSqrVU0(&v), 25.0f);
    EXPECT_EQ(KhVec4DiffSqrVU0(&v, &khvec4_w), 25.0f);
    KHVEC4 d;
    const float quarter = 0.25f;
    // The weight belongs to the first operand: x = 0.25 * 3 + 0.75 * 10 = 8.25. The w of 99 comes
    // from b unblended.
    KhVec4LerpVU0(&d, &v, &b, &quarter);
    ExpectVec4Near(d, {8.25f, 16, 22.5f, 99}, 1e-6f);
    KhVec4NormVU0(&d, &v);
    ExpectVec4Near(d, {0.6f, 0.8f, 0, 12}, 1e-7f);
    // x, y and z are all zero here, so there is no length to divide by, and the vector must come
    // back unchanged with its w.
    KhVec4NormVU0(&d, &khvec4_w);
    ExpectVec4Near(d, khvec4_w, 0);
    KhVec4ScaleXYZVU0(&d, &v, 2);
    ExpectVec4Near(d, {6, 8, 0, 12}, 0);
}

TEST(Vu0Division, ZeroWSaturatesAndZeroNumeratorsStayZero)
{
    // Positive, zero and negative numerators over w = 0 give FLT_MAX, 0 and -FLT_MAX; w itself is
    // passed through.
    const KHVEC4 v = {2, 0, -6, 0};
    KHVEC4 d;
    KhVec4PersXYZVU0(&d, &v);
    ExpectVec4Near(d, {FLT_MAX, 0, -FLT_MAX, 0}, 0);
    const KHVEC4 ordinary = {2, 4, -6, 2};
    KhVec4PersXYZVU0(&d, &ordinary);
    ExpectVec4Near(d, {1, 2, -3, 2}, 0);

    KHMTX w_zero = khmtx_identity;
    // The point's w' becomes 1 * 0 = 0, which takes the transform through the same saturating
    // division.
    w_zero.m[3][3] = 0;
    const KHVEC4 point = {1, 0, -1, 1};
    KhVec4MtxTransformHVU0(&d, &point, &w_zero);
    ExpectVec4Near(d, {FLT_MAX, 0, -FLT_MAX, 0}, 0);
}

TEST(XFormVuTriZ, WritesKeysBackwardsAndReturnsTheSmallest)
{
    TriangleRecord triangles[3] = {};
    const float depths[3] = {5, -2, 7}; // one z per record, all three corners
    for (int t = 0; t < 3; t++)
        for (int c = 0; c < 3; c++)
            triangles[t].words[4 + 12 * c + 2] = depths[t];
    float keys[4] = {-1, -1, -1, -1};
    // The keys are 9 * z for these flat triangles: 45, -18 and 63. Starting at keys[2] and
    // stepping back, three triangles end at keys[0], and keys[3] must keep its -1.
    EXPECT_EQ(XFormVuTriZ(&keys[2], &triangles[2], &khmtx_identity, 3), -18.0f);
    EXPECT_EQ(keys[0], 45.0f);
    EXPECT_EQ(keys[1], -18.0f);
    EXPECT_EQ(keys[2], 63.0f);
    EXPECT_EQ(keys[3], -1.0f);

    float one_key[2] = {-1, -1};
    // With a single triangle the first element is also the last, so the smallest key has to come
    // from that one alone.
    EXPECT_EQ(XFormVuTriZ(&one_key[0], &triangles[0], &khmtx_identity, 1), 45.0f);
    EXPECT_EQ(one_key[0], 45.0f);
    EXPECT_EQ(one_key[1], -1.0f);
}

TEST(KhVecMtxTransformVU0NS, WritesOnlyAtTheOutputStride)
{
    KHMTX m = khmtx_identity;
    // Each output then has a known value: z' = z + 100 and w' = 2, given that the source w of 9 is
    // counted as 1.
    m.m[3][2] = 100, m.m[3][3] = 2;
    const KHVEC4 source[4] = {{1, 2, 3, 9}, {9, 9, 9, 9}, {4, 5, 6, 9}, {9, 9, 9, 9}};
    float out[4] = {-1, -1, -1, -1};
    // A source stride of 32 bytes skips every second vector, and an output stride of 8 skips every
    // second float. Two elements therefore read source[0] and source[2] and write out[0] and
    // out[2].
    KHVU0BATCH batch = {out, source, &m, 2, 8, 32};
    KhVecMtxTransformZVU0NS(&batch);
    EXPECT_EQ(out[0], 103.0f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], 106.0f);
    EXPECT_EQ(out[3], -1.0f);
    // The same record is used again, so the first call must have left its pointers and count as
    // they were.
    KhVecMtxTransformWVU0NS(&batch);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[2], 2.0f);
}

TEST(KhPlnVU0, CollinearPointsAndOneSidedSegments)
{
    // The nines make sure that the zero plane is really written and not just left over.
    KHPLANE plane = {{9, 9, 9}, 9};
    const KHVEC a = {1, 1, 1}, b = {2, 2, 2}, c = {3, 3, 3};
    KhPlnEqnVU0(&plane, &a, &b, &c);
    EXPECT_EQ(Of(plane), (Floats{0, 0, 0, 0}));
    // The plane is y = 0 and both ends lie above it, at y = 1 and y = 2. The form reports no
    // crossing and leaves the output point untouched, so a caller must test the return value
    // before using it.
    const KHPLANE floor = {{0, 1, 0}, 0};
    KHVEC out = {7, 7, 7};
    EXPECT_EQ(KhPlnLineVU0(&floor, &a, &b, &out), 0);
    ExpectVecNear(out, {7, 7, 7}, 0);
}
