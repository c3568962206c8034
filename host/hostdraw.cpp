// Primitive assembly, rasterisation and the pixel pipeline. Coordinates are
// the GS's: 12.4 fixed point less XYOFFSET, pixel centres on whole pixels; a
// pixel is drawn when its centre lies inside, edges on the left and top
// included. Colour, depth and texture coordinates are interpolated linearly
// in screen space; ST ÷ Q per pixel gives the perspective.
#include "host/hostdraw.h"

#include "host/hostgs.h"
#include "host/hosttexture.h"
#include "host/hostvram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

enum {
    PRIM_POINT, PRIM_LINE, PRIM_LINE_STRIP, PRIM_TRIANGLE, PRIM_TRIANGLE_STRIP, PRIM_TRIANGLE_FAN,
    PRIM_SPRITE,
};
enum {
    PRIM_IIP = 1 << 3, PRIM_TME = 1 << 4, PRIM_FGE = 1 << 5, PRIM_ABE = 1 << 6, PRIM_AA1 = 1 << 7,
    PRIM_FST = 1 << 8, PRIM_CTXT = 1 << 9,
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
} Pipeline;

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

// Bits of a pixel in a frame format, Z formats as the colour format of
// their width; 0 for formats a frame cannot take.
static unsigned int FrameBits(unsigned int psm)
{
    switch (psm) {
    case PSMCT32:
    case PSMZ32: return 32;
    case PSMCT24:
    case PSMZ24: return 24;
    case PSMCT16:
    case PSMCT16S:
    case PSMZ16:
    case PSMZ16S: return 16;
    default: return 0;
    }
}

static uint32_t Pack(unsigned int bits, const int *rgba)
{
    if (bits == 16)
        return (uint32_t)(rgba[0] >> 3 | (rgba[1] >> 3) << 5 | (rgba[2] >> 3) << 10 | (rgba[3] >> 7) << 15);
    return (uint32_t)(rgba[0] | rgba[1] << 8 | rgba[2] << 16 | rgba[3] << 24);
}

// A frame pixel's colour and alpha; a 24-bit frame has no alpha and reads
// as 0x80.
static void Unpack(unsigned int bits, uint32_t pixel, int *rgb, int *alpha)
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

static uint32_t DepthMax(unsigned int zpsm)
{
    switch (zpsm) {
    case PSMZ24: return 0xFFFFFF;
    case PSMZ16:
    case PSMZ16S: return 0xFFFF;
    default: return 0xFFFFFFFF;
    }
}

static void SetUpFrame(Pipeline *p, int context)
{
    uint64_t frame = HostGsRegisterValue(GS_FRAME_1 + context);
    uint64_t zbuf = HostGsRegisterValue(GS_ZBUF_1 + context);
    uint64_t scissor = HostGsRegisterValue(GS_SCISSOR_1 + context);
    uint32_t fbmsk = (uint32_t)(frame >> 32);
    const int mask[4] = {(int)(fbmsk & 0xFF), (int)(fbmsk >> 8 & 0xFF), (int)(fbmsk >> 16 & 0xFF), (int)(fbmsk >> 24)};
    p->fbp = Bits(frame, 0, 9) * 32;
    p->fbw = Bits(frame, 16, 6);
    p->psm = Bits(frame, 24, 6);
    p->bits = FrameBits(p->psm);
    p->fbmsk = Pack(p->bits, mask);
    p->alpha_mask = p->bits == 16 ? 0x8000 : p->bits == 32 ? 0xFF000000 : 0;
    p->zbp = Bits(zbuf, 0, 9) * 32;
    p->zpsm = Bits(zbuf, 24, 4) | 0x30;
    p->zmax = DepthMax(p->zpsm);
    p->zmsk = zbuf >> 32 & 1;
    p->min_x = (int)Bits(scissor, 0, 11);
    p->max_x = (int)Bits(scissor, 16, 11);
    p->min_y = (int)Bits(scissor, 32, 11);
    p->max_y = (int)Bits(scissor, 48, 11);
}

static void SetUpTests(Pipeline *p, int context, unsigned int attributes)
{
    uint64_t test = HostGsRegisterValue(GS_TEST_1 + context);
    uint64_t alpha = HostGsRegisterValue(GS_ALPHA_1 + context);
    p->ate = test & 1;
    p->atst = Bits(test, 1, 3);
    p->aref = Bits(test, 4, 8);
    p->afail = Bits(test, 12, 2);
    p->date = (test >> 14 & 1) && p->bits != 24;
    p->datm = test >> 15 & 1;
    p->zte = test >> 16 & 1;
    p->ztst = Bits(test, 17, 2);
    p->abe = attributes & PRIM_ABE;
    p->blend_a = Bits(alpha, 0, 2);
    p->blend_b = Bits(alpha, 2, 2);
    p->blend_c = Bits(alpha, 4, 2);
    p->blend_d = Bits(alpha, 6, 2);
    p->fix = (int)Bits(alpha, 32, 8);
    p->colclamp = HostGsRegisterValue(GS_COLCLAMP) & 1;
}

// False when the frame or texture format is reserved: nothing is drawn.
static bool SetUp(Pipeline *p, unsigned int attributes)
{
    int context = attributes & PRIM_CTXT ? 1 : 0;
    SetUpFrame(p, context);
    SetUpTests(p, context, attributes);
    p->gouraud = attributes & PRIM_IIP;
    p->fst = attributes & PRIM_FST;
    p->tme = attributes & PRIM_TME;
    if (p->tme && !HostTextureSetUp(&p->texture, context, p->fst))
        return false;
    return p->bits != 0;
}

static bool AlphaPasses(unsigned int atst, int alpha, int aref)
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

static bool DepthPasses(unsigned int ztst, uint32_t z, uint32_t stored)
{
    switch (ztst) {
    case ZTST_NEVER: return false;
    case ZTST_ALWAYS: return true;
    case ZTST_GEQUAL: return z >= stored;
    default: return z > stored;
    }
}

// MODULATE: colour × texel ÷ 128, and alpha too when TCC says the texture has it.
static void Modulate(const Pipeline *p, int *rgba, uint32_t texel)
{
    for (int i = 0; i < (p->texture.tcc ? 4 : 3); i++)
        rgba[i] = std::min(255, rgba[i] * (int)(texel >> (8 * i) & 0xFF) >> 7);
}

// ((A - B) × C >> 7) + D on the colour; the alpha stays the source's.
static void Blend(const Pipeline *p, int *rgba, uint32_t destination)
{
    int cd[3], ad;
    Unpack(p->bits, destination, cd, &ad);
    int c = p->blend_c == BLEND_SOURCE ? rgba[3] : p->blend_c == BLEND_DESTINATION ? ad : p->fix;
    for (int i = 0; i < 3; i++) {
        const int choice[4] = {rgba[i], cd[i], 0, 0};
        rgba[i] = ((choice[p->blend_a] - choice[p->blend_b]) * c >> 7) + choice[p->blend_d];
    }
}

static void Shade(const Pipeline *p, int x, int y, const double *f)
{
    int rgba[4];
    for (int i = 0; i < 4; i++)
        rgba[i] = (int)std::clamp(f[ATTR_R + i], 0.0, 255.0);
    if (p->tme)
        Modulate(p, rgba, HostTextureSample(&p->texture, f[ATTR_S], f[ATTR_T], f[ATTR_Q]));
    bool write_frame = true, write_z = !p->zmsk;
    uint32_t kept = p->fbmsk;
    if (p->ate && !AlphaPasses(p->atst, rgba[3], (int)p->aref)) {
        switch (p->afail) {
        case AFAIL_KEEP: return;
        case AFAIL_FB_ONLY: write_z = false; break;
        case AFAIL_ZB_ONLY: write_frame = false; break;
        default: write_z = false; kept |= p->alpha_mask; break;
        }
    }
    uint32_t destination = 0;
    if (p->date || p->abe || kept)
        destination = HostVramRead(p->fbp, p->fbw, p->psm, x, y);
    if (p->date && (destination >> (p->bits - 1) & 1) != p->datm)
        return;
    if (p->zte) {
        double depth = f[ATTR_Z];
        uint32_t z = depth >= p->zmax ? p->zmax : depth > 0 ? (uint32_t)depth : 0;
        if (!DepthPasses(p->ztst, z, HostVramRead(p->zbp, p->fbw, p->zpsm, x, y)))
            return;
        if (write_z)
            HostVramWrite(p->zbp, p->fbw, p->zpsm, x, y, z);
    }
    if (!write_frame)
        return;
    if (p->abe)
        Blend(p, rgba, destination);
    for (int i = 0; i < 3; i++)
        rgba[i] = p->colclamp ? std::clamp(rgba[i], 0, 255) : rgba[i] & 0xFF;
    HostVramWrite(p->fbp, p->fbw, p->psm, x, y, (destination & kept) | (Pack(p->bits, rgba) & ~kept));
}

static void ShadeInScissor(const Pipeline *p, int x, int y, const double *f)
{
    if (x >= p->min_x && x <= p->max_x && y >= p->min_y && y <= p->max_y)
        Shade(p, x, y, f);
}

// A vertex's attributes; the colour is the last vertex's when the shading
// is flat.
static void Values(const Pipeline *p, const Vertex *v, const Vertex *last, double *f)
{
    const Vertex *coloured = p->gouraud ? v : last;
    for (int i = 0; i < 4; i++)
        f[ATTR_R + i] = coloured->rgba[i];
    f[ATTR_Z] = v->z;
    f[ATTR_S] = p->fst ? (double)v->u : v->s;
    f[ATTR_T] = p->fst ? (double)v->v : v->t;
    f[ATTR_Q] = v->q;
}

// The first whole pixel at or after a coordinate in 1/16 pixel.
static int FirstPixel(int v) { return (v + 15) >> 4; }

// U (or S) runs from the first corner to the second across, V (or T) down;
// colour, depth and Q are the second corner's.
static void Sprite(const Pipeline *p, const Vertex *a, const Vertex *b)
{
    double fa[ATTRIBUTES], f[ATTRIBUTES];
    Values(p, a, b, fa);
    Values(p, b, b, f);
    double du = b->x != a->x ? (f[ATTR_S] - fa[ATTR_S]) / (b->x - a->x) * 16 : 0;
    double dv = b->y != a->y ? (f[ATTR_T] - fa[ATTR_T]) / (b->y - a->y) * 16 : 0;
    int x0 = std::max(FirstPixel(std::min(a->x, b->x)), p->min_x);
    int x1 = std::min(FirstPixel(std::max(a->x, b->x)), p->max_x + 1);
    int y0 = std::max(FirstPixel(std::min(a->y, b->y)), p->min_y);
    int y1 = std::min(FirstPixel(std::max(a->y, b->y)), p->max_y + 1);
    for (int y = y0; y < y1; y++) {
        f[ATTR_T] = fa[ATTR_T] + dv * (y - a->y / 16.0);
        for (int x = x0; x < x1; x++) {
            f[ATTR_S] = fa[ATTR_S] + du * (x - a->x / 16.0);
            Shade(p, x, y, f);
        }
    }
}

static void Point(const Pipeline *p, const Vertex *v)
{
    double f[ATTRIBUTES];
    Values(p, v, v, f);
    ShadeInScissor(p, (v->x + 8) >> 4, (v->y + 8) >> 4, f);
}

// One pixel per step along the longer axis, the last left out.
static void Line(const Pipeline *p, const Vertex *a, const Vertex *b)
{
    int x0 = (a->x + 8) >> 4, y0 = (a->y + 8) >> 4, x1 = (b->x + 8) >> 4, y1 = (b->y + 8) >> 4;
    int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    double fa[ATTRIBUTES], fb[ATTRIBUTES], f[ATTRIBUTES];
    Values(p, a, b, fa);
    Values(p, b, b, fb);
    for (int i = 0; i < steps; i++) {
        double t = (double)i / steps;
        for (int k = 0; k < ATTRIBUTES; k++)
            f[k] = fa[k] + (fb[k] - fa[k]) * t;
        ShadeInScissor(p, x0 + (int)std::lround((x1 - x0) * t), y0 + (int)std::lround((y1 - y0) * t), f);
    }
}

// Twice the signed area of a, b and the point (px, py), in 1/16 pixel.
static int64_t Edge(const Vertex *a, const Vertex *b, int64_t px, int64_t py)
{
    return (int64_t)(b->x - a->x) * (py - a->y) - (int64_t)(b->y - a->y) * (px - a->x);
}

// An edge owns the pixels on it when it is a top or a left edge; with the
// inside on the right, a top edge runs rightwards and a left edge upwards.
static bool OwnsItsPixels(const Vertex *a, const Vertex *b)
{
    return (a->y == b->y && b->x > a->x) || b->y < a->y;
}

static int64_t FloorDiv(int64_t n, int64_t d) // d > 0
{
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// Narrows [*first, *last] to the pixels of row y inside the edge from a to
// b, whose edge function grows linearly along the row; on the edge counts
// as inside only for an edge that owns its pixels.
static void ClipRow(const Vertex *a, const Vertex *b, int y, int *first, int *last)
{
    int64_t at0 = Edge(a, b, 0, y * 16) - (OwnsItsPixels(a, b) ? 0 : 1);
    int64_t step = -(int64_t)(b->y - a->y) * 16;
    if (step > 0)
        *first = (int)std::clamp<int64_t>(-FloorDiv(at0, step), *first, *last + 1);
    else if (step < 0)
        *last = (int)std::clamp<int64_t>(FloorDiv(at0, -step), *first - 1, *last);
    else if (at0 < 0)
        *last = *first - 1;
}

static void Triangle(const Pipeline *p, const Vertex *a, const Vertex *b, const Vertex *c)
{
    double fa[ATTRIBUTES], fb[ATTRIBUTES], fc[ATTRIBUTES], dx[ATTRIBUTES], dy[ATTRIBUTES];
    Values(p, a, c, fa);
    Values(p, b, c, fb);
    Values(p, c, c, fc);
    double area = (double)Edge(a, b, c->x, c->y);
    if (area == 0)
        return;
    if (area < 0) { // clockwise on screen: turn it round
        std::swap(b, c);
        std::swap(fb, fc);
        area = -area;
    }
    // The plane of each attribute, per pixel in x and y.
    for (int i = 0; i < ATTRIBUTES; i++) {
        dx[i] = ((fb[i] - fa[i]) * (c->y - a->y) - (fc[i] - fa[i]) * (b->y - a->y)) / area * 16;
        dy[i] = ((fc[i] - fa[i]) * (b->x - a->x) - (fb[i] - fa[i]) * (c->x - a->x)) / area * 16;
    }
    int x0 = std::max(FirstPixel(std::min({a->x, b->x, c->x})), p->min_x);
    int x1 = std::min((std::max({a->x, b->x, c->x})) >> 4, p->max_x);
    int y0 = std::max(FirstPixel(std::min({a->y, b->y, c->y})), p->min_y);
    int y1 = std::min((std::max({a->y, b->y, c->y})) >> 4, p->max_y);
    if (x0 > x1)
        return;
    for (int y = y0; y <= y1; y++) {
        int first = x0, last = x1;
        ClipRow(b, c, y, &first, &last);
        ClipRow(c, a, y, &first, &last);
        ClipRow(a, b, y, &first, &last);
        double f[ATTRIBUTES];
        for (int i = 0; i < ATTRIBUTES; i++)
            f[i] = fa[i] + dx[i] * (first - a->x / 16.0) + dy[i] * (y - a->y / 16.0);
        for (int x = first; x <= last; x++) {
            Shade(p, x, y, f);
            for (int i = 0; i < ATTRIBUTES; i++)
                f[i] += dx[i];
        }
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
    Pipeline p;
    const Vertex *v = queue;
    draws++;
    if (!SetUp(&p, Attributes()))
        return;
    // One that draws into its own texture reads it as it found it: the GS's
    // texture buffer holds the pages it fetched, not the frame's writes.
    HostVramKeepWrittenPages(p.tme);
    switch (type) {
    case PRIM_POINT: Point(&p, &v[0]); break;
    case PRIM_LINE:
    case PRIM_LINE_STRIP: Line(&p, &v[0], &v[1]); break;
    case PRIM_TRIANGLE:
    case PRIM_TRIANGLE_STRIP:
    case PRIM_TRIANGLE_FAN: Triangle(&p, &v[0], &v[1], &v[2]); break;
    case PRIM_SPRITE: Sprite(&p, &v[0], &v[1]); break;
    default: break; // 7 is reserved
    }
    HostVramKeepWrittenPages(0);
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

static float Float(uint32_t bits)
{
    float f;
    static_assert(sizeof f == sizeof bits);
    memcpy(&f, &bits, sizeof f);
    return f;
}

static void AddVertex(uint64_t xyz, bool fog, bool drawing)
{
    uint64_t offset = HostGsRegisterValue(Attributes() & PRIM_CTXT ? GS_XYOFFSET_2 : GS_XYOFFSET_1);
    uint64_t rgbaq = HostGsRegisterValue(GS_RGBAQ);
    uint64_t st = HostGsRegisterValue(GS_ST), uv = HostGsRegisterValue(GS_UV);
    Vertex *v = &queue[queued++];
    v->x = (int)Bits(xyz, 0, 16) - (int)Bits(offset, 0, 16);
    v->y = (int)Bits(xyz, 16, 16) - (int)Bits(offset, 32, 16);
    v->z = fog ? Bits(xyz, 32, 24) : (uint32_t)(xyz >> 32);
    for (int i = 0; i < 4; i++)
        v->rgba[i] = (uint8_t)(rgbaq >> (8 * i));
    v->s = Float((uint32_t)st);
    v->t = Float((uint32_t)(st >> 32));
    v->q = Float((uint32_t)(rgbaq >> 32));
    v->u = Bits(uv, 0, 14);
    v->v = Bits(uv, 16, 14);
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
    case GS_TEX0_1:
    case GS_TEX0_2: HostTextureTex0Written(value); break;
    case GS_TRXDIR: draws++; break;
    default: break;
    }
}

int HostDrawSelectsUndrawnMode(unsigned int reg, uint64_t value)
{
    switch (reg) {
    case GS_PRIM:
    case GS_PRMODE: return (value & (PRIM_FGE | PRIM_AA1)) != 0;
    case GS_TEX0_1:
    case GS_TEX0_2:
        return Bits(value, 35, 2) != 0 || (value >> 55 & 1) || !HostTextureKnownFormat(Bits(value, 20, 6));
    case GS_TEX1_1:
    case GS_TEX1_2: return value & 1;
    case GS_TEX2_1:
    case GS_TEX2_2: return 1;
    case GS_CLAMP_1:
    case GS_CLAMP_2: return Bits(value, 0, 2) >= 2 || Bits(value, 2, 2) >= 2;
    case GS_DTHE:
    case GS_FBA_1:
    case GS_FBA_2:
    case GS_PABE: return value & 1;
    case GS_SCANMSK: return Bits(value, 0, 2) >= 2;
    case GS_FRAME_1:
    case GS_FRAME_2: return FrameBits(Bits(value, 24, 6)) == 0;
    default: return 0;
    }
}

unsigned long long HostDrawCount(void) { return draws; }
