// The shadow-volume entries of the fx2 program: an outline (ellipsoid or
// cylinder) or a batch of light-facing polygons extruded along the light
// into a strip whose faces are coloured +1 or -1 for the count, closed by a
// near cap, and handed to the clipped strip (ClipTri).
#include "khps2/vu1rndr.h"

#include <cstring>

enum {
    SHAPE_CAMERA = 0xA5, SHAPE_MATRIX = 0xA6, SHAPE_LIGHT = 0xAA, SHAPE_VECTORS = 0xAB, SHAPE_COUNT = 0xAF,
    SHAPE_POINTS = 0xB0,
    POLY_RECORDS = 0xA5, POLY_CAMERA = 0xBE, POLY_MATRIX = 0xBF, POLY_LIGHT = 0xC3,
    NO_DRAW = 0x8000, // bit 15 of the position's w starts a strip
};

static const uint32_t count_up[4] = {1, 1, 1, 0x80}, count_down[4] = {255, 255, 255, 0x80}, no_count[4] = {};

typedef struct Vec3 {
    float v[3];
} Vec3;

static Vec3 Sub(const Vec3 &a, const Vec3 &b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}}; }
static Vec3 Add(const Vec3 &a, const Vec3 &b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2]}}; }
static Vec3 Scale(const Vec3 &a, float s)
{
    return {{KhSatMul(a.v[0], s), KhSatMul(a.v[1], s), KhSatMul(a.v[2], s)}};
}
static float Dot(const Vec3 &a, const Vec3 &b)
{
    return KhSatAdd(KhSatAdd(KhSatMul(a.v[0], b.v[0]), KhSatMul(a.v[1], b.v[1])), KhSatMul(a.v[2], b.v[2]));
}
static Vec3 Cross(const Vec3 &a, const Vec3 &b)
{
    return {{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}
// A zero vector stays zero instead of dividing by its length.
static Vec3 Unit(const Vec3 &a) { return Scale(a, KhSatRecip(sqrtf(Dot(a, a)))); }

static Vec3 Load(HOSTVU *vu, unsigned int address)
{
    const float *f = VuFloats(vu, address);
    return {{f[0], f[1], f[2]}};
}

// Rows at address applied to a point (w = 1) or a direction (w = 0).
static Vec3 Transform(HOSTVU *vu, unsigned int matrix, const Vec3 &p, float w)
{
    const float v[4] = {p.v[0], p.v[1], p.v[2], w};
    float d[4];
    VuMulRow(d, v, (const float (*)[4])VuFloats(vu, matrix));
    return {{d[0], d[1], d[2]}};
}

typedef struct VolumeOut {
    HOSTVU *vu;
    unsigned int count; // vertices written from IDX_DATA
} VolumeOut;

static void Vertex(VolumeOut *out, const Vec3 &position, uint32_t flag, const uint32_t colour[4])
{
    unsigned int at = out->vu->top + IDX_DATA + 3 * out->count++;
    uint32_t *xyz = VuWords(out->vu, at);
    memcpy(xyz, position.v, 12);
    xyz[3] = flag;
    memset(VuWords(out->vu, at + 1), 0, 16);
    memcpy(VuWords(out->vu, at + 2), colour, 16);
}

static void SetColour(VolumeOut *out, unsigned int vertex, const uint32_t colour[4])
{
    memcpy(VuWords(out->vu, out->vu->top + IDX_DATA + 3 * vertex + 2), colour, 16);
}

// The ring B_0, T_0 .. B_n-1, T_n-1 from first (pairs); side quad i takes
// the colour of pair i + 1 by the winding of B_i, B_i+1, T_i+1 seen from
// the camera.
static void SideWall(VolumeOut *out, unsigned int first, const Vec3 *bottom, const Vec3 &light, const Vec3 &camera,
                     unsigned int pairs, const uint32_t facing[4], const uint32_t away[4])
{
    for (unsigned int i = 0; i + 1 < pairs; i++) {
        Vec3 normal = Cross(Sub(bottom[i + 1], bottom[i]), Sub(Add(bottom[i + 1], light), bottom[i]));
        bool front = Dot(Sub(bottom[i], camera), normal) - 0.01f >= 0.0f;
        SetColour(out, first + 2 * (i + 1), front ? facing : away);
        SetColour(out, first + 2 * (i + 1) + 1, front ? facing : away);
    }
}

// The cap over the n bottom points in zig-zag order, from both ends in.
// It starts a strip of its own: joined to the wall, the first cap vertex
// would make a triangle over the last side face that counts it again.
static void Cap(VolumeOut *out, const Vec3 *bottom, unsigned int n, const uint32_t colour[4])
{
    for (unsigned int k = 0; k < n; k++) {
        unsigned int i = k % 2 ? n - 1 - k / 2 : k / 2;
        Vertex(out, bottom[i], k < 2 ? NO_DRAW : 0, colour);
    }
}

static void CapFacing(const Vec3 *bottom, const Vec3 &camera, const uint32_t **colour)
{
    Vec3 normal = Cross(Sub(bottom[1], bottom[0]), Sub(bottom[2], bottom[0]));
    *colour = Dot(Sub(bottom[0], camera), normal) >= 0.0f ? count_down : count_up;
}

static void Extrude(VolumeOut *out, const Vec3 *bottom, unsigned int n, const Vec3 &light)
{
    for (unsigned int i = 0; i < n; i++) {
        uint32_t flag = i ? 0 : NO_DRAW;
        Vertex(out, bottom[i], flag, count_up);
        Vertex(out, Add(bottom[i], light), flag, count_up);
    }
}

// The strip's NLOOP and the output size in quadwords.
static void Kick(HOSTVU *vu, unsigned int vertices)
{
    uint32_t *tag = VuWords(vu, vu->top + GIFPKTBASE);
    tag[0] = (tag[0] & ~0xFFFFu) | 0x8000 | (vertices & 0x7FFF);
    uint32_t *header = VuWords(vu, vu->top + IDX_HDR);
    header[0] = 3 * vertices;
    VU1_RndrClipTri(vu);
}

enum { SHAPE_MAX_POINTS = 16 };

// An outline of count points (the last repeats the first) turned into world
// positions by place, extruded, walled and capped.
template <typename Place> static void ShapeVolume(HOSTVU *vu, Place place)
{
    unsigned int top = vu->top, points = VuHeaderCount(vu, top + SHAPE_COUNT);
    if (points < 4 || points > SHAPE_MAX_POINTS)
        return;
    Vec3 camera = Load(vu, top + SHAPE_CAMERA), light = Load(vu, top + SHAPE_LIGHT), bottom[SHAPE_MAX_POINTS];
    for (unsigned int i = 0; i < points; i++) {
        const float *q = VuFloats(vu, top + SHAPE_POINTS + i);
        bottom[i] = place(q);
    }
    VolumeOut out = {vu, 0};
    Extrude(&out, bottom, points, light);
    SideWall(&out, 0, bottom, light, camera, points, count_up, count_down);
    const uint32_t *cap;
    CapFacing(bottom, camera, &cap);
    Cap(&out, bottom, points - 1, cap);
    Kick(vu, out.count);
}

// The fan's unit circle across the light mapped onto the ellipsoid's axes.
void VU1_RndrShadowEllipsoid(HOSTVU *vu)
{
    unsigned int top = vu->top;
    Vec3 centre = Load(vu, top + SHAPE_VECTORS);
    Vec3 c = Transform(vu, top + SHAPE_MATRIX, centre, 1.0f), axis[3], unit[3];
    for (int k = 0; k < 3; k++) {
        axis[k] = Sub(Transform(vu, top + SHAPE_MATRIX, Add(centre, Load(vu, top + SHAPE_VECTORS + 1 + k)), 1.0f), c);
        unit[k] = Unit(axis[k]);
    }
    ShapeVolume(vu, [&](const float *q) {
        Vec3 point = {{q[0], q[1], q[2]}}, b = c;
        for (int k = 0; k < 3; k++)
            b = Add(b, Scale(axis[k], Dot(point, unit[k])));
        return b;
    });
}

// The outline's weights: x along the half axis, y the radius along it
// (the capsule's ends), z + w the radius across the light.
void VU1_RndrShadowCylinder(HOSTVU *vu)
{
    unsigned int top = vu->top;
    Vec3 centre = Load(vu, top + SHAPE_VECTORS), light = Load(vu, top + SHAPE_LIGHT);
    Vec3 c = Transform(vu, top + SHAPE_MATRIX, centre, 1.0f), v[3];
    for (int k = 0; k < 3; k++)
        v[k] = Sub(Transform(vu, top + SHAPE_MATRIX, Add(centre, Load(vu, top + SHAPE_VECTORS + 1 + k)), 1.0f), c);
    Vec3 across = Unit(Cross(v[0], light)), along = Unit(v[0]);
    float r1 = Dot(across, v[1]), r2 = Dot(across, v[2]);
    float radius = sqrtf(KhSatAdd(KhSatMul(r1, r1), KhSatMul(r2, r2)));
    ShapeVolume(vu, [&](const float *q) {
        Vec3 b = Add(c, Scale(v[0], q[0]));
        b = Add(b, Scale(along, KhSatMul(q[1], radius)));
        return Add(b, Scale(across, KhSatMul(q[2] + q[3], radius)));
    });
}

enum { POLY_MAX_POINTS = 17 };

// Each light-facing polygon becomes a prism whose side faces count and
// whose cap leaves the count alone; the batch goes as one strip.
void VU1_RndrShadowPolygons(HOSTVU *vu)
{
    unsigned int top = vu->top, at = top + POLY_RECORDS;
    Vec3 camera = Load(vu, top + POLY_CAMERA), light = Load(vu, top + POLY_LIGHT);
    VolumeOut out = {vu, 0};
    for (;;) {
        unsigned int n = VuWords(vu, at)[3];
        if (!n || n > POLY_MAX_POINTS)
            break;
        Vec3 normal = Transform(vu, top + POLY_MATRIX, Load(vu, at), 0.0f);
        if (Dot(normal, light) + 2.0f < 0.0f) {
            Vec3 bottom[POLY_MAX_POINTS + 1];
            for (unsigned int j = 0; j < n; j++)
                bottom[j] = Transform(vu, top + POLY_MATRIX, Load(vu, at + 1 + j), 1.0f);
            bottom[n] = bottom[0];
            unsigned int first = out.count;
            Extrude(&out, bottom, n + 1, light);
            SideWall(&out, first, bottom, light, camera, n + 1, count_up, count_down);
            Cap(&out, bottom, n, no_count);
        }
        at += n + 1;
    }
    if (out.count)
        Kick(vu, out.count);
}
