// Shadow volumes for the fx2 program: the static outline packets (square,
// capsule, the light fan) that each shape CALLs, and the submitters that
// send a shape's matrix, light and vectors behind them, or a mesh's
// polygons in batches.
#include "kh3d/khcamera.h"
#include "kh3d/khlight.h"
#include "kh3d/khmtl.h"
#include "kh3d/khshadow.h"
#include "kh3d/khstream.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"

#include <cmath>
#include <cstring>

// Builds the packets that draw extruded shadow volumes, by two routes. On the first, Shape chains
// a CALL to a prebuilt outline with one ellipsoid's or cylinder's matrix, light and vectors ahead
// of a VU1 start, while meshes send polygon records in batches. On the second, OldVolume takes an
// outline already placed in world space, projects and clips it on the processor and sends coloured
// strips and a fan. Both append at the stream's ptr and move it past what they wrote, so the
// stream must be linked before and closed after. The light fan follows curlight and must be
// rebuilt by KhRndrShadowLightFan before ellipsoids use a new light.
static const char khshadowvol_path[] = "..\\kh2.ps2\\kh3d\\khshadowvol";

unsigned int *NRCylData, *NRCylCapData, *NRFanData;
KHVEC lightfan[9];
float *khrndr_lightfan;

// The SHAPE_ and POLY_ values are quadword addresses that must not overlap. For a shape, the
// matrix fills 0xA6 to 0xA9, the light and four vectors 0xAA to 0xAE, and the count sits at 0xAF
// with the outline points behind it. For a mesh, records grow from 0xA5 towards the camera at
// 0xBE: 17 points with their record and the ending quadword reach 0xB7.
enum {
    VIF_NOP = 0, VIF_MSCAL = 0x14000000,
    UNPACK_V4_32 = 0x6C000000, UNPACK_V3_32 = 0x68000000, UNPACK_TOPS = 0x8000,
    VU_CLIPKICKBUFF = 0x56, IDX_HDR = 2, GIFPKTBASE = 0xD2,
    SHAPE_CAMERA = 0xA5, SHAPE_MATRIX = 0xA6, SHAPE_LIGHT = 0xAA, SHAPE_COUNT = 0xAF,
    POLY_RECORDS = 0xA5, POLY_CAMERA = 0xBE, POLY_MATRIX = 0xBF, POLY_LIGHT = 0xC3,
    POLY_BATCH = 16,      // input quadwords a batch may reach
    POLY_MAX_POINTS = 17, // more would overrun the batch's input with output
    MSCAL_CYLINDER = 0x300, MSCAL_ELLIPSOID = 0x302, MSCAL_POLYGONS = 0x304, MSCAL_POLYGONS_DEBUG = 0x308,
    PRIM_TRISTRIP = 4, PRIM_TRIFAN = 5,
};

// Four quadwords to SHAPE_MATRIX with UNPACK_TOPS give 0x6C0480A6; the TOPS bit makes the address
// relative to the VU1 buffer being filled.
static unsigned int Unpack(unsigned int format, unsigned int count, unsigned int address)
{
    return format | count << 16 | address;
}

static unsigned int Bits(float f)
{
    unsigned int bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// PACKED, PRE, EOP with ST, RGBAQ, XYZ2.
static unsigned int *StripTag(unsigned int *p, unsigned int prim, unsigned int nloop)
{
    return vpQuadword(p, 0x8000 | nloop, 1u << 14 | prim << 15 | 3u << 28, 0x512, 0);
}

// RET tag, the fan tag, the strip tag and output size for the points, and
// the points, which the caller writes at the address returned.
static unsigned int *OutlinePacket(int points, float **at)
{
    // Counts the words in the order they are written, the last term being the count quadword and
    // the points. DMA moves whole quadwords, so the size is rounded up: 5 points need 41 words and
    // get 44, or 176 bytes.
    int words = 4 + 4 + 5 + 3 + 1 + 4 * (points + 1);
    unsigned int *packet = (unsigned int *)KhMemAllocFn(4 * ((words + 3) & ~3), khshadowvol_path, __LINE__);
    KH_ASSERT(khshadowvol_path, packet);
    unsigned int *p = vpDmaTag_RetEx(packet, VIF_NOP, Unpack(UNPACK_V4_32, 1, VU_CLIPKICKBUFF));
    p = StripTag(p, PRIM_TRIFAN, 0);
    *p++ = Unpack(UNPACK_V4_32 | UNPACK_TOPS, 1, GIFPKTBASE);
    // Each outline point gives two strip vertices, one at the shape and one extruded, so 5 points
    // loop 10 times.
    p = StripTag(p, PRIM_TRISTRIP, 2 * (unsigned int)points);
    *p++ = 0x6D018002; // V4-16 to the header
    *p++ = 6 * (unsigned int)points;
    *p++ = 0;
    *p++ = Unpack(UNPACK_V4_32 | UNPACK_TOPS, (unsigned int)points + 1, SHAPE_COUNT);
    p = vpQuadword(p, (unsigned int)points, 0, 0, 0);
    *at = (float *)p;
    // The end follows from the count alone, so the packet can be closed before its points are
    // filled in.
    vpDmaTag_Close(p + 4 * points);
    return packet;
}

static unsigned int *Outline(const float (*points)[4], int n)
{
    float *at;
    unsigned int *packet = OutlinePacket(n, &at);
    // The points are copied, so a caller may pass an array on its stack, as the capsule is.
    memcpy(at, points, 16 * n);
    return packet;
}

unsigned int *KhRndrCylMakeData(void)
{
    // The columns weigh the half axis, the radius along the axis and, in the last two, the radius
    // across it; CylinderOutline applies the same weights. The first corner is thus one half axis
    // up and one radius to the side. The fifth point repeats the first to close the strip.
    static const float square[5][4] = {{1, 0, 1, 0}, {-1, 0, 1, 0}, {-1, 0, -1, 0}, {1, 0, -1, 0}, {1, 0, 1, 0}};
    return Outline(square, 5);
}

unsigned int *KhRndrCylCapMakeData(void)
{
    float s = KhTrigSin(KH_ANGLE_TURN / 8);
    // The square's corners with three more points round each end. With s about 0.707, {-1, -s, 0,
    // s} lies beyond the lower end by 0.707 radius and as far to the side, and {-1, -1, 0, 0} is
    // the tip.
    const float capsule[11][4] = {{1, 0, 1, 0},   {-1, 0, 1, 0}, {-1, -s, 0, s}, {-1, -1, 0, 0},
                                  {-1, -s, 0, -s}, {-1, 0, -1, 0}, {1, 0, -1, 0},  {1, s, 0, -s},
                                  {1, 1, 0, 0},   {1, s, 0, s},  {1, 0, 1, 0}};
    return Outline(capsule, 11);
}

// Eight unit vectors 45 degrees apart across the light. The packet is
// built once and its points rewritten in place: on the host a frame's
// chain runs when it is handed over, so the frame before has read them.
unsigned int *KhRndrShadowLightFan(void)
{
    static unsigned int *packet;
    // The points' address doubles as the sign that the packet exists, so it must be set nowhere
    // else.
    if (!khrndr_lightfan)
        packet = OutlinePacket(9, &khrndr_lightfan);
    const KHVEC *l = &curlight;
    // Only the light's direction matters here, as it is reduced to a heading and a pitch. For a
    // light along +z both are 0 and the loop gives (ca, -sa, 0), a circle in the xy plane at right
    // angles to it.
    int theta = KhAtan2D(l->x, l->z), phi = KhAtan2D(-l->y, sqrtf(l->x * l->x + l->z * l->z));
    float st = KhTrigSin(theta), ct = KhTrigCos(theta), sp = KhTrigSin(phi), cp = KhTrigCos(phi);
    for (int i = 0; i < 8; i++) {
        float sa = KhTrigSin(i * 8192), ca = KhTrigCos(i * 8192);
        lightfan[i] = {ca * ct - sa * sp * st, -sa * cp, -sa * sp * ct - ca * st};
    }
    // The ninth point wraps to the first and closes the outline. lightfan itself keeps only eight,
    // so EllipsoidOutline wraps its index in the same way.
    for (int i = 0; i < 9; i++) {
        const KHVEC &v = lightfan[i % 8];
        const float point[4] = {v.x, v.y, v.z, 0};
        memcpy(khrndr_lightfan + 4 * i, point, 16);
    }
    return packet;
}

// Writes three words only, which suits the V3-32 unpacks; under a V4-32 unpack the caller must add
// the fourth.
static unsigned int *Vector(unsigned int *p, const KHVEC *v)
{
    memcpy(p, v, 12);
    return p + 3;
}

static unsigned int *Camera(unsigned int *p)
{
    const KHVEC position = {global_camera.mtx.m[3][0], global_camera.mtx.m[3][1], global_camera.mtx.m[3][2]};
    p = Vector(p, &position);
    *p++ = 0;
    return p;
}

// CALL of the outline, then camera, matrix, light and the shape's four
// vectors, and the entry.
static void Shape(const unsigned int *outline, const KHMTX *entry, const KHVEC *light, const KHVEC *const vectors[4],
                  unsigned int entry_point)
{
    KHRNDRSTREAM *s = rndrstream_fx;
    // The outline comes first and the MSCAL last, because starting the program swaps the VU1
    // buffers. All TOPS-relative data of a shape must arrive before that to land in the same
    // buffer.
    s->ptr = vpDmaTag_Call(s->ptr, outline);
    unsigned int *p = vpDmaTag_Cnt(s->ptr);
    *p++ = Unpack(UNPACK_V4_32 | UNPACK_TOPS, 1, SHAPE_CAMERA);
    p = Camera(p);
    *p++ = Unpack(UNPACK_V4_32 | UNPACK_TOPS, 4, SHAPE_MATRIX);
    memcpy(p, entry, 64);
    p += 16;
    *p++ = Unpack(UNPACK_V3_32 | UNPACK_TOPS, 5, SHAPE_LIGHT);
    p = Vector(p, light);
    for (int k = 0; k < 4; k++)
        p = Vector(p, vectors[k]);
    *p++ = VIF_MSCAL | entry_point;
    s->ptr = vpDmaTag_Close(p);
}

void KhRndrShadowEllipse(const KHMTX *entry, const KHSHADOWELLIPSOID *ellipsoids, int count, const KHVEC *light)
{
    for (int i = 0; i < count; i++) {
        const KHSHADOWELLIPSOID *e = &ellipsoids[i];
        const KHVEC *vectors[4] = {&e->centre, &e->axis[0], &e->axis[1], &e->axis[2]};
        // The CALL only refers to the fan, so its points are read when the chain runs, not when
        // the shape is appended. Ellipsoids in one chain therefore share a single light direction.
        Shape(NRFanData, entry, light, vectors, MSCAL_ELLIPSOID);
    }
}

void KhRndrShadowCylinderCap(const KHMTX *entry, const KHSHADOWCYLINDER *cylinders, int count, const KHVEC *light)
{
    for (int i = 0; i < count; i++) {
        const KHSHADOWCYLINDER *c = &cylinders[i];
        const KHVEC *vectors[4] = {&c->centre, &c->half_axis, &c->radius1, &c->radius2};
        // The flag is the lowest mantissa bit of the coordinate, so it can stay in the centre that
        // is sent. Both outlines run the same entry, and the count in the outline packet tells it
        // how many points to take.
        Shape(Bits(c->centre.x) & 1 ? NRCylCapData : NRCylData, entry, light, vectors, MSCAL_CYLINDER);
    }
}

// The tags and constants each of the two VU1 buffers needs once.
static unsigned int *PolyHeader(unsigned int *p, const KHMTX *entry, const KHVEC *light)
{
    *p++ = Unpack(UNPACK_V4_32, 1, VU_CLIPKICKBUFF);
    p = StripTag(p, PRIM_TRIFAN, 0);
    *p++ = Unpack(UNPACK_V4_32 | UNPACK_TOPS, 1, GIFPKTBASE);
    p = StripTag(p, PRIM_TRISTRIP, 0);
    *p++ = 0x6D018002;
    *p++ = 0;
    *p++ = 0;
    *p++ = Unpack(UNPACK_V4_32 | UNPACK_TOPS, 1, POLY_CAMERA);
    p = Camera(p);
    *p++ = Unpack(UNPACK_V4_32 | UNPACK_TOPS, 4, POLY_MATRIX);
    memcpy(p, entry, 64);
    p += 16;
    *p++ = Unpack(UNPACK_V4_32 | UNPACK_TOPS, 1, POLY_LIGHT);
    p = Vector(p, light);
    *p++ = 0;
    return p;
}

// Puts a zero quadword where the next polygon's record would stand, so its point count reads 0 and
// ends the list, then starts the program on the batch.
static unsigned int *EndBatch(unsigned int *p, unsigned int address)
{
    *p++ = Unpack(UNPACK_V4_32 | UNPACK_TOPS, 1, address);
    p = vpQuadword(p, 0, 0, 0, 0);
    *p++ = VIF_MSCAL | (testdebug ? MSCAL_POLYGONS_DEBUG : MSCAL_POLYGONS);
    return p;
}

void KhRndrShadowPols(const KHMTX *entry, const KHSHADOWPOLY *polys, const KHSHADOWPOINT *points, const KHVEC *light)
{
    KHRNDRSTREAM *s = rndrstream_fx;
    unsigned int *p = PolyHeader(vpDmaTag_Cnt(s->ptr), entry, light);
    // The polygon count sits in the first point's word and has to be read before points moves on.
    int count = points[0].word;
    unsigned int address = POLY_RECORDS, used = 0;
    bool first_batch = true;
    for (int i = 0; i < count; i++) {
        unsigned int n = (unsigned int)polys[i].point_count;
        const KHSHADOWPOINT *from = points;
        // Points of successive polygons lie end to end, so the pointer moves on even for a polygon
        // that is then skipped; otherwise later ones would read the wrong points.
        points += n;
        if (n > POLY_MAX_POINTS) {
            KhDebugMsgProlog(khshadowvol_path, __LINE__)("Shadow polygon of %d points skipped", (int)n);
            continue;
        }
        // One quadword is kept for the ending record. With 10 used, 4 points bring the batch to 15
        // and still fit, while 5 would make 16 and start a new one. A polygon of 15 to 17 points
        // exceeds this even alone, so it closes the batch before it and takes the next for itself.
        if (used + n + 1 >= POLY_BATCH) {
            p = EndBatch(p, address);
            if (first_batch)
                p = PolyHeader(p, entry, light); // the second VU1 buffer
            // The program start has swapped buffers, so the second batch needs its own header.
            // From the third on, both buffers already hold theirs.
            first_batch = false;
            address = POLY_RECORDS, used = 0;
        }
        *p++ = Unpack(UNPACK_V4_32 | UNPACK_TOPS, 1, address);
        memcpy(p, &polys[i], 16);
        p += 4;
        *p++ = Unpack(UNPACK_V3_32 | UNPACK_TOPS, n, address + 1);
        for (unsigned int j = 0; j < n; j++)
            p = Vector(p, &from[j].position);
        address += n + 1, used += n + 1;
    }
    // With no polygon taken, the header goes out but no program is started.
    if (used)
        p = EndBatch(p, address);
    s->ptr = vpDmaTag_Close(p);
}

// The processor-side volumes: each side quad and the cap projected here and
// sent as GIF packets of their own, coloured by their winding on screen.
enum { VIF_FLUSHE = 0x10000000, VIF_DIRECT = 0x50000000, GS_RGBAQ = 1, GS_XYZ2 = 5 };
static const float near_w = 0.8f;

// Names the sign of Winding that counts up; the rest counts down. The AT_OR forms decide
// primitives of zero area: a winding of 0 counts up under COUNT_UP_AT_OR_BELOW and down under
// COUNT_UP_BELOW.
typedef enum { COUNT_UP_BELOW, COUNT_UP_AT_OR_BELOW, COUNT_UP_ABOVE, COUNT_UP_AT_OR_ABOVE } WINDINGRULE;

typedef struct OLDVOLUME {
    WINDINGRULE side, cap;
    int cap_omitted; // the testflip bit
} OLDVOLUME;

static bool CountsUp(WINDINGRULE rule, float k)
{
    switch (rule) {
    case COUNT_UP_BELOW: return k < 0;
    case COUNT_UP_AT_OR_BELOW: return k <= 0;
    case COUNT_UP_ABOVE: return k > 0;
    default: return k >= 0;
    }
}

typedef struct CLIPVTX {
    float v[4];
} CLIPVTX;

// Treats the point as a row vector with w of 1, so row 3 adds the translation. The result is not
// yet divided, since ClipEdge has to interpolate before the divide.
static CLIPVTX Project(const KHVEC *p)
{
    const KHMTX *m = KhCameraGetVPCSMtx();
    CLIPVTX c;
    for (int k = 0; k < 4; k++)
        c.v[k] = p->x * m->m[0][k] + p->y * m->m[1][k] + p->z * m->m[2][k] + m->m[3][k];
    return c;
}

// Moves a vertex behind w = 0.8 along its extrusion edge onto it; false
// when the whole edge lies there.
static bool ClipEdge(CLIPVTX *bottom, CLIPVTX *top)
{
    // Once this test has passed, a vertex below the plane has its partner strictly above it, so
    // the divisor for t is positive and t lies between 0 and 1. With w of 0.3 and 1.3, t is 0.5
    // and the vertex moves halfway.
    if (bottom->v[3] <= near_w && top->v[3] <= near_w)
        return false;
    CLIPVTX *behind = bottom->v[3] < near_w ? bottom : top->v[3] < near_w ? top : nullptr;
    if (behind) {
        const CLIPVTX *other = behind == bottom ? top : bottom;
        float t = (near_w - behind->v[3]) / (other->v[3] - behind->v[3]);
        for (int k = 0; k < 4; k++)
            behind->v[k] += (other->v[k] - behind->v[k]) * t;
    }
    return true;
}

// Clamps before the cast, as converting a float outside the unsigned range is undefined. The
// limits used are 65535 for the 16-bit x and y, and 4294967040, the largest float below 2^32, for
// z.
static unsigned int Saturate(float f, float high)
{
    return f < 0.0f ? 0 : f > high ? (unsigned int)high : (unsigned int)f;
}

typedef struct SCREENVTX {
    unsigned int x, y, z;
} SCREENVTX;

// No viewport step follows the divide, so the camera's matrix must already scale to GS
// coordinates.
static SCREENVTX Screen(const CLIPVTX *c)
{
    float q = KhSatRecip(c->v[3]);
    return {Saturate(KhSatMul(c->v[0], q), 65535.0f), Saturate(KhSatMul(c->v[1], q), 65535.0f),
            Saturate(KhSatMul(c->v[2], q), 4294967040.0f)};
}

// The cross product of the first two edges, so only the first three vertices decide. (0,0),
// (16,0), (0,16) give 256, and swapping the last two gives -256. The values become floats first
// because unsigned differences would wrap.
static float Winding(const SCREENVTX *p)
{
    float x[3] = {(float)p[0].x, (float)p[1].x, (float)p[2].x}, y[3] = {(float)p[0].y, (float)p[1].y, (float)p[2].y};
    return (x[1] - x[0]) * (y[2] - y[1]) - (y[1] - y[0]) * (x[2] - x[1]);
}

// One GIF packet of n vertices in one colour.
static void GifPrimitive(KHRNDRSTREAM *stream, unsigned int prim, const SCREENVTX *p, int n, bool up)
{
    // The DIRECT count is the GIF tag plus two quadwords per vertex, 9 for a quad. FLUSHE waits
    // for the running VU1 program to end before the data goes out.
    unsigned int *q = vpDmaTag_CntEx(stream->ptr, VIF_FLUSHE, VIF_DIRECT | (unsigned int)(2 * n + 1));
    q = vpQuadword(q, 0x8000 | (unsigned int)n, 1u << 14 | prim << 15 | 2u << 28, GS_RGBAQ | GS_XYZ2 << 4, 0);
    // In eight bits 255 acts as minus one: adding 1 and then 255 gives 256, which wraps to 0.
    unsigned int shade = up ? 1 : 255;
    for (int i = 0; i < n; i++) {
        q = vpQuadword(q, shade, shade, shade, 0x80);
        q = vpQuadword(q, p[i].x, p[i].y, p[i].z, 0);
    }
    stream->ptr = vpDmaTag_Close(q);
}

// bottom: n outline points in world space, the last repeating the first.
// Returns the side quads drawn.
static int OldVolume(KHRNDRSTREAM *stream, const KHVEC *bottom, int n, const KHVEC *light, const OLDVOLUME *rule)
{
    // Released at the single exit below, so an early return must not be added between the two.
    SCREENVTX *cap = (SCREENVTX *)KhScratchAlloc32(n * (int)sizeof(SCREENVTX));
    int drawn = 0;
    for (int i = 0; i < n; i++) {
        CLIPVTX c = Project(&bottom[i]);
        cap[i] = Screen(&c);
    }
    for (int i = 0; i + 1 < n; i++) {
        CLIPVTX quad[4];
        for (int j = 0; j < 2; j++) {
            KHVEC top;
            KhVecAdd(&top, &bottom[i + j], light);
            // Strip order: both bottom points, then both tops. An extrusion edge is therefore the
            // pair 0 and 2 or the pair 1 and 3, which is how ClipEdge is called.
            quad[j] = Project(&bottom[i + j]);
            quad[2 + j] = Project(&top);
        }
        // One edge wholly at or behind the plane drops the entire quad, which is then missing from
        // the returned count too.
        if (!ClipEdge(&quad[0], &quad[2]) || !ClipEdge(&quad[1], &quad[3]))
            continue;
        SCREENVTX p[4];
        for (int k = 0; k < 4; k++)
            p[k] = Screen(&quad[k]);
        GifPrimitive(stream, PRIM_TRISTRIP, p, 4, CountsUp(rule->side, Winding(p)));
        drawn++;
    }
    // Closes only the end at the shape; the extruded end gets no cap. The fan uses the outline as
    // projected above, not the clipped corners.
    if (!(testflip & rule->cap_omitted))
        GifPrimitive(stream, PRIM_TRIFAN, cap, n, CountsUp(rule->cap, Winding(cap)));
    KhScratchRelease();
    return drawn;
}

// The world outline of an ellipsoid or cylinder from its outline weights,
// as the fx2 entries place them.
static void EllipsoidOutline(KHVEC *out, const KHMTX *m, const KHSHADOWELLIPSOID *e)
{
    KHVEC c, axis[3], unit[3];
    KhVecMtxTransform(&c, &e->centre, m);
    for (int k = 0; k < 3; k++) {
        KHVEC end;
        // The transform includes the translation, so an axis is carried over as an end point and
        // the transformed centre is subtracted again.
        KhVecAdd(&end, &e->centre, &e->axis[k]);
        KhVecMtxTransform(&axis[k], &end, m);
        KhVecSub(&axis[k], &axis[k], &c);
        KhVecNorm(&unit[k], &axis[k]);
    }
    // Each fan direction is split along the unit axes and each part stretched by its full axis.
    // For a sphere of radius 2, the direction (1, 0, 0) lands at c + (2, 0, 0).
    for (int i = 0; i < 9; i++) {
        out[i] = c;
        for (int k = 0; k < 3; k++)
            KhVecScaleAccum(&out[i], &axis[k], KhVecDot(&lightfan[i % 8], &unit[k]));
    }
}

static void CylinderOutline(KHVEC *out, const KHMTX *m, const KHSHADOWCYLINDER *cylinder, const KHVEC *light,
                            const float (*weights)[4], int n)
{
    const KHVEC *ends[3] = {&cylinder->half_axis, &cylinder->radius1, &cylinder->radius2};
    KHVEC c, v[3];
    KhVecMtxTransform(&c, &cylinder->centre, m);
    for (int k = 0; k < 3; k++) {
        KHVEC end;
        KhVecAdd(&end, &cylinder->centre, ends[k]);
        KhVecMtxTransform(&v[k], &end, m);
        KhVecSub(&v[k], &v[k], &c);
    }
    KHVEC across, along;
    // At right angles to both the axis and the light, this points to the cylinder's edge as the
    // light sees it.
    KhVecCross(&across, &v[0], light);
    KhVecNorm(&across, &across);
    KhVecNorm(&along, &v[0]);
    // Gives the extent of an elliptical section in that direction. Radii of 3 and 4 give 4 when
    // across lies along the second, and about 3.54 halfway between them.
    float r1 = KhVecDot(&across, &v[1]), r2 = KhVecDot(&across, &v[2]), radius = sqrtf(r1 * r1 + r2 * r2);
    for (int i = 0; i < n; i++) {
        const float *q = weights[i];
        out[i] = c;
        KhVecScaleAccum(&out[i], &v[0], q[0]);
        KhVecScaleAccum(&out[i], &along, q[1] * radius);
        KhVecScaleAccum(&out[i], &across, (q[2] + q[3]) * radius);
    }
}

// The light passed in only extrudes; the outline comes from lightfan, so both must belong to the
// same direction.
void KhRndrShadowEllipseOld(const KHMTX *entry, const KHSHADOWELLIPSOID *ellipsoids, int count, const KHVEC *light,
                            const KHVEC *fan)
{
    static const OLDVOLUME rule = {COUNT_UP_BELOW, COUNT_UP_AT_OR_BELOW, 1};
    (void)fan; // the outline is lightfan itself
    for (int i = 0; i < count; i++) {
        KHVEC outline[9];
        EllipsoidOutline(outline, entry, &ellipsoids[i]);
        OldVolume(rndrstream_fx, outline, 9, light, &rule);
    }
}

// Splits the cylinders between the two processor submitters: each skips what the other takes,
// whereas the fx2 one handles both kinds.
static bool Capped(const KHSHADOWCYLINDER *cylinder) { return Bits(cylinder->centre.x) & 1; }

void KhRndrShadowCylinderCapOld(const KHMTX *entry, const KHSHADOWCYLINDER *cylinders, int count, const KHVEC *light)
{
    static const OLDVOLUME rule = {COUNT_UP_BELOW, COUNT_UP_ABOVE, 4};
    float s = KhTrigSin(KH_ANGLE_TURN / 8);
    const float capsule[11][4] = {{1, 0, 1, 0},   {-1, 0, 1, 0}, {-1, -s, 0, s}, {-1, -1, 0, 0},
                                  {-1, -s, 0, -s}, {-1, 0, -1, 0}, {1, 0, -1, 0},  {1, s, 0, -s},
                                  {1, 1, 0, 0},   {1, s, 0, s},  {1, 0, 1, 0}};
    for (int i = 0; i < count; i++) {
        if (!Capped(&cylinders[i]))
            continue;
        KHVEC outline[11];
        CylinderOutline(outline, entry, &cylinders[i], light, capsule, 11);
        OldVolume(rndrstream_fx, outline, 11, light, &rule);
    }
}

void KhRndrShadowCylinder(const KHMTX *entry, const KHSHADOWCYLINDER *cylinders, int count, const KHVEC *light)
{
    static const OLDVOLUME rule = {COUNT_UP_AT_OR_ABOVE, COUNT_UP_AT_OR_BELOW, 2};
    static const float rectangle[5][4] = {{1, 0, 1, 0}, {-1, 0, 1, 0}, {-1, 0, -1, 0}, {1, 0, -1, 0}, {1, 0, 1, 0}};
    rndrstream_3d = &KhLightAddMat->rstream;
    // Linking sets ptr to the free frame memory, which moves on only at the close. No other stream
    // may be linked in between, or both would write to the same place.
    KhRndrStreamLink(rndrstream_3d);
    for (int i = 0; i < count; i++) {
        if (Capped(&cylinders[i]))
            continue;
        KHVEC outline[5];
        CylinderOutline(outline, entry, &cylinders[i], light, rectangle, 5);
        OldVolume(rndrstream_3d, outline, 5, light, &rule);
    }
    KhRndrStreamClose(rndrstream_3d);
}

// Every light-facing polygon's edges as quads, its cap the other way.
void KhRndrShadowPolsOld(const KHMTX *entry, const KHSHADOWPOLY *polys, const KHSHADOWPOINT *points, const KHVEC *light)
{
    static const OLDVOLUME rule = {COUNT_UP_AT_OR_BELOW, COUNT_UP_ABOVE, 8};
    int count = points[0].word;
    for (int i = 0; i < count; i++) {
        unsigned int n = (unsigned int)polys[i].point_count;
        const KHSHADOWPOINT *from = points;
        points += n;
        KHVEC normal;
        KhVecMtxRotate(&normal, &polys[i].normal, entry);
        // The light vector points the way it travels, so a positive product means the polygon
        // faces away. Edge-on polygons, at exactly 0, are kept.
        if (n > POLY_MAX_POINTS || KhVecDot(&normal, light) > 0)
            continue;
        KHVEC ring[POLY_MAX_POINTS + 1];
        for (unsigned int j = 0; j < n; j++)
            KhVecMtxTransform(&ring[j], &from[j].position, entry);
        ring[n] = ring[0];
        // Adds six for each side quad drawn and nothing for the cap: a four-sided polygon with no
        // quad dropped adds 24.
        testcntp += 6 * OldVolume(rndrstream_fx, ring, (int)n + 1, light, &rule);
    }
}
