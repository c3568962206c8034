// Clouds. The processor only moves the ten group offsets and sends the
// field's points; the cloud program wraps and sizes the sprites.
#include "demogame/cloudfx.h"

#include "demogame/gamevu.h"
#include "demogame/mainloop.h"
#include "kh3d/khcamera.h"
#include "kh3d/khmtl.h"
#include "kh3d/khstream.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khmath/khrand.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"

#include <cmath>
#include <cstring>

// Fills one field of random points and draws it ten times per call of DoClouds, once for each
// group offset. InitClouds comes first: it makes the points, the material and the starting
// offsets. DoClouds then refills the field if cloudreset asks for it, moves and wraps the offsets,
// and hands them one group at a time to cloudRender. That builds a DMA chain for VU1: constants
// and program start first, then the points in batches, fetched from the shared field without
// copying.
static const char cloudfx_path[] = "cloudfx";

enum {
    VIF_NOP = 0, VIF_STCYCL_1_1 = 0x01000101, VIF_MSCAL = 0x14000000, VIF_MSCNT = 0x17000000,
    UNPACK_FLG = 0x8000,
    UNPACK_CONSTANTS = 0x6C040000 | UNPACK_FLG | CLOUD_CONSTANTS, // V4-32, 4 quadwords
    UNPACK_COUNT = 0x6D010000 | UNPACK_FLG | CLOUD_COUNT,         // V4-16, 1
    UNPACK_TAG = 0x6C010000 | UNPACK_FLG | CLOUD_TAG,             // V4-32, 1
    UNPACK_POINTS = 0x69000000 | UNPACK_FLG | CLOUD_POINTS,       // V3-16, signed
    BATCH_QWORDS = (int)CLOUD_BATCH_POINTS * 6 / 16,
    SORTKEY_CLOUDS = 32767, BLEND = 1, ZMODE_TEST_ONLY = 1,
    // One sprite: ST, RGBAQ, XYZ2, ST, XYZ2; textured, blended.
    SPRITE_REGS = 0x52512, SPRITE_NREG = 5, PRIM_SPRITE_TEXTURED_BLENDED = 6 | 1 << 4 | 1 << 6,
};
// DMA counts in quadwords of 16 bytes and a point takes 6, so a batch must fill quadwords exactly.
// Eight points, for example, make 48 bytes or 3 quadwords. It also keeps the start of later
// batches on the same 16-byte alignment as the field itself.
static_assert((int)CLOUD_POINT_COUNT % CLOUD_BATCH_POINTS == 0 && CLOUD_BATCH_POINTS * 6 % 16 == 0,
              "whole batches of whole quadwords");

short (*clouds)[3];
int cloud_density = 64, disable_clouds, cloudreset;
float groff[CLOUD_GROUPS][3];
int grphase[CLOUD_GROUPS][3], grphaserate[CLOUD_GROUPS][3];
float grscale[3] = {0.002f, 0.002f, 0.002f}, grvel[3] = {0.0f, 0.005f, 0.0f};
KHMTL *cloudmtl;
KHTEX *cloudtex;

static void MakePoints(void)
{
    // Coordinates are kept in sixteenths of a unit: a random 0.75 becomes 0.5, times 15 is 7.5
    // units, stored as 120.
    for (int i = 0; i < CLOUD_POINT_COUNT; i++)
        for (short &coordinate : clouds[i])
            coordinate = (short)KhSatInt((KhRandFloat() * 2.0f - 1.0f) * CLOUDRNG * 16.0f);
}

// Seen through and never hiding what lies behind.
void cloudInit(void)
{
    GameVuMakePackets();
    // The batches go to VU1 straight from the field: it lives where DMA
    // reaches, for the program's whole run.
    if (!clouds) {
        clouds = (short (*)[3])KhMemAllocFn(CLOUD_POINT_COUNT * sizeof *clouds, cloudfx_path, __LINE__);
        KH_ASSERT(cloudfx_path, clouds);
    }
    MakePoints();
    TextureCreate("gfx\\cloudslo.bmp", &cloudmtl, &cloudtex);
    if (cloudmtl) {
        cloudmtl->sortkey = SORTKEY_CLOUDS;
        cloudmtl->attrib.alpha = BLEND;
        cloudmtl->attrib.zmode = ZMODE_TEST_ONLY;
        KhMtlUpdate(cloudmtl);
        cloudmtl->rstream.mpg = vu_load_cloud_mpg;
    }
    TextureDestroy(nullptr, cloudtex);
    cloudtex = nullptr;
}

void InitClouds(void)
{
    cloudInit();
    for (int g = 0; g < CLOUD_GROUPS; g++)
        for (int k = 0; k < 3; k++) {
            groff[g][k] = KhRandFloat();
            // Doubled as unsigned, where overflow wraps instead of being undefined.
            grphase[g][k] = (int)((uint32_t)KhRand(&game_rand) * 2u);
            // The rate lies between 128 and 383 angle steps per call, so the groups sway at
            // different speeds.
            grphaserate[g][k] = ((int)KhRand(&game_rand) & 255) + 128;
        }
}

void cloudProcess(void)
{
    if (!cloudreset)
        return;
    MakePoints();
    cloudreset = 0;
}

static float Wrap(float offset)
{
    // Offsets count in half widths of the field, so a step of 2.0 is its full width of 30 units.
    // 1.3 becomes -0.7.
    while (offset > 1.0f)
        offset -= 2.0f;
    while (offset < -1.0f)
        offset += 2.0f;
    return offset;
}

void DoClouds(int paused)
{
    // While disabled, the offsets stand still and a cloudreset request stays pending.
    if (disable_clouds)
        return;
    cloudProcess();
    KHVEC camera;
    KhCameraGetTrans(&camera);
    for (int g = 0; g < CLOUD_GROUPS; g++) {
        for (int k = 0; k < 3; k++) {
            // A pause stops the drift but not the drawing.
            if (!paused) {
                grphase[g][k] += grphaserate[g][k];
                // With the starting values y gains 0.003 to 0.007 per call, so the clouds drift
                // upwards while x and z only sway.
                groff[g][k] += KhTrigSin(grphase[g][k]) * grscale[k] + grvel[k];
            }
            groff[g][k] = Wrap(groff[g][k]);
        }
        cloudRender(&camera, groff[g], (float)cloud_density);
    }
}

static unsigned int FloatBits(float f)
{
    unsigned int bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// c - 2 r trunc(c / 2 r): the centre wrapped towards the origin.
static float WrappedCentre(float camera, float offset)
{
    // Camera 100 with offset 0.5 gives 107.5; 107.5 / 30 truncates to 3, which leaves 17.5. The
    // result keeps the sign of c and lies within 30 of zero, not within 15.
    float c = camera + offset * CLOUDRNG, span = 2.0f * CLOUDRNG;
    return c - span * truncf(KhSatDiv(c, span));
}

static unsigned int *Constants(unsigned int *p, const KHVEC *camera, const float offset[3], float density)
{
    // The unpack code ends the tag, so the next four quadwords are its data and their number must
    // stay four. The program is started by a second tag, after the constants have arrived.
    p = vpDmaTag_CntEx(p, VIF_STCYCL_1_1, UNPACK_CONSTANTS);
    p = vpQuadword(p, FloatBits(camera->x), FloatBits(camera->y), FloatBits(camera->z), FloatBits(CLOUDRNG));
    p = vpQuadword(p, FloatBits(WrappedCentre(camera->x, offset[0])), FloatBits(WrappedCentre(camera->y, offset[1])),
                   FloatBits(WrappedCentre(camera->z, offset[2])), 0);
    p = vpQuadword(p, FloatBits(CLOUDSIZE), FloatBits(CLOUDSIZE / 2.0f), FloatBits(density), 0);
    p = vpQuadword(p, 0, 0, 0, 0);
    p = vpDmaTag_Close(p);
    p = vpDmaTag_CntEx(p, VIF_NOP, VIF_MSCAL | (unsigned int)MPG_TRIRNDR);
    return vpDmaTag_Close(p);
}

// The count and the sprite tag template, the points straight from the
// field, then the program goes on.
static unsigned int *Batch(unsigned int *p, int first)
{
    p = vpDmaTag_CntEx(p, VIF_NOP, UNPACK_COUNT);
    *p++ = CLOUD_BATCH_POINTS;
    *p++ = 0;
    *p++ = UNPACK_TAG;
    // The low half of a GIF tag: loop count, end of packet at bit 15, PRIM enabled at bit 46, PRIM
    // itself at 47 and five registers per loop at 60. One loop is one sprite, so the count equals
    // the points of the batch.
    uint64_t tag = (uint64_t)CLOUD_BATCH_POINTS | 1ull << 15 | 1ull << 46 |
                   (uint64_t)PRIM_SPRITE_TEXTURED_BLENDED << 47 | (uint64_t)SPRITE_NREG << 60;
    *p++ = (unsigned int)tag;
    *p++ = (unsigned int)(tag >> 32);
    *p++ = SPRITE_REGS;
    *p++ = 0;
    p = vpDmaTag_Close(p);
    // Kept because vpDmaTag_Set moves p on, while the two VIF codes still have to go into the last
    // two words of this tag.
    unsigned int *ref = p;
    p = vpDmaTag_Set(p, BATCH_QWORDS, DMATAG_REF, clouds[first]);
    ref[2] = VIF_NOP;
    ref[3] = UNPACK_POINTS | (unsigned int)CLOUD_BATCH_POINTS << 16;
    p = vpDmaTag_CntEx(p, VIF_NOP, VIF_MSCNT);
    return vpDmaTag_Close(p);
}

void cloudRender(const KHVEC *camera, const float offset[3], float density)
{
    if (!cloudmtl)
        return;
    KhRndrSetLocalMtx(&khmtx_identity, 1);
    KHRNDRSTREAM *stream = &cloudmtl->rstream;
    KhRndrStreamLink(stream);
    KhRndrStreamSetMisc(stream);
    KhRndrStreamSetViewMtx(stream);
    KhRndrStreamSetLocalMtx(stream);
    // Room in quadwords: Constants takes six, two tags and four of data. A batch is allowed six
    // for its tags, count and sprite tag. A change to either packet must be matched here.
    KhRndrStreamCheckFree(stream->ptr + 4 * (6 + (int)CLOUD_POINT_COUNT / CLOUD_BATCH_POINTS * 6));
    unsigned int *p = Constants(stream->ptr, camera, offset, density);
    for (int first = 0; first < CLOUD_POINT_COUNT; first += CLOUD_BATCH_POINTS)
        p = Batch(p, first);
    stream->ptr = p;
    KhRndrStreamClose(stream);
}

void CloseClouds(void) {}
