// The resident VU1 programs: matrix and light set-up, the trivial reject
// and the triangle clipper that the renderers call, the face-direction
// set-up and the morph-target modifier.
#include "khps2/vu1.h"

#include <cstring>

// Every program ends here; MSCNT behind an end stops at once.
enum { XFORM_STOP = 0x10 };

static void CopyRows(HOSTVU *vu, unsigned int reg, const float (*rows)[4], int count)
{
    for (int i = 0; i < count; i++)
        memcpy(vu->vf[reg + i], rows[i], 16);
}

static const float (*Rows(HOSTVU *vu, unsigned int address))[4]
{
    return (const float (*)[4])VuFloats(vu, address);
}

// Row k of the result: normalised object row k times the three rows at
// address, so a normal in object space meets the lights (or the effect
// rows) without the object's scale.
static void IntoObjectSpace(HOSTVU *vu, unsigned int address)
{
    const float (*m)[4] = Rows(vu, address);
    for (int k = 0; k < 3; k++) {
        const float *row = vu->vf[VU1_VF_OBJROWS + k];
        float *d = vu->vf[VU1_VF_OBJLIGHTS + k];
        for (int c = 0; c < 4; c++) {
            float sum = row[0] * m[0][c];
            sum += row[1] * m[1][c];
            d[c] = sum + row[2] * m[2][c];
        }
    }
}

static void SetUp(HOSTVU *vu, bool clip)
{
    const float (*object)[4] = Rows(vu, VU_WORLDMTX);
    for (int i = 0; i < 4; i++)
        VuMulRow(vu->vf[VU1_VF_OBJSCREEN + i], object[i], Rows(vu, VU_VIEWMTX));
    if (clip)
        for (int i = 0; i < 4; i++)
            VuMulRow(vu->vf[VU1_VF_OBJCLIP + i], object[i], Rows(vu, VU_CLIPMTX));
    for (int k = 0; k < 3; k++) {
        float r = VuRecipLength(object[k]), *d = vu->vf[VU1_VF_OBJROWS + k];
        for (int c = 0; c < 3; c++)
            d[c] = KhSatMul(object[k][c], r);
        d[3] = 0.0f;
    }
    uint32_t control = VuWords(vu, VU_MCCTL)[0];
    if (control & VU_MCCTL_LIGHT) {
        IntoObjectSpace(vu, VU_LITEDIRS);
        // The colours keep their fourth components: alpha weights in some renderers.
        CopyRows(vu, VU1_VF_LIGHTCOLS, Rows(vu, VU_LIGHTCOLS), 3);
        CopyRows(vu, VU1_VF_AMBIENT, Rows(vu, VU_AMBCOL), 1);
    } else if (control & VU_MCCTL_FX) {
        IntoObjectSpace(vu, VU_FXMTX);
        CopyRows(vu, VU1_VF_FXROWS + 3, Rows(vu, VU_FXMTX + 3), 1);
    }
    vu->vi[VU1_VI_CLIPMODE] = clip;
}

// All three vertices beyond the near plane, or beyond the same side.
static unsigned int TrivialReject(const HOSTVU *vu)
{
    static const uint32_t planes[] = {CLIP2_ZN | CLIP1_ZN | CLIP0_ZN, NCLIP012_LEFT, NCLIP012_RIGHT,
                                      NCLIP012_TOP, NCLIP012_BOTTOM};
    for (uint32_t mask : planes)
        if ((vu->clip & mask) == mask)
            return 1;
    return 0;
}

// Near, left, right, top, bottom, in clipping order: the outside bit of a
// judgement, the lane tested, and whether the plane bounds it from below
// (z >= -w) or above (x <= w).
static const struct ClipPlane {
    uint32_t outside;
    int lane;
    bool below;
} clip_planes[5] = {
    {CLIP2_ZN, 2, true}, {CLIP2_LEFT, 0, true}, {CLIP2_RIGHT, 0, false}, {CLIP2_TOP, 1, false}, {CLIP2_BOTTOM, 1, true},
};

// How far inside the plane a clip position lies, in w units.
static float Inside(const ClipPlane *plane, const float *c)
{
    return plane->below ? c[plane->lane] + c[3] : c[3] - c[plane->lane];
}

static void CopyPoint(HOSTVU *vu, unsigned int to, unsigned int from)
{
    for (int i = 0; i < VU_CLIP_PNTSIZE; i++)
        memcpy(vu->data[to + i], vu->data[from + i], 16);
}

// The point where the edge from p to c crosses the plane: all four
// quadwords at p + (c - p) t, t clamped to [0, 1].
static void Intersect(HOSTVU *vu, unsigned int to, const ClipPlane *plane, unsigned int p, unsigned int c)
{
    float dp = Inside(plane, VuFloats(vu, p + VU_CLIP_CPNT)), dc = Inside(plane, VuFloats(vu, c + VU_CLIP_CPNT));
    float t = KhSatDiv(-dp, dc - dp);
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    for (int i = 0; i < VU_CLIP_PNTSIZE; i++) {
        const float *a = VuFloats(vu, p + i), *b = VuFloats(vu, c + i);
        float *d = VuFloats(vu, to + i);
        for (int lane = 0; lane < 4; lane++)
            d[lane] = a[lane] + (b[lane] - a[lane]) * t;
    }
}

static bool JudgedInside(HOSTVU *vu, const ClipPlane *plane, unsigned int point)
{
    return !(VuClip(vu, VuFloats(vu, point + VU_CLIP_CPNT)) & plane->outside);
}

// Sutherland-Hodgman against one plane, the closing edge last. A buffer
// holds 8 points; a point past them is dropped, not written.
static unsigned int ClipAgainst(HOSTVU *vu, const ClipPlane *plane, unsigned int in, unsigned int out, unsigned int count)
{
    unsigned int kept = 0;
    bool first_inside = JudgedInside(vu, plane, in);
    if (first_inside)
        CopyPoint(vu, out + kept++ * VU_CLIP_PNTSIZE, in);
    unsigned int previous = in;
    bool previous_inside = first_inside;
    for (unsigned int i = 1; i <= count; i++) {
        bool closing = i == count;
        unsigned int current = closing ? in : in + i * VU_CLIP_PNTSIZE;
        bool inside = closing ? first_inside : JudgedInside(vu, plane, current);
        if (inside != previous_inside && kept < VU_CLIP_MAXPNTS)
            Intersect(vu, out + kept++ * VU_CLIP_PNTSIZE, plane, previous, current);
        if (inside && !closing && kept < VU_CLIP_MAXPNTS)
            CopyPoint(vu, out + kept++ * VU_CLIP_PNTSIZE, current);
        previous = current;
        previous_inside = inside;
    }
    return kept;
}

// The fan tag at 86 goes alone to set the primitive; then the fan at 87
// with its tag copied from 86, NLOOP the point count and EOP set.
static void DrawFan(HOSTVU *vu, unsigned int in, unsigned int count)
{
    HostVuXgKick(vu, VU_CLIPKICKBUFF);
    uint32_t *tag = VuWords(vu, VU_CLIPFANPKT);
    memcpy(tag, VuWords(vu, VU_CLIPKICKBUFF), 16);
    tag[0] = (tag[0] & ~0xFFFFu) | 0x8000 | count;
    for (unsigned int i = 0; i < count; i++) {
        unsigned int point = in + i * VU_CLIP_PNTSIZE, out = VU_CLIPFANPKT + 1 + 3 * i;
        const float *position = VuFloats(vu, point + VU_CLIP_PNT), *stq = VuFloats(vu, point + VU_CLIP_STQ);
        const float *rgba = VuFloats(vu, point + VU_CLIP_RGBA);
        float q = KhSatRecip(position[3]);
        float *st = VuFloats(vu, out);
        st[0] = KhSatMul(stq[0], q);
        st[1] = KhSatMul(stq[1], q);
        st[2] = q;
        st[3] = 0.0f;
        uint32_t *colour = VuWords(vu, out + 1), *xyz = VuWords(vu, out + 2);
        for (int lane = 0; lane < 4; lane++)
            colour[lane] = (uint32_t)VuFtoi(rgba[lane]);
        for (int lane = 0; lane < 3; lane++)
            xyz[lane] = (uint32_t)VuFtoi(KhSatMul(position[lane], q));
        xyz[3] = 0; // ADC clear: every point draws
    }
    HostVuXgKick(vu, VU_CLIPFANPKT);
}

// Clips the triangle in buffer 0 against each plane any of its vertices
// lies beyond (against all five when one lies beyond the near plane) and
// draws what is left as a fan. The last two strip vertices are judged
// again, so the renderer's flags describe them as before the call.
static void ClipRndrTri(HOSTVU *vu)
{
    uint32_t near = vu->clip & (CLIP2_ZN | CLIP1_ZN | CLIP0_ZN);
    uint32_t *zlrt = VuWords(vu, VU_CLIPFLAGS_ZLRT);
    zlrt[0] = near;
    zlrt[1] = (vu->clip & NCLIP012_LEFT) + near;
    zlrt[2] = (vu->clip & NCLIP012_RIGHT) + near;
    zlrt[3] = (vu->clip & NCLIP012_TOP) + near;
    VuWords(vu, VU_CLIPFLAGS_B)[0] = (vu->clip & NCLIP012_BOTTOM) + near;
    uint32_t *vars = VuWords(vu, VU_CLIPVARS);
    vars[0] = VU_CLIPBUFF0;
    vars[1] = VU_CLIPBUFF1;
    vars[2] = 3;
    const uint32_t flags[5] = {zlrt[0], zlrt[1], zlrt[2], zlrt[3], VuWords(vu, VU_CLIPFLAGS_B)[0]};
    bool visible = true;
    for (int plane = 0; plane < 5 && visible; plane++) {
        if (!flags[plane])
            continue;
        vars[2] = ClipAgainst(vu, &clip_planes[plane], vars[0], vars[1], vars[2]);
        uint32_t swap = vars[0];
        vars[0] = vars[1];
        vars[1] = swap;
        visible = vars[2] >= 3;
    }
    if (visible)
        DrawFan(vu, vars[0], vars[2]);
    VuClip(vu, VuFloats(vu, VU_CLIPCOORD1));
    VuClip(vu, VuFloats(vu, VU_CLIPCOORD2));
}

// The face-Y direction into object space through the set-up's rows.
static void FaceInit(HOSTVU *vu)
{
    const float *world = VuFloats(vu, VU_FACEYDIR);
    float *d = vu->vf[VU1_VF_FACEDIR];
    for (int k = 0; k < 3; k++) {
        const float *row = vu->vf[VU1_VF_OBJROWS + k];
        float sum = world[0] * row[0];
        sum += world[1] * row[1];
        d[k] = sum + world[2] * row[2];
    }
    d[3] = 0.0f;
    float r = VuRecipLength(d);
    for (int k = 0; k < 3; k++)
        d[k] = KhSatMul(d[k], r);
}

// Adds weight x offset to each listed vertex of the current upload buffer.
static void SkinMod(HOSTVU *vu)
{
    const uint32_t *header = VuWords(vu, IDX_BLENDHDR);
    uint32_t index = header[0], end = header[1];
    if (index >= VuWords(vu, IDX_BLENDWTHDR)[0] || end == 0)
        return;
    float weight = VuFloats(vu, IDX_BLENDWTS + index)[0];
    if (weight == 0.0f)
        return;
    for (uint32_t record = IDX_BLENDDATA; record < end && record < vu->data_qwords; record++) {
        const float *delta = VuFloats(vu, record);
        float *vertex = VuFloats(vu, vu->top + VuWords(vu, record)[3]);
        for (int lane = 0; lane < 3; lane++)
            vertex[lane] += weight * delta[lane];
    }
}

unsigned int VU1_Xform(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    switch (pc - base) {
    case MPG_INITMTX:
        SetUp(vu, false);
        break;
    case MPG_CLIPINITMTX:
        SetUp(vu, true);
        break;
    case MPG_CLIPRNDRTRI:
        ClipRndrTri(vu);
        break;
    case MPG_CLIPTRIV:
        vu->vi[VU1_VI_TRIVREJECT] = TrivialReject(vu);
        break;
    case MPG_CLIPRNDRTRISD:
    case MPG_FACEINIT:
        FaceInit(vu);
        break;
    case MPG_SKINMOD:
        SkinMod(vu);
        break;
    default: // an end
        return pc;
    }
    return base + XFORM_STOP;
}
