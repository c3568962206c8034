// Depth fog: the GS turns every pixel's depth into a fog amount through
// 8-bit palettised views of the depth bytes, the fog colour is blended
// over the back buffer beyond the near distance, the fogged pixels are
// optionally blurred sideways, then the hazes run.
#include "kh3d/khlightfog.h"

#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "kh3d/khlightspot.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"

#include <cstdint>

float KhRndrFogNear, KhRndrFogFar;
unsigned int KhRndrFogCol, KhRndrFogBlur;

enum { TARGET_BACK = -1, TARGET_ZBUFFER = -2, VIF_FLUSH = 0x11000000, NEAREST_DEPTH = 0xFFFFFF };

void KhLightFog(float near, float far, unsigned int colour, int blur, unsigned int hazecolour)
{
    KhRndrFogNear = near;
    KhRndrFogFar = far;
    KhRndrFogCol = colour;
    KhRndrFogBlur = (unsigned int)blur << 24;
    HazeColour = hazecolour;
}

// A near distance of 0 saturates to the largest depth rather than an
// infinity.
static float ScreenDepth(const KHFOGWINDOW *w, float distance) { return KhSatAdd(w->za, KhSatDiv(w->zb, distance)); }

// The 256 entries of the ramp cover the depths from the far distance to
// the near one in steps of 2^shift, the fewest steps that fit.
void KhLightFogWindow(KHFOGWINDOW *w, float za, float zb, float near, float far)
{
    w->za = za;
    w->zb = zb;
    w->znear = ScreenDepth(w, near);
    w->zfar = ScreenDepth(w, far);
    int64_t zn = KhSatInt(w->znear), zf = KhSatInt(w->zfar);
    int64_t bands = (((zn + 0xFFFF) & 0xFF0000) - (zf & 0xFF0000)) / 65536;
    w->shift = 9 + (bands >= 1 ? KhRndrTopBit[bands] : 0);
    w->base = (int)(zf >> w->shift << w->shift);
    w->far_index = (int)(zf >> w->shift & 0xFF);
    int64_t span = KhSatInt(KhSatAdd(w->znear, -(float)w->base));
    int64_t ramp = ((span + (1 << w->shift) - 1) >> w->shift) + 8;
    w->ramp = (int)(ramp > 256 ? 256 : ramp);
    w->zc = (int)(((zn >> w->shift) - 1) << w->shift);
}

// The runs reading the depth's high byte add its part of the window byte:
// p0 in red (alpha 0x80 marking the window's own bands), p1 in blue less
// the far index, so that the low byte's run wraps it round to the same
// byte.
void KhLightFogConversionPalettes(const KHFOGWINDOW *w, unsigned int *p0, unsigned int *p1)
{
    int zf = KhSatInt(w->zfar);
    int h0 = zf >> 16;
    h0 = h0 > 256 ? 256 : h0;
    int m = 1 << (w->shift - 8);
    unsigned int step = 1u << (16 - w->shift), a = (unsigned int)w->far_index;
    unsigned int below = (unsigned int)-(zf >> w->shift) & 0xFF;
    for (int h = 0; h < 256; h++) {
        unsigned int byte = step * (unsigned int)h;
        if (h < h0) {
            p0[h] = a | a << 16;
            p1[h] = 0;
        } else if (h < h0 + m) {
            p0[h] = (byte & 0xFF) | a << 16 | 0x80000000u;
            p1[h] = ((byte - a) & 0xFF) << 16 | 0x80000000u;
        } else {
            p0[h] = a << 16;
            p1[h] = below << 16 | 0x7F000000u;
        }
    }
}

// A cosine ease from nothing at the near distance to full fog at the far
// one; a few clear entries just past the near depth, then full fog for
// the depths beyond the far distance, whose window byte wraps round.
void KhLightFogRamp(const KHFOGWINDOW *w, float near, float far, unsigned int colour, unsigned int *p2)
{
    unsigned int rgb = colour & 0xFFFFFF;
    float range = KhSatAdd(far, -near);
    for (int i = 0; i < 256; i++) {
        unsigned int entry = rgb | 0x80000000u;
        if (i < w->ramp) {
            float depth = (float)((int64_t)w->base + ((int64_t)i << w->shift));
            float distance = KhSatDiv(w->zb, KhSatAdd(depth, -w->za));
            float t = 255.0f - KhSatDiv(KhSatMul(256.0f, KhSatAdd(far, -distance)), range);
            t = t > 255.0f ? 255.0f : t > 0 ? t : 0;
            unsigned int angle = (unsigned int)KhSatInt(t * 128.0f + 16384.0f) & 0xFFFF;
            unsigned int alpha = (unsigned int)KhSatInt((1.0f - KhTrigTable[angle]) * 64.0f);
            entry = rgb + (alpha << 24);
        } else if (i < w->ramp + 6) {
            entry = 0;
        }
        p2[(w->far_index + i) & 0xFF] = entry;
    }
}

// The fog image in area 3: the window byte of every pixel's depth mapped
// through the ramp. The depth copy stops half a row short of the bottom,
// so the last row repeats the one above it.
static void FogImage(const KHFOGWINDOW *w)
{
    if (!KhRndrBeginSceneEx(KhLgtHSurf[4], TARGET_ZBUFFER, 0))
        return;
    KHSPOTVIEW screen = {};
    screen.right = khrndr_pixel_width;
    screen.bottom = khrndr_pixel_height;
    screen.shift = w->shift;
    KhLightDepthRuns(&screen, KhLgtFogMat[0], KhLgtFogMat[1], KhLgtFogMat[2]);
    int height = khrndr_pixel_height;
    float v = (float)(height - 2) / 256.0f;
    KHRNDRSTREAM *stream = rndrstream_fx;
    KhRndrStreamLink(stream);
    KhRndrStreamSetMisc(stream);
    KhRndrStreamAddMtl(stream, KhLgtSurf[15]);
    KhRndrRectUVStream(stream, -8, 16 * height - 24, 10240, 16, 0x80808080u, NEAREST_DEPTH, 0, v, 0.625f, v);
    KhRndrStreamClose(stream);
    KhRndrEndSceneEx(0);
}

// The composites draw at zc with a greater-or-equal depth test, so
// nothing nearer than the near distance is touched.
static bool OpenComposite(KHMTL *material, std::initializer_list<std::pair<unsigned int, uint64_t>> writes)
{
    if (!KhRndrBeginSceneEx(TARGET_BACK, TARGET_ZBUFFER, 0))
        return false;
    KhLightOpenRectStream(material);
    KhLightRegisterWrite(VIF_FLUSH, writes);
    return true;
}

static void CloseComposite(void)
{
    KhLightCloseRectStream();
    KhRndrEndSceneEx(0);
}

// The fog image's alpha weighs the fog colour over the back buffer.
static void Composite(int zc)
{
    if (!OpenComposite(KhLgtSurf[9], {{GS_ALPHA_1, 0x44}, {GS_COLCLAMP, 1}}))
        return;
    unsigned int colour = (KhRndrFogCol & 0xFF000000u) | 0x808080u;
    int height = 16 * khrndr_pixel_height;
    for (int i = 0; i < 10; i++)
        KhRndrRectUV3di(-8 + 1024 * i, -8, 1024, height, colour, zc, (float)i / 16.0f, 0, (float)(i + 1) / 16.0f,
                        0.875f);
    CloseComposite();
}

// The back buffer two pixels to the left blended over itself by the fog
// amount the composite left in the destination alpha. Each 64-pixel
// column is drawn as 62 pixels plus the 2 that read the next column; the
// two rightmost pixels are left as they are.
static void Blur(int zc)
{
    if (!OpenComposite(KhLgtBackAlphaBuff, {{GS_ALPHA_1, 0x54}}))
        return;
    unsigned int colour = KhRndrFogBlur + 0x808080u;
    int height = 16 * khrndr_pixel_height;
    for (int i = 0; i < 10; i++) {
        KhRndrRectUV3di(-8 + 1024 * i, -8, 992, height, colour, zc, (64.0f * i + 2) / 1024.0f, 0,
                        (64.0f * i + 64) / 1024.0f, 0.875f);
        if (i < 9)
            KhRndrRectUV3di(984 + 1024 * i, -8, 32, height, colour, zc, (64.0f * i + 64) / 1024.0f, 0,
                            (64.0f * i + 66) / 1024.0f, 0.875f);
    }
    CloseComposite();
}

void KhLightFogDraw(int paused)
{
    if (!(KhRndrFogFar > KhRndrFogNear))
        return;
    KHFOGWINDOW *window = (KHFOGWINDOW *)KhScratchAlloc32(128);
    KhScratchAlloc32(96);
    unsigned int *palettes = (unsigned int *)KhScratchAlloc32(2048);
    static_assert(sizeof(KHFOGWINDOW) <= 128, "the scratch block");
    const KHMTX *p = KhCameraGetProjectionMtx(), *s = KhCameraGetScalingMtx();
    float za = p->m[2][2] * s->m[2][2] + s->m[3][2], zb = p->m[3][2] * s->m[2][2];
    txupload_on = 0;
    KhTexCloneTempAddr(KhLgtHFogMat[1], KhLgtHSurf[4]);
    KhTexCloneTempAddr(KhLgtHFogMat[0], KhLgtHSurf[2]);
    KhTexCloneTempAddr(KhLgtHFogMat[2], KhLgtHSurf[2]);
    KhLightFogWindow(window, za, zb, KhRndrFogNear, KhRndrFogFar);
    KhLightFogConversionPalettes(window, palettes, palettes + 256);
    KhTexPalChangeStreamTemp(KhLgtHFogMat[0], palettes);
    KhTexPalChangeStreamTemp(KhLgtHFogMat[2], palettes + 256);
    KhLightFogRamp(window, KhRndrFogNear, KhRndrFogFar, KhRndrFogCol, palettes);
    KhTexPalChangeStreamTemp(KhLgtHFogMat[1], palettes);

    FogImage(window);
    int zc = window->zc;
    if (KhRndrFogCol || KhRndrFogBlur)
        Composite(zc);
    if (KhRndrFogBlur)
        Blur(zc);
    for (int i = 0; i < 3; i++)
        KhScratchRelease();
    KhLightPolyHaze(paused);
    KhLightHaze(zc, paused);
    txupload_on = 1;
}
