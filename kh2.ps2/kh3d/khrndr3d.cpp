// Immediate 3D primitives. The clip writers only repack vertices: VU1
// transforms, clips and draws each batch. Lines are clipped here in clip
// space and sent as screen-space GIF data.
#include "kh3d/khrndr3d.h"

#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "kh3d/khmtl.h"
#include "kh3d/khstream.h"
#include "khmath/khsatfloat.h"
#include "khmath/khvec.h"
#include "khps2/asmdma.h"

#include <cmath>
#include <cstring>

// Turns KHVTX arrays into VIF and GIF packets for triangles, strips, quads and lines. The clip
// calls share ClipBatches, which cuts the vertices into batches and starts VU1 once for each;
// lists and strips reach it through StreamClip, which sets the matrices and opens and closes the
// stream, while quads leave that to the caller. Lines and the unclipped strip are transformed on
// the processor and written to the 2D stream between OpenPacket2d and ClosePacket2d.
enum {
    VIF_NOP = 0, VIF_FLUSHE = 0x10000000, VIF_FLUSH = 0x11000000, VIF_DIRECT = 0x50000000,
    VIF_STCYCL_3_1 = 0x01000103, VIF_STCYCL_3_2 = 0x01000203, VIF_STCYCL_1_1 = 0x01000101,
    UNPACK_FAN_TAG = 0x6C010056,     // one quadword to 86
    UNPACK_BATCH_TAG = 0x6C0180D2,   // one quadword to TOPS + 210
    UNPACK_HEADER = 0x6D018002,      // V4-16, one quadword to TOPS + 2
    UNPACK_COLOURS = 0x6C00C005,     // V4-32 unsigned to TOPS + 5
    UNPACK_COLOUR_BYTES = 0x6E00C005, // V4-8 unsigned to TOPS + 5
    UNPACK_VERTICES = 0x6C008003,    // V4-32 to TOPS + 3
    MSCAL_STRIP = 0x14000300, MSCAL_CLIPTRI = 0x14000306,
    MARK_CLIPTRI3D = 17, MARK_CLIPQUAD3D = 18, MARK_CLIPTRISTRIP3D = 19,
    BATCH_MOST = 42,
    PRIM_LINE = 1, PRIM_TRIANGLE_STRIP = 4,
};

// BATCH_TAG has an empty loop count, so ClipBatches can OR the batch's vertex count into it. The
// register list is read from the low nibble up: 2 is ST, 1 RGBAQ, 5 XYZ2.
static const uint64_t FAN_TAG = 0x3002C00000008000ull, BATCH_TAG = 0x3002400000008000ull, REGS_STQ_RGBA_XYZ = 0x512;

// The values index marks[] in ClipBatches, so a new kind or a new order must be matched there.
typedef enum { LIST, STRIP, QUADS } BATCHKIND;

static unsigned int Bits(float f)
{
    unsigned int bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// Fixed point with 12 fraction bits, cut toward zero: 1.5 becomes 6144.
static unsigned int Fixed12(float f) { return (unsigned int)(int)(f * 4096.0f); }

static unsigned int *Tag(unsigned int *p, uint64_t tag)
{
    return vpQuadword(p, (unsigned int)tag, (unsigned int)(tag >> 32), REGS_STQ_RGBA_XYZ, 0);
}

// 1: the vertex only feeds the strip; 0: it completes a triangle.
static unsigned int Kick(BATCHKIND kind, int i)
{
    // i counts within the batch, so each batch starts a strip afresh. A list runs 1, 1, 0; a quad
    // runs 1, 1, 0, 0, which makes two triangles of four corners given in strip order.
    switch (kind) {
    case LIST:
        return i % 3 < 2;
    case STRIP:
        return i < 2;
    default:
        return i % 4 < 2;
    }
}

static unsigned int *Colours(unsigned int *p, BATCHKIND kind, const KHVTX *v, int b)
{
    // Quads send one word a colour and let the VIF widen the bytes; the other kinds send a full
    // quadword. Either way the 3:1 write cycle puts the colours at TOPS + 5, 8, 11 and so on.
    if (kind == QUADS) {
        *p++ = UNPACK_COLOUR_BYTES | (unsigned int)b << 16;
        for (int i = 0; i < b; i++)
            memcpy(p++, v[i].rgba, 4);
        return p;
    }
    *p++ = UNPACK_COLOURS | (unsigned int)b << 16;
    for (int i = 0; i < b; i++)
        p = vpQuadword(p, v[i].rgba[0], v[i].rgba[1], v[i].rgba[2], v[i].rgba[3]);
    return p;
}

// Position and texture quadwords. Lists and strips carry the kick in the
// low byte of normal x and two normal components beside u, v; quads mark
// a strip start in bit 15 (0x7FFF + kick).
static unsigned int *Vertices(unsigned int *p, BATCHKIND kind, const KHVTX *v, int b)
{
    *p++ = UNPACK_VERTICES | (unsigned int)b << 17;
    // The shift by 17 above puts 2b in the count field, two quadwords a vertex and 84 for a full
    // batch. The 3:2 cycle places them at TOPS + 3 and 4, then 6 and 7, leaving the gaps that the
    // colours fill.
    for (int i = 0; i < b; i++) {
        unsigned int kick = Kick(kind, i);
        // The kick replaces the low eight mantissa bits of nx, which costs the normal a little
        // precision.
        unsigned int flag = kind == QUADS ? 0x7FFF + kick : (Bits(v[i].nx) & ~0xFFu) | kick;
        p = vpQuadword(p, Bits(v[i].x), Bits(v[i].y), Bits(v[i].z), flag);
        if (kind == QUADS)
            p = vpQuadword(p, Fixed12(v[i].u), Fixed12(v[i].v), 0, 0);
        else
            p = vpQuadword(p, Fixed12(v[i].u), Fixed12(v[i].v), Fixed12(v[i].ny), Fixed12(v[i].nz));
    }
    return p;
}

// Whole primitives only, so every batch advances.
static int WholeCount(BATCHKIND kind, int n)
{
    if (n < 0)
        return 0;
    // 8 list vertices become 6, and 7 quad vertices become 4. With 3 quad vertices left over,
    // BatchSize would return 0 and the loop in ClipBatches would not end.
    return kind == LIST ? n - n % 3 : kind == QUADS ? n - n % 4 : n;
}

static int BatchSize(BATCHKIND kind, int remaining)
{
    // 42 is a multiple of 3, so list batches hold whole triangles without rounding; quads come
    // down to 40. A different BATCH_MOST must stay a multiple of 3.
    int b = remaining < BATCH_MOST ? remaining : BATCH_MOST;
    return kind == QUADS ? b - b % 4 : b;
}

static unsigned int *ClipBatches(unsigned int *p, BATCHKIND kind, const KHVTX *v, int n)
{
    // In BATCHKIND order, list, strip, quads, which is not the order of the mark values.
    static const unsigned char marks[] = {MARK_CLIPTRI3D, MARK_CLIPTRISTRIP3D, MARK_CLIPQUAD3D};
    // Kept so that the mark can go into the tag's third byte, above the 16-bit quadword count.
    unsigned int *tag = p;
    p = vpDmaTag_Cnt(p);
    ((unsigned char *)tag)[2] = marks[kind];
    *p++ = UNPACK_FAN_TAG;
    // Goes to a fixed VU1 address, so one copy serves the whole packet. The batch data is
    // addressed from TOPS and is sent again for each MSCAL.
    p = Tag(p, FAN_TAG);
    for (int done = 0, remaining = WholeCount(kind, n); remaining > 0;) {
        int b = BatchSize(kind, remaining);
        *p++ = UNPACK_BATCH_TAG;
        p = Tag(p, BATCH_TAG | (unsigned int)b);
        *p++ = UNPACK_HEADER;
        *p++ = (unsigned int)(3 * b) & 0xFFFF;
        *p++ = 0;
        *p++ = VIF_STCYCL_3_1;
        p = Colours(p, kind, v + done, b);
        *p++ = VIF_STCYCL_3_2;
        p = Vertices(p, kind, v + done, b);
        *p++ = VIF_STCYCL_1_1;
        *p++ = kind == QUADS ? MSCAL_CLIPTRI : MSCAL_STRIP;
        done += b;
        remaining -= b;
    }
    return vpDmaTag_Close(p);
}

static int StreamClip(BATCHKIND kind, const KHVTX *v, int n, const KHMTX *matrix, KHRNDRSTREAM *stream)
{
    // Comes before KhRndrStreamSetLocalMtx, which is handed no matrix itself. Null is replaced by
    // the identity here, so an earlier object's matrix is not picked up.
    KhRndrSetLocalMtx(matrix ? matrix : &khmtx_identity, 2);
    KhRndrStreamLink(stream);
    KhRndrStreamSetMisc(stream);
    KhRndrStreamSetViewMtx(stream);
    KhRndrStreamSetLocalMtx(stream);
    stream->ptr = ClipBatches(stream->ptr, kind, v, n);
    KhRndrStreamClose(stream);
    return 1;
}

int KhRndrStreamTri3dClip(const KHVTX *vertices, int n, const KHMTX *matrix, KHRNDRSTREAM *stream)
{
    return StreamClip(LIST, vertices, n, matrix, stream);
}

// A strip longer than a batch goes as separate strips: the triangles that
// would join them are not drawn.
int KhRndrStreamTriStrip3dClip(const KHVTX *vertices, int n, const KHMTX *matrix, KHRNDRSTREAM *stream)
{
    // 50 vertices go as 42 and 8, giving 40 + 6 triangles where one strip would give 48.
    return StreamClip(STRIP, vertices, n, matrix, stream);
}

int KhRndrStreamQuad3dClip(const KHVTX *vertices, int n, const void *, KHRNDRSTREAM *stream)
{
    // The third argument is ignored: the quads are drawn with the matrices the caller has already
    // put in the stream.
    stream->ptr = ClipBatches(stream->ptr, QUADS, vertices, n);
    return 1;
}

static KHMTL *Material3d(KHMTL *material) { return material ? material : khmtl_defaultmtl3d; }

int KhRndrTri3dClip(const KHVTX *vertices, int n, const KHMTX *matrix, KHMTL *material)
{
    // The packet goes into the material's own stream, the default material's when none is given.
    return KhRndrStreamTri3dClip(vertices, n, matrix, &Material3d(material)->rstream);
}

int KhRndrTriStrip3dClip(const KHVTX *vertices, int n, const KHMTX *matrix, KHMTL *material)
{
    return KhRndrStreamTriStrip3dClip(vertices, n, matrix, &Material3d(material)->rstream);
}

int KhRndrQuad3d(const KHVTX *, KHMTL *) { return 1; }

// The camera's screen matrix, with the object's in front.
static KHMTX ScreenMtx(const KHMTX *matrix)
{
    // A copy, so putting the object's matrix in front leaves the camera's own untouched.
    KHMTX s = *KhCameraGetVPCSMtx();
    if (matrix)
        KhMtxMulH(&s, matrix, &s);
    return s;
}

static KHVEC4 Point(const KHVTX *v) { return {v->x, v->y, v->z, 1.0f}; }

// A plane of the clip volume: the lane it bounds, and whether from above.
typedef struct LinePlane {
    int lane;
    float sign; // +1: x <= |w|; -1: x >= -|w|
} LinePlane;

// Relies on x, y and z being consecutive floats in KHVEC4; lane 0 is x, 1 is y and 2 is z.
static float Lane(const KHVEC4 *v, int lane) { return (&v->x)[lane]; }

void ClipLinePoint(KHVEC4 *a, const KHVEC4 *b, KHVEC4 *p, const KHVEC4 *q)
{
    static const LinePlane planes[6] = {{0, 1}, {0, -1}, {1, 1}, {1, -1}, {2, 1}, {2, -1}};
    for (const LinePlane &plane : planes) {
        // w is read again for each plane, because an earlier plane may have moved p.
        float w = fabsf(p->w);
        if (plane.sign * Lane(p, plane.lane) <= w)
            continue;
        // Signed distances from the plane, and from them the fraction of the way to q. With p at x
        // 3, q at x 0 and both w 1, the plane x = w gives dp 2, dq -1 and t 2/3, which moves p to
        // x 1.
        float dp = Lane(p, plane.lane) - plane.sign * p->w, dq = Lane(q, plane.lane) - plane.sign * q->w;
        float t = KhSatDiv(dp, dp - dq);
        KhVec4Lerp(a, b, a, t);
        KhVec4Lerp(p, q, p, t);
    }
}

static unsigned int *Rgba(unsigned int *p, const unsigned char *rgba)
{
    return vpQuadword(p, rgba[0], rgba[1], rgba[2], rgba[3]);
}

// Screen position divided by w, as integers.
static unsigned int *Xyz(unsigned int *p, float x, float y, float z)
{
    return vpQuadword(p, (unsigned int)(int)x, (unsigned int)(int)y, (unsigned int)(int)z, 0);
}

// Lines and unclipped strips go to the shared 2D stream, not the material's own. ptr is read last,
// after the state and material have been added.
static unsigned int *OpenPacket2d(KHMTL *material)
{
    KhRndrStreamLink(rndrstream_2d);
    KhRndrStreamSetMisc(rndrstream_2d);
    KhRndrStreamAddMtl(rndrstream_2d, Material3d(material));
    return rndrstream_2d->ptr;
}

static void ClosePacket2d(unsigned int *p)
{
    rndrstream_2d->ptr = vpDmaTag_Close(p);
    KhRndrStreamClose(rndrstream_2d);
}

int KhRndrLine3d(const KHVTX *ends, KHMTL *material, const KHMTX *matrix)
{
    KHMTX s = ScreenMtx(matrix), c = *KhCameraGetVPCMtx();
    if (matrix)
        KhMtxMulH(&c, matrix, &c);
    KHVEC e0 = {ends[0].x, ends[0].y, ends[0].z}, e1 = {ends[1].x, ends[1].y, ends[1].z};
    int o0 = KhCameraClipTestPoints(&e0, 1, matrix), o1 = KhCameraClipTestPoints(&e1, 1, matrix);
    // A shared bit means both ends lie beyond the same plane, so no part of the line can be
    // visible.
    if (o0 & o1)
        return 0;
    KHVEC4 p0 = Point(&ends[0]), p1 = Point(&ends[1]), q0, q1;
    if (o0 | o1) {
        // The clip-space points must be made before p0 and p1 are overwritten with their screen
        // forms below. They are needed only when an end is outside.
        KhVec4MtxTransformH(&q0, &p0, &c);
        KhVec4MtxTransformH(&q1, &p1, &c);
    }
    KhVec4MtxTransformH(&p0, &p0, &s);
    KhVec4MtxTransformH(&p1, &p1, &s);
    // Each p is the screen form of the same end as its q, both before the division by w, so a
    // fraction found in clip space holds for both. The second call may use the moved p0 and q0, as
    // they still lie on the same line.
    if (o0)
        ClipLinePoint(&p0, &p1, &q0, &q1);
    if (o1)
        ClipLinePoint(&p1, &p0, &q1, &q0);
    unsigned int *p = vpDmaTag_CntEx(OpenPacket2d(material), VIF_NOP, VIF_NOP);
    // 7 quadwords: the GIF tag and three registers for each of the two ends.
    p = vpQuadword(p, VIF_NOP, VIF_NOP, VIF_FLUSHE, VIF_DIRECT | 7);
    p = gsBeginGifPacket(p, 2, 1, 1, PRIM_LINE, GIF_PACKED, 3, GS_ST, GS_RGBAQ, GS_XYZ2);
    const KHVEC4 *screen[2] = {&p0, &p1};
    for (int i = 0; i < 2; i++) {
        float q = KhSatRecip(screen[i]->w);
        // Lines carry no texture coordinates, but the ST is still sent so that RGBAQ gets a Q of
        // 1.
        p = vpQuadword(p, 0, 0, Bits(1.0f), 0);
        p = Rgba(p, ends[i].rgba);
        p = Xyz(p, KhSatMul(screen[i]->x, q), KhSatMul(screen[i]->y, q), KhSatMul(screen[i]->z, q));
    }
    ClosePacket2d(p);
    return 1;
}

int KhRndrTriStrip3d(const KHVTX *vertices, int n, KHMTL *material, const KHMTX *matrix)
{
    KHMTX s = ScreenMtx(matrix);
    if (n < 0)
        n = 0;
    // FLUSH and DIRECT ride in the DMA tag, so the GIF tag follows at once. 8 vertices make a
    // count of 25; a negative n was made 0 above and sends the GIF tag alone.
    unsigned int *p = vpDmaTag_CntEx(OpenPacket2d(material), VIF_FLUSH, VIF_DIRECT | (unsigned int)(1 + 3 * n));
    // The ST first: a PACKED RGBAQ takes its Q.
    p = gsBeginGifPacket(p, n, 1, 1, PRIM_TRIANGLE_STRIP, GIF_PACKED, 3, GS_ST, GS_RGBAQ, GS_XYZ2);
    for (int i = 0; i < n; i++) {
        const KHVTX *v = &vertices[i];
        KHVEC position = {v->x, v->y, v->z}, screen;
        KhVecMtxTransformH(&screen, &position, &s);
        // A constant Q of 1 means the texture is interpolated linearly on screen, without
        // perspective correction.
        p = vpQuadword(p, Bits(v->u), Bits(v->v), Bits(1.0f), 0);
        p = Rgba(p, v->rgba);
        p = Xyz(p, screen.x, screen.y, screen.z);
    }
    ClosePacket2d(p);
    return 1;
}

// With the camera at the origin, p (0, 0, 5), a (1, 0, 5) and b (0, 1, 5) give 5; swapping a and b
// gives -5. The result is 0 when the camera lies in the triangle's plane or the triangle has no
// area.
float GlobalCam3DNClip(const KHVEC *p, const KHVEC *a, const KHVEC *b)
{
    KHVEC camera, to_camera, normal;
    KhCameraGetTrans(&camera);
    KhVecSub(&to_camera, p, &camera);
    KhVecCrossRel(&normal, p, a, b);
    return KhVecDot(&to_camera, &normal);
}

KHRNDRLINEDBGHOOK khrndr_line3d_dbg_hook;

void KhRndrLine3dDbg(unsigned int colour, float x1, float y1, float z1, float x2, float y2, float z2)
{
    if (khrndr_line3d_dbg_hook)
        khrndr_line3d_dbg_hook(colour, x1, y1, z1, x2, y2, z2);
}

// KhRndrLine3dDbg passes its line straight to the hook and stores nothing, so there is nothing to
// flush.
void KhRndrLine3dDbgFlush(void) {}

void KhRndrTest(void) {}
