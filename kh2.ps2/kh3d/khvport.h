// Viewports: where a camera's picture lands on the drawing plane and how
// deep, the screen scaling and clip scales derived from that, and the
// conversions between virtual units (fractions of the viewport) and drawing
// coordinates.
#pragma once

#include "khmath/khmtx.h"

// Positions and sizes in 1/16 pixel, in GS primitive coordinates. The first
// six fields come from the video layer; the scales are derived.
typedef struct alignas(16) KHVIEWPORT {
    int x, y, width, height;
    float znear; // GS depth at the near plane
    float zfar;  // GS depth at the far plane
    float centrex, centrey; // projection centre, fractions of the size
    float clipx0, clipy0, clipx1, clipy1; // fractions of the viewport
    float clipscalex, clipscaley; // of the viewport clip volume
    float sciscalex, sciscaley;   // of the guard-band clip volume
} KHVIEWPORT;
static_assert(sizeof(KHVIEWPORT) == 64, "the record the video layer fills");

void KhVpInit(void);
void KhVpRestore(void);

// Each setter marks the viewport changed; the derived values follow at the
// next KhVpUpdate.
void KhVpSetPosition(float x, float y); // 1/16 pixel, truncated
void KhVpSetSize(float w, float h);     // 1/16 pixel, truncated
void KhVpSetZRange(float znear, float zfar);
void KhVpSetCentre(float cx, float cy);
int KhVpSetClipping(float x0, float y0, float x1, float y1); // clamped to 0..1; returns 1

void KhVpUpdate(void);
void KhVpGetScalingMtx(KHMTX *m); // the matrix of the last update; nothing for null
KHVIEWPORT *KhVpGetCurrentViewport(void);

float KhVpVirtualWidth(float w);  // 1/16 pixel to a fraction of the width
float KhVpVirtualHeight(float h);
float KhVpPixelWidth(float u);    // a fraction of the width to a drawing x
float KhVpPixelHeight(float v);
