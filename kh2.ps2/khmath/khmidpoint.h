// The one midpoint arithmetic of patch subdivision. The processor's split
// and the VU1 patch program both take new seeds from it, so two patches
// meeting at an edge compute bit-identical seeds for the points on it.
#pragma once

#include "khmath/khvec4.h"

// Single precision, the sum rounded before the halving; the game side
// builds with SSE arithmetic and no contraction.
static inline float KhMidpoint(float a, float b) { return (a + b) * 0.5f; }

static inline void KhVec4Midpoint(KHVEC4 *d, const KHVEC4 *a, const KHVEC4 *b)
{
    *d = {KhMidpoint(a->x, b->x), KhMidpoint(a->y, b->y), KhMidpoint(a->z, b->z), KhMidpoint(a->w, b->w)};
}
