// The underwater view. The back buffer's alpha marks the screen below the
// water line, with a soft edge; the screen is copied into a light-effect
// surface through a grid of wandering quads; the copy, tinted, goes back
// over the screen weighted by that alpha.
#include "kh3d/khunderwater.h"

#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "kh3d/khlight.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khshadow.h"
#include "kh3d/khstream.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"
#include "khps2/ps2video.h"

#include <cstdint>
#include <cstring>

float KhRndrWaterLevel;
unsigned int KhRndrWaterTint;
float waveampx = 64.0f, waveampy = 32.0f;

enum {
    VIF_FLUSHE = 0x10000000, VIF_DIRECT = 0x50000000,
    PRIM_TRIANGLE_STRIP = 4,
    TARGET_BACK = -1, TARGET_ZBUFFER = -2,
    NEAREST_DEPTH = 0xFFFFFF,
    GS_COORD_MAX = 0xFFFF,
    // Screen y in 1/16 pixel; the screen runs from 30976 to 34560.
    LINE_BELOW_SCREEN = 34944, BAND_SHOWS = 30720, BAND_BOTTOM = 34816,
    BAND_LEFT = 27640, BAND_RIGHT = 37896, // half a pixel outside the screen
    GRID_COLUMNS = 10, GRID_ROWS = 14,     // 64 x 16 pixels a quad
};

static const float NO_WATER = -10000.0f;

void KhRndrWaterLevelTint(unsigned int tint, float level)
{
    KhRndrWaterTint = tint;
    KhRndrWaterLevel = level;
}

static unsigned int Word(float f)
{
    unsigned int w;
    memcpy(&w, &f, 4);
    return w;
}

// The screen y of the water line at view depth d, kept inside the GS's
// coordinate range. rise is the level over the camera; s is how far the
// camera's Y axis points up and c how far its view does, so a camera
// looking straight up or down (s = 0) puts the line at the largest values.
static int WaterLineY(float d, float rise, float c, float s)
{
    float height = KhSatDiv(KhSatAdd(rise, -KhSatMul(d, c)), s);
    const float(*m)[4] = KhCameraGetPCSMtx()->m;
    float y = KhSatAdd(KhSatAdd(KhSatMul(height, m[1][1]), KhSatMul(d, m[2][1])), m[3][1]);
    float w = KhSatAdd(KhSatAdd(KhSatMul(height, m[1][3]), KhSatMul(d, m[2][3])), m[3][3]);
    int screen_y = KhSatInt(KhSatDiv(y, w));
    return screen_y < 0 ? 0 : screen_y > GS_COORD_MAX ? GS_COORD_MAX : screen_y;
}

static unsigned int *BeginDirect(unsigned int *tag)
{
    unsigned int *p = vpDmaTag_CntEx(tag, VIF_FLUSHE, VIF_DIRECT);
    vtBeginDirect(tag + 3, 0);
    return p;
}

static unsigned int *EndDirect(unsigned int *p) { return vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p))); }

// Black with an alpha: the colour stays, the alpha is written.
static unsigned int *BandQuad(unsigned int *p, int top, unsigned int top_alpha, int bottom)
{
    const int corners[4][2] = {{BAND_LEFT, top}, {BAND_RIGHT, top}, {BAND_LEFT, bottom}, {BAND_RIGHT, bottom}};
    for (int k = 0; k < 4; k++) {
        p = vpQuadword(p, 0, 0, 0, k < 2 ? top_alpha : 128);
        p = vpQuadword(p, (unsigned int)corners[k][0], (unsigned int)corners[k][1], NEAREST_DEPTH, 0);
    }
    return p;
}

// Alpha 128 below the line, rising from 0 between the lines at the two
// depths. One strip: the join between the quads has no area.
static void DrawBand(int ymin, int ymax)
{
    KhRndrBeginSceneEx(TARGET_BACK, TARGET_ZBUFFER, 0);
    KhLightOpenRectStream(KhLightAddMat);
    unsigned int *p = gsBeginGifPacket(BeginDirect(rndrstream_3d->ptr), 0, 1, 1, PRIM_TRIANGLE_STRIP, GIF_PACKED,
                                       8, GS_RGBAQ, GS_XYZ2, GS_RGBAQ, GS_XYZ2, GS_RGBAQ, GS_XYZ2, GS_RGBAQ,
                                       GS_XYZ2);
    if (ymin < ymax)
        p = BandQuad(p, ymin, 0, ymax);
    p = BandQuad(p, ymax, 128, BAND_BOTTOM);
    rndrstream_3d->ptr = EndDirect(p);
    KhLightCloseRectStream();
    KhRndrStreamFlush();
}

static void OpenStream(KHRNDRSTREAM *stream, KHMTL *material)
{
    KhRndrStreamLink(stream);
    KhRndrStreamSetMisc(stream);
    KhRndrStreamAddMtl(stream, material);
}

// One grid column as a strip of 14 quads, each corner moved along its
// entry's sine path in x and cosine path in y. Every corner draws: a
// quad's first edge is the previous one's last, so the joins have no area.
static unsigned int *WaveColumn(unsigned int *p, int c, int ox, int oy)
{
    p = gsBeginGifPacket(BeginDirect(p), 0, 1, 1, PRIM_TRIANGLE_STRIP, GIF_PACKED, 9, GS_RGBAQ, GS_ST, GS_XYZ2,
                         GS_ST, GS_XYZ2, GS_ST, GS_XYZ2, GS_ST, GS_XYZ2);
    for (int r = 0; r < GRID_ROWS; r++) {
        p = vpQuadword(p, 128, 128, 128, 128);
        for (int k = 0; k < 4; k++) {
            int column = c + (k & 1), row = r + (k >> 1);
            int x, y;
            KhWaveGridCorner(watertab, column, row, waveampx, waveampy, ox, oy, &x, &y);
            p = vpQuadword(p, Word((float)column / 16.0f), Word((float)row / 16.0f), Word(1.0f), 0);
            p = vpQuadword(p, (unsigned int)x, (unsigned int)y, NEAREST_DEPTH, 0);
        }
    }
    return EndDirect(p);
}

// The back buffer, read as a 1024 x 256 texture, into area 3.
static void WaveCopy(void)
{
    if (!KhRndrBeginSceneEx(KhLgtHSurf[4], TARGET_ZBUFFER, 0))
        return;
    OpenStream(rndrstream_3d, KhLgtBackBuff);
    int ox = 16 * (PS2_VCNTR_X - khrndr_pixel_width / 2), oy = 16 * (PS2_VCNTR_Y - khrndr_pixel_height / 2);
    for (int c = 0; c < GRID_COLUMNS; c++)
        rndrstream_3d->ptr = WaveColumn(rndrstream_3d->ptr, c, ox, oy);
    KhRndrStreamClose(rndrstream_3d);
    KhRndrStreamFlush();
}

// The copy four texels larger on every side, so its wavy edges stay off
// the screen.
static void Composite(KHMTL *material)
{
    KhRndrBeginSceneEx(TARGET_BACK, TARGET_ZBUFFER, 0);
    OpenStream(rndrstream_3d, material);
    KhRndrRectUV3di(-8, -8, 10240, 3584, KhRndrWaterTint, 0x1FFFFFF, 4.0f / 1024.0f, 4.0f / 256.0f,
                    636.0f / 1024.0f, 220.0f / 256.0f);
    KhRndrStreamClose(rndrstream_3d);
    KhRndrStreamFlush();
}

void KhRndrWater(void)
{
    const float(*camera)[4] = global_camera.mtx.m;
    float camera_y = camera[3][1];
    if (KhRndrWaterLevel <= NO_WATER || !(camera_y - 0.5f < KhRndrWaterLevel))
        return;
    int pitch = KhAtan2D(camera[1][1], camera[2][1]);
    float c = KhTrigCos(pitch), s = KhTrigSin(pitch), rise = KhSatAdd(KhRndrWaterLevel, -camera_y);
    float nearclip = global_camera.nearclip;
    int y1 = WaterLineY(nearclip, rise, c, s), y2 = WaterLineY(nearclip + 0.1f, rise, c, s);
    if (y1 < LINE_BELOW_SCREEN) {
        int ymin = y1 < y2 ? y1 : y2, ymax = y1 < y2 ? y2 : y1;
        bool band = ymax > BAND_SHOWS;
        if (band)
            DrawBand(ymin, ymax);
        WaveCopy();
        KhWaveGridAdvance(watertab);
        // Without the band the whole screen is under water: opaque.
        Composite(band ? KhLgtSurf[12] : KhLgtSurf[15]);
    }
    KhRndrWaterLevel = NO_WATER;
}
