// The renderers of VU1's dynamic slot: the host programs the strip, skin,
// sprite and effect load packets name, and what their renderers share: the
// projection, the lighting, and the hand-over of a triangle that touches the
// view boundary to the resident trivial reject and clipper.
#pragma once

#include "khps2/vu1.h"

// The host programs, one per load packet, dispatching on the entry called.
unsigned int VU1_Tri(HOSTVU *vu, unsigned int base, unsigned int pc);
unsigned int VU1_Tric(HOSTVU *vu, unsigned int base, unsigned int pc);
unsigned int VU1_Tricu(HOSTVU *vu, unsigned int base, unsigned int pc);
unsigned int VU1_Tricdv(HOSTVU *vu, unsigned int base, unsigned int pc);
unsigned int VU1_Trica(HOSTVU *vu, unsigned int base, unsigned int pc);
unsigned int VU1_Xformuv(HOSTVU *vu, unsigned int base, unsigned int pc);
// The effect packets' programs.
unsigned int VU1_Faceon(HOSTVU *vu, unsigned int base, unsigned int pc);
unsigned int VU1_Stars(HOSTVU *vu, unsigned int base, unsigned int pc);
unsigned int VU1_Ptl(HOSTVU *vu, unsigned int base, unsigned int pc);
unsigned int VU1_Fx(HOSTVU *vu, unsigned int base, unsigned int pc);
unsigned int VU1_Fx2(HOSTVU *vu, unsigned int base, unsigned int pc);
unsigned int VU1_Water(HOSTVU *vu, unsigned int base, unsigned int pc);

// The renderers; each reads the packet in the upload buffer at vu->top and
// kicks its output.
void VU1_RndrTric(HOSTVU *vu);
void VU1_RndrTricu(HOSTVU *vu);
void VU1_RndrTrica(HOSTVU *vu);
void VU1_RndrTricdv(HOSTVU *vu);
void VU1_RndrTrixuv(HOSTVU *vu);
void VU1_RndrSkin(HOSTVU *vu);    // S4, lit, material colour
void VU1_RndrSkinxuv(HOSTVU *vu); // S4, generated uv
void VU1_RndrSkincu(HOSTVU *vu);  // S5, vertex colours
// Texture coordinates of a vertex from its object-space position and normal.
typedef void (*VU1UVFN)(HOSTVU *vu, const float position[3], const float normal[3], float st[2]);
void VuFxUv(HOSTVU *vu, const float *position, const float normal[3], float st[2]); // the normal through the effect rows
// The generated-uv strip and S4 renderers with the uv given: the material
// colour unlit, transformed and clipped as trixuv and skinxuv.
void VU1_RndrStripUv(HOSTVU *vu, VU1UVFN uv);
void VU1_RndrSkinUv(HOSTVU *vu, VU1UVFN uv);
void VU1_RndrFaceOn(HOSTVU *vu);
void VU1_RndrFaceY(HOSTVU *vu);
void VU1_RndrClipTri(HOSTVU *vu); // unlit strip, always clipping, start in bit 15
void VU1_RndrShadowCylinder(HOSTVU *vu);  // volumes, each continuing into ClipTri
void VU1_RndrShadowEllipsoid(HOSTVU *vu);
void VU1_RndrShadowPolygons(HOSTVU *vu);
void VU1_RndrWater(HOSTVU *vu);
void VU1_RndrStars(HOSTVU *vu);
void pickup_blue(HOSTVU *vu);
void pickup_green(HOSTVU *vu);
void pickup_gb(HOSTVU *vu);
void pickup_sprtab(HOSTVU *vu);
void pickup_spr2tab(HOSTVU *vu);

// The upper word of XYZ2: a vertex sent with it draws no triangle.
enum { VU_ADC = 0xFFFF };

// The clip bits of every plane but the far one, which no renderer tests:
// of one judgement, and of the last three.
enum { VU_CLIP_OUTSIDE = 0x2F, VU_CLIP012_OUTSIDE = 0x2FBEF };

// One output vertex: STQ, RGBAQ and XYZ2 as the GIF packet holds them.
typedef struct VUOUTVTX {
    float stq[4];
    uint32_t rgba[4];
    uint32_t xyz[4];
} VUOUTVTX;

// A vertex as the clipper takes it: its clip point record.
typedef struct VUCLIPPNT {
    float pnt[4];  // homogeneous screen position
    float stq[4];  // s, t, 1
    float rgba[4]; // colour, 0..255
    float cpnt[4]; // clip position
} VUCLIPPNT;
static_assert(sizeof(VUCLIPPNT) == 16 * VU_CLIP_PNTSIZE, "a clip point is four quadwords");

// The header count of vertex quadwords: VU integers are 16 bits.
static inline unsigned int VuHeaderCount(HOSTVU *vu, unsigned int address) { return VuWords(vu, address)[0] & 0xFFFF; }

static inline float VuItof(uint32_t word) { return (float)(int32_t)word; }

// (x, y, z, 1) times the four rows from register first.
static inline void VuTransform(float d[4], const HOSTVU *vu, unsigned int first, const float position[3])
{
    const float v[4] = {position[0], position[1], position[2], 1.0f};
    VuMulRow(d, v, (const float (*)[4])vu->vf[first]);
}

// The vertex at homogeneous screen position p with texture s, t: q = 1/w,
// STQ = (s q, t q, q), XYZ2 = the integers of p q and the ADC word given.
static inline void VuOutput(VUOUTVTX *out, const float p[4], float s, float t, uint32_t adc)
{
    float q = KhSatRecip(p[3]);
    out->stq[0] = KhSatMul(s, q);
    out->stq[1] = KhSatMul(t, q);
    out->stq[2] = q;
    out->stq[3] = 0.0f;
    for (int lane = 0; lane < 3; lane++)
        out->xyz[lane] = (uint32_t)VuFtoi(KhSatMul(p[lane], q));
    out->xyz[3] = adc;
}

// d_j = max(0, light j . n) for a normal in object space.
static inline void VuLightDots(float d[3], const HOSTVU *vu, const float normal[3])
{
    const float *row0 = vu->vf[VU1_VF_OBJLIGHTS], *row1 = vu->vf[VU1_VF_OBJLIGHTS + 1];
    const float *row2 = vu->vf[VU1_VF_OBJLIGHTS + 2];
    for (int j = 0; j < 3; j++) {
        float dot = normal[0] * row0[j];
        dot += normal[1] * row1[j];
        dot += normal[2] * row2[j];
        d[j] = dot > 0.0f ? dot : 0.0f;
    }
}

// Ambient plus each light's colour times its d_j.
static inline void VuLightSum(float light[4], const HOSTVU *vu, const float d[3])
{
    const float *ambient = vu->vf[VU1_VF_AMBIENT], *colour = vu->vf[VU1_VF_LIGHTCOLS];
    for (int c = 0; c < 4; c++) {
        float sum = ambient[c] + colour[c] * d[0];
        sum += colour[4 + c] * d[1];
        light[c] = sum + colour[8 + c] * d[2];
    }
}

// The material colour (x 128) and uv offset.
static inline const float *VuMaterialColour(HOSTVU *vu) { return VuFloats(vu, VU_AMBMTL); }
static inline const float *VuMaterialUv(HOSTVU *vu) { return VuFloats(vu, VU_MTLATTR); }

// Clip position c as the newest of the last three: into VU_CLIPCOORD2,
// the older ones moved down, and judged. Returns the judgement.
unsigned int VuClipPush(HOSTVU *vu, const float c[4]);

// The last three judged vertices as a triangle (oldest first): dropped
// when the trivial reject says so, else drawn through the resident clipper
// as a fan.
void VuClipTriangle(HOSTVU *vu, const VUCLIPPNT *oldest, const VUCLIPPNT *middle, const VUCLIPPNT *newest);
