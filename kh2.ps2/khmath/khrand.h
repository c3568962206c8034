// Two random number generators: the minimal-standard one on a caller's state
// or the global one, and a linear congruential one on a single global seed.
#pragma once

#include <cstdint>

extern int64_t global_rand; // 1 at start
extern uint32_t fseed;      // 0 at start

void KhRandSetSeed(int64_t *state, int64_t seed); // null state: global_rand
int64_t KhRand(int64_t *state);                   // 0 to 2147483647
float KhFloatRand(int64_t *state);                // 0 to 1, both ends possible

void KhRandSeed(uint32_t seed);
int KhRandInt(void);
float KhRandFloat(void); // [0, 1) in steps of 2 to the -23
