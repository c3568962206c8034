// Spot lights: glowing spheres drawn in screen space. The GS turns the
// depth bytes of every pixel under a sphere into a light level through
// 8-bit palettised views, and the spot's colour, weighted by that level,
// is blended into the screen inside an elliptical disc.
#include "kh3d/khlightspot.h"

#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "kh3d/khrndr.h"
#include "kh3d/khrndrfx.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#define TOPBIT2(v) v, v
#define TOPBIT4(v) TOPBIT2(v), TOPBIT2(v)
#define TOPBIT8(v) TOPBIT4(v), TOPBIT4(v)
#define TOPBIT16(v) TOPBIT8(v), TOPBIT8(v)
#define TOPBIT32(v) TOPBIT16(v), TOPBIT16(v)
#define TOPBIT64(v) TOPBIT32(v), TOPBIT32(v)
#define TOPBIT128(v) TOPBIT64(v), TOPBIT64(v)
const unsigned char KhRndrTopBit[256] = {0,           0,           TOPBIT2(1),  TOPBIT4(2),  TOPBIT8(3),
                                         TOPBIT16(4), TOPBIT32(5), TOPBIT64(6), TOPBIT128(7)};

KHLIGHTSPOT KhLightSpots[KHLIGHT_SPOTS];
int KhLightSpotCnt;

enum {
    GIF_AD = 14, PRIM_TRIANGLE_FAN = 5,
    TARGET_BACK = -1, TARGET_ZBUFFER = -2,
    FX_SPRITESET = 0x306, FX_SPRITE2SET = 0x308,
    NEAREST_DEPTH = 16777215,
    RIM_POINTS = 65,
};

static const float MASK_DEPTH = 33554432.0f;

KHLIGHTSPOT *KhLightAddSpot(const KHVEC *position, unsigned int colour, unsigned int flags, float size)
{
    if (KhLightSpotCnt >= KHLIGHT_SPOTS)
        return nullptr;
    KHLIGHTSPOT *spot = &KhLightSpots[KhLightSpotCnt++];
    *spot = {*position, size, colour, flags};
    return spot;
}

typedef struct SpotCamera {
    float view[4][4], pcs[4][4];
} SpotCamera;

// d = (x, y, z, 1) times m.
static void Transform(float d[4], float x, float y, float z, const float m[4][4])
{
    for (int c = 0; c < 4; c++)
        d[c] = x * m[0][c] + y * m[1][c] + z * m[2][c] + m[3][c];
}

// The screen depth of the point at view depth z on the centre's line;
// w its homogeneous w.
static float ScreenDepth(const KHSPOTVIEW *v, float z, const SpotCamera *camera, float *w)
{
    float c[4];
    Transform(c, v->p[0], v->p[1], z, camera->pcs);
    *w = c[3];
    return KhSatDiv(c[2], c[3]);
}

// False when the rectangle lies off the render target.
static bool ScreenRectangle(KHSPOTVIEW *v, float size)
{
    const float *c = v->centre;
    float x0 = KhSatDiv(c[0] - 8192.0f * size, c[3]), x1 = KhSatDiv(c[0] + 8192.0f * size, c[3]);
    float y0 = KhSatDiv(c[1] - 4096.0f * size, c[3]), y1 = KhSatDiv(c[1] + 4096.0f * size, c[3]);
    int wp = khrndr_pixel_width, hp = khrndr_pixel_height;
    if (!(x0 < 32768.0f + 8 * wp) || !(x1 > 32768.0f - 8 * wp) || !(y0 < 32768.0f + 8 * hp) ||
        !(y1 > 32768.0f - 8 * hp))
        return false;
    int left = KhSatInt((x0 - 32768.0f) / 16.0f + (float)(wp / 2));
    int right = KhSatInt((x1 - 32768.0f) / 16.0f + (float)(wp / 2));
    int top = KhSatInt((y0 - 32768.0f) / 16.0f + (float)(hp / 2));
    int bottom = KhSatInt((y1 - 32768.0f) / 16.0f + (float)(hp / 2));
    v->left = (left < 0 ? 0 : left) & ~7;
    v->right = ((right > wp ? wp : right) + 7) & ~7;
    v->top = top < 0 ? 0 : top;
    v->bottom = bottom > hp ? hp : bottom;
    return true;
}

// How many low depth bits one palette level spans: just enough for the
// sphere's depth range to fit the 8-bit view, at least 8.
void KhLightSpotDepthLevels(KHSPOTVIEW *v, int near_usable)
{
    int zf = KhSatInt(v->zf);
    // A near side whose top byte wrapped below the far one's (past 2^24)
    // takes the widest levels, as an unusable near point does, instead of
    // indexing before the table.
    int range = (int)(((int64_t)KhSatInt(v->zn) + 0xffff) & 0xff0000) - (zf & 0xff0000);
    if (!near_usable || range < 0)
        v->shift = 16;
    else
        v->shift = range / 256 >= 256 ? KhRndrTopBit[range / 65536] + 9 : KhRndrTopBit[range / 256] + 1;
    if (v->shift < 9)
        v->shift = 8;
    v->base = zf >> v->shift << v->shift;
    int64_t span = (int64_t)KhSatInt(v->zn - (float)v->base) + (1 << v->shift) - 1;
    int64_t steps = (span >> v->shift) + 8;
    v->steps = (int)(steps > 256 ? 256 : steps);
    v->b = zf >> v->shift & 255;
}

// Palette A maps a depth's high byte to the level's start in red and
// blue; B carries the wrap into green for the second byte's run.
void KhLightSpotConversionPalettes(const KHSPOTVIEW *v, unsigned int *a, unsigned int *b_pal)
{
    int zf = KhSatInt(v->zf);
    int hi = zf >> 16, hn = (int)(((int64_t)KhSatInt(v->zn) + 0xffff) >> 16);
    hi = hi < 0 ? 0 : hi > 256 ? 256 : hi;
    hn = hn < hi ? hi : hn > 256 ? 256 : hn;
    unsigned int t = 128u >> (v->shift - 9), b = (unsigned int)v->b, last = (unsigned int)(v->steps - 1);
    for (int e = 0; e < 256; e++) {
        unsigned int c = t * (unsigned int)e & 255;
        if (e < hi) {
            a[e] = b * 0x10001u;
            b_pal[e] = 0;
        } else if (e < hn) {
            a[e] = c + (b << 16) + 0x80000000u;
            b_pal[e] = (((c << 16) - (b << 16) + 0x80000000u) & 0xff0000u) + 0x80000000u;
        } else {
            a[e] = (last & 255) + (b << 16);
            b_pal[e] = ((last - b) & 255) << 16 | 0x7f000000u;
        }
    }
}

// The light of each level: 0 at the sphere's far side, full where the
// profile peaks, 0 again at its near side; the level where the light
// first passes a quarter of full alpha is where the start clear begins.
void KhLightSpotIntensityPalette(KHSPOTVIEW *v, const KHLIGHTSPOT *spot, float zc, float zk, unsigned int *pal)
{
    memset(pal, 0, 256 * sizeof *pal);
    v->zs = 0;
    unsigned int alpha = spot->colour >> 24;
    for (int j = 0; j < v->steps; j++) {
        float level = (float)(v->base - zc) + (float)j * (float)(1 << v->shift);
        float z = KhSatDiv(zk, level);
        float u = KhSatDiv(KhSatMul(v->p[2] + spot->size - z, 256.0f), 2.0f * spot->size);
        float g = KhSatAdd(KhSatMul(u, u) / 1024.0f, 0.75f * u);
        float h = g >= 192.0f ? 2.0f * (255.0f - g) : g * 0.666667f;
        if (h < 0)
            h = 0;
        float s = KhTrigTable[(unsigned int)KhSatInt(h * 256.0f + 16384.0f) & 0xffff];
        unsigned int k = (unsigned int)KhSatInt(64.0f * (1.0f - s));
        unsigned int entry = (spot->colour & 0xffffff) + ((alpha << 17) * k & 0xff000000u);
        pal[(j + v->b) & 255] = entry;
        if (!v->zs && entry > 0x40000000u)
            v->zs = v->base + j * (1 << v->shift);
    }
}

// A+D writes in their own CALLed packet, ahead of a run's data.
static unsigned int *RegisterCall(std::initializer_list<std::pair<unsigned int, uint64_t>> writes)
{
    unsigned int *packet = (unsigned int *)KhRndrStreamAlloc(8);
    unsigned int *p = vpDmaTag_RetEx(packet, 0, 0);
    vtBeginDirect(packet + 3, 0);
    p = gsBeginGifPacket(p, 0, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
    for (const auto &w : writes)
        p = gsAddressData(p, w.first, w.second);
    vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p)));
    return packet;
}

void KhLightRegisterWrite(unsigned int vif0, std::initializer_list<std::pair<unsigned int, uint64_t>> writes)
{
    unsigned int *tag = rndrstream_3d->ptr;
    unsigned int *p = vpDmaTag_CntEx(tag, vif0, 0);
    vtBeginDirect(tag + 3, 0);
    p = gsBeginGifPacket(p, 0, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
    for (const auto &w : writes)
        p = gsAddressData(p, w.first, w.second);
    rndrstream_3d->ptr = vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p)));
}

static void SetGroup8(KHFXGROUP8 *g, int k, float x, float y, float u, float v)
{
    g->x[k] = x, g->y[k] = y, g->u[k] = u, g->v[k] = v;
}

static void SetGroup16(KHFXGROUP16 *g, int k, float x, float y, float u, float v)
{
    g->x[k] = x, g->y[k] = y, g->u[k] = u, g->v[k] = v;
}

// Runs 1 to 4 read the 8-bit view of area 2: each 320-pixel half of the
// screen is 64 columns of it, row pairs interleaved.
void KhLightSpotPairRecord(KHFXSPRITE2SET *set, const KHSPOTVIEW *v, unsigned int colour, int du, float va, float vb)
{
    *set = {};
    set->header.depth = MASK_DEPTH;
    set->header.rows = 1;
    int r0 = v->top & ~3, sprites = (((v->bottom + 3) & ~3) - r0) / 4;
    int blocks = 0;
    for (int h = v->left / 320; h < (v->right + 319) / 320; h++, blocks++) {
        int c0, c1;
        if (h == 0) {
            c0 = v->left / 160 * 32;
            c1 = (v->right + 159) / 160 * 32;
            c1 = c1 > 64 ? 64 : c1;
        } else {
            c0 = (v->left - 320) / 160 * 32;
            c0 = c0 < 0 ? 0 : c0;
            c1 = (v->right - 161) / 160 * 32;
        }
        int w = c1 - c0;
        float x = (float)(1024 * h + 16 * c0 + 5120), u = (float)(64 * h + c0 + du) / 1024.0f;
        set->sprites[blocks] = sprites;
        set->colour[blocks] = colour;
        SetGroup8(&set->start_a, blocks, x, (float)(16 * r0), u, (2.0f * r0 + va) / 1024.0f);
        SetGroup8(&set->start_b, blocks, x, (float)(16 * r0 + 32), u, (2.0f * r0 + vb) / 1024.0f);
        for (KHFXGROUP8 *extent : {&set->extent_a, &set->extent_b})
            SetGroup8(extent, blocks, (float)(16 * w), 24, (float)w / 1024.0f, 1.0f / 1024.0f);
        for (KHFXGROUP8 *step : {&set->step_a, &set->step_b})
            SetGroup8(step, blocks, 0, 64, 0, 8.0f / 1024.0f);
    }
    set->header.blocks = blocks;
}

static void PairRun(const KHSPOTVIEW *v, unsigned int colour, int du, float va, float vb, KHMTL *material,
                    unsigned int *registers)
{
    KHFXSPRITE2SET set;
    KhLightSpotPairRecord(&set, v, colour, du, va, vb);
    KhRndrFxCode(FX_SPRITE2SET, &set, registers, material);
}

static void AddBand(KHFXSPRITESET *set, const KHSPOTVIEW *v, int y, float v_start, int sprites)
{
    int k = set->header.blocks++;
    int width = v->right - v->left;
    set->sprites[k] = sprites;
    set->colour[k] = 0x80808080u;
    SetGroup16(&set->start, k, (float)(16 * v->left), (float)y, (float)v->left * 256.0f / 655360.0f, v_start);
    SetGroup16(&set->extent, k, (float)(16 * width), 24, (float)width * 256.0f / 655360.0f, 1.0f / 1024.0f);
    SetGroup16(&set->step, k, 0, 32, 0, 1.0f / 256.0f);
}

// Run 5 maps each pixel's level through the intensity palette, one block
// per 32-row band, the partial bands at either end as blocks of their own.
void KhLightSpotIntensityRecord(KHFXSPRITESET *set, const KHSPOTVIEW *v)
{
    *set = {};
    set->header.depth = MASK_DEPTH;
    set->header.rows = 1;
    int top = v->top, bottom = v->bottom;
    int tb = top & ~31, bb = bottom & ~31, e = top & 0x1e;
    if (e || tb == bb)
        AddBand(set, v, 16 * (top & ~1), (128.0f * (top / 32) + 64.5f + 2.0f * e) / 1024.0f,
                tb == bb ? (bottom - top + 1) / 2 : (32 - e) / 2);
    for (int band = (top + 30) / 32; band < (bottom + 1) / 32; band++)
        AddBand(set, v, 512 * band, (128.0f * band + 64.5f) / 1024.0f, 16);
    if (((bottom + 1) & 0x1e) && tb != bb)
        AddBand(set, v, 16 * bb, (128.0f * (bottom / 32) + 64.5f) / 1024.0f, (bottom & 0x1e) / 2);
}

void KhLightDepthRuns(const KHSPOTVIEW *v, KHMTL *high_byte, KHMTL *levels, KHMTL *low_byte)
{
    bool wide = v->shift >= 9;
    unsigned int scale = (unsigned int)(v->shift - 8);
    if (wide)
        PairRun(v, 0x80800080u, 0, 0.5f, 6.5f, high_byte, RegisterCall({{GS_ALPHA_1, 0x0a}}));
    PairRun(v, 0x80000000u + (0x80u >> scale), 0, 4.5f, 2.5f, KhLgtSurf[14],
            RegisterCall({{GS_ALPHA_1, wide ? 0x58 : 0x0a}}));
    if (wide)
        PairRun(v, 0x80800000u, 128, 0.5f, 6.5f, low_byte, RegisterCall({{GS_ALPHA_1, 0x48}, {GS_COLCLAMP, 0}}));
    PairRun(v, 0x80000000u + (0x800000u >> scale), 128, 4.5f, 2.5f, KhLgtSurf[14],
            RegisterCall({{GS_ALPHA_1, 0x58}, {GS_COLCLAMP, 1}, {GS_TEST_1, 0x4c000}}));
    KHFXSPRITESET set;
    KhLightSpotIntensityRecord(&set, v);
    KhRndrFxCode(FX_SPRITESET, &set, RegisterCall({{GS_COLCLAMP, 1}}), levels);
}

static void LightMask(const KHSPOTVIEW *v, int i)
{
    if (!KhRndrBeginSceneEx(KhLgtHSurf[4], KhLgtHSurf[1], 0))
        return;
    KhLightDepthRuns(v, KhLgtLightMat[i], KhLgtLightMat[i + 8], KhLgtLightMat[i + 16]);
    KhRndrEndSceneEx(0);
}

// Rectangles at the given depth over the pixel rectangle, cut at 64-pixel
// blocks; each half a pixel wider than its piece.
void KhLightSpotColumnRects(const KHSPOTVIEW *v, int depth)
{
    int y = 16 * v->top, h = 16 * (v->bottom - v->top), left = v->left, right = v->right;
    if (left & 63)
        KhRndrRectUV3di(16 * left, y, 16 * (64 - (left & 63)) + 8, h, 0, depth, 0, 0, 0, 0);
    for (int k = (left + 63) / 64; k < right / 64; k++)
        KhRndrRectUV3di(1024 * k, y, 1016, h, 0, depth, 0, 0, 0, 0);
    if ((right & 63) && left / 64 < right / 64)
        KhRndrRectUV3di(16 * (right & ~63), y, 16 * (right & 63) + 8, h, 0, depth, 0, 0, 0, 0);
}

// Clears area 3 wherever the scene lies behind the depth (the grey
// material tests without writing).
static void ClearBehind(const KHSPOTVIEW *v, int depth, bool light_start)
{
    if (!KhRndrBeginSceneEx(KhLgtHSurf[4], TARGET_ZBUFFER, 0))
        return;
    KhLightOpenRectStream(KhLgtGreyMat);
    if (light_start)
        KhLightRegisterWrite(0, {{GS_TEST_1, 0x5c000}});
    KhLightSpotColumnRects(v, depth);
    KhLightCloseRectStream();
    KhRndrEndSceneEx(0);
}

static uint64_t DiscBlend(unsigned int flags)
{
    if (flags == 1)
        return 0x09;
    return flags == 2 ? 0x48 : 0x41;
}

// Clamped to the GS's coordinate range; the texture coordinates pick the
// same pixel of area 3. The ST goes first: a PACKED RGBAQ takes its Q.
static unsigned int *FanVertex(unsigned int *p, float x, float y, int z, unsigned int alpha)
{
    x = x < 0 ? 0 : x > 65535.0f ? 65535.0f : x;
    y = y < 0 ? 0 : y > 65535.0f ? 65535.0f : y;
    float s = ((x - 32768.0f) / 16.0f + 320.5f) / 1024.0f, t = ((y - 32768.0f) / 16.0f + 112.0f) / 255.0f;
    unsigned int st[3];
    memcpy(&st[0], &s, 4);
    memcpy(&st[1], &t, 4);
    const float one = 1.0f;
    memcpy(&st[2], &one, 4);
    p = vpQuadword(p, st[0], st[1], st[2], 0);
    p = vpQuadword(p, 0x80, 0x80, 0x80, alpha);
    return vpQuadword(p, (unsigned int)KhSatInt(x), (unsigned int)KhSatInt(y), (unsigned int)z, 0);
}

static void Disc(const KHSPOTVIEW *v, const KHLIGHTSPOT *spot)
{
    if (!KhRndrBeginSceneEx(TARGET_BACK, TARGET_ZBUFFER, 0))
        return;
    KhLightOpenRectStream(KhLgtSurf[9]);
    KhLightRegisterWrite(0, {{GS_ALPHA_1, DiscBlend(spot->flags)}});
    const float *c = v->centre;
    int z = KhSatInt(v->zn);
    unsigned int *tag = rndrstream_3d->ptr;
    unsigned int *p = vpDmaTag_CntEx(tag, 0, 0);
    vtBeginDirect(tag + 3, 0);
    p = gsBeginGifPacket(p, 0, 1, 1, PRIM_TRIANGLE_FAN, GIF_PACKED, 3, GS_ST, GS_RGBAQ, GS_XYZ2);
    p = FanVertex(p, KhSatDiv(c[0], c[3]), KhSatDiv(c[1], c[3]), z, 0xff);
    for (int k = 0; k < RIM_POINTS; k++) {
        int angle = 1024 * k;
        float x = KhSatDiv(c[0] + 8192.0f * spot->size * KhTrigCos(angle), c[3]);
        float y = KhSatDiv(c[1] + 4096.0f * spot->size * KhTrigSin(angle), c[3]);
        p = FanVertex(p, x, y, z, 0);
    }
    rndrstream_3d->ptr = vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p)));
    KhLightCloseRectStream();
    KhRndrEndSceneEx(0);
}

// Spots reaching in front of view depth 1 are cut back to the part beyond
// it, in the table too.
static void CutAtNearDepth(KHLIGHTSPOT *spot, KHSPOTVIEW *v)
{
    float f = (v->p[2] + spot->size - 1.0f) / spot->size;
    spot->size *= f;
    unsigned int alpha = (unsigned int)KhSatInt((float)(spot->colour >> 24) * f);
    spot->colour = (spot->colour & 0xffffff) | alpha << 24;
    v->p[2] = 1.0f;
}

static void DrawSpot(KHLIGHTSPOT *spot, int i, const SpotCamera *camera, KHSPOTVIEW *v, float zc, float zk,
                     unsigned int *palettes)
{
    Transform(v->p, spot->position.x, spot->position.y, spot->position.z, camera->view);
    if (!(v->p[2] + spot->size > 1.0f))
        return;
    if (v->p[2] < 1.0f)
        CutAtNearDepth(spot, v);
    float w;
    v->zf = ScreenDepth(v, v->p[2] + spot->size, camera, &w);
    KhTexCloneTempAddr(KhLgtHLightMat[i + 8], KhLgtHSurf[4]);
    KhTexCloneTempAddr(KhLgtHLightMat[i], KhLgtHSurf[2]);
    KhTexCloneTempAddr(KhLgtHLightMat[i + 16], KhLgtHSurf[2]);
    Transform(v->centre, v->p[0], v->p[1], v->p[2], camera->pcs);
    if (!ScreenRectangle(v, spot->size))
        return;
    bool forced = v->p[2] - spot->size < 1.0f;
    float zn = ScreenDepth(v, forced ? 1.0f : v->p[2] - spot->size, camera, &w);
    v->zn = forced ? (float)NEAREST_DEPTH : zn;
    KhLightSpotDepthLevels(v, w > 0 && v->zn >= 0);
    if (v->shift >= 9) {
        KhLightSpotConversionPalettes(v, palettes, palettes + 256);
        KhTexPalChangeStreamTemp(KhLgtHLightMat[i], palettes);
        KhTexPalChangeStreamTemp(KhLgtHLightMat[i + 16], palettes + 256);
    }
    KhLightSpotIntensityPalette(v, spot, zc, zk, palettes);
    KhTexPalChangeStreamTemp(KhLgtHLightMat[i + 8], palettes);

    LightMask(v, i);
    if (v->shift == 8)
        ClearBehind(v, KhSatInt(v->zf), false);
    if (v->zs)
        ClearBehind(v, v->zs, true);
    Disc(v, spot);
}

void KhLightProcessSpot(int keep)
{
    SpotCamera *camera = (SpotCamera *)KhScratchAlloc32(sizeof(SpotCamera));
    KHSPOTVIEW *view = (KHSPOTVIEW *)KhScratchAlloc32(96);
    unsigned int *palettes = (unsigned int *)KhScratchAlloc32(2048);
    static_assert(sizeof(SpotCamera) == 128 && sizeof(KHSPOTVIEW) <= 96, "the scratch blocks");
    memcpy(camera->view, KhCameraGetViewMtx()->m, sizeof camera->view);
    memcpy(camera->pcs, KhCameraGetPCSMtx()->m, sizeof camera->pcs);
    const KHMTX *p = KhCameraGetProjectionMtx(), *s = KhCameraGetScalingMtx();
    float zc = p->m[2][2] * s->m[2][2] + s->m[3][2], zk = p->m[3][2] * s->m[2][2];
    txupload_on = 0;
    for (int i = 0; i < KhLightSpotCnt; i++)
        DrawSpot(&KhLightSpots[i], i, camera, view, zc, zk, palettes);
    for (int i = 0; i < 3; i++)
        KhScratchRelease();
    txupload_on = 1;
    if (!keep)
        KhLightSpotCnt = 0;
}
