// The shadow store, the shadow light from the level's masks, and the frame's
// pass: volumes counted into the shadow surface (its colour channels wrap as
// a stencil), then the surface subtracted from the back buffer.
#include "kh3d/khshadow.h"

#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "kh3d/khgscn.h"
#include "kh3d/khlight.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "kh3d/khvport.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"
#include "khps2/ps2video.h"

#include <cmath>

// The water and haze grids this module seeds once per world.
KHWAVEGRID watertab, Hazetab;

KHSHADOWENTRY shadstore[KHSHADOW_STORE_MAX];
int shadstorecnt;
KHVEC curlight = {0.0f, -0.75f, -0.75f};
unsigned int curlightcol = 0x10808080;
int khrndr_shadowson = 1;
KHVEC KhRndrShadBox[2];
int cursin, cursin2;
int testflipold = 1, testdebug, testflip, testcntp;
float testmultl = 4.0f;

enum {
    VIF_FLUSH = 0x11000000, VIF_DIRECT = 0x50000000,
    STRIP_WIDTH = 1024, // 64 pixels
};
static const float mask_far = 400.0f; // 20 units, squared

void KhRndrShadowOnOff(int on) { khrndr_shadowson = on; }

void KhRndrShadowDirCol(const KHVEC *dir, unsigned int colour)
{
    curlight = *dir;
    curlightcol = colour;
    NRFanData = KhRndrShadowLightFan();
}

// Columns outer, rows inner; each cell takes the next two bytes.
static const unsigned char *SeedGrid(KHWAVEGRID grid, const unsigned char *b, int base, int scale)
{
    for (int c = 0; c < 21; c++)
        for (int r = 0; r < 15; r++, b += 2) {
            unsigned short *cell = grid[r][c];
            cell[0] = cell[1] = 0;
            cell[2] = (unsigned short)(base + scale * b[0]);
            cell[3] = (unsigned short)(base + scale * b[1]);
        }
    return b;
}

void KhRndrShadowInit(const unsigned char *bytes)
{
    shadstorecnt = 0;
    SeedGrid(Hazetab, SeedGrid(watertab, bytes + 20, 256, 5), 128, 8);
}

void KhWaveGridAdvance(KHWAVEGRID grid)
{
    for (int r = 0; r < 15; r++)
        for (unsigned short *e : grid[r]) {
            e[0] = (unsigned short)(e[0] + e[2]);
            e[1] = (unsigned short)(e[1] + e[3]);
        }
}

void KhWaveGridCorner(const KHWAVEGRID grid, int column, int row, float ampx, float ampy, int ox, int oy,
                      int *x, int *y)
{
    const unsigned short *e = grid[row][column];
    *x = ox + 1024 * column + KhSatInt(KhTrigSin(e[0]) * ampx) - 8;
    *y = oy + 256 * row + KhSatInt(KhTrigCos(e[1]) * ampy) - 8;
}

static const KHVEC *MaskPoint(const KHGSPLINE *mask, int i)
{
    return (const KHVEC *)((const char *)mask->points + i * mask->point_size);
}

// The nearest usable mask in the horizontal plane; the first of equals wins.
static const KHGSPLINE *NearestMask(const KHVEC *pos, float *distance)
{
    const KHGSPLINE *nearest = nullptr;
    *distance = 1000000.0f;
    for (int i = 0; i < KhRndrShadMaskCount; i++) {
        const KHGSPLINE *mask = KhRndrShadMasks[i];
        if (mask->point_count < 3) // no outline to darken
            continue;
        const KHVEC *p0 = MaskPoint(mask, 0);
        float dx = p0->x - pos->x, dz = p0->z - pos->z, d = dx * dx + dz * dz;
        if (d < *distance) {
            *distance = d;
            nearest = mask;
        }
    }
    return nearest;
}

// The light from the mask's point 0 towards the player, pushed off the
// outline's middle and swaying along the axis towards point 1.
static KHVEC MaskLight(const KHGSPLINE *mask, const KHVEC *pos)
{
    const KHVEC *p0 = MaskPoint(mask, 0), *p1 = MaskPoint(mask, 1);
    KHVEC mean = {0, 0, 0};
    for (int i = 2; i < mask->point_count; i++) {
        mean.x += MaskPoint(mask, i)->x;
        mean.z += MaskPoint(mask, i)->z;
    }
    KhVecScale(&mean, &mean, 1.0f / (float)(mask->point_count - 2));
    KHVEC offset = {p0->x - mean.x, 0, p0->z - mean.z};
    KhVecNorm(&offset, &offset);
    KhVecScale(&offset, &offset, 2.0f);
    float sway = 0.5f * KhTrigCos(cursin2) + KhTrigSin((unsigned short)cursin);
    KHVEC light = {(pos->x - p0->x) - offset.x - 0.15f * sway * (p0->x - p1->x), 0,
                   (pos->z - p0->z) - offset.z - 0.15f * sway * (p0->z - p1->z)};
    KhVecNorm(&light, &light);
    light.y = -0.2f;
    return light;
}

// The screen box of the outline's points in front of the camera; false
// when none is.
static bool MaskBox(const KHGSPLINE *mask)
{
    float width = (float)(khrndr_pixel_width * 16), height = (float)(khrndr_pixel_height * 16);
    KHVEC *box = KhRndrShadBox;
    box[0] = {width, height, 0};
    box[1] = {0, 0, 0};
    const KHMTX *m = KhCameraGetVPCSMtx();
    float origin_x = (float)(0x8000 - (khrndr_pixel_width / 2) * 16);
    float origin_y = (float)(0x8000 - (khrndr_pixel_height / 2) * 16);
    for (int i = 2; i < mask->point_count; i++) {
        const KHVEC *p = MaskPoint(mask, i);
        float s[4];
        for (int c = 0; c < 4; c++)
            s[c] = p->x * m->m[0][c] + p->y * m->m[1][c] + p->z * m->m[2][c] + m->m[3][c];
        if (!(s[3] > 0.25f))
            continue;
        float x = s[0] / s[3] - origin_x, y = s[1] / s[3] - origin_y;
        box[0].x = fminf(box[0].x, x), box[0].y = fminf(box[0].y, y);
        box[1].x = fmaxf(box[1].x, x), box[1].y = fmaxf(box[1].y, y);
    }
    return !(box[1].x == 0 || box[0].x == width || box[1].y == 0 || box[0].y == height);
}

void KhRndrShadowStencil(int paused, const KHVEC *pos)
{
    KhRndrShadBox[0] = {0, 0, 0};
    KhRndrShadBox[1] = {(float)(khrndr_pixel_width * 16), (float)(khrndr_pixel_height * 16), 0};
    if (!KhRndrShadMaskCount || !shadstorecnt)
        return;
    float distance;
    const KHGSPLINE *mask = NearestMask(pos, &distance);
    if (!mask)
        return;
    if (distance > mask_far) {
        shadstorecnt = 0;
        return;
    }
    if (!paused) {
        // Both wrap: only their low 16 bits are angles.
        cursin2 = (int)((unsigned int)cursin2 + 0xE74);
        float step = KhTrigSin(cursin2) * 1111.0f + 2111.0f;
        cursin = (int)((unsigned int)cursin + (unsigned int)(int)step);
    }
    KHVEC light = MaskLight(mask, pos);
    if (!MaskBox(mask)) {
        shadstorecnt = 0;
        return;
    }
    curlightcol = 0x80202020;
    curlight = light;
    NRFanData = KhRndrShadowLightFan();
}

// One A+D packet behind a FLUSH.
static unsigned int *BeginAddressData(unsigned int *p, int registers)
{
    unsigned int *tag = p;
    p = vpDmaTag_CntEx(tag, VIF_FLUSH, VIF_DIRECT);
    vtBeginDirect(tag + 3, 0);
    return gsBeginGifPacket(p, registers, 1, 0, 0, GIF_PACKED, 1, 14);
}

static unsigned int *EndAddressData(unsigned int *p) { return vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p))); }

static void OpenStream(KHRNDRSTREAM *stream, KHMTL *material)
{
    KhRndrStreamLink(stream);
    KhRndrStreamSetMisc(stream);
    KhRndrStreamAddMtl(stream, material);
}

static int Clamp(float value, int high)
{
    return value < 0.0f ? 0 : value > (float)high ? high : (int)value;
}

// The shadow surface, tinted, over the box in 64-pixel strips; a screen
// pixel at x reads texel x / 2.5. The box is clamped to the screen first:
// a mask point just in front of the camera would otherwise ask for
// countless strips of the same picture.
static void Subtract(void)
{
    int width = khrndr_pixel_width * 16, height = khrndr_pixel_height * 16;
    int min_x = Clamp(KhRndrShadBox[0].x, width), max_x = Clamp(KhRndrShadBox[1].x, width);
    int min_y = Clamp(KhRndrShadBox[0].y, height), max_y = Clamp(KhRndrShadBox[1].y, height);
    OpenStream(rndrstream_3d, KhLgtSurf[2]);
    for (int s = min_x >> 10; s < (max_x + 1023) >> 10; s++) {
        int x0 = s * STRIP_WIDTH > min_x ? s * STRIP_WIDTH : min_x;
        int x1 = (s + 1) * STRIP_WIDTH < max_x ? (s + 1) * STRIP_WIDTH : max_x;
        KhRndrRectUVStream(rndrstream_3d, x0 - 8, min_y - 8, x1 - x0, max_y - min_y, curlightcol, 0,
                           (float)x0 * 25.6f / 1048576.0f, (float)min_y / 4096.0f, (float)x1 * 25.6f / 1048576.0f,
                           (float)max_y / 4096.0f);
    }
    KhRndrStreamClose(rndrstream_3d);
    KhRndrStreamFlush();
}

void KhRndrShadow(void)
{
    KHVEC light = curlight;
    if (testflipold & 4 || !shadstorecnt)
        return;
    if (!KhRndrBeginSceneEx(KhLgtHSurf[2], KhLgtHSurf[1], 0)) {
        shadstorecnt = 0; // this frame's shapes are not drawn later
        return;
    }
    txupload_on = 0;
    OpenStream(rndrstream_fx, KhLgtGreyNZMat);
    for (int i = 0; i < 4; i++)
        KhRndrRectUVStream(rndrstream_fx, i * 1024, 0, 1016, 3576, 0x207F7F7F, 1, 0, 0, 0, 0);
    KhRndrStreamClose(rndrstream_fx);
    KhVecScale(&light, &light, testmultl);
    KhRndrShadowStack(&light);

    // One more additive pass over the counts with bit 7 of each channel
    // write-protected and clamping back on.
    OpenStream(rndrstream_fx, KhLightAddMat);
    unsigned int *p = BeginAddressData(rndrstream_fx->ptr, 3);
    p = gsAddressData(p, GS_FRAME_1, (cur_rt & 0xFFFFFFFFull) | 0x00808080ull << 32);
    p = gsAddressData(p, GS_PRMODE, 0);
    p = gsAddressData(p, GS_COLCLAMP, 1);
    rndrstream_fx->ptr = EndAddressData(p);
    for (int i = 0; i < 4; i++)
        KhRndrRectUVStream(rndrstream_fx, -8 + i * 1024, -8, 1024, 3584, 0, 0xFFFFFF, (float)i / 16.0f, 0,
                           (float)(i + 1) / 16.0f, 0.875f);
    KhRndrStreamClose(rndrstream_fx);
    KhRndrStreamFlush();

    KhRndrBeginSceneEx(-1, -2, 0);
    Subtract();
}

// The viewport is squeezed so the scene lands in the left 256 pixels.
static void SetViewWidth(int width)
{
    KhVpSetSize((float)width, (float)(PS2_REZ_H * 16));
    KHCAMERA camera = global_camera;
    KhCameraSet(&camera);
}

void KhRndrShadowStack(const KHVEC *light)
{
    SetViewWidth(4096);
    testcntp = 0;
    OpenStream(rndrstream_fx, KhLightAddMat2);
    // Clamping off: the additive faces wrap modulo 256 and so count.
    unsigned int *p = BeginAddressData(rndrstream_fx->ptr, 1);
    rndrstream_fx->ptr = EndAddressData(gsAddressData(p, GS_COLCLAMP, 0));
    KhRndrSetLocalMtx(&khmtx_identity, 2);
    KhRndrStreamSetViewMtxScissorClip(rndrstream_fx);
    KhRndrStreamSetLocalMtx(rndrstream_fx);
    KhRndrStreamFxMPG(1);
    for (int i = 0; i < shadstorecnt; i++) {
        const KHSHADOWENTRY *e = &shadstore[i];
        if (testflipold & 1) {
            if (e->cylinder_count)
                KhRndrShadowCylinderCap(&e->mtx, e->cylinders, e->cylinder_count, light);
            if (e->ellipsoid_count)
                KhRndrShadowEllipse(&e->mtx, e->ellipsoids, e->ellipsoid_count, light);
            if (e->mesh)
                KhRndrShadowPols(&e->mtx, e->mesh->polys, e->mesh->points, light);
        }
        if (testflipold & 2) {
            if (e->cylinder_count)
                KhRndrShadowCylinderCapOld(&e->mtx, e->cylinders, e->cylinder_count, light);
            if (e->ellipsoid_count)
                KhRndrShadowEllipseOld(&e->mtx, e->ellipsoids, e->ellipsoid_count, light, lightfan);
            if (e->mesh)
                KhRndrShadowPolsOld(&e->mtx, e->mesh->polys, e->mesh->points, light);
        }
    }
    KhRndrStreamFxMPG(0);
    KhRndrStreamClose(rndrstream_fx);
    SetViewWidth(PS2_REZ_W * 16);
    shadstorecnt = 0;
}

void RotateCyl(KHVEC *v, float ax, float ay)
{
    int x = (int)ax, y = (int)ay;
    float cy = v->y * KhTrigCos(x) - v->z * KhTrigSin(x), cz = v->y * KhTrigSin(x) + v->z * KhTrigCos(x);
    float cx = cz * KhTrigSin(y) + v->x * KhTrigCos(y);
    v->z = cz * KhTrigCos(y) - v->x * KhTrigSin(y);
    v->x = cx;
    v->y = cy;
}

void DeRotateVectorAngles(const KHVEC *v, float *ax, float *ay)
{
    *ay = (float)KhAtan2D(v->x, v->z);
    *ax = (float)KhAtan2D(-v->y, sqrtf(v->x * v->x + v->z * v->z));
}

void KhRndrAnglesZX(const KHVEC *v, float *angles)
{
    angles[0] = (float)KhAtan2D(v->z, v->y);
    KHVEC t;
    KhVecRotateX(&t, v, -(int)angles[0]);
    angles[2] = -(float)KhAtan2D(t.x, t.y);
}
