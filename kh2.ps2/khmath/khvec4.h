// 4-vectors, 16-byte aligned so that each moves as one quadword.
#pragma once

struct KHMTX;

typedef struct alignas(16) KHVEC4 {
    float x, y, z, w;
} KHVEC4;
static_assert(sizeof(KHVEC4) == 16, "one quadword");

extern const KHVEC4 khvec4_zero, khvec4_one, khvec4_x, khvec4_y, khvec4_z, khvec4_w;

void KhVec4Add(KHVEC4 *d, const KHVEC4 *a, const KHVEC4 *b);
void KhVec4Sub(KHVEC4 *d, const KHVEC4 *a, const KHVEC4 *b);
void KhVec4Scale(KHVEC4 *d, const KHVEC4 *v, float s);
void KhVec4ScaleAccum(KHVEC4 *d, const KHVEC4 *v, float s); // d += v s
void KhVec4Lerp(KHVEC4 *d, const KHVEC4 *a, const KHVEC4 *b, float t); // b + (a - b) t

float KhVec4Dot(const KHVEC4 *a, const KHVEC4 *b);
float KhVec4Mag(const KHVEC4 *v); // the root in double precision
float KhVec4MagSqr(const KHVEC4 *v);

// The source's w is not read and counts as 1; d.w gets the fourth column.
void KhVec4MtxTransform(KHVEC4 *d, const KHVEC4 *v, const KHMTX *m);
// The full homogeneous product with the source's w, no division.
void KhVec4MtxTransformH(KHVEC4 *d, const KHVEC4 *v, const KHMTX *m);
