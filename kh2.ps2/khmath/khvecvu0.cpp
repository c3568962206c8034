// Vector forms of the vector unit. The single-vector forms are the plain
// operations with the unit's lane rules around them; the batches and the
// depth scan stream through SSE registers with the matrix held in four.
#include "khmath/khvecvu0.h"

#include "khmath/khsatfloat.h"
#include "khmath/khvu0lanes.h"

#include <cfloat>
#include <cmath>

// Gives the vector operations a second set of entry points. Many forward straight to the plain
// forms, and the KHVEC4 ones lift x, y, z out with Xyz, work on them and put a w back with WithW.
// The batches and the depth scan instead load the four matrix rows once and run each element
// through the lane helpers. TransformBatch owns the stride walk, and its three callers differ only
// in what they store.
enum { TRIANGLE_RECORD_BYTES = 160 };

float ottri_scale = 3.0f;
const float float_max = FLT_MAX;

static KHVEC Xyz(const KHVEC4 *v) { return {v->x, v->y, v->z}; }
static KHVEC4 WithW(const KHVEC *v, float w) { return {v->x, v->y, v->z, w}; }

void KhVecMtxTransformVU0(KHVEC *out, const KHVEC *v, const KHMTX *m) { KhVecMtxTransform(out, v, m); }

void KhVec4MtxTransformHVU0(KHVEC4 *out, const KHVEC4 *v, const KHMTX *m)
{
    // The result waits in t because out may be v. A transformed (6,4,2,2) is stored as (3,2,1,2).
    KHVEC4 t;
    KhVec4MtxTransform(&t, v, m);
    float r = KhSatRecip(t.w);
    *out = {KhSatMul(t.x, r), KhSatMul(t.y, r), KhSatMul(t.z, r), t.w};
}

void KhVecInvMtxTransformVU0(KHVEC *out, const KHVEC *v, const KHMTX *m) { KhVecInvMtxTransform(out, v, m); }

int KhVec4ClipBits(const KHVEC4 *t)
{
    // The comparisons are strict, so a point exactly on a boundary sets no bit. The absolute value
    // keeps the limits in order for a negative w: (3,-5,0,-4) is tested against 4 and gives
    // KH_CLIP_Y_BELOW alone. With w = 0 a coordinate other than zero sets its bit.
    float w = fabsf(t->w);
    int bits = 0;
    bits |= t->x > w ? KH_CLIP_X_ABOVE : 0;
    bits |= t->x < -w ? KH_CLIP_X_BELOW : 0;
    bits |= t->y > w ? KH_CLIP_Y_ABOVE : 0;
    bits |= t->y < -w ? KH_CLIP_Y_BELOW : 0;
    bits |= t->z > w ? KH_CLIP_Z_ABOVE : 0;
    bits |= t->z < -w ? KH_CLIP_Z_BELOW : 0;
    return bits;
}

int KhVecClipTestPointVU0(const KHVEC *v, const KHMTX *m)
{
    KHVEC4 point = WithW(v, 1.0f), t;
    KhVec4MtxTransform(&t, &point, m);
    return KhVec4ClipBits(&t);
}

void KhVecMtxRotateVU0(KHVEC *out, const KHVEC *v, const KHMTX *m) { KhVecMtxRotate(out, v, m); }
float KhVecMagVU0(const KHVEC *v) { return KhVecMag(v); }
float KhVecMagSqrVU0(const KHVEC *v) { return KhVecMagSqr(v); }
float KhVecDiffVU0(const KHVEC *a, const KHVEC *b) { return KhVecDist(a, b, nullptr); }
float KhVecDiffSqrVU0(const KHVEC *a, const KHVEC *b) { return KhVecDistSqr(a, b, nullptr); }
void KhVecNormVU0(KHVEC *out, const KHVEC *v) { KhVecNorm(out, v); }
void KhVecLerpVU0(KHVEC *out, const KHVEC *a, const KHVEC *b, float t) { KhVecLerp(out, a, b, t); }

// The unit's conversion: toward zero, and the integer indefinite when out of
// range rather than undefined behaviour.
static int Truncate(float x) { return _mm_cvtt_ss2si(_mm_set_ss(x)); }

void KhVecConvertToIntVU0(int out[3], const KHVEC *v)
{
    // Truncation is not a floor: -1.7 becomes -1.
    out[0] = Truncate(v->x);
    out[1] = Truncate(v->y);
    out[2] = Truncate(v->z);
}

// _mm_load_ps needs a 16-byte aligned address, so the matrix must be aligned.
static __m128 Row(const KHMTX *m, int r) { return _mm_load_ps(m->m[r]); }

void KhVec4MtxTransformVU0(KHVEC4 *out, const KHVEC4 *v, const KHMTX *m) { KhVec4MtxTransformVU0N(out, v, m, 1); }

void KhVec4MtxTransformVU0N(KHVEC4 *out, const KHVEC4 *in, const KHMTX *m, int count)
{
    // Each vector is read in full before its slot is stored, so out may equal in. An out that
    // starts one or more elements after in would overwrite sources still to be read.
    __m128 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2), r3 = Row(m, 3);
    for (int k = 0; k < count; k++)
        _mm_storeu_ps(&out[k].x, KhVu0RowTimes(&in[k].x, r0, r1, r2, r3));
}

// Each element of the batch transformed as a point and handed to store.
template <typename Store> static inline void TransformBatch(const KHVU0BATCH *batch, Store store)
{
    const KHMTX *m = batch->mtx;
    __m128 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2), r3 = Row(m, 3);
    // The strides count bytes, hence the char pointers. With instride 32 and outstride 16, element
    // 3 is read at byte 96 and written at byte 48.
    const char *in = (const char *)batch->in;
    char *out = (char *)batch->out;
    for (int k = 0; k < batch->count; k++, in += batch->instride, out += batch->outstride)
        store((float *)out, KhVu0PointTimes((const float *)in, r0, r1, r2, r3));
}

void KhVecMtxTransformVU0NS(const KHVU0BATCH *batch)
{
    // Sixteen bytes go out for each element, so an outstride below 16 makes a store run into the
    // next slot.
    TransformBatch(batch, [](float *out, __m128 t) { _mm_storeu_ps(out, t); });
}

void KhVecMtxTransformZVU0NS(const KHVU0BATCH *batch)
{
    // Only four bytes are written, so an outstride of 4 packs the depths into a plain float array.
    TransformBatch(batch, [](float *out, __m128 t) { *out = KhVu0Lane(t, 2); });
}

void KhVecMtxTransformWVU0NS(const KHVU0BATCH *batch)
{
    TransformBatch(batch, [](float *out, __m128 t) { *out = KhVu0Lane(t, 3); });
}

// The key of a triangle is its three transformed depths summed and scaled;
// the renderer passes the ends of its arrays and walks them backwards too.
float XFormVuTriZ(float *out, const void *last_triangle, const KHMTX *m, int count)
{
    // Byte offsets of the three positions inside one record, 48 apart. Twelve bytes are read at
    // each.
    static const int vertex_offsets[3] = {16, 64, 112};
    __m128 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2), r3 = Row(m, 3);
    const char *triangle = (const char *)last_triangle;
    // A count of zero writes no key and returns this value.
    float minimum = float_max;
    for (int i = 0; i < count; i++, triangle -= TRIANGLE_RECORD_BYTES, out--) {
        // Whole vectors are summed and lane 2 is picked once at the end. Row 3 enters once per
        // vertex, so the translation counts three times, as a sum of three depths requires.
        __m128 sum = KhVu0PointTimes((const float *)(triangle + vertex_offsets[0]), r0, r1, r2, r3);
        for (int v = 1; v < 3; v++)
            sum = _mm_add_ps(sum, KhVu0PointTimes((const float *)(triangle + vertex_offsets[v]), r0, r1, r2, r3));
        // Depths 1, 2 and 3 with a scale of 3 give the key 18. The scale is a writable global, so
        // keys compare only with keys made under the same value.
        float key = KhVu0Lane(sum, 2) * ottri_scale;
        *out = key;
        // A NaN key fails this comparison and leaves the minimum as it was.
        if (key < minimum)
            minimum = key;
    }
    return minimum;
}

void KhVec4MtxInvTransformVU0(KHVEC4 *out, const KHVEC4 *v, const KHMTX *m)
{
    // The work is done on a copy, and v->w is read before out is written, so out may be v.
    KHVEC xyz = Xyz(v);
    KhVecInvMtxTransform(&xyz, &xyz, m);
    *out = WithW(&xyz, v->w);
}

void KhVec4MtxRotateVU0(KHVEC4 *out, const KHVEC4 *v, const KHMTX *m)
{
    KHVEC xyz = Xyz(v);
    KhVecMtxRotate(&xyz, &xyz, m);
    *out = WithW(&xyz, v->w);
}

float KhVec4MagVU0(const KHVEC4 *v)
{
    KHVEC xyz = Xyz(v);
    return KhVecMag(&xyz);
}

float KhVec4MagSqrVU0(const KHVEC4 *v)
{
    KHVEC xyz = Xyz(v);
    return KhVecMagSqr(&xyz);
}

float KhVec4DiffVU0(const KHVEC4 *a, const KHVEC4 *b)
{
    KHVEC xyz_a = Xyz(a), xyz_b = Xyz(b);
    return KhVecDist(&xyz_a, &xyz_b, nullptr);
}

float KhVec4DiffSqrVU0(const KHVEC4 *a, const KHVEC4 *b)
{
    KHVEC xyz_a = Xyz(a), xyz_b = Xyz(b);
    return KhVecDistSqr(&xyz_a, &xyz_b, nullptr);
}

void KhVec4NormVU0(KHVEC4 *out, const KHVEC4 *v)
{
    KHVEC xyz = Xyz(v);
    KhVecNorm(&xyz, &xyz);
    *out = WithW(&xyz, v->w);
}

void KhVec4LerpVU0(KHVEC4 *out, const KHVEC4 *a, const KHVEC4 *b, const float *t)
{
    // w comes from b whatever t is, so t = 1 gives the x, y, z of a with the w of b.
    KHVEC xyz_a = Xyz(a), xyz_b = Xyz(b), xyz;
    KhVecLerp(&xyz, &xyz_a, &xyz_b, *t);
    *out = WithW(&xyz, b->w);
}

void KhVec4ScaleXYZVU0(KHVEC4 *out, const KHVEC4 *v, float s)
{
    KHVEC xyz = Xyz(v);
    KhVecScale(&xyz, &xyz, s);
    *out = WithW(&xyz, v->w);
}

void KhVec4ConvertToIntVU0(int out[4], const KHVEC4 *v)
{
    out[0] = Truncate(v->x);
    out[1] = Truncate(v->y);
    out[2] = Truncate(v->z);
    out[3] = Truncate(v->w);
}

void KhVec4ScaleVU0(KHVEC4 *out, const KHVEC4 *v, float s) { KhVec4Scale(out, v, s); }

// Zero w saturates; a zero numerator then stays zero.
void KhVec4PersXYZVU0(KHVEC4 *out, const KHVEC4 *v)
{
    *out = {KhSatDiv(v->x, v->w), KhSatDiv(v->y, v->w), KhSatDiv(v->z, v->w), v->w};
}
