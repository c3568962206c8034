// Small float operations on the sign bit, the power of two of a float, and a
// comparison within a tolerance.
#pragma once

extern float fetol; // the tolerance of KhEquiv, 0.01 at start

float KhFabs(float x);
float KhFnabs(float x); // -|x|
float KhFneg(float x);
float KhFsign(float x); // +1 or -1 by the sign bit alone, so -0 gives -1
float KhFres(float x);  // 2 to the power of x's unbiased exponent field

int KhEquiv(float a, float b); // 1 when |a - b| < fetol
void KhEquivTollerance(float tolerance);
