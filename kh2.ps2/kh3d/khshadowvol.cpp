// Shadow volumes for the fx2 program: the static outline packets (square,
// capsule, the light fan) that each shape CALLs, and the submitters that
// send a shape's matrix, light and vectors behind them, or a mesh's
// polygons in batches.
#include "kh3d/khcamera.h"
#include "kh3d/khshadow.h"
#include "kh3d/khstream.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"

#include <cmath>
#include <cstring>

static const char khshadowvol_path[] = "..\\kh2.ps2\\kh3d\\khshadowvol";

unsigned int *NRCylData, *NRCylCapData, *NRFanData;
KHVEC lightfan[9];
float *khrndr_lightfan;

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
    int words = 4 + 4 + 5 + 3 + 1 + 4 * (points + 1);
    unsigned int *packet = (unsigned int *)KhMemAllocFn(4 * ((words + 3) & ~3), khshadowvol_path, __LINE__);
    KH_ASSERT(khshadowvol_path, packet);
    unsigned int *p = vpDmaTag_RetEx(packet, VIF_NOP, Unpack(UNPACK_V4_32, 1, VU_CLIPKICKBUFF));
    p = StripTag(p, PRIM_TRIFAN, 0);
    *p++ = Unpack(UNPACK_V4_32 | UNPACK_TOPS, 1, GIFPKTBASE);
    p = StripTag(p, PRIM_TRISTRIP, 2 * (unsigned int)points);
    *p++ = 0x6D018002; // V4-16 to the header
    *p++ = 6 * (unsigned int)points;
    *p++ = 0;
    *p++ = Unpack(UNPACK_V4_32 | UNPACK_TOPS, (unsigned int)points + 1, SHAPE_COUNT);
    p = vpQuadword(p, (unsigned int)points, 0, 0, 0);
    *at = (float *)p;
    vpDmaTag_Close(p + 4 * points);
    return packet;
}

static unsigned int *Outline(const float (*points)[4], int n)
{
    float *at;
    unsigned int *packet = OutlinePacket(n, &at);
    memcpy(at, points, 16 * n);
    return packet;
}

unsigned int *KhRndrCylMakeData(void)
{
    static const float square[5][4] = {{1, 0, 1, 0}, {-1, 0, 1, 0}, {-1, 0, -1, 0}, {1, 0, -1, 0}, {1, 0, 1, 0}};
    return Outline(square, 5);
}

unsigned int *KhRndrCylCapMakeData(void)
{
    float s = KhTrigSin(KH_ANGLE_TURN / 8);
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
    if (!khrndr_lightfan)
        packet = OutlinePacket(9, &khrndr_lightfan);
    const KHVEC *l = &curlight;
    int theta = KhAtan2D(l->x, l->z), phi = KhAtan2D(-l->y, sqrtf(l->x * l->x + l->z * l->z));
    float st = KhTrigSin(theta), ct = KhTrigCos(theta), sp = KhTrigSin(phi), cp = KhTrigCos(phi);
    for (int i = 0; i < 8; i++) {
        float sa = KhTrigSin(i * 8192), ca = KhTrigCos(i * 8192);
        lightfan[i] = {ca * ct - sa * sp * st, -sa * cp, -sa * sp * ct - ca * st};
    }
    for (int i = 0; i < 9; i++) {
        const KHVEC &v = lightfan[i % 8];
        const float point[4] = {v.x, v.y, v.z, 0};
        memcpy(khrndr_lightfan + 4 * i, point, 16);
    }
    return packet;
}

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
        Shape(NRFanData, entry, light, vectors, MSCAL_ELLIPSOID);
    }
}

void KhRndrShadowCylinderCap(const KHMTX *entry, const KHSHADOWCYLINDER *cylinders, int count, const KHVEC *light)
{
    for (int i = 0; i < count; i++) {
        const KHSHADOWCYLINDER *c = &cylinders[i];
        const KHVEC *vectors[4] = {&c->centre, &c->half_axis, &c->radius1, &c->radius2};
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
    int count = points[0].word;
    unsigned int address = POLY_RECORDS, used = 0;
    bool first_batch = true;
    for (int i = 0; i < count; i++) {
        unsigned int n = (unsigned int)polys[i].point_count;
        const KHSHADOWPOINT *from = points;
        points += n;
        if (n > POLY_MAX_POINTS) {
            KhDebugMsgProlog(khshadowvol_path, __LINE__)("Shadow polygon of %d points skipped", (int)n);
            continue;
        }
        if (used + n + 1 >= POLY_BATCH) {
            p = EndBatch(p, address);
            if (first_batch)
                p = PolyHeader(p, entry, light); // the second VU1 buffer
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
    if (used)
        p = EndBatch(p, address);
    s->ptr = vpDmaTag_Close(p);
}
