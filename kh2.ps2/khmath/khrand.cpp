// Park and Miller's minimal-standard generator with Schrage's factorisation,
// its state masked; and the linear congruential generator of the effects.
#include "khmath/khrand.h"

#include <cstring>

enum : int64_t {
    RAND_MASK = 123459876,
    RAND_M = 2147483647,
    RAND_A = 16807,
    RAND_Q = 127773, // RAND_M / RAND_A
    RAND_R = 2836,   // RAND_M % RAND_A
};

int64_t global_rand = 1;
uint32_t fseed;

void KhRandSetSeed(int64_t *state, int64_t seed) { *(state ? state : &global_rand) = seed; }

int64_t KhRand(int64_t *state)
{
    int64_t *p = state ? state : &global_rand;
    int64_t s = *p ^ RAND_MASK;
    int64_t k = s / RAND_Q;
    s = RAND_A * (s - RAND_Q * k) - RAND_R * k;
    if (s < 0)
        s += RAND_M;
    s ^= RAND_MASK;
    *p = s;
    return s;
}

float KhFloatRand(int64_t *state) { return (float)KhRand(state) * 4.656613e-10f; }

void KhRandSeed(uint32_t seed) { fseed = seed; }

int KhRandInt(void)
{
    fseed = fseed * 1664525u + 1013904223u;
    return (int)fseed;
}

// The low 23 bits of the seed as the mantissa of a number in [1, 2).
float KhRandFloat(void)
{
    KhRandInt();
    uint32_t bits = 0x3f800000u | (fseed & 0x7fffffu);
    float one_to_two;
    memcpy(&one_to_two, &bits, sizeof one_to_two);
    return one_to_two - 1.0f;
}
