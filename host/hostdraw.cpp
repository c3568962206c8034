// Primitive assembly, the drawing context decoded once per primitive, and
// the geometry the rasterisers share. Coordinates are the GS's: 12.4 fixed
// point less XYOFFSET, pixel centres on whole pixels; a pixel is drawn when
// its centre lies inside, edges on the left and top included. Colour, depth
// and texture coordinates are interpolated linearly in screen space; ST ÷ Q
// per pixel gives the perspective.
#include "host/hostdraw.h"

#include "host/hostdrawsetup.h"
#include "host/hostgs.h"
#include "host/hostvram.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

enum {
    PRIM_IIP = 1 << 3, PRIM_TME = 1 << 4, PRIM_FGE = 1 << 5, PRIM_ABE = 1 << 6, PRIM_AA1 = 1 << 7,
    PRIM_FST = 1 << 8, PRIM_CTXT = 1 << 9,
};

static unsigned int prim;
static Vertex queue[3];
static int queued;
static unsigned long long draws, pixels;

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
    p->fbmsk = PackColour(p->bits, mask);
    p->alpha_mask = p->bits == 16 ? 0x8000 : p->bits == 32 ? 0xFF000000 : 0;
    p->zbp = Bits(zbuf, 0, 9) * 32;
    p->zpsm = Bits(zbuf, 24, 4) | 0x30;
    p->zmax = DepthMax(p->zpsm);
    p->zmsk = zbuf >> 32 & 1;
    HostVramLayoutOf(p->fbp, p->fbw, p->psm, &p->frame);
    HostVramLayoutOf(p->zbp, p->fbw, p->zpsm, &p->depth);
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

void DrawValues(const Pipeline *p, const Vertex *v, const Vertex *last, double *f)
{
    const Vertex *coloured = p->gouraud ? v : last;
    for (int i = 0; i < 4; i++)
        f[ATTR_R + i] = coloured->rgba[i];
    f[ATTR_Z] = v->z;
    f[ATTR_S] = p->fst ? (double)v->u : v->s;
    f[ATTR_T] = p->fst ? (double)v->v : v->t;
    f[ATTR_Q] = v->q;
}

// U (or S) runs from the first corner to the second across, V (or T) down;
// colour, depth and Q are the second corner's.
void DrawSpriteRect(const Pipeline *p, const Vertex *a, const Vertex *b, SpriteRect *r)
{
    r->a = a;
    DrawValues(p, a, b, r->fa);
    DrawValues(p, b, b, r->f);
    r->du = b->x != a->x ? (r->f[ATTR_S] - r->fa[ATTR_S]) / (b->x - a->x) * 16 : 0;
    r->dv = b->y != a->y ? (r->f[ATTR_T] - r->fa[ATTR_T]) / (b->y - a->y) * 16 : 0;
    DrawSpriteBounds(p, a, b, &r->x0, &r->x1, &r->y0, &r->y1);
}

void DrawSpriteBounds(const Pipeline *p, const Vertex *a, const Vertex *b, int *x0, int *x1, int *y0, int *y1)
{
    *x0 = std::max(FirstPixel(std::min(a->x, b->x)), p->min_x);
    *x1 = std::min(FirstPixel(std::max(a->x, b->x)), p->max_x + 1);
    *y0 = std::max(FirstPixel(std::min(a->y, b->y)), p->min_y);
    *y1 = std::min(FirstPixel(std::max(a->y, b->y)), p->max_y + 1);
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

// An edge from a to b as a function of the row: on the edge counts as
// inside only for an edge that owns its pixels.
static TriangleEdge EdgeOf(const Vertex *a, const Vertex *b)
{
    TriangleEdge e;
    e.per_row = (int64_t)(b->x - a->x) * 16;
    e.at_row0 = Edge(a, b, 0, 0) - (OwnsItsPixels(a, b) ? 0 : 1);
    e.step = -(int64_t)(b->y - a->y) * 16;
    return e;
}

// Narrows [*first, *last] to the pixels of row y inside the edge, whose
// edge function grows linearly along the row.
static void ClipRow(const TriangleEdge *e, int y, int *first, int *last)
{
    int64_t at0 = e->at_row0 + e->per_row * y;
    if (e->step > 0)
        *first = (int)std::clamp<int64_t>(-FloorDiv(at0, e->step), *first, *last + 1);
    else if (e->step < 0)
        *last = (int)std::clamp<int64_t>(FloorDiv(at0, -e->step), *first - 1, *last);
    else if (at0 < 0)
        *last = *first - 1;
}

bool DrawTriangleBounds(const Pipeline *p, const Vertex *a, const Vertex *b, const Vertex *c, int *x0, int *x1,
                        int *y0, int *y1)
{
    *x0 = std::max(FirstPixel(std::min({a->x, b->x, c->x})), p->min_x);
    *x1 = std::min((std::max({a->x, b->x, c->x})) >> 4, p->max_x);
    *y0 = std::max(FirstPixel(std::min({a->y, b->y, c->y})), p->min_y);
    *y1 = std::min((std::max({a->y, b->y, c->y})) >> 4, p->max_y);
    return Edge(a, b, c->x, c->y) != 0 && *x0 <= *x1;
}

bool DrawTrianglePlanes(const Pipeline *p, const Vertex *a, const Vertex *b, const Vertex *c,
                        TrianglePlanes *t)
{
    if (!DrawTriangleBounds(p, a, b, c, &t->x0, &t->x1, &t->y0, &t->y1))
        return false;
    double fb[ATTRIBUTES], fc[ATTRIBUTES];
    DrawValues(p, a, c, t->fa);
    DrawValues(p, b, c, fb);
    DrawValues(p, c, c, fc);
    double area = (double)Edge(a, b, c->x, c->y);
    if (area < 0) { // clockwise on screen: turn it round
        std::swap(b, c);
        std::swap(fb, fc);
        area = -area;
    }
    const double *fa = t->fa;
    for (int i = 0; i < ATTRIBUTES; i++) {
        t->dx[i] = ((fb[i] - fa[i]) * (c->y - a->y) - (fc[i] - fa[i]) * (b->y - a->y)) / area * 16;
        t->dy[i] = ((fc[i] - fa[i]) * (b->x - a->x) - (fb[i] - fa[i]) * (c->x - a->x)) / area * 16;
    }
    t->a = a;
    t->b = b;
    t->c = c;
    t->edges[0] = EdgeOf(b, c);
    t->edges[1] = EdgeOf(c, a);
    t->edges[2] = EdgeOf(a, b);
    return true;
}

void DrawTriangleRow(const TrianglePlanes *t, int y, int *first, int *last, double *f)
{
    *first = t->x0;
    *last = t->x1;
    for (int i = 0; i < 3; i++)
        ClipRow(&t->edges[i], y, first, last);
    // Two attributes at a time, each worked out as fa + dx × x + dy × y.
    static_assert(ATTRIBUTES % 2 == 0);
    const __m128d x = _mm_set1_pd(*first - t->a->x / 16.0), row = _mm_set1_pd(y - t->a->y / 16.0);
    for (int i = 0; i < ATTRIBUTES; i += 2) {
        __m128d across = _mm_add_pd(_mm_loadu_pd(t->fa + i), _mm_mul_pd(_mm_loadu_pd(t->dx + i), x));
        _mm_storeu_pd(f + i, _mm_add_pd(across, _mm_mul_pd(_mm_loadu_pd(t->dy + i), row)));
    }
}

// Vertices a primitive needs.
static int Needed(unsigned int type)
{
    static const int needed[8] = {1, 2, 2, 3, 3, 3, 2, 1};
    return needed[type & 7];
}

static bool reference, pixels_skipped;

// The drawing contexts decoded, in turn: the last is kept while no
// register it comes from is written, as a run of primitives mostly shares
// one, and queued primitives read theirs in place while later ones decode
// others. The queue empties before the first is written over again.
enum { PIPELINES = 1024 };
static Pipeline pipelines[PIPELINES];
static unsigned int pipelines_decoded;
static const Pipeline *pipeline;
static bool pipeline_current, pipeline_draws;

static const Pipeline *CurrentPipeline(void)
{
    if (pipeline_current)
        return pipeline;
    Pipeline decoded;
    memset(&decoded, 0, sizeof decoded); // padding too: a held primitive's answers are found by its bytes
    pipeline_draws = SetUp(&decoded, Attributes());
    pipeline_current = true;
    if (!pipeline || memcmp(&decoded, pipeline, sizeof decoded) != 0) {
        if (pipelines_decoded % PIPELINES == 0)
            HostDrawWait();
        Pipeline *kept = &pipelines[pipelines_decoded++ % PIPELINES];
        memcpy(kept, &decoded, sizeof decoded);
        pipeline = kept;
    }
    return pipeline;
}

// What the queued vertices' primitive covers within the scissor: a
// triangle its area (its rectangle when that is smaller), a sprite its
// rectangle, a line its longer side, a point one pixel.
static unsigned long long Covered(const Pipeline *p, unsigned int type)
{
    int x0, x1, y0, y1;
    if (type == PRIM_SPRITE) {
        DrawSpriteBounds(p, &queue[0], &queue[1], &x0, &x1, &y0, &y1);
        return x1 > x0 && y1 > y0 ? (unsigned long long)(x1 - x0) * (unsigned long long)(y1 - y0) : 0;
    }
    if (type >= PRIM_TRIANGLE && type <= PRIM_TRIANGLE_FAN) {
        if (!DrawTriangleBounds(p, &queue[0], &queue[1], &queue[2], &x0, &x1, &y0, &y1) || y1 < y0)
            return 0;
        unsigned long long rectangle = (unsigned long long)(x1 - x0 + 1) * (unsigned long long)(y1 - y0 + 1);
        int64_t twice_area = Edge(&queue[0], &queue[1], queue[2].x, queue[2].y); // in 1/256 pixel
        return std::min(rectangle, (unsigned long long)(twice_area < 0 ? -twice_area : twice_area) / 512);
    }
    if (type == PRIM_LINE || type == PRIM_LINE_STRIP)
        return (unsigned long long)std::max(std::abs(queue[1].x - queue[0].x), std::abs(queue[1].y - queue[0].y)) /
                   16 + 1;
    return 1;
}

void HostDrawUseReference(bool use) { reference = use; }

void HostDrawSkipPixels(bool skip) { pixels_skipped = skip; }

// Triangles and sprites go through the span rasteriser; lines and points
// are drawn pixel by pixel, in order.
static void Draw(unsigned int type)
{
    draws++;
    const Pipeline *p = CurrentPipeline();
    if (!pipeline_draws)
        return;
    pixels += Covered(p, type);
    if (pixels_skipped)
        return;
    if (!reference && (type == PRIM_SPRITE || (type >= PRIM_TRIANGLE && type <= PRIM_TRIANGLE_FAN))) {
        SpanJob *job = DrawQueueReserve();
        SpanPages pages;
        if (DrawSpanSetUp(job, &pages, p, type, queue)) {
            DrawQueuePublish(job, &pages);
            return;
        }
    }
    HostDrawWait();
    DrawReference(p, type, queue);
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

// Registers that only give a vertex its values.
static bool VertexValue(unsigned int reg)
{
    switch (reg) {
    case GS_RGBAQ:
    case GS_ST:
    case GS_UV:
    case GS_FOG:
    case GS_XYZF2:
    case GS_XYZ2:
    case GS_XYZF3:
    case GS_XYZ3: return true;
    default: return false;
    }
}

void HostDrawRegisterWritten(unsigned int reg, uint64_t value)
{
    if (!VertexValue(reg))
        pipeline_current = false;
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
    case GS_TRXDIR: {
        uint64_t trxreg = HostGsRegisterValue(GS_TRXREG);
        draws++;
        pixels += (unsigned long long)Bits(trxreg, 0, 12) * Bits(trxreg, 32, 12);
        break;
    }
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

unsigned long long HostDrawPixels(void) { return pixels; }
