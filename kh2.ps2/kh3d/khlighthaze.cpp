// Heat haze and poly haze: the finished back buffer is copied into a
// light-effect surface through a grid whose corners wander on slow sine
// paths, and the copy is laid back over the screen. The heat haze weights
// it by its colour beyond the fog's near distance; the poly haze stamps
// soft sprites into the copy's cleared alpha so the scene wobbles only
// inside them.
#include "kh3d/khlighthaze.h"

#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khshadow.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "kh3d/khvport.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"
#include "khps2/ps2video.h"

#include <cstdint>
#include <cstring>

unsigned int HazeColour;
float Hazeampx = 24.0f, Hazeampy = 24.0f;

KHHAZEPOLY KhLgtPolyHazeData[KHLIGHT_HAZEPOLYS];
int KhLightHazePolyCnt;
KHMTL *KhLightHazePolymtl;
float KhLightHazePolyus[4], KhLightHazePolyvs[4];

enum {
    TARGET_BACK = -1, TARGET_ZBUFFER = -2,
    VIF_FLUSHE = 0x10000000, VIF_FLUSH = 0x11000000,
    GIF_AD = 14, PRIM_TRIANGLE_STRIP = 4,
    NO_KICK = 0x8000, // XYZ2's ADC: the vertex joins the strip without drawing
    GRID_COLUMNS = 10, GRID_ROWS = 14,
    COPY_DEPTH = 0xFFFFFF, // the copy draws without a depth test
    EVERY_DEPTH = 0x1FFFFFF, // passes the greater-or-equal test over any depth
    SPRITE_ALPHA = 160,
};

// Blends: (source - destination) x source alpha + destination, and
// source x source alpha + destination.
static const uint64_t ALPHA_MIX = 0x44, ALPHA_ADD = 0x48;
static const float NEAREST_W = 0.2f; // a point this near the camera, or behind it, has no sprite

// x, y in 1/16 pixel; s, t as fractions of the texture.
typedef struct HazeCorner {
    int x, y;
    unsigned int z;
    float s, t;
} HazeCorner;

// Where the sprite of one haze point is worked out.
typedef struct SpriteWork {
    float top[4], foot[4];
    HazeCorner corner[4];
} SpriteWork;
static_assert(sizeof(SpriteWork) <= 128, "one 128-byte scratchpad block");

void KhLightAddHazePoly(const KHVEC *position, float halfwidth, float height)
{
    if (KhLightHazePolyCnt >= KHLIGHT_HAZEPOLYS)
        return;
    KhLgtPolyHazeData[KhLightHazePolyCnt++] = {*position, halfwidth, height};
}

void KhLigthSetPolyHazeMat(KHMTL *material, const float *us, const float *vs)
{
    KhLightHazePolymtl = material;
    for (int k = 0; k < 4; k++) {
        KhLightHazePolyus[k] = us[k & 1];
        KhLightHazePolyvs[k] = vs[k >> 1];
    }
}

static unsigned int Bits(float f)
{
    unsigned int bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// One GIF loop of the strip packet: a colour, then the four corners, of
// which only the last two kick a triangle.
static unsigned int *Quad(unsigned int *p, const unsigned int rgba[4], const HazeCorner corner[4])
{
    p = vpQuadword(p, rgba[0], rgba[1], rgba[2], rgba[3]);
    for (int k = 0; k < 4; k++) {
        const HazeCorner &c = corner[k];
        p = vpQuadword(p, Bits(c.s), Bits(c.t), Bits(1.0f), 0);
        p = vpQuadword(p, (unsigned int)c.x, (unsigned int)c.y, c.z, k < 2 ? NO_KICK : 0);
    }
    return p;
}

// A GIF packet through VIF DIRECT in the open stream.
static unsigned int *OpenDirect(unsigned int vif)
{
    unsigned int *tag = rndrstream_3d->ptr;
    unsigned int *p = vpDmaTag_CntEx(tag, vif, 0);
    vtBeginDirect(tag + 3, 0);
    return p;
}

static void CloseDirect(unsigned int *p) { rndrstream_3d->ptr = vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p))); }

static unsigned int *OpenStrips(unsigned int vif)
{
    return gsBeginGifPacket(OpenDirect(vif), 0, 1, 1, PRIM_TRIANGLE_STRIP, GIF_PACKED, 9, GS_RGBAQ, GS_ST, GS_XYZ2,
                            GS_ST, GS_XYZ2, GS_ST, GS_XYZ2, GS_ST, GS_XYZ2);
}

static void RegisterWrite(unsigned int vif, unsigned int reg, uint64_t value)
{
    unsigned int *p = gsBeginGifPacket(OpenDirect(vif), 0, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
    CloseDirect(gsAddressData(p, reg, value));
}

// A corner of the 64 x 16 pixel grid, pushed off its place by its entry's
// angles; it samples its undisplaced place of the back buffer.
static HazeCorner GridCorner(int column, int row, int ox, int oy)
{
    int x, y;
    KhWaveGridCorner(Hazetab, column, row, Hazeampx, Hazeampy, ox, oy, &x, &y);
    return {x, y, COPY_DEPTH, (float)column / 16.0f, (float)row / 16.0f};
}

// Undisplaced strips along the screen's edges, so the wandering grid
// leaves no gap there. Pixels; texels of the 1024 x 256 back buffer.
static const struct {
    int x0, y0, x1, y1;
    float s0, t0, s1_top, s1_bottom, t1;
} borders[] = {
    {0, 0, 4, 224, 0, 0, 3.5f, 3.5f, 223.5f},
    {636, 0, 640, 224, 636, 0, 639.5f, 639, 223.5f},
    {0, 0, 640, 3, 0, 0, 639.5f, 639.5f, 2.5f},
    {0, 221, 640, 224, 0, 221, 639.5f, 639.5f, 223.5f},
};

// The back buffer copied through the grid into the open stream, every
// pixel with the given alpha.
static void GridCopy(unsigned int alpha)
{
    int ox = 16 * (PS2_VCNTR_X - khrndr_pixel_width / 2), oy = 16 * (PS2_VCNTR_Y - khrndr_pixel_height / 2);
    const unsigned int grey[4] = {128, 128, 128, alpha};
    unsigned int *p = OpenStrips(VIF_FLUSHE);
    for (int c = 0; c < GRID_COLUMNS; c++)
        for (int r = 0; r < GRID_ROWS; r++) {
            const HazeCorner quad[4] = {GridCorner(c, r, ox, oy), GridCorner(c + 1, r, ox, oy),
                                        GridCorner(c, r + 1, ox, oy), GridCorner(c + 1, r + 1, ox, oy)};
            p = Quad(p, grey, quad);
        }
    for (const auto &b : borders) {
        int x0 = ox + 16 * b.x0, x1 = ox + 16 * b.x1, y0 = oy + 16 * b.y0, y1 = oy + 16 * b.y1;
        float s0 = b.s0 / 1024.0f, t0 = b.t0 / 256.0f, t1 = b.t1 / 256.0f;
        const HazeCorner quad[4] = {{x0, y0, COPY_DEPTH, s0, t0},
                                    {x1, y0, COPY_DEPTH, b.s1_top / 1024.0f, t0},
                                    {x0, y1, COPY_DEPTH, s0, t1},
                                    {x1, y1, COPY_DEPTH, b.s1_bottom / 1024.0f, t1}};
        p = Quad(p, grey, quad);
    }
    CloseDirect(p);
}

// Opens the copy scene on the surface and draws the grid copy; false,
// with nothing drawn, when the scene does not open.
static bool OpenGridCopy(int surface, unsigned int alpha)
{
    if (!KhRndrBeginSceneEx(surface, TARGET_ZBUFFER, 0))
        return false;
    KhLightOpenRectStream(KhLgtBackBuff);
    GridCopy(alpha);
    return true;
}

static void CloseScene(void)
{
    KhLightCloseRectStream();
    KhRndrEndSceneEx(0);
}

// The copy laid back over the whole screen, blended by its alpha; the
// material's depth test keeps it off whatever is nearer than depth.
static void Composite(unsigned int colour, int depth)
{
    if (!KhRndrBeginSceneEx(TARGET_BACK, TARGET_ZBUFFER, 0))
        return;
    KhLightOpenRectStream(KhLgtSurf[12]);
    RegisterWrite(VIF_FLUSH, GS_ALPHA_1, ALPHA_MIX);
    KhRndrRectUV3di(-8, -8, 10240, 3584, colour, depth, 0.0f, 0.0f, 639.5f / 1024.0f, 223.5f / 256.0f);
    CloseScene();
}

void KhLightHaze(int depth, int paused)
{
    if (!HazeColour)
        return;
    txupload_on = 0;
    if (OpenGridCopy(KhLgtHSurf[5], 128))
        CloseScene();
    if (!paused)
        KhWaveGridAdvance(Hazetab);
    Composite(HazeColour, depth);
    txupload_on = 1;
}

// d = (x, y, z, 1) times m.
static void Transform(float d[4], float x, float y, float z, const float m[4][4])
{
    for (int c = 0; c < 4; c++)
        d[c] = x * m[0][c] + y * m[1][c] + z * m[2][c] + m[3][c];
}

static void Project(float v[4])
{
    for (int k = 0; k < 3; k++)
        v[k] = KhSatDiv(v[k], v[3]);
}

// The sprite rises from the point's foot to its top, as wide as the point
// at the top's distance. False when the point lies behind or too near the
// camera, or the sprite reaches past the GS's coordinate range: it is
// dropped whole, never clipped.
static bool SpriteCorners(SpriteWork *work, const KHHAZEPOLY *point, const float m[4][4], float width, float zx2)
{
    const KHVEC &at = point->position;
    float *top = work->top, *foot = work->foot;
    Transform(top, at.x, at.y + point->height, at.z, m);
    Transform(foot, at.x, at.y, at.z, m);
    if (!(top[3] > NEAREST_W) || !(foot[3] > NEAREST_W))
        return false;
    Project(top);
    Project(foot);
    float hw = KhSatDiv(KhSatMul(point->halfwidth, width), KhSatMul(top[3], zx2));
    float x[4] = {top[0] - hw, top[0] + hw, foot[0] - hw, foot[0] + hw};
    if (!(x[0] > 0.0f) || !(x[1] < 65535.0f) || !(top[1] > 0.0f) || !(foot[1] < 65535.0f))
        return false;
    for (int k = 0; k < 4; k++) {
        const float *end = k < 2 ? top : foot;
        work->corner[k] = {KhSatInt(x[k]), KhSatInt(end[1]), (unsigned int)KhSatInt(end[2]), KhLightHazePolyus[k],
                           KhLightHazePolyvs[k]};
    }
    return true;
}

// Black sprites add no colour; their alpha replaces the copy's zero alpha.
static void HazeSprites(SpriteWork *work)
{
    KhRndrStreamAddMtl(rndrstream_3d, KhLightHazePolymtl);
    RegisterWrite(VIF_FLUSHE, GS_ALPHA_1, ALPHA_ADD);
    float zx, zy;
    KhCameraGetClippingRatios(&zx, &zy);
    const float(*m)[4] = KhCameraGetVPCSMtx()->m;
    float width = (float)KhVpGetCurrentViewport()->width;
    const unsigned int black[4] = {0, 0, 0, SPRITE_ALPHA};
    unsigned int *p = OpenStrips(VIF_FLUSHE);
    for (int i = 0; i < KhLightHazePolyCnt; i++)
        if (SpriteCorners(work, &KhLgtPolyHazeData[i], m, width, 2.0f * zx))
            p = Quad(p, black, work->corner);
    CloseDirect(p);
}

void KhLightPolyHaze(int paused)
{
    if (!paused && !KhLightHazePolyCnt)
        return;
    SpriteWork *work = (SpriteWork *)KhScratchAlloc32(128);
    txupload_on = 0;
    if (OpenGridCopy(KhLgtHSurf[4], 0)) {
        HazeSprites(work);
        CloseScene();
    }
    if (!paused)
        KhWaveGridAdvance(Hazetab);
    Composite(0x80808080u, EVERY_DEPTH);
    if (!paused)
        KhLightHazePolyCnt = 0;
    txupload_on = 1;
    KhScratchRelease();
}
