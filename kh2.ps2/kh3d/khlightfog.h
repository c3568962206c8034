// The fog pass's depth window and the palettes built from it, each a
// function of the camera's depth mapping and the fog settings; the pass
// and its tests use them.
#pragma once

#include "kh3d/khlight.h"

// The screen depth of view distance d is za + zb / d.
typedef struct KHFOGWINDOW {
    float za, zb;
    float znear, zfar; // screen depths of the near and far distances
    int shift;         // low depth bits below one ramp entry, at least 9
    int base;          // zfar with those bits cleared
    int far_index;     // the ramp entry of base
    int ramp;          // entries from base to a little past the near depth
    int zc;            // one window step short of the near depth
} KHFOGWINDOW;

void KhLightFogWindow(KHFOGWINDOW *w, float za, float zb, float near, float far);
// 256 entries each, by a depth's high byte: p0 gives the window byte's
// start, p1 the carry the low byte adds to it.
void KhLightFogConversionPalettes(const KHFOGWINDOW *w, unsigned int *p0, unsigned int *p1);
// The fog amount of each window byte.
void KhLightFogRamp(const KHFOGWINDOW *w, float near, float far, unsigned int colour, unsigned int *p2);
