// The console's float unit never yields an infinity or a NaN: a division by
// zero or an overflow gives the largest finite float with the result's sign.
// These helpers give its results wherever a maths routine can reach them.
// One operation done in double and rounded once is the float operation
// itself whenever that is finite.
#pragma once

#include "khmath/khvec.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

static inline float KhSatFloat(double x)
{
    if (x > FLT_MAX)
        return FLT_MAX;
    if (x < -FLT_MAX)
        return -FLT_MAX;
    return (float)x;
}

// Float to integer by truncation as the console converts: out-of-range
// values give the nearest limit, NaN gives 0.
static inline int KhSatInt(float f)
{
    if (f >= 2147483648.0f)
        return INT_MAX;
    if (f > -2147483648.0f)
        return (int)f;
    return f < 0 ? INT_MIN : 0;
}

static inline float KhSatAdd(float a, float b) { return KhSatFloat((double)a + b); }
static inline float KhSatMul(float a, float b) { return KhSatFloat((double)a * b); }

// Zero divisors behave as a saturated reciprocal times the dividend, so a
// zero dividend gives zero.
static inline float KhSatDiv(float a, float b)
{
    if (b == 0.0f)
        return KhSatMul(a, copysignf(FLT_MAX, b));
    return KhSatFloat((double)a / b);
}

static inline float KhSatRecip(float x) { return KhSatDiv(1.0f, x); }

// d = v r for a reciprocal r that may have saturated.
static inline void KhSatScale(KHVEC *d, const KHVEC *v, float r)
{
    *d = {KhSatMul(v->x, r), KhSatMul(v->y, r), KhSatMul(v->z, r)};
}
