// The vector-unit forms of the matrix operations: whole 16-byte rows, the
// same results as the plain forms except where noted.
#pragma once

#include "khmath/khmtx.h"

void *KhMtxCopy34VU0(KHMTX *out, const KHMTX *in); // rows 0 to 2; returns out + 48 bytes
void *KhMtxCopy44VU0(KHMTX *out, const KHMTX *in); // returns out + 64 bytes
void KhMtxScaleVU0(KHMTX *m, const KHVEC *s);
void KhMtxPreScaleVU0(KHMTX *m, const KHVEC *s);
void KhMtxPreScaleUVU0(KHMTX *m, float s); // rows 0 to 2 by one factor
// As KhMtxInv, column 3 of rows 0 to 2 copied from the input's rows.
void KhMtxInvVU0(KHMTX *out, const KHMTX *in);
void KhMtxSetRotateXYZVU0(KHMTX *out, const KHANGVEC *angles);
void KhMtxSetRotateXYZVU0ORIG(KHMTX *out, const KHANGVEC *angles);
void KhMtxSetRotateXYZVU0Splat(KHMTX *out, const KHANGVEC *angles);
void KhMtxMulVU0(KHMTX *out, const KHMTX *a, const KHMTX *b); // the full 4x4 product; out may be a or b
void KhMtxMulnVU0(KHMTX *out, const KHMTX *a, const KHMTX *const *b, int n); // out[k] = a[k] *b[k]
void KhMtxMulArrayVU0(KHMTX *out, const KHMTX *a, const KHMTX *b, int n);   // out[k] = a[k] b[k]
void KhMtxMulRVU0(KHMTX *out, const KHMTX *a, const KHMTX *b);
