// Face-on sprites: one camera-facing textured quad at a 3D point, built on
// the processor and sent as one GIF triangle strip through VIF DIRECT into
// the material's own stream.
#include "kh3d/khrndr.h"

#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "kh3d/khmtl.h"
#include "kh3d/khstream.h"
#include "kh3d/khvport.h"
#include "khmath/khvecvu0.h"
#include "khps2/asmdma.h"

#include <cstring>

enum {
    VIF_NOP = 0, VIF_FLUSHE = 0x10000000, VIF_DIRECT = 0x50000000,
    SPRITE_QWORDS = 13, // the GIF tag and three registers for each of four corners
    PRIM_TRISTRIP = 4,
};

// Pushes unrotated sprites toward the camera, more the nearer they are.
static const float FACEON_Z_BIAS = 500000.0f;

static unsigned int Word(float f)
{
    unsigned int w;
    memcpy(&w, &f, 4);
    return w;
}

static KHRNDRSTREAM *OpenStream(KHMTL *material)
{
    rndrstream_3d = &(material ? material : khmtl_defaultmtl3d)->rstream;
    KhRndrStreamLink(rndrstream_3d);
    KhRndrStreamSetMisc(rndrstream_3d);
    return rndrstream_3d;
}

static unsigned int *BeginStrip(unsigned int *p)
{
    return gsBeginGifPacket(p, 4, 1, 1, PRIM_TRISTRIP, GIF_PACKED, 3, GS_ST, GS_RGBAQ, GS_XYZ2);
}

static void CloseStream(KHRNDRSTREAM *stream, unsigned int *end)
{
    stream->ptr = vpDmaTag_Close(end);
    KhRndrStreamClose(stream);
}

static unsigned int *Corner(unsigned int *p, float s, float t, float q, const int colour[4], const int xyz[3])
{
    p = vpQuadword(p, Word(s), Word(t), Word(q), 0);
    p = vpQuadword(p, (unsigned int)colour[0], (unsigned int)colour[1], (unsigned int)colour[2],
                   (unsigned int)colour[3]);
    return vpQuadword(p, (unsigned int)xyz[0], (unsigned int)xyz[1], (unsigned int)xyz[2], 0);
}

// Texture corners of corners 0 to 3: the strip's top pair, then its bottom.
static void CornerUv(const KHFACEON *sprite, int corner, float *u, float *v)
{
    *u = sprite->uv[corner & 1 ? 2 : 0];
    *v = sprite->uv[corner & 2 ? 3 : 1];
}

static bool AxisAligned(const KHFACEON *sprite) { return sprite->sin == 0.0f && sprite->cos == 1.0f; }

// The rotated path's offsets put corner 0 at (-hw, +hh).
static void RotatedOffset(const KHFACEON *sprite, int corner, float *x, float *y)
{
    float ox = corner & 1 ? sprite->half_width : -sprite->half_width;
    float oy = corner & 2 ? -sprite->half_height : sprite->half_height;
    *x = ox * sprite->cos + oy * sprite->sin;
    *y = -ox * sprite->sin + oy * sprite->cos;
}

// Only the centre is projected; the corners are offsets scaled by 1 / w.
int KhRndrFaceOn(const KHFACEON *sprite, KHMTL *material)
{
    const KHVEC *centre = (const KHVEC *)sprite->position;
    if (KhCameraClipTestPoints(centre, 1, nullptr))
        return 0;
    float rx, ry;
    KhCameraGetClippingRatios(&rx, &ry);
    const KHVIEWPORT *vp = KhVpGetCurrentViewport();
    KHVEC4 p = {centre->x, centre->y, centre->z, 1.0f};
    KhVec4MtxTransformVU0(&p, &p, KhCameraGetVPCSMtx());
    float w = p.w, q = 1.0f / w;
    p.x *= q;
    p.y *= q;
    p.z *= q;
    float sx = (float)vp->width / (2.0f * w * rx), sy = (float)vp->height / (2.0f * w * ry);

    KHVEC corners[4];
    if (AxisAligned(sprite)) {
        float hw = sprite->half_width * sx, hh = sprite->half_height * sy, z = p.z + FACEON_Z_BIAS * q * q;
        for (int i = 0; i < 4; i++)
            corners[i] = {i & 1 ? p.x + hw : p.x - hw, i & 2 ? p.y + hh : p.y - hh, z};
    } else {
        for (int i = 0; i < 4; i++) {
            float ox, oy;
            RotatedOffset(sprite, i, &ox, &oy);
            corners[i] = {p.x + sx * ox, p.y + sy * oy, p.z};
        }
    }

    KHRNDRSTREAM *stream = OpenStream(material);
    unsigned int *out = BeginStrip(vpDmaTag_CntEx(stream->ptr, VIF_FLUSHE, VIF_DIRECT | SPRITE_QWORDS));
    for (int i = 0; i < 4; i++) {
        int xyz[3];
        float u, v;
        KhVecConvertToIntVU0(xyz, &corners[i]);
        CornerUv(sprite, i, &u, &v);
        out = Corner(out, u, v, 1.0f, sprite->colour, xyz);
    }
    CloseStream(stream, out);
    return 0;
}

// The view-space forms build the corners around the centre in view space
// and project each, so every corner takes its own perspective.
static int ViewSpaceFaceOn(const KHFACEON *sprite, KHMTL *material, const KHMTX *matrix, bool roll)
{
    const KHVEC *centre = (const KHVEC *)sprite->position;
    if (KhCameraClipTestPoints(centre, 1, matrix))
        return 0;
    KHVEC view;
    KhCameraTransformView(&view, centre, 1, matrix);
    KHVEC4 corners[4];
    for (int i = 0; i < 4; i++) {
        float ox, oy;
        if (roll && !AxisAligned(sprite)) {
            RotatedOffset(sprite, i, &ox, &oy);
        } else {
            ox = i & 1 ? sprite->half_width : -sprite->half_width;
            oy = i & 2 ? sprite->half_height : -sprite->half_height;
        }
        corners[i] = {view.x + ox, view.y + oy, view.z, 1.0f};
    }

    KHRNDRSTREAM *stream = OpenStream(material);
    unsigned int *out = vpDmaTag_Cnt(stream->ptr);
    out = BeginStrip(vpQuadword(out, VIF_NOP, VIF_NOP, VIF_FLUSHE, VIF_DIRECT | SPRITE_QWORDS));
    for (int i = 0; i < 4; i++) {
        KHVEC4 c;
        KhVec4MtxTransformVU0(&c, &corners[i], KhCameraGetPCSMtx());
        float q = 1.0f / c.w, u, v;
        CornerUv(sprite, i, &u, &v);
        const int xyz[3] = {(int)(c.x * q), (int)(c.y * q), (int)(c.z * q)};
        out = Corner(out, u * q, v * q, q, sprite->colour, xyz);
    }
    CloseStream(stream, out);
    return 0;
}

int KhRndrOldFaceOn(const KHFACEON *sprite, KHMTL *material, const KHMTX *matrix)
{
    return ViewSpaceFaceOn(sprite, material, matrix, true);
}

int KhRndrFaceY(const KHFACEON *sprite, KHMTL *material, const KHMTX *matrix)
{
    return ViewSpaceFaceOn(sprite, material, matrix, false);
}
