// Angles in 1/65536 of a turn, the sine table and the arctangents. Only the
// low 16 bits of an angle count.
#pragma once

enum { KH_ANGLE_TURN = 65536, KH_ANGLE_QUARTER = 16384 };

// Entry i is the sine of i units; the cosine of a is the entry at a + 16384.
// All zeros until KhTrigInit has run.
extern float KhTrigTable[KH_ANGLE_TURN];

void KhTrigInit(void);

static inline float KhTrigSin(int angle) { return KhTrigTable[angle & 0xffff]; }
// Unsigned, so that any angle a file or a saturated conversion gives wraps.
static inline float KhTrigCos(int angle) { return KhTrigTable[((unsigned)angle + KH_ANGLE_QUARTER) & 0xffff]; }

int KhAngAdd(int a, int b); // a + b as a signed angle, -32768 to 32767
int KhAngSub(int a, int b);

// The angle of the direction (x, z) from +Z toward +X: -16384 to 49152, the
// fourth quadrant negative.
int KhAtan2D(float x, float z);
int KhAtani(int x, int z);   // the same from integers below 2 to the 31
float KhAtanf(int x, int z); // the same in radians, -pi/2 to 3pi/2
float KhAtan2(float a, float b); // arctangent of a over b in radians, no table
