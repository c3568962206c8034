// Ground effects drawn into the fx stream with the fx2 program: a trail
// ribbon from the caller's ring of edge-point pairs, and footprint decals
// kept in a ring of 64 that fade as newer prints replace them.
#pragma once

#include "khmath/khvec.h"

typedef struct KHMTL KHMTL;

typedef struct KHTRAILPOINT {
    float p1[3]; // an x of KHTRAIL_EMPTY marks an empty point
    float p2[3];
    int glow;      // strength in the top byte; the sign chooses the lit edge
    int base_glow; // the caller's own
} KHTRAILPOINT;
static_assert(sizeof(KHTRAILPOINT) == 32, "eight 32-bit words");

#define KHTRAIL_EMPTY (-10000.0f)

typedef struct KHFOOTPRINT {
    float corners[4][3];
    short opacity;       // 128 opaque
    signed char life;    // 16 full, 1 to 15 fading, 0 or less free
    unsigned char uvset; // first of its four uv entries
} KHFOOTPRINT;
static_assert(sizeof(KHFOOTPRINT) == 52, "thirteen 32-bit words");

enum { KHFOOTPRINTS = 64, KHFOOTPRINT_FULL = 16 };

extern KHFOOTPRINT KhRndrFootData[KHFOOTPRINTS];
extern int KhRndrFootFree; // footprints ever added

// count: a power of two of at most 256; head any integer.
void KhRndrTrail(int head, const KHTRAILPOINT *points, int count);
// angle: 65,536 units a turn about the vertical; uvset 0 to 7.
void KhRndrAddFootPrint(int angle, int opacity, const KHVEC *position, const KHVEC *normal, int uvset,
                        float halfwidth, float halflength);
// us, vs: four entries per uv set.
void KhRndrFootPrints(KHMTL *material, const float *us, const float *vs);
