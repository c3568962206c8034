// The pixel-by-pixel rasteriser: every pixel decides the pipeline's choices
// afresh and reads texels through the texture unit's held pages. Lines and
// points draw here, as do primitives that read the pages they write; the
// span rasteriser is checked against it word for word.
#include "host/hostdrawsetup.h"

#include "host/hostvram.h"

#include <algorithm>
#include <cmath>

// Walks a primitive's pixels and takes each through texture, alpha test, destination test, depth
// test and blending in Shade. DrawReference picks the walker by type; the walkers differ in which
// pixels they visit and how they work out the attributes in f. Shade checks no scissor itself:
// points and lines pass through ShadeInScissor, while sprites and triangles rely on the bounds
// from their set-up.
static void Shade(const Pipeline *p, int x, int y, const double *f)
{
    int rgba[4];
    for (int i = 0; i < 4; i++)
        rgba[i] = (int)std::clamp(f[ATTR_R + i], 0.0, 255.0);
    if (p->tme)
        Modulate(p->texture.tcc, rgba, HostTextureSample(&p->texture, f[ATTR_S], f[ATTR_T], f[ATTR_Q]));
    bool write_frame, write_z;
    uint32_t kept;
    if (!AlphaTestLets(p, rgba[3], &write_frame, &write_z, &kept))
        return;
    uint32_t destination = 0;
    // The read can be skipped otherwise: FrameWord uses the old word only to blend or under the
    // kept bits, so 0 does no harm.
    if (p->date || p->abe || kept)
        destination = HostVramRead(p->fbp, p->fbw, p->psm, x, y);
    if (p->date && (destination >> (p->bits - 1) & 1) != p->datm)
        return;
    if (p->zte) {
        uint32_t z = DepthValue(f[ATTR_Z], p->zmax);
        if (!DepthPasses(p->ztst, z, HostVramRead(p->zbp, p->fbw, p->zpsm, x, y)))
            return;
        if (write_z)
            HostVramWrite(p->zbp, p->fbw, p->zpsm, x, y, z);
    }
    // This comes after the depth write because a pixel failing the alpha test under AFAIL_ZB_ONLY
    // still updates depth.
    if (!write_frame)
        return;
    HostVramWrite(p->fbp, p->fbw, p->psm, x, y, FrameWord(p, p->bits, rgba, destination, kept));
}

static void ShadeInScissor(const Pipeline *p, int x, int y, const double *f)
{
    if (x >= p->min_x && x <= p->max_x && y >= p->min_y && y <= p->max_y)
        Shade(p, x, y, f);
}

static void Sprite(const Pipeline *p, const Vertex *a, const Vertex *b)
{
    SpriteRect r;
    DrawSpriteRect(p, a, b, &r);
    for (int y = r.y0; y < r.y1; y++) {
        // S and T are worked out from the pixel's position, not accumulated; the other attributes
        // stay constant over the sprite.
        r.f[ATTR_T] = SpriteT(&r, y);
        for (int x = r.x0; x < r.x1; x++) {
            r.f[ATTR_S] = SpriteS(&r, x);
            Shade(p, x, y, r.f);
        }
    }
}

static void Point(const Pipeline *p, const Vertex *v)
{
    double f[ATTRIBUTES];
    DrawValues(p, v, v, f);
    // Adding 8 rounds to the nearest pixel: 23 gives 1, 24 gives 2.
    ShadeInScissor(p, (v->x + 8) >> 4, (v->y + 8) >> 4, f);
}

// One pixel per step along the longer axis, the last left out.
static void Line(const Pipeline *p, const Vertex *a, const Vertex *b)
{
    int x0 = (a->x + 8) >> 4, y0 = (a->y + 8) >> 4, x1 = (b->x + 8) >> 4, y1 = (b->y + 8) >> 4;
    // Ends that round to the same pixel give 0 steps, so nothing is drawn and the division below
    // is never reached.
    int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    double fa[ATTRIBUTES], fb[ATTRIBUTES], f[ATTRIBUTES];
    // Both calls name b as the last vertex, so a flat line has b's colour throughout.
    DrawValues(p, a, b, fa);
    DrawValues(p, b, b, fb);
    for (int i = 0; i < steps; i++) {
        double t = (double)i / steps;
        for (int k = 0; k < ATTRIBUTES; k++)
            f[k] = fa[k] + (fb[k] - fa[k]) * t;
        ShadeInScissor(p, x0 + (int)std::lround((x1 - x0) * t), y0 + (int)std::lround((y1 - y0) * t), f);
    }
}

static void Triangle(const Pipeline *p, const Vertex *a, const Vertex *b, const Vertex *c)
{
    TrianglePlanes planes;
    if (!DrawTrianglePlanes(p, a, b, c, &planes))
        return;
    for (int y = planes.y0; y <= planes.y1; y++) {
        int first, last;
        double f[ATTRIBUTES];
        DrawTriangleRow(&planes, y, &first, &last, f);
        for (int x = first; x <= last; x++) {
            Shade(p, x, y, f);
            // Repeated addition must stay: multiplying by the distance could round differently
            // from the span rasteriser, which adds the same way.
            for (int i = 0; i < ATTRIBUTES; i++)
                f[i] += planes.dx[i];
        }
    }
}

void DrawHoldTexture(const Pipeline *p)
{
    HostVramHoldReads();
    // Marks the whole scissor rectangle, since the primitive's own bounds are not passed in.
    HostVramMarkWritable(p->fbp, p->fbw, p->psm, (unsigned int)p->min_x, (unsigned int)p->min_y,
                         (unsigned int)p->max_x, (unsigned int)p->max_y);
    if (!p->zmsk)
        HostVramMarkWritable(p->zbp, p->fbw, p->zpsm, (unsigned int)p->min_x, (unsigned int)p->min_y,
                             (unsigned int)p->max_x, (unsigned int)p->max_y);
    HostTextureRestartCache();
}

void DrawReference(const Pipeline *p, unsigned int type, const Vertex *v)
{
    if (p->tme)
        DrawHoldTexture(p);
    // Strips and fans arrive as separate primitives, with v already holding the two or three
    // vertices to use.
    switch (type) {
    case PRIM_POINT: Point(p, &v[0]); break;
    case PRIM_LINE:
    case PRIM_LINE_STRIP: Line(p, &v[0], &v[1]); break;
    case PRIM_TRIANGLE:
    case PRIM_TRIANGLE_STRIP:
    case PRIM_TRIANGLE_FAN: Triangle(p, &v[0], &v[1], &v[2]); break;
    case PRIM_SPRITE: Sprite(p, &v[0], &v[1]); break;
    default: break; // 7 is reserved
    }
}
