// The glass and cloud programs. Glass draws strips and skinned geometry as
// the generated-uv renderers do, its texture coordinates addressing the
// copied frame where each vertex lands, pushed along the view-space normal.
// A cloud point wraps about the camera, becomes a sprite shrinking with
// depth and fades out towards the edge of the field.
#include "demogame/gamevu.h"

#include "khcore/kherror.h"
#include "khps2/vu1man.h"
#include "khps2/vu1rndr.h"

#include <cmath>
#include <cstring>

static const char gamevu_path[] = "gamevu";

unsigned int *vu_load_glass_mpg, *vu_load_cloud_mpg;

enum {
    GLASS_PAIRS = 0x100, CLOUD_PAIRS = 0x80,
    PROGRAM_END = MPG_DUMMY - MPG_DYNBASE, // a pair with no code behind it
    CLOUD_BATCH_ENTRY = 0x10,              // where MSCNT draws the next batch
    VF_CLOUD_CAMERA = 20, VF_CLOUD_CENTRE = 21, VF_CLOUD_SIZE = 22,
};

void GameVuMakePackets(void)
{
    if (vu_load_glass_mpg)
        return;
    HostVuRegisterProgram("glass", VU1_Glass);
    HostVuRegisterProgram("cloud", VU1_Cloud);
    vu_load_glass_mpg = VU1_MakeMpgPacket("glass", MPG_DYNBASE, GLASS_PAIRS, nullptr, 0);
    vu_load_cloud_mpg = VU1_MakeMpgPacket("cloud", MPG_DYNBASE, CLOUD_PAIRS, nullptr, 0);
    KH_ASSERT(gamevu_path, vu_load_glass_mpg && vu_load_cloud_mpg);
}

// The copy holds the 640 x 224 display in a 1024 x 256 target; the GS
// centres the display at 2048 in 12.4 units.
static const float COPY_LEFT = 2048.0f - 320.0f, COPY_TOP = 2048.0f - 112.0f;
static const float COPY_U1 = 639.0f / 1024.0f, COPY_V1 = 223.0f / 256.0f;

static float Clamp(float f, float high) { return f < 0.0f ? 0.0f : f > high ? high : f; }

// Where the vertex lands in the copy, shifted by the strength (the material's
// third uv word) times its normal through the effect rows, kept in the copy.
static void GlassUv(HOSTVU *vu, const float position[3], const float normal[3], float st[2])
{
    float p[4];
    VuTransform(p, vu, VU1_VF_OBJSCREEN, position);
    float q = KhSatRecip(p[3]), strength = VuMaterialUv(vu)[2];
    // The effect rows' translation only centres their texture: off again.
    const float *centre = vu->vf[VU1_VF_FXROWS + 3];
    float view[2];
    VuFxUv(vu, position, normal, view);
    view[0] -= centre[0];
    view[1] -= centre[1];
    float x = KhSatMul(p[0], q) * (1.0f / 16.0f) - COPY_LEFT;
    float y = KhSatMul(p[1], q) * (1.0f / 16.0f) - COPY_TOP;
    st[0] = Clamp(x * (1.0f / 1024.0f) + strength * view[0], COPY_U1);
    st[1] = Clamp(y * (1.0f / 256.0f) + strength * view[1], COPY_V1);
}

unsigned int VU1_Glass(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    switch (pc - base) {
    case MPG_TRIRNDR - MPG_DYNBASE:
        VU1_RndrStripUv(vu, GlassUv);
        return base + PROGRAM_END;
    case MPG_SKINRNDR - MPG_DYNBASE:
        // Starts again on MSCNT with the next upload buffer.
        VU1_RndrSkinUv(vu, GlassUv);
        return pc;
    default:
        return pc;
    }
}

// Beyond the 16-bit GS coordinates a corner would wrap round.
static uint32_t GsCoordinate(float f) { return (uint32_t)VuFtoi(Clamp(f, 65535.0f)); }

static const float CLOUD_NEAR = 0.25f, CLOUD_GREY = 128.0f;

static void DrawCloudBatch(HOSTVU *vu)
{
    static const float corner_a_st[4] = {0, 0, 1, 0}, corner_b_st[4] = {1, 1, 1, 0};
    unsigned int top = vu->top, count = VuHeaderCount(vu, top + CLOUD_COUNT);
    if (count > CLOUD_BATCH_POINTS)
        count = CLOUD_BATCH_POINTS;
    const float *camera = vu->vf[VF_CLOUD_CAMERA], *centre = vu->vf[VF_CLOUD_CENTRE], *size = vu->vf[VF_CLOUD_SIZE];
    float range = camera[3], span = 2.0f * range;
    unsigned int tag = top + CLOUD_TAG + 1;
    uint32_t *tag_words = VuWords(vu, tag);
    memcpy(tag_words, VuWords(vu, top + CLOUD_TAG), 16);
    tag_words[0] = (tag_words[0] & ~0xFFFFu) | 0x8000 | count;
    for (unsigned int i = 0; i < count; i++) {
        const uint32_t *point = VuWords(vu, top + CLOUD_POINTS + i);
        float position[3], distance = 0.0f;
        for (int k = 0; k < 3; k++) {
            float d = VuItof(point[k]) * (1.0f / 16.0f) + centre[k] - camera[k];
            d -= span * floorf(KhSatDiv(d + range, span));
            position[k] = camera[k] + d;
            distance += d * d;
        }
        float p[4];
        VuTransform(p, vu, VU1_VF_OBJSCREEN, position);
        float q = KhSatRecip(p[3]), half = KhSatMul(size[1] * 16.0f, q);
        float fade = Clamp(KhSatDiv(range - sqrtf(distance), range / 3.0f), 1.0f);
        uint32_t colour[4] = {(uint32_t)CLOUD_GREY, (uint32_t)CLOUD_GREY, (uint32_t)CLOUD_GREY,
                              (uint32_t)VuFtoi(size[2] * fade)};
        uint32_t a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
        for (int lane = 0; lane < 2; lane++) {
            float x = KhSatMul(p[lane], q);
            a[lane] = GsCoordinate(x - half);
            b[lane] = GsCoordinate(x + half);
        }
        a[2] = b[2] = (uint32_t)VuFtoi(KhSatMul(p[2], q));
        if (p[3] < CLOUD_NEAR) { // behind the near plane: a zero-area sprite keeps the count
            memcpy(a, b, sizeof a);
            colour[3] = 0;
        }
        // ST before the colour: RGBAQ takes its Q from the last ST.
        unsigned int at = tag + 1 + 5 * i;
        memcpy(VuWords(vu, at), corner_a_st, 16);
        memcpy(VuWords(vu, at + 1), colour, 16);
        memcpy(VuWords(vu, at + 2), a, 16);
        memcpy(VuWords(vu, at + 3), corner_b_st, 16);
        memcpy(VuWords(vu, at + 4), b, 16);
    }
    HostVuXgKick(vu, tag);
}

unsigned int VU1_Cloud(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    switch (pc - base) {
    case MPG_TRIRNDR - MPG_DYNBASE:
        for (int k = 0; k < 3; k++)
            memcpy(vu->vf[VF_CLOUD_CAMERA + k], VuFloats(vu, vu->top + CLOUD_CONSTANTS + k), 16);
        return base + CLOUD_BATCH_ENTRY;
    case CLOUD_BATCH_ENTRY:
        DrawCloudBatch(vu);
        return pc;
    default:
        return pc;
    }
}
