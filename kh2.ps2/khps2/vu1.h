// The contract between the renderer's VU1 packets and its host
// microprograms: data and program memory, the entries, what the resident
// set-up leaves in the register file, and the arithmetic every host VU1
// program shares so that they all round, clip and convert alike.
//
// A host VU1 program reads its upload buffer at HOSTVU::top, sends GIF
// packets only with HostVuXgKick from data memory, keeps what lasts from
// one program to the next in the register file (where the register dumps
// show it), judges vertices with VuClip, and returns the pair where it
// stopped, from which MSCNT goes on. Arithmetic is single precision with
// no fused operations; reciprocals and divisions saturate as KhSatRecip
// does, so a vertex at w = 0 lands at the largest coordinate.
#pragma once

#include "host/hostvu.h"
#include "khmath/khsatfloat.h"

#include <cmath>
#include <cstdint>

// Data memory, in quadwords.
enum {
    VU_WORLDMTX = 0,  // object to world, rows 0-3
    VU_VIEWMTX = 4,   // world to homogeneous screen
    VU_CLIPMTX = 8,   // world to clip space
    VU_LITEDIRS = 12, // quadword 12 + i: component i of lights 0, 1, 2
    VU_FXMTX = 12,    // the effect matrix, in place of the lights
    VU_LIGHTCOLS = 15,
    VU_AMBCOL = 18,
    VU_AMBMTL = 19,
    VU_MTLATTR = 20,
    GIFPKTIDX = 21,
    VU_FACEYDIR = 22, // world direction of face-Y sprites
    VU_MCCTL = 23,
    VU_CLIPCOORD0 = 24, VU_CLIPCOORD1 = 25, VU_CLIPCOORD2 = 26, // last three strip vertices, oldest first
    VU_CLIPVARS = 27,       // input buffer, output buffer, point count
    VU_CLIPFLAGS_ZLRT = 28, // near, left, right, top: non-zero to clip
    VU_CLIPFLAGS_B = 29,    // bottom
    VU_CLIPBUFF0 = 30,
    VU_CLIPKICKBUFF = 86, // the fan tag each object packet writes
    VU_CLIPFANPKT = 87,   // the clipper's fan: tag, then STQ, RGBAQ, XYZ2 per point
    VU_CLIPBUFF1 = 112,   // behind the longest fan
    VU_STACKTOP = 256,
    UPLOAD_BASE = 256, UPLOAD_OFFSET = 384,
    GIFPKTSIZE = 0x80,
};

enum { VU_MCCTL_LIGHT = 1, VU_MCCTL_FACE = 2, VU_MCCTL_FX = 4 };

// A clip point: homogeneous screen position, (s, t, 1), colour as floats,
// clip position. 3 points plus one per plane make 8.
enum { VU_CLIP_PNT = 0, VU_CLIP_STQ = 1, VU_CLIP_RGBA = 2, VU_CLIP_CPNT = 3, VU_CLIP_PNTSIZE = 4, VU_CLIP_MAXPNTS = 8 };
static_assert(VU_CLIPBUFF0 + VU_CLIP_MAXPNTS * VU_CLIP_PNTSIZE <= VU_CLIPKICKBUFF, "buffer 0 ends below the fan tag");
static_assert(VU_CLIPFANPKT + 1 + 3 * VU_CLIP_MAXPNTS <= VU_CLIPBUFF1, "the fan ends below buffer 1");
static_assert(VU_CLIPBUFF1 + VU_CLIP_MAXPNTS * VU_CLIP_PNTSIZE < VU_STACKTOP, "room for the stack");

// One uploaded packet, relative to its buffer; skinned drawing reuses the
// clip area for joints and morph data.
enum {
    IDX_GIFTAG = 0, IDX_GIFTAG_CLIP = 1, IDX_HDR = 2, IDX_DATA = 3, GIFPKTBASE = 0xD2,
    IDX_MTXSTORE = 24, IDX_BLENDHDR = 56, IDX_BLENDDATA = 57, IDX_BLENDWTHDR = 99, IDX_BLENDWTS = 100,
};

// Program memory, in instruction pairs, and the entries MSCAL names.
enum {
    MPG_RESBASE = 0x000, MPG_DYNBASE = 0x300,
    MPG_INITMTX = 0x0, MPG_CLIPINITMTX = 0x2, MPG_CLIPRNDRTRI = 0x4, MPG_CLIPTRIV = 0x6,
    MPG_CLIPRNDRTRISD = 0x8, MPG_FACEINIT = 0xA, MPG_SKINMOD = 0xC,
    MPG_TRIRNDR = 0x300, MPG_SKINRNDR = 0x302, MPG_FACEONRNDR = 0x304, MPG_FACEYRNDR = 0x306,
    MPG_TRIRNDRRND = 0x308, MPG_DUMMY = 0x30A,
    MPG_FXRNDR = 0x300, MPG_FX2RNDR = 0x300, MPG_PARTRNDR = 0x300,
    MPG_FPATCH = 0x0,
};

// The CLIP flag register over the last three judgements: newest (2),
// middle (1), oldest (0).
enum {
    CLIP2_RIGHT = 0x1, CLIP1_RIGHT = 0x40, CLIP0_RIGHT = 0x1000,
    CLIP2_LEFT = 0x2, CLIP1_LEFT = 0x80, CLIP0_LEFT = 0x2000,
    CLIP2_TOP = 0x4, CLIP1_TOP = 0x100, CLIP0_TOP = 0x4000,
    CLIP2_BOTTOM = 0x8, CLIP1_BOTTOM = 0x200, CLIP0_BOTTOM = 0x8000,
    CLIP2_ZN = 0x20, CLIP1_ZN = 0x800, CLIP0_ZN = 0x20000,
    NCLIP012_LEFT = 0x2082, NCLIP012_RIGHT = 0x1041, NCLIP012_TOP = 0x4104, NCLIP012_BOTTOM = 0x8208,
    CLIP012_XY = 0xF3CF,
};

// What the set-up programs leave in the register file for the renderers,
// which never reload it.
enum {
    VU1_VF_OBJSCREEN = 1, // 4 rows: object to screen
    VU1_VF_OBJCLIP = 5,   // 4 rows: object to clip, set by the clipping set-up only
    VU1_VF_OBJLIGHTS = 9, // 3 rows: row k holds light j . normalised object row k in lane j
    VU1_VF_LIGHTCOLS = 12,
    VU1_VF_AMBIENT = 15,
    VU1_VF_FXROWS = 9, // 4 rows, in place of the lights: rows 12-14 in object space, row 15
    VU1_VF_OBJROWS = 16, // 3 rows: object rows 0-2, normalised
    VU1_VF_FACEDIR = 19, // the face-Y direction in object space
    VU1_VI_TRIVREJECT = 1, // the trivial-reject result: 1 drops the triangle
    VU1_VI_CLIPMODE = 2,   // 1 after the clipping set-up
};

// The resident programs, host program "xform" at pair 0. Renderers call
// the subroutines (MPG_CLIPRNDRTRI, MPG_CLIPTRIV) with HostVuRun, so a
// call runs whatever program memory holds there.
unsigned int VU1_Xform(HOSTVU *vu, unsigned int base, unsigned int pc);

// Quadwords of data memory; addresses wrap as the unit's do (its size is
// a power of two).
static inline float *VuFloats(HOSTVU *vu, unsigned int address)
{
    return (float *)vu->data[address & (vu->data_qwords - 1)];
}
static inline uint32_t *VuWords(HOSTVU *vu, unsigned int address) { return vu->data[address & (vu->data_qwords - 1)]; }

// FTOI0: truncates, and saturates beyond the 32-bit range.
static inline int32_t VuFtoi(float f)
{
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f > -2147483648.0f)
        return (int32_t)f;
    return INT32_MIN;
}

// ITOF12: the 4.12 fixed-point words of vertex packets.
static inline float VuItof12(int32_t word) { return (float)word / 4096.0f; }

// The CLIP instruction: x, y, z against |w|, six bits (+x, -x, +y, -y, +z,
// -z) pushed into the flag register, newest lowest, 24 bits kept.
static inline unsigned int VuClip(HOSTVU *vu, const float v[4])
{
    float w = fabsf(v[3]);
    unsigned int bits = (v[0] > w) | (v[0] < -w) << 1 | (v[1] > w) << 2 | (v[1] < -w) << 3 |
                        (v[2] > w) << 4 | (v[2] < -w) << 5;
    vu->clip = (vu->clip << 6 | bits) & 0xFFFFFF;
    return bits;
}

// d = v x m over four lanes, each product and sum rounded in turn.
static inline void VuMulRow(float d[4], const float v[4], const float m[4][4])
{
    float r[4];
    for (int c = 0; c < 4; c++) {
        float sum = v[0] * m[0][c];
        sum += v[1] * m[1][c];
        sum += v[2] * m[2][c];
        r[c] = sum + v[3] * m[3][c];
    }
    for (int c = 0; c < 4; c++)
        d[c] = r[c];
}

// 1 / |v| over x, y, z, saturating for a zero vector.
static inline float VuRecipLength(const float v[4])
{
    float dot = v[0] * v[0];
    dot += v[1] * v[1];
    dot += v[2] * v[2];
    return KhSatRecip(sqrtf(dot));
}
