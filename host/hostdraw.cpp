// Primitive assembly and rasterisation. Coordinates are the GS's: 12.4
// fixed point less XYOFFSET, pixel centres on whole pixels; a pixel is
// drawn when its centre lies inside, edges on the left and top included.
#include "host/hostdraw.h"

#include "host/hostgs.h"
#include "host/hostvram.h"

#include <algorithm>
#include <cmath>

enum {
    PRIM_POINT, PRIM_LINE, PRIM_LINE_STRIP, PRIM_TRIANGLE, PRIM_TRIANGLE_STRIP, PRIM_TRIANGLE_FAN,
    PRIM_SPRITE,
};
enum { PRIM_IIP = 1 << 3, PRIM_CTXT = 1 << 9 };

typedef struct Vertex {
    int x, y;          // 1/16 pixel, window coordinates
    uint32_t z;
    uint8_t rgba[4];
} Vertex;

// The registers of the drawing context a primitive uses.
typedef struct Target {
    unsigned int fbp, fbw, psm;
    unsigned int zbp, zpsm;
    bool z_written;
    int min_x, max_x, min_y, max_y; // the scissor, inclusive
} Target;

static unsigned int prim;
static Vertex queue[3];
static int queued;
static unsigned long long draws;

static unsigned int Bits(uint64_t value, int shift, int bits)
{
    return (unsigned int)(value >> shift) & ((1u << bits) - 1);
}

// With PRMODECONT off, the attributes come from PRMODE instead of PRIM.
static unsigned int Attributes(void)
{
    return HostGsRegisterValue(GS_PRMODECONT) & 1 ? prim : (unsigned int)HostGsRegisterValue(GS_PRMODE);
}

static Target TargetOf(unsigned int attributes)
{
    int context = attributes & PRIM_CTXT ? 1 : 0;
    uint64_t frame = HostGsRegisterValue(GS_FRAME_1 + context);
    uint64_t zbuf = HostGsRegisterValue(GS_ZBUF_1 + context);
    uint64_t scissor = HostGsRegisterValue(GS_SCISSOR_1 + context);
    uint64_t test = HostGsRegisterValue(GS_TEST_1 + context);
    Target t;
    t.fbp = Bits(frame, 0, 9) * 32;
    t.fbw = Bits(frame, 16, 6);
    t.psm = Bits(frame, 24, 6);
    t.zbp = Bits(zbuf, 0, 9) * 32;
    t.zpsm = Bits(zbuf, 24, 4) | 0x30;
    t.z_written = (test >> 16 & 1) && !(zbuf >> 32 & 1); // ZTE on, ZMSK off
    t.min_x = (int)Bits(scissor, 0, 11);
    t.max_x = (int)Bits(scissor, 16, 11);
    t.min_y = (int)Bits(scissor, 32, 11);
    t.max_y = (int)Bits(scissor, 48, 11);
    return t;
}

static unsigned int Colour(unsigned int psm, const uint8_t *rgba)
{
    if (psm == PSMCT16 || psm == PSMCT16S)
        return (rgba[0] >> 3) | (rgba[1] >> 3) << 5 | (rgba[2] >> 3) << 10 | (rgba[3] >> 7) << 15;
    return rgba[0] | rgba[1] << 8 | rgba[2] << 16 | (unsigned int)rgba[3] << 24;
}

static void Pixel(const Target *t, int x, int y, const uint8_t *rgba, uint32_t z)
{
    if (x < t->min_x || x > t->max_x || y < t->min_y || y > t->max_y)
        return;
    HostVramWrite(t->fbp, t->fbw, t->psm, x, y, Colour(t->psm, rgba));
    if (t->z_written)
        HostVramWrite(t->zbp, t->fbw, t->zpsm, x, y, z);
}

// The first whole pixel at or after a coordinate in 1/16 pixel.
static int FirstPixel(int v) { return (v + 15) >> 4; }

static void Sprite(const Target *t, const Vertex *a, const Vertex *b)
{
    int x0 = FirstPixel(std::min(a->x, b->x)), x1 = FirstPixel(std::max(a->x, b->x));
    int y0 = FirstPixel(std::min(a->y, b->y)), y1 = FirstPixel(std::max(a->y, b->y));
    x0 = std::max(x0, t->min_x);
    y0 = std::max(y0, t->min_y);
    x1 = std::min(x1, t->max_x + 1);
    y1 = std::min(y1, t->max_y + 1);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            Pixel(t, x, y, b->rgba, b->z);
}

static void Point(const Target *t, const Vertex *v)
{
    Pixel(t, (v->x + 8) >> 4, (v->y + 8) >> 4, v->rgba, v->z);
}

// The depth at weights w0, w1, w2 of a, b and c, and the colour there, or
// the last vertex's when the shading is flat.
static void Blend(const Vertex *a, const Vertex *b, const Vertex *c, double w0, double w1, double w2,
                  const Vertex *last, bool gouraud, uint8_t *rgba, uint32_t *z)
{
    for (int i = 0; i < 4; i++)
        rgba[i] = gouraud ? (uint8_t)std::clamp(w0 * a->rgba[i] + w1 * b->rgba[i] + w2 * c->rgba[i], 0.0, 255.0)
                          : last->rgba[i];
    *z = (uint32_t)std::clamp(w0 * a->z + w1 * b->z + w2 * c->z, 0.0, 4294967295.0);
}

// One pixel per step along the longer axis, the last left out.
static void Line(const Target *t, const Vertex *a, const Vertex *b, bool gouraud)
{
    int x0 = (a->x + 8) >> 4, y0 = (a->y + 8) >> 4, x1 = (b->x + 8) >> 4, y1 = (b->y + 8) >> 4;
    int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i < steps; i++) {
        double f = (double)i / steps;
        uint8_t rgba[4];
        uint32_t z;
        Blend(a, b, b, 1 - f, f, 0, b, gouraud, rgba, &z);
        Pixel(t, x0 + (int)std::lround((x1 - x0) * f), y0 + (int)std::lround((y1 - y0) * f), rgba, z);
    }
}

// Twice the signed area of a, b and the point (px, py), in 1/16 pixel.
static int64_t Edge(const Vertex *a, const Vertex *b, int64_t px, int64_t py)
{
    return (int64_t)(b->x - a->x) * (py - a->y) - (int64_t)(b->y - a->y) * (px - a->x);
}

// An edge owns the pixels on it when it is a top or a left edge.
static bool OwnsItsPixels(const Vertex *a, const Vertex *b)
{
    return (a->y == b->y && b->x < a->x) || b->y < a->y;
}

static void Triangle(const Target *t, const Vertex *a, const Vertex *b, const Vertex *c, bool gouraud)
{
    const Vertex *last = c;
    int64_t area = Edge(a, b, c->x, c->y);
    if (area == 0)
        return;
    if (area < 0) { // clockwise on screen: turn it round
        std::swap(b, c);
        area = -area;
    }
    int x0 = std::max(FirstPixel(std::min({a->x, b->x, c->x})), t->min_x);
    int x1 = std::min((std::max({a->x, b->x, c->x})) >> 4, t->max_x);
    int y0 = std::max(FirstPixel(std::min({a->y, b->y, c->y})), t->min_y);
    int y1 = std::min((std::max({a->y, b->y, c->y})) >> 4, t->max_y);
    bool own_bc = OwnsItsPixels(b, c), own_ca = OwnsItsPixels(c, a), own_ab = OwnsItsPixels(a, b);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            int64_t wa = Edge(b, c, x * 16, y * 16), wb = Edge(c, a, x * 16, y * 16);
            int64_t wc = Edge(a, b, x * 16, y * 16);
            if (wa < 0 || wb < 0 || wc < 0 || (wa == 0 && !own_bc) || (wb == 0 && !own_ca) ||
                (wc == 0 && !own_ab))
                continue;
            uint8_t rgba[4];
            uint32_t z;
            Blend(a, b, c, (double)wa / area, (double)wb / area, (double)wc / area, last, gouraud, rgba, &z);
            Pixel(t, x, y, rgba, z);
        }
}

// Vertices a primitive needs.
static int Needed(unsigned int type)
{
    static const int needed[8] = {1, 2, 2, 3, 3, 3, 2, 1};
    return needed[type & 7];
}

static void Draw(unsigned int type)
{
    unsigned int attributes = Attributes();
    Target t = TargetOf(attributes);
    bool gouraud = attributes & PRIM_IIP;
    const Vertex *v = queue;
    draws++;
    switch (type) {
    case PRIM_POINT: Point(&t, &v[0]); break;
    case PRIM_LINE:
    case PRIM_LINE_STRIP: Line(&t, &v[0], &v[1], gouraud); break;
    case PRIM_TRIANGLE:
    case PRIM_TRIANGLE_STRIP:
    case PRIM_TRIANGLE_FAN: Triangle(&t, &v[0], &v[1], &v[2], gouraud); break;
    case PRIM_SPRITE: Sprite(&t, &v[0], &v[1]); break;
    default: break; // 7 is reserved
    }
}

// What stays queued for the next primitive: strips keep the last vertices,
// fans the first and the last.
static void Retire(unsigned int type)
{
    if (type == PRIM_LINE_STRIP) {
        queue[0] = queue[1];
        queued = 1;
    } else if (type == PRIM_TRIANGLE_STRIP) {
        queue[0] = queue[1];
        queue[1] = queue[2];
        queued = 2;
    } else if (type == PRIM_TRIANGLE_FAN) {
        queue[1] = queue[2];
        queued = 2;
    } else {
        queued = 0;
    }
}

static void AddVertex(uint64_t xyz, bool fog, bool drawing)
{
    uint64_t offset = HostGsRegisterValue(Attributes() & PRIM_CTXT ? GS_XYOFFSET_2 : GS_XYOFFSET_1);
    uint64_t rgbaq = HostGsRegisterValue(GS_RGBAQ);
    Vertex *v = &queue[queued++];
    v->x = (int)Bits(xyz, 0, 16) - (int)Bits(offset, 0, 16);
    v->y = (int)Bits(xyz, 16, 16) - (int)Bits(offset, 32, 16);
    v->z = fog ? Bits(xyz, 32, 24) : (uint32_t)(xyz >> 32);
    for (int i = 0; i < 4; i++)
        v->rgba[i] = (uint8_t)(rgbaq >> (8 * i));
    unsigned int type = prim & 7;
    if (queued < Needed(type))
        return;
    if (drawing)
        Draw(type);
    Retire(type);
}

void HostDrawRegisterWritten(unsigned int reg, uint64_t value)
{
    switch (reg) {
    case GS_PRIM:
        prim = (unsigned int)value & 0x7FF;
        queued = 0;
        break;
    case GS_XYZF2: AddVertex(value, true, true); break;
    case GS_XYZ2: AddVertex(value, false, true); break;
    case GS_XYZF3: AddVertex(value, true, false); break;
    case GS_XYZ3: AddVertex(value, false, false); break;
    case GS_TRXDIR: draws++; break;
    default: break;
    }
}

unsigned long long HostDrawCount(void) { return draws; }
