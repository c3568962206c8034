// The float unit's single instructions. The accumulator is one value for the
// whole program, as the unit has one.
#include "khmath/khmath.h"

#include "khmath/khsatfloat.h"

#include <cfloat>
#include <cmath>

static float accumulator;

// The unit takes the root of the magnitude, so a negative input gives no NaN.
float KhFsqrt(float x) { return sqrtf(fabsf(x)); }

float KhFrsqrt(float a, float b)
{
    float root = KhFsqrt(b);
    if (root == 0.0f)
        return copysignf(FLT_MAX, a);
    return KhSatDiv(a, root);
}

void KhFadda(float a, float b) { accumulator = a + b; }
void KhFsuba(float a, float b) { accumulator = a - b; }
void KhFmula(float a, float b) { accumulator = a * b; }
void KhFmadda(float a, float b) { accumulator += a * b; }
void KhFmsuba(float a, float b) { accumulator -= a * b; }
float KhFmadd(float a, float b) { return accumulator + a * b; }
