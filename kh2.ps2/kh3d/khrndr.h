// The renderer's 2D drawing as the engine base uses it. For now quads go as
// GIF packets into one buffer per frame, which the screen swap sends to the
// GS; the renderer proper replaces this with its render streams.
#pragma once

// A vertex of a 2D quad: x and y as fractions of the viewport, the colour's
// bytes red, green, blue, alpha in memory order, u and v multiplied by q.
typedef struct KHVERT2D {
    float x, y, z, q;
    unsigned char rgba[4];
    float u, v;
} KHVERT2D;

typedef struct KHMTL KHMTL;

extern int khrndr_half_offset; // 1/16 pixel: the swap's half-line offset of the field

// The colour target of the scene: its size in pixels and the ceilings of
// log2 of that size, which textures read from the target take.
extern int khrndr_pixel_width, khrndr_pixel_height;
extern int khrndr_pixel_p2w, khrndr_pixel_p2h;

// Four vertices as a triangle strip (top-left, top-right, bottom-left,
// bottom-right make a rectangle); a null material is the default 2D one.
void KhRndrQuad2d(const KHVERT2D *vertices, KHMTL *material);

// Sends the quads of the frame to the GS and starts the next frame's.
void KhRndrSend2dStream(void);
