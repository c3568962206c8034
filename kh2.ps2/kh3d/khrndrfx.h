// Prepared VU1 packets instead of geometry: the fx code runs one entry of
// the screen-space sprite program with a data packet built from a record,
// a particle group CALLs the particle system's packets, and the starfield
// CALLs a star packet centred on the camera.
#pragma once

#include "khmath/khmtx.h"

typedef struct KHMTL KHMTL;

// The byte pickers' cells: floats, then the x origin (GS units).
typedef struct KHFXBGDATA {
    float start_column, start_row, columns, rows;
    int x_origin;
} KHFXBGDATA;

// Parallel arrays, one entry per block: x, y in 1/16 pixel.
typedef struct KHFXGROUP16 {
    float x[16], y[16], u[16], v[16];
} KHFXGROUP16;
typedef struct KHFXGROUP8 {
    float x[8], y[8], u[8], v[8];
} KHFXGROUP8;

typedef struct KHFXSETHEADER {
    float depth;
    int rows;   // per block
    int blocks;
    float row_step[4]; // x, y, u, v
} KHFXSETHEADER;

typedef struct KHFXSPRITESET {
    KHFXSETHEADER header;
    int sprites[16]; // per row
    unsigned int colour[16]; // red in the low byte
    KHFXGROUP16 start, extent, step;
} KHFXSPRITESET;

typedef struct KHFXSPRITE2SET {
    KHFXSETHEADER header;
    int sprites[8];
    unsigned int colour[8];
    KHFXGROUP8 start_a, extent_a, step_a, start_b, extent_b, step_b;
} KHFXSPRITE2SET;

enum { KHFX_SPRITESET_BLOCKS = 16, KHFX_SPRITE2SET_BLOCKS = 8 };

// When set, the header of every particle group drawn.
extern void *testforcepart;

// Codes 0x300 to 0x30A, even; others draw nothing. packet, when not null,
// is CALLed before the data (the caller's GS set-up).
void KhRndrFxCode(int code, const void *record, void *packet, KHMTL *material);
// The data packets, in the frame's stream buffer; null for a record with
// more blocks than its arrays hold.
unsigned int *KhRndrFxBlueOrGreenData(int code, const KHFXBGDATA *record);
unsigned int *KhRndrFxBlueAndGreenData(int code);
unsigned int *KhRndrFxSpriteSet(int code, const KHFXSPRITESET *record);
unsigned int *KhRndrFxSprite2Set(int code, const KHFXSPRITE2SET *record);

// Both return the new rndrstream_free.
unsigned char *KhRndrParticleGroup(void *particles, void *header, KHMTL *material, const KHMTX *matrix,
                                   float time);
unsigned char *KhRndrStarfield(void *stars, KHMTL *material);
