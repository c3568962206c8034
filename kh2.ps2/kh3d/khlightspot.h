// The spot pass's working values and the pieces built from them, each a
// function of those values alone; the spot and fog passes and their tests
// use them.
#pragma once

#include "kh3d/khlight.h"
#include "kh3d/khrndrfx.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

// Plain floats: it lives in a 4-byte aligned scratchpad block.
typedef struct KHSPOTVIEW {
    float p[4];                   // view-space centre
    float centre[4];              // the centre through PCS
    int left, top, right, bottom; // pixels
    float zf, zn;                 // screen depths of the far and near side
    int shift;                    // low depth bits below one palette level
    int base;                     // zf with those bits cleared
    int steps;                    // levels covering the sphere
    int b;                        // the level index of base
    int zs;                       // where the light starts; 0: nowhere
} KHSPOTVIEW;

// shift, base, steps and b from zf and zn.
void KhLightSpotDepthLevels(KHSPOTVIEW *v, int near_usable);
// 256 entries each, by a depth's high byte.
void KhLightSpotConversionPalettes(const KHSPOTVIEW *v, unsigned int *a, unsigned int *b);
// Also sets zs.
void KhLightSpotIntensityPalette(KHSPOTVIEW *v, const KHLIGHTSPOT *spot, float zc, float zk, unsigned int *pal);
// The light-mask runs' records over the pixel rectangle.
void KhLightSpotPairRecord(KHFXSPRITE2SET *set, const KHSPOTVIEW *v, unsigned int colour, int du, float va,
                           float vb);
void KhLightSpotIntensityRecord(KHFXSPRITESET *set, const KHSPOTVIEW *v);
// Depth rectangles into rndrstream_3d over the rectangle, cut at 64-pixel
// blocks.
void KhLightSpotColumnRects(const KHSPOTVIEW *v, int depth);
// The runs that turn each pixel's two depth bytes in area 2 into its level
// in the window of v->shift over v's rectangle, mapped through the levels
// view's palette into area 3; high_byte and low_byte are the two
// conversion views (used only when v->shift is 9 or more). The caller has
// opened the scene on area 3.
void KhLightDepthRuns(const KHSPOTVIEW *v, KHMTL *high_byte, KHMTL *levels, KHMTL *low_byte);
// A+D writes in rndrstream_3d's open segment, its DMA tag carrying vif0.
void KhLightRegisterWrite(unsigned int vif0, std::initializer_list<std::pair<unsigned int, uint64_t>> writes);
