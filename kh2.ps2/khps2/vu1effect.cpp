// The effect packets' host programs: the face-on stream, the starfield,
// particles, the screen-space sprite effects (fx), the clipped strip of the
// shadow program (fx2) and the water surface, each with its entry table.
#include "khps2/vu1rndr.h"

#include <cmath>
#include <cstring>
#include <vector>

typedef void (*VU1RENDERER)(HOSTVU *vu);

// Entries 0x300 to 0x30A; the code ends behind them.
enum { EFFECT_ENTRIES = 6, EFFECT_END = 0x10 };

static unsigned int Dispatch(const VU1RENDERER (&entries)[EFFECT_ENTRIES], HOSTVU *vu, unsigned int base,
                             unsigned int pc)
{
    unsigned int offset = pc - base;
    if (offset % 2 || offset / 2 >= EFFECT_ENTRIES || !entries[offset / 2])
        return pc;
    entries[offset / 2](vu);
    return base + EFFECT_END;
}

// One program from its first pair, no table.
unsigned int VU1_Faceon(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    static const VU1RENDERER entries[EFFECT_ENTRIES] = {VU1_RndrFaceOn};
    return Dispatch(entries, vu, base, pc);
}

unsigned int VU1_Stars(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    static const VU1RENDERER entries[EFFECT_ENTRIES] = {VU1_RndrStars};
    return Dispatch(entries, vu, base, pc);
}

unsigned int VU1_Fx(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    static const VU1RENDERER entries[EFFECT_ENTRIES] = {pickup_blue,   pickup_green,   pickup_gb,
                                                        pickup_sprtab, pickup_spr2tab, pickup_spr2tab};
    return Dispatch(entries, vu, base, pc);
}

// Cylinder, ellipsoid and polygon volumes, the clipped strip, and the
// polygons again under the debug entry.
unsigned int VU1_Fx2(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    static const VU1RENDERER entries[EFFECT_ENTRIES] = {VU1_RndrShadowCylinder, VU1_RndrShadowEllipsoid,
                                                        VU1_RndrShadowPolygons, VU1_RndrClipTri,
                                                        VU1_RndrShadowPolygons};
    return Dispatch(entries, vu, base, pc);
}

unsigned int VU1_Water(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    static const VU1RENDERER entries[EFFECT_ENTRIES] = {VU1_RndrWater};
    return Dispatch(entries, vu, base, pc);
}

// The star packet's block lies behind the strip area of the buffer: GIF tag,
// the tag again, the count, the stars (x, y, z, brightness). The output
// alternates between two halves so the GIF can still read the last one.
enum { STARS_IN = GIFPKTBASE, STARS_COUNT = 2, STARS_DATA = 3, VU_CLIP_ALL_PLANES = 0x3F };

void VU1_RndrStars(HOSTVU *vu)
{
    unsigned int in = vu->top + STARS_IN, count = VuHeaderCount(vu, in + STARS_COUNT);
    // The output may reach into the stars of a long packet: read them first.
    std::vector<float> stars(4 * count);
    for (unsigned int i = 0; i < count; i++)
        memcpy(&stars[4 * i], VuFloats(vu, in + STARS_DATA + i), 16);
    uint32_t *half = VuWords(vu, GIFPKTIDX);
    half[0] = half[0] ? 0 : GIFPKTSIZE;
    unsigned int out = GIFPKTBASE + 1 + half[0];
    memcpy(VuWords(vu, out), VuWords(vu, in), 16);
    const float *material = VuMaterialColour(vu);
    for (unsigned int i = 0; i < count; i++) {
        const float *star = &stars[4 * i];
        uint32_t *rgba = VuWords(vu, out + 1 + 2 * i), *xyz = VuWords(vu, out + 2 + 2 * i);
        for (int c = 0; c < 4; c++)
            rgba[c] = (uint32_t)VuFtoi(material[c] * star[3]);
        float p[4], clip[4];
        VuTransform(clip, vu, VU1_VF_OBJCLIP, star);
        VuTransform(p, vu, VU1_VF_OBJSCREEN, star);
        bool outside = VuClip(vu, clip) & VU_CLIP_ALL_PLANES;
        float q = KhSatRecip(p[3]);
        for (int lane = 0; lane < 3; lane++)
            xyz[lane] = outside ? 0 : (uint32_t)VuFtoi(KhSatMul(p[lane], q));
        xyz[3] = 0;
    }
    HostVuXgKick(vu, out);
}

// Particles. The set-up entries read the constants the effect header
// uploaded; each MSCNT then draws the set in the current buffer and stops
// where the next MSCNT goes on. Absolute: 60 (-, gravity, -, time), 61 and
// 62 the corners' u, v, and from 64 two quadwords per animation frame.
enum {
    PTL_CONSTANTS = 60, PTL_UV = 61, PTL_FRAMES = 64, PTL_FRAME_COUNT = 64, PTL_SET_LOOP = 0x10,
    PTL_OUT_PER_PARTICLE = 9,
    VU1_VF_PTLCONST = 20, VU1_VF_PTLUV = 21, // four rows: UV quadwords of the corners
};
static const float ptl_last_frame = 62.9f, ptl_near_w = 0.5f, ptl_reach = 6720.0f;

static void PtlSetUp(HOSTVU *vu)
{
    memcpy(vu->vf[VU1_VF_PTLCONST], VuFloats(vu, PTL_CONSTANTS), 16);
    for (int k = 0; k < 4; k++) {
        const uint32_t *uv = VuWords(vu, PTL_UV + k / 2) + 2 * (k % 2);
        const uint32_t word[4] = {uv[0], uv[1], 0, 0};
        memcpy(vu->vf[VU1_VF_PTLUV + k], word, 16);
    }
}

static float Lerp(float a, float b, float f) { return a + (b - a) * f; }

static float Clamp16(float f) { return f < 0.0f ? 0.0f : f > 65535.0f ? 65535.0f : f; }

// The four corners in strip order (P + a, P + b, P + a + c, P + b + c, as
// the corner u, v words lie), the first two with ADC so particles in one
// strip stay apart.
static void DrawParticle(HOSTVU *vu, const float *start, const float *velocity, unsigned int out)
{
    const float *constants = vu->vf[VU1_VF_PTLCONST];
    float age = constants[3] - start[3], position[3];
    for (int lane = 0; lane < 3; lane++)
        position[lane] = start[lane] + velocity[lane] * age;
    position[1] += constants[1] * age * age;
    float p[4];
    VuTransform(p, vu, VU1_VF_OBJSCREEN, position);
    float frame = velocity[3] * age, whole = truncf(frame), f = frame - whole;
    unsigned int i = (unsigned int)VuFtoi(whole) % PTL_FRAME_COUNT, next = (i + 1) % PTL_FRAME_COUNT;
    const uint32_t *a_word = VuWords(vu, PTL_FRAMES + 2 * i);
    const float *a0 = VuFloats(vu, PTL_FRAMES + 2 * i), *a1 = VuFloats(vu, PTL_FRAMES + 2 * next);
    const float *b0 = VuFloats(vu, PTL_FRAMES + 2 * i + 1), *b1 = VuFloats(vu, PTL_FRAMES + 2 * next + 1);
    float a[2] = {Lerp(a0[0], a1[0], f), Lerp(a0[1], a1[1], f)};
    float c[2] = {Lerp(a0[2], a1[2], f), Lerp(a0[3], a1[3], f)};
    float b[2] = {Lerp(b0[0], b1[0], f), Lerp(b0[1], b1[1], f)};
    float offsets[4][2] = {{a[0], a[1]}, {b[0], b[1]}, {a[0] + c[0], a[1] + c[1]}, {b[0] + c[0], b[1] + c[1]}};
    if (frame > ptl_last_frame || p[3] < ptl_near_w)
        memset(offsets, 0, sizeof offsets);
    float q = KhSatRecip(p[3]), corners[4][3];
    for (int k = 0; k < 4; k++) {
        corners[k][0] = KhSatMul(p[0] + offsets[k][0], q);
        corners[k][1] = KhSatMul(p[1] + offsets[k][1], q);
        corners[k][2] = KhSatMul(p[2], q);
    }
    const float *last = corners[3];
    if (fabsf(last[0] - 32768.0f) > ptl_reach || fabsf(last[1] - 32768.0f) > ptl_reach)
        for (auto &corner : corners) {
            corner[0] = Clamp16(corner[0]);
            corner[1] = Clamp16(corner[1]);
        }
    uint32_t *rgba = VuWords(vu, out);
    for (int lane = 0; lane < 4; lane++)
        rgba[lane] = a_word[lane] & 0xFF;
    for (int k = 0; k < 4; k++) {
        memcpy(VuWords(vu, out + 1 + 2 * k), vu->vf[VU1_VF_PTLUV + k], 16);
        uint32_t *xyz = VuWords(vu, out + 2 + 2 * k);
        for (int lane = 0; lane < 3; lane++)
            xyz[lane] = (uint32_t)VuFtoi(corners[k][lane]);
        xyz[3] = k < 2 ? VU_ADC : 0;
    }
}

static void PtlDrawSet(HOSTVU *vu)
{
    unsigned int top = vu->top, count = VuWords(vu, top)[0] & 0x7FFF;
    unsigned int out = top + 1 + 2 * count;
    memcpy(VuWords(vu, out), VuWords(vu, top), 16);
    for (unsigned int i = 0; i < count; i++)
        DrawParticle(vu, VuFloats(vu, top + 1 + 2 * i), VuFloats(vu, top + 2 + 2 * i),
                     out + 1 + PTL_OUT_PER_PARTICLE * i);
    HostVuXgKick(vu, out);
}

unsigned int VU1_Ptl(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    unsigned int offset = pc - base;
    if (offset == PTL_SET_LOOP)
        PtlDrawSet(vu);
    else if (offset == 0 || offset == 2 || offset == 4)
        PtlSetUp(vu);
    else
        return pc;
    return base + PTL_SET_LOOP;
}
