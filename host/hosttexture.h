// The GS's texture unit, for the rasteriser: the context's TEX0, TEX1,
// CLAMP, MIPTBP and TEXA decoded once per primitive, the CLUT buffer loaded
// at TEX0 writes, and texels fetched, expanded and filtered.
#pragma once

#include "host/hostvram.h"

#include <cstdint>

typedef struct HOSTTEXTURELEVEL {
    unsigned int bp, bw;
    unsigned int width_log2, height_log2;
} HOSTTEXTURELEVEL;

typedef struct HOSTTEXTURE {
    unsigned int psm, cpsm, csa;
    bool tcc, uv;          // uv: coordinates from UV in 1/16 texel, else ST ÷ Q
    bool clamp_u, clamp_v; // else repeat
    bool mag_linear;
    unsigned int min_mode; // MMIN
    int max_level;
    bool min_linear;       // MMIN's filter within a level
    bool one_filter;       // a single level filtered alike both ways: no LOD needed
    int lod_shift;         // L
    double lod_bias;       // K, in levels
    unsigned int ta0, ta1;
    bool aem;
    HOSTTEXTURELEVEL level[7];
} HOSTTEXTURE;

// The texture of a drawing context (0 or 1); false when its format is
// reserved, so nothing can be drawn with it.
bool HostTextureSetUp(HOSTTEXTURE *texture, int context, bool uv);

// Forgets the texels read so far: each primitive reads its texture afresh.
void HostTextureRestartCache(void);

// The filtered texel, R in bits 0-7 and A in 24-31, at texture coordinates
// s and t (UV in 1/16 texel or ST), with the pixel's Q.
uint32_t HostTextureSample(const HOSTTEXTURE *texture, double s, double t, double q);

// A TEX0 write: the CLUT buffer loads as its CLD asks.
void HostTextureTex0Written(uint64_t tex0);

// Formats a texture can be read in; the others are reserved.
bool HostTextureKnownFormat(unsigned int psm);

// A primitive's texture for the span rasteriser: decoded, its palette
// expanded, its levels' layouts worked out, and a sampler chosen for its
// format and filters. It reads video memory live, so the primitive must
// not write the pages it reads, and keeps nothing between calls, so threads
// may share it; or, held, through the held pages, which threads may share
// once every page a primitive reads is copied.
typedef struct HOSTTEXTURESPAN HOSTTEXTURESPAN;
// The coordinates along a row of pixels first to first + count - 1: a
// triangle's start at s, t and q and step by ds, dt and dq from pixel to
// pixel; a sprite's S is s + ds × (x - origin) at pixel x.
typedef struct HOSTTEXTUREROW {
    double s, t, q, ds, dt, dq;
    double origin;
    int first, count;
} HOSTTEXTUREROW;
typedef void (*HOSTTEXTURESAMPLER)(const HOSTTEXTURESPAN *texture, const HOSTTEXTUREROW *row, uint32_t *texels);
struct HOSTTEXTURESPAN {
    HOSTTEXTURE texture;
    HOSTVRAMLAYOUT level[7];
    const uint32_t *palette; // expanded, unchanged while the primitive may be queued
    HOSTTEXTURESAMPLER sample_row;
};
// The palette first, from the CLUT as it is now (null for a texture
// without one); the rest from the texture alone, so that it may follow on
// another thread.
const uint32_t *HostTextureSpanPalette(const HOSTTEXTURE *texture);
void HostTextureSpanSetUp(const HOSTTEXTURE *texture, const uint32_t *palette, bool sprite, bool held,
                          HOSTTEXTURESPAN *span);

// Adds the pages of video memory the texture may read, at every level it
// may read: where U and V are known to lie in [low, high] (1/16 texel, as
// UV), only what that reaches; given null ranges, the whole texture.
void HostTextureMarkPages(const HOSTTEXTURE *texture, const int *u_range, const int *v_range,
                          HOSTVRAMPAGES *pages);
