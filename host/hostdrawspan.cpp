// The span rasteriser: a triangle or sprite is decided once (frame and
// depth formats, texturing, sprite or triangle pick one of the row
// routines), then drawn row by row, stepping the attributes along the row
// in the same doubles, in the same order, as the pixel-by-pixel rasteriser,
// so every pixel comes out the same; addresses are walked along the row.
#include "host/hostdrawsetup.h"

#include "host/hostvram.h"

#include <cmath>

// Frame and depth pixels by their width: 32, 24 (the low three bytes of a
// word) or 16 bits; a depth of 0 is no depth test.
template <int BITS> static uint32_t ReadPixel(const unsigned char *vram, unsigned int address)
{
    if constexpr (BITS == 16)
        return *(const uint16_t *)(vram + address);
    else if constexpr (BITS == 24)
        return *(const uint32_t *)(vram + address) & 0xFFFFFF;
    else
        return *(const uint32_t *)(vram + address);
}

template <int BITS> static void WritePixel(unsigned char *vram, unsigned int address, uint32_t value)
{
    if constexpr (BITS == 16) {
        *(uint16_t *)(vram + address) = (uint16_t)value;
    } else if constexpr (BITS == 24) {
        uint32_t *word = (uint32_t *)(vram + address);
        *word = (*word & 0xFF000000) | (value & 0x00FFFFFF);
    } else {
        *(uint32_t *)(vram + address) = value;
    }
}

// The pipeline after the colour: texture function, tests, blending and the
// writes, for one pixel whose colour, texel and depth are given.
template <int FRAME, int DEPTH, bool TEXTURE>
__attribute__((always_inline)) static inline void ShadePixel(const Pipeline *p, unsigned char *vram,
                                                             const HOSTVRAMROW *frame_row,
                                                             const HOSTVRAMROW *depth_row, int x,
                                                             const int *colour, uint32_t texel, double depth)
{
    int rgba[4] = {colour[0], colour[1], colour[2], colour[3]};
    if constexpr (TEXTURE)
        Modulate(p->texture.tcc, rgba, texel);
    bool write_frame, write_z;
    uint32_t kept;
    if (!AlphaTestLets(p, rgba[3], &write_frame, &write_z, &kept))
        return;
    unsigned int frame_at = HostVramAddress(frame_row, (unsigned int)x);
    uint32_t destination = 0;
    if (p->date || p->abe || kept)
        destination = ReadPixel<FRAME>(vram, frame_at);
    if (p->date && (destination >> (FRAME - 1) & 1) != p->datm)
        return;
    if constexpr (DEPTH != 0) {
        unsigned int depth_at = HostVramAddress(depth_row, (unsigned int)x);
        uint32_t z = DepthValue(depth, p->zmax);
        if (!DepthPasses(p->ztst, z, ReadPixel<DEPTH>(vram, depth_at)))
            return;
        if (write_z)
            WritePixel<DEPTH>(vram, depth_at, z);
    }
    if (!write_frame)
        return;
    WritePixel<FRAME>(vram, frame_at, FrameWord(p, FRAME, rgba, destination, kept));
}

__attribute__((always_inline)) static inline void Colour(const double *f, int *rgba)
{
    for (int i = 0; i < 4; i++)
        rgba[i] = (int)std::clamp(f[ATTR_R + i], 0.0, 255.0);
}

enum { MAX_ROW = 2048 };
enum { TEXTURE_NONE, TEXTURE_LIVE, TEXTURE_HELD };

// Pixels first to last of row y; f holds the attributes at the first. The
// texels of the row come first, then each pixel; held, each pixel's texel
// is read just before the pixel is drawn, as the held pages need. A
// sprite's colour and depth are the same all along, as are a flat
// triangle's colour (its colour's steps are zero); a triangle's other
// attributes step along the row as the pixel-by-pixel rasteriser steps them.
template <int FRAME, int DEPTH, int TEXTURE, bool SPRITE>
static void ShadeRow(const SpanJob *job, int y, int first, int last, double *f)
{
    if (first > last)
        return;
    const Pipeline *p = &job->p;
    unsigned char *vram = HostVramMemory();
    HOSTVRAMROW frame_row = HostVramRow(&job->frame, (unsigned int)y);
    HOSTVRAMROW depth_row = HostVramRow(&job->depth, (unsigned int)y);
    HOSTTEXTUREROW row;
    row.s = f[ATTR_S];
    row.t = f[ATTR_T];
    row.q = f[ATTR_Q];
    row.first = first;
    row.count = last - first + 1;
    if constexpr (SPRITE) {
        row.s = job->sprite.fa[ATTR_S];
        row.ds = job->sprite.du;
        row.origin = job->sprite.a->x / 16.0;
    } else {
        row.ds = job->triangle.dx[ATTR_S];
        row.dt = job->triangle.dx[ATTR_T];
        row.dq = job->triangle.dx[ATTR_Q];
    }
    uint32_t texels[TEXTURE == TEXTURE_LIVE ? MAX_ROW : 1];
    if constexpr (TEXTURE == TEXTURE_LIVE)
        job->texture.sample_row(&job->texture, &row, texels);
    auto texel_at = [&](int x) -> uint32_t {
        if constexpr (TEXTURE == TEXTURE_LIVE) {
            return texels[x - first];
        } else if constexpr (TEXTURE == TEXTURE_HELD) {
            HOSTTEXTUREROW pixel = row;
            pixel.first = x;
            pixel.count = 1;
            uint32_t texel;
            job->texture.sample_row(&job->texture, &pixel, &texel);
            if constexpr (!SPRITE) {
                row.s += row.ds;
                row.t += row.dt;
                row.q += row.dq;
            }
            return texel;
        } else {
            (void)x;
            return 0;
        }
    };
    int colour[4];
    Colour(f, colour);
    if (SPRITE || !p->gouraud) {
        for (int x = first; x <= last; x++) {
            ShadePixel<FRAME, DEPTH, TEXTURE != TEXTURE_NONE>(p, vram, &frame_row, &depth_row, x, colour, texel_at(x),
                                                              f[ATTR_Z]);
            if constexpr (!SPRITE)
                f[ATTR_Z] += job->triangle.dx[ATTR_Z];
        }
        return;
    }
    double r = f[ATTR_R], g = f[ATTR_G], b = f[ATTR_B], a = f[ATTR_A], z = f[ATTR_Z];
    const double *dx = job->triangle.dx;
    for (int x = first; x <= last; x++) {
        const double here[4] = {r, g, b, a};
        Colour(here, colour);
        ShadePixel<FRAME, DEPTH, TEXTURE != TEXTURE_NONE>(p, vram, &frame_row, &depth_row, x, colour, texel_at(x), z);
        r += dx[ATTR_R];
        g += dx[ATTR_G];
        b += dx[ATTR_B];
        a += dx[ATTR_A];
        z += dx[ATTR_Z];
    }
}

template <int FRAME, int DEPTH> static SPANROW RowOf(int texture, bool sprite)
{
    static const SPANROW rows[3][2] = {
        {ShadeRow<FRAME, DEPTH, TEXTURE_NONE, false>, ShadeRow<FRAME, DEPTH, TEXTURE_NONE, true>},
        {ShadeRow<FRAME, DEPTH, TEXTURE_LIVE, false>, ShadeRow<FRAME, DEPTH, TEXTURE_LIVE, true>},
        {ShadeRow<FRAME, DEPTH, TEXTURE_HELD, false>, ShadeRow<FRAME, DEPTH, TEXTURE_HELD, true>},
    };
    return rows[texture][sprite];
}

template <int FRAME> static SPANROW RowOf(int depth, int texture, bool sprite)
{
    switch (depth) {
    case 32: return RowOf<FRAME, 32>(texture, sprite);
    case 24: return RowOf<FRAME, 24>(texture, sprite);
    case 16: return RowOf<FRAME, 16>(texture, sprite);
    default: return RowOf<FRAME, 0>(texture, sprite);
    }
}

static SPANROW RowOf(int frame, int depth, int texture, bool sprite)
{
    switch (frame) {
    case 24: return RowOf<24>(depth, texture, sprite);
    case 16: return RowOf<16>(depth, texture, sprite);
    default: return RowOf<32>(depth, texture, sprite);
    }
}

// A texture coordinate of level 0 in 1/16 texel as the sampler works it
// out; false when it cannot be bounded.
static bool Coordinate(double st, double q, unsigned int size_log2, int *at)
{
    double scaled = st / q * (16 << size_log2);
    if (!(scaled > -1e9 && scaled < 1e9)) // NaN too
        return false;
    *at = (int)std::floor(scaled);
    return true;
}

// Where the texture coordinates may lie, in 1/16 texel: inside the range
// of the vertices' UV, or of a sprite's S and T ÷ its one Q; false when
// unknown (a triangle's Q varies).
static bool TextureRange(const SpanJob *job, int *u, int *v)
{
    const Pipeline *p = &job->p;
    int corners = job->type == PRIM_SPRITE ? 2 : 3;
    if (!p->fst && job->type != PRIM_SPRITE)
        return false;
    u[0] = v[0] = INT32_MAX;
    u[1] = v[1] = INT32_MIN;
    for (int i = 0; i < corners; i++) {
        const Vertex *c = &job->v[i];
        int cu = (int)c->u, cv = (int)c->v;
        if (!p->fst) {
            double q = job->v[1].q; // a sprite's Q is its second corner's
            if (!Coordinate(c->s, q, p->texture.level[0].width_log2, &cu) ||
                !Coordinate(c->t, q, p->texture.level[0].height_log2, &cv))
                return false;
        }
        u[0] = std::min(u[0], cu);
        u[1] = std::max(u[1], cu);
        v[0] = std::min(v[0], cv);
        v[1] = std::max(v[1], cv);
    }
    return true;
}

bool DrawSpanSetUp(SpanJob *job, const Pipeline *p, unsigned int type, const Vertex *v)
{
    job->p = *p;
    job->type = type;
    for (int i = 0; i < 3; i++)
        job->v[i] = v[i];
    int x0, x1;
    if (type == PRIM_SPRITE) {
        DrawSpriteRect(&job->p, &job->v[0], &job->v[1], &job->sprite);
        x0 = job->sprite.x0;
        x1 = job->sprite.x1 - 1;
        job->y0 = job->sprite.y0;
        job->y1 = job->sprite.y1 - 1;
    } else {
        bool covers = DrawTrianglePlanes(&job->p, &job->v[0], &job->v[1], &job->v[2], &job->triangle);
        x0 = covers ? job->triangle.x0 : 0;
        x1 = covers ? job->triangle.x1 : -1;
        job->y0 = covers ? job->triangle.y0 : 0;
        job->y1 = covers ? job->triangle.y1 : -1;
    }
    if (x0 > x1 || job->y0 > job->y1) { // nothing to draw
        x0 = job->y0 = 0;
        x1 = job->y1 = -1;
    }
    job->x0 = x0;
    job->x1 = x1;
    int depth = 0;
    if (p->zte) {
        depth = (int)HostVramTransferBits(p->zpsm);
        if (depth == 0)
            return false;
    }
    HostVramLayoutOf(p->fbp, p->fbw, p->psm, &job->frame);
    HostVramLayoutOf(p->zbp, p->fbw, p->zpsm, &job->depth);
    job->writes = {};
    job->touches = {};
    job->reads = {};
    job->rows_apart = true;
    if (job->y0 <= job->y1) {
        unsigned int ux0 = (unsigned int)x0, ux1 = (unsigned int)x1, uy0 = (unsigned int)job->y0,
                     uy1 = (unsigned int)job->y1;
        HostVramAddPages(&job->frame, ux0, uy0, ux1, uy1, &job->writes);
        job->touches = job->writes;
        job->rows_apart = HostVramRowsApart(&job->frame, ux1, uy0, uy1);
        if (depth) {
            HOSTVRAMPAGES depth_pages = {};
            HostVramAddPages(&job->depth, ux0, uy0, ux1, uy1, &depth_pages);
            // Frame and depth in the same pages: a row's depth may lie in
            // another row's frame.
            job->rows_apart = job->rows_apart && HostVramRowsApart(&job->depth, ux1, uy0, uy1) &&
                              !HostVramPagesMeet(&job->writes, &depth_pages);
            HostVramPagesJoin(&job->touches, &depth_pages);
            if (!p->zmsk)
                HostVramPagesJoin(&job->writes, &depth_pages);
        }
    }
    int texture = TEXTURE_NONE;
    job->held = false;
    if (p->tme) {
        int u[2], v[2];
        if (TextureRange(job, u, v))
            HostTextureMarkPages(&p->texture, u, v, &job->reads);
        else
            HostTextureMarkPages(&p->texture, nullptr, nullptr, &job->reads);
        // A primitive reading pages it writes reads them as it found them.
        job->held = HostVramPagesMeet(&job->reads, &job->writes);
        HostTextureSpanSetUp(&p->texture, type == PRIM_SPRITE, job->held, &job->texture);
        texture = job->held ? TEXTURE_HELD : TEXTURE_LIVE;
    }
    job->row = RowOf((int)p->bits, depth, texture, type == PRIM_SPRITE);
    return true;
}

void DrawSpanRow(const SpanJob *job, int y)
{
    double f[ATTRIBUTES];
    if (job->type == PRIM_SPRITE) {
        const SpriteRect *r = &job->sprite;
        for (int i = 0; i < ATTRIBUTES; i++)
            f[i] = r->f[i];
        f[ATTR_T] = SpriteT(r, y);
        job->row(job, y, r->x0, r->x1 - 1, f);
        return;
    }
    int first, last;
    DrawTriangleRow(&job->triangle, y, &first, &last, f);
    job->row(job, y, first, last, f);
}
