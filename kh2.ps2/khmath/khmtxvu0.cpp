// Matrix forms of the vector unit, on SSE: a row of the product is the four
// rows of the right-hand matrix weighted by the lanes of the left-hand row,
// added in lane order as the unit's multiply-accumulate adds them.
#include "khmath/khmtxvu0.h"

#include "khmath/khvu0lanes.h"

void *KhMtxCopy34VU0(KHMTX *out, const KHMTX *in)
{
    for (int r = 0; r < 3; r++)
        _mm_store_ps(out->m[r], _mm_load_ps(in->m[r]));
    return out->m[3];
}

void *KhMtxCopy44VU0(KHMTX *out, const KHMTX *in)
{
    *out = *in;
    return out + 1;
}

void KhMtxScaleVU0(KHMTX *m, const KHVEC *s) { KhMtxScale(m, s); }
void KhMtxPreScaleVU0(KHMTX *m, const KHVEC *s) { KhMtxPreScale(m, s); }

void KhMtxPreScaleUVU0(KHMTX *m, float s)
{
    KHVEC uniform = {s, s, s};
    KhMtxPreScale(m, &uniform);
}

void KhMtxInvVU0(KHMTX *out, const KHMTX *in)
{
    float w[3] = {in->m[0][3], in->m[1][3], in->m[2][3]};
    KhMtxInv(out, in);
    for (int r = 0; r < 3; r++)
        out->m[r][3] = w[r];
}

// The console's three forms differ only in the order of their instructions.
void KhMtxSetRotateXYZVU0(KHMTX *out, const KHANGVEC *angles) { KhMtxSetRotateXYZ(out, angles); }
void KhMtxSetRotateXYZVU0ORIG(KHMTX *out, const KHANGVEC *angles) { KhMtxSetRotateXYZ(out, angles); }
void KhMtxSetRotateXYZVU0Splat(KHMTX *out, const KHANGVEC *angles) { KhMtxSetRotateXYZ(out, angles); }

// B is held whole in registers and row r of the result needs only row r of A,
// so out may be either operand.
static inline void Multiply(KHMTX *out, const KHMTX *a, const KHMTX *b)
{
    __m128 b0 = _mm_load_ps(b->m[0]), b1 = _mm_load_ps(b->m[1]);
    __m128 b2 = _mm_load_ps(b->m[2]), b3 = _mm_load_ps(b->m[3]);
    for (int r = 0; r < 4; r++)
        _mm_store_ps(out->m[r], KhVu0RowTimes(a->m[r], b0, b1, b2, b3));
}

void KhMtxMulVU0(KHMTX *out, const KHMTX *a, const KHMTX *b) { Multiply(out, a, b); }

void KhMtxMulnVU0(KHMTX *out, const KHMTX *a, const KHMTX *const *b, int n)
{
    for (int k = 0; k < n; k++)
        Multiply(&out[k], &a[k], b[k]);
}

void KhMtxMulArrayVU0(KHMTX *out, const KHMTX *a, const KHMTX *b, int n)
{
    for (int k = 0; k < n; k++)
        Multiply(&out[k], &a[k], &b[k]);
}

void KhMtxMulRVU0(KHMTX *out, const KHMTX *a, const KHMTX *b) { KhMtxMulR(out, a, b); }
