// Quaternions (x, y, z, w) and their conversions to and from rotation
// matrices. The conversions take the source first; everything else the
// destination first.
#pragma once

#include "khmath/khmtx.h"

typedef struct KHQUAT {
    float x, y, z, w;
} KHQUAT;

void KhMtxToQuat(const KHMTX *m, KHQUAT *q);
void KhQuatToMtx(const KHQUAT *q, KHMTX *m); // a quaternion of length L gives the rotation scaled by L²

void KhQuatAdd(KHQUAT *d, const KHQUAT *a, const KHQUAT *b);
void KhQuatSub(KHQUAT *d, const KHQUAT *a, const KHQUAT *b);
// The Hamilton product a b: b's rotation first, then a's. d is neither a nor b.
void KhQuatMul(KHQUAT *d, const KHQUAT *a, const KHQUAT *b);
void KhQuatInv(KHQUAT *d, const KHQUAT *q);
void KhQuatNormalise(KHQUAT *d, const KHQUAT *q); // the zero quaternion is copied
float KhQuatMagnitude(const KHQUAT *q);           // squared, no root
void KhQuatLerp(KHQUAT *d, const KHQUAT *a, const KHQUAT *b, float t);  // t = 0 gives a
void KhQuatSlerp(KHQUAT *d, const KHQUAT *a, const KHQUAT *b, float t); // along the shorter arc
