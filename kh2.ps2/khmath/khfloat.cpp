// Float operations that work on the bits of the number.
#include "khmath/khfloat.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// The sign functions copy a float's bits out, change or test the top bit alone and copy them back,
// so they do no arithmetic. KhEquiv compares against one global tolerance, which KhEquivTollerance
// replaces for every later caller.
enum : uint32_t { SIGN_BIT = 0x80000000u };

float fetol = 0.01f;

static uint32_t Bits(float x)
{
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

static float FromBits(uint32_t bits)
{
    float x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

float KhFabs(float x) { return FromBits(Bits(x) & ~SIGN_BIT); }
float KhFnabs(float x) { return FromBits(Bits(x) | SIGN_BIT); }
float KhFneg(float x) { return FromBits(Bits(x) ^ SIGN_BIT); }
float KhFsign(float x) { return (Bits(x) & SIGN_BIT) ? -1.0f : 1.0f; }

float KhFres(float x)
{
    // Sign and mantissa drop out: 10.0f has field 130, so the result is 2 to the power 3, 8, and
    // -10.0f gives 8 too.
    int exponent = (int)((Bits(x) >> 23) & 0xff);
    return (float)pow(2.0, exponent - 127);
}

// The test is strict and a NaN fails it, so two equal infinities, whose difference is NaN, give 0.
int KhEquiv(float a, float b) { return fabsf(a - b) < fetol ? 1 : 0; }

void KhEquivTollerance(float tolerance) { fetol = tolerance; }
