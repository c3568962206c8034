// What the rasterisers share: a primitive's vertices, its drawing context
// decoded once, and the geometry both walk the same way (attribute planes,
// the first pixel of an edge, the top-left rule).
#pragma once

#include "host/hosttexture.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <emmintrin.h>

enum {
    PRIM_POINT, PRIM_LINE, PRIM_LINE_STRIP, PRIM_TRIANGLE, PRIM_TRIANGLE_STRIP, PRIM_TRIANGLE_FAN,
    PRIM_SPRITE,
};
enum { ATST_NEVER, ATST_ALWAYS, ATST_LESS, ATST_LEQUAL, ATST_EQUAL, ATST_GEQUAL, ATST_GREATER };
enum { AFAIL_KEEP, AFAIL_FB_ONLY, AFAIL_ZB_ONLY, AFAIL_RGB_ONLY };
enum { ZTST_NEVER, ZTST_ALWAYS, ZTST_GEQUAL, ZTST_GREATER };
enum { BLEND_SOURCE, BLEND_DESTINATION, BLEND_FIX }; // A, B and D read 2 and 3 as 0, C 3 as FIX

// What is interpolated across a primitive: colour, depth, then S, T and Q
// (U and V in 1/16 texel with FST).
enum { ATTR_R, ATTR_G, ATTR_B, ATTR_A, ATTR_Z, ATTR_S, ATTR_T, ATTR_Q, ATTRIBUTES };

typedef struct Vertex {
    int x, y;          // 1/16 pixel, window coordinates
    uint32_t z;
    uint8_t rgba[4];
    float s, t, q;
    unsigned int u, v; // 10.4 texels
} Vertex;

// The registers of the drawing context a primitive uses, decoded.
typedef struct Pipeline {
    unsigned int fbp, fbw, psm, bits; // bits of the frame format: 32, 24 or 16
    uint32_t fbmsk, alpha_mask;       // in the frame format
    unsigned int zbp, zpsm, ztst;
    uint32_t zmax;
    bool zte, zmsk;
    bool ate, date, datm;
    unsigned int atst, aref, afail;
    bool abe, colclamp;
    unsigned int blend_a, blend_b, blend_c, blend_d;
    int fix;
    bool tme, gouraud, fst;
    HOSTTEXTURE texture;
    int min_x, max_x, min_y, max_y; // the scissor, inclusive
    HOSTVRAMLAYOUT frame, depth;    // where the frame and the depth buffer lie
} Pipeline;

static inline uint32_t PackColour(unsigned int bits, const int *rgba)
{
    if (bits == 16)
        return (uint32_t)(rgba[0] >> 3 | (rgba[1] >> 3) << 5 | (rgba[2] >> 3) << 10 | (rgba[3] >> 7) << 15);
    return (uint32_t)(rgba[0] | rgba[1] << 8 | rgba[2] << 16 | rgba[3] << 24);
}

// A frame pixel's colour and alpha; a 24-bit frame has no alpha and reads
// as 0x80.
static inline void UnpackColour(unsigned int bits, uint32_t pixel, int *rgb, int *alpha)
{
    if (bits == 16) {
        for (int i = 0; i < 3; i++)
            rgb[i] = (int)(pixel >> (5 * i) & 0x1F) << 3;
        *alpha = pixel & 0x8000 ? 0x80 : 0;
        return;
    }
    for (int i = 0; i < 3; i++)
        rgb[i] = (int)(pixel >> (8 * i) & 0xFF);
    *alpha = bits == 24 ? 0x80 : (int)(pixel >> 24);
}

static inline bool AlphaPasses(unsigned int atst, int alpha, int aref)
{
    switch (atst) {
    case ATST_NEVER: return false;
    case ATST_ALWAYS: return true;
    case ATST_LESS: return alpha < aref;
    case ATST_LEQUAL: return alpha <= aref;
    case ATST_EQUAL: return alpha == aref;
    case ATST_GEQUAL: return alpha >= aref;
    case ATST_GREATER: return alpha > aref;
    default: return alpha != aref;
    }
}

static inline bool DepthPasses(unsigned int ztst, uint32_t z, uint32_t stored)
{
    switch (ztst) {
    case ZTST_NEVER: return false;
    case ZTST_ALWAYS: return true;
    case ZTST_GEQUAL: return z >= stored;
    default: return z > stored;
    }
}

// The alpha test: false when the pixel is dropped; else what it still
// writes, as AFAIL says for a failing pixel (FBMSK grown by the alpha for
// RGB only).
static inline bool AlphaTestLets(const Pipeline *p, int alpha, bool *write_frame, bool *write_z, uint32_t *kept)
{
    *write_frame = true;
    *write_z = !p->zmsk;
    *kept = p->fbmsk;
    if (!p->ate || AlphaPasses(p->atst, alpha, (int)p->aref))
        return true;
    switch (p->afail) {
    case AFAIL_KEEP: return false;
    case AFAIL_FB_ONLY: *write_z = false; break;
    case AFAIL_ZB_ONLY: *write_frame = false; break;
    default: *write_z = false; *kept |= p->alpha_mask; break;
    }
    return true;
}

// The interpolated depth as the buffer's format holds it.
static inline uint32_t DepthValue(double depth, uint32_t zmax)
{
    return depth >= zmax ? zmax : depth > 0 ? (uint32_t)depth : 0;
}

// MODULATE: colour × texel ÷ 128, and alpha too when TCC says the texture has it.
static inline void Modulate(bool tcc, int *rgba, uint32_t texel)
{
    for (int i = 0; i < (tcc ? 4 : 3); i++)
        rgba[i] = std::min(255, rgba[i] * (int)(texel >> (8 * i) & 0xFF) >> 7);
}

// ((A - B) × C >> 7) + D on the colour; the alpha stays the source's.
__attribute__((always_inline)) static inline void Blend(const Pipeline *p, int *rgba, uint32_t destination)
{
    int cd[3], ad;
    UnpackColour(p->bits, destination, cd, &ad);
    int c = p->blend_c == BLEND_SOURCE ? rgba[3] : p->blend_c == BLEND_DESTINATION ? ad : p->fix;
    for (int i = 0; i < 3; i++) {
        const int choice[4] = {rgba[i], cd[i], 0, 0};
        rgba[i] = ((choice[p->blend_a] - choice[p->blend_b]) * c >> 7) + choice[p->blend_d];
    }
}

// Blending, COLCLAMP and FBMSK: the word the frame receives, in a frame
// format of so many bits.
__attribute__((always_inline)) static inline uint32_t FrameWord(const Pipeline *p, unsigned int bits, int *rgba,
                                                                uint32_t destination, uint32_t kept)
{
    if (p->abe)
        Blend(p, rgba, destination);
    for (int i = 0; i < 3; i++)
        rgba[i] = p->colclamp ? std::clamp(rgba[i], 0, 255) : rgba[i] & 0xFF;
    return (destination & kept) | (PackColour(bits, rgba) & ~kept);
}

// A vertex's attributes; the colour is the last vertex's when the shading
// is flat.
void DrawValues(const Pipeline *p, const Vertex *v, const Vertex *last, double *f);

// The first whole pixel at or after a coordinate in 1/16 pixel.
static inline int FirstPixel(int v) { return (v + 15) >> 4; }

// Twice the signed area of a, b and the point (px, py), in 1/16 pixel.
static inline int64_t Edge(const Vertex *a, const Vertex *b, int64_t px, int64_t py)
{
    return (int64_t)(b->x - a->x) * (py - a->y) - (int64_t)(b->y - a->y) * (px - a->x);
}

// An edge function along row y at pixel x: at_row0 + per_row × y + step ×
// x, less one where the edge does not own its pixels, so that a pixel is
// inside where it is not negative.
typedef struct TriangleEdge {
    int64_t at_row0, per_row, step;
} TriangleEdge;

// A triangle turned counter-clockwise with its attribute planes, per pixel
// in x and y, its edges b-c, c-a and a-b, and the rectangle of pixels it
// may cover; false when it has no area or lies outside the scissor.
typedef struct TrianglePlanes {
    const Vertex *a, *b, *c;
    TriangleEdge edges[3];
    double fa[ATTRIBUTES], dx[ATTRIBUTES], dy[ATTRIBUTES];
    int x0, x1, y0, y1;
} TrianglePlanes;
bool DrawTrianglePlanes(const Pipeline *p, const Vertex *a, const Vertex *b, const Vertex *c,
                        TrianglePlanes *planes);
// The rectangle of pixels alone, inclusive: what the drawing queue needs
// before the planes.
bool DrawTriangleBounds(const Pipeline *p, const Vertex *a, const Vertex *b, const Vertex *c, int *x0, int *x1,
                        int *y0, int *y1);
// The pixels of row y inside the triangle, first to last (none when last <
// first), and the attributes at the first.
void DrawTriangleRow(const TrianglePlanes *planes, int y, int *first, int *last, double *f);

// A sprite: its corners' attributes, the steps of S (or U) across and T (or
// V) down, and its rectangle of pixels, x1 and y1 excluded.
typedef struct SpriteRect {
    const Vertex *a;
    double fa[ATTRIBUTES], f[ATTRIBUTES];
    double du, dv;
    int x0, x1, y0, y1;
} SpriteRect;
void DrawSpriteRect(const Pipeline *p, const Vertex *a, const Vertex *b, SpriteRect *rect);
void DrawSpriteBounds(const Pipeline *p, const Vertex *a, const Vertex *b, int *x0, int *x1, int *y0, int *y1);
// The texture coordinates at a pixel of the sprite.
static inline double SpriteS(const SpriteRect *r, int x) { return r->fa[ATTR_S] + r->du * (x - r->a->x / 16.0); }
static inline double SpriteT(const SpriteRect *r, int y) { return r->fa[ATTR_T] + r->dv * (y - r->a->y / 16.0); }

// The pixel-by-pixel rasteriser, through the texture unit's held pages:
// the reference the span rasteriser must match word for word, and what
// draws lines and points.
void DrawReference(const Pipeline *p, unsigned int type, const Vertex *v);
// Starts the texture unit's held pages for a primitive: the pages it may
// write are read as it first found them.
void DrawHoldTexture(const Pipeline *p);

// A triangle or sprite for the span rasteriser, with all it reads: it is
// drawn later, perhaps on other threads, row by row.
typedef struct SpanJob SpanJob;
typedef void (*SPANROW)(const SpanJob *job, int y, int first, int last, double *f);

// The pipeline's register choices for the four-pixel row routine, decided
// once per primitive: lanes of all ones where a choice holds, so that
// pixels are shaded four at a time without a branch on a register, and
// rows start without working them out.
typedef struct SpanChoices {
    // In 32-bit lanes:
    __m128i alpha_tested;                            // ATE
    __m128i alpha_less, alpha_equal, alpha_greater;  // ATST's outcomes that pass
    __m128i aref;
    __m128i fail_kept;                               // RGB only: the frame's alpha kept
    __m128i fbmsk;
    __m128i texture_channels;                        // what MODULATE changes: RGB, with TCC alpha too
    // The blend's, in 16-bit lanes:
    __m128i a_source, a_destination, b_source, b_destination, d_source, d_destination;
    __m128i c_source, c_destination, c_fix;          // C's FIX is the value itself
    __m128i clamps;                                  // COLCLAMP, else the low eight bits
    int fail_drops, fail_skips_frame, fail_skips_z;  // AFAIL, as masks of four pixels
    int z_writes;                                    // !ZMSK, as a mask of four pixels
    bool reads_destination;
    bool fills;                                      // every pixel written, whatever it finds
} SpanChoices;
// A job lies in the queue's ring, where the calling thread's stores miss
// the cache as often as not (a worker drew the slot last): it writes only
// the first few cache lines, and what the workers set up lies after them.
struct alignas(64) SpanJob {
    // Placed by the calling thread:
    std::atomic<unsigned int> ready; // its set-up finished, by whichever thread came first
    unsigned int type;
    const Pipeline *p;           // unchanged while the job may be queued
    const uint32_t *palette;     // expanded, unchanged while the job may be queued
    Vertex v[3];
    int x0, x1, y0, y1;          // the rectangle it may cover
    bool rows_apart;             // no two rows share a page: rows may go to different threads
    bool held;                   // reads pages it writes: through the held pages
    bool quads;                  // four pixels at a time: frame and depth share no page
    unsigned int depth_bits;     // of the depth it tests or writes, else 0
    // Set up by whichever thread comes first:
    union {
        alignas(64) TrianglePlanes triangle;
        SpriteRect sprite;
    };
    SpanChoices choices;
    SPANROW row;
    HOSTTEXTURESPAN texture;
};

// The pages a job writes and reads, which only the calling thread asks
// about: kept beside the job, off the ring.
typedef struct SpanPages {
    HOSTVRAMPAGES writes;        // pages it writes
    HOSTVRAMPAGES touches;       // pages of its frame and depth, read or written
    HOSTVRAMPAGES reads;         // pages its texture reads
} SpanPages;

// Prepares a triangle or sprite for the span rasteriser, as far as the
// drawing queue needs it: what it covers, reads and writes, and what it
// takes from state that may change once it is queued (the palette); false
// when it cannot take it (a depth format the GS lacks). The pipeline must
// stay as it is while the job may be queued.
bool DrawSpanSetUp(SpanJob *job, SpanPages *pages, const Pipeline *p, unsigned int type, const Vertex *v);
// The rest, before its first row: its planes or rectangle, its choices, its
// row routine and sampler. Any thread may do it, while no row is drawn.
void DrawSpanFinishSetUp(SpanJob *job);
// Draws the job's row y.
void DrawSpanRow(const SpanJob *job, int y);

// A held primitive's rows may go to different threads once every page it
// reads through the held pages is copied at once, as it was before the
// primitive: that is what the pixel-by-pixel order reads where each such
// page is first read before any pixel that may write it. A first pass
// notes, for a run of rows, the pages they read and write and the pages
// that, first read in the run, may be written before that read; then the
// check over the runs in order.
typedef struct SpanReadNotes {
    HOSTVRAMPAGES read, written, read_late;
} SpanReadNotes;
void DrawSpanNoteReads(const SpanJob *job, int y0, int y1, SpanReadNotes *notes);
bool DrawSpanReadsBeforeWrites(const SpanReadNotes *notes, int count);

// The drawing queue (hostdrawqueue): a free job to set up, then handed to
// the workers, or drawn at once on one thread.
SpanJob *DrawQueueReserve(void);
void DrawQueuePublish(SpanJob *job, const SpanPages *pages);
