// The skinned renderers: up to eight joint weights per vertex over the
// palette at 24-55 (row r of joint j at 24 + 8r + j). Strips with repeated
// vertices, drawn in batches, one upload buffer per MSCNT: S4 (skin,
// skinxuv) and S5 with vertex colours (skincu), the latter with
// double-buffered output. Skinned triangles that touch the view boundary are dropped, never
// clipped. Integer fields live in the low bits of float words.
#include "khps2/vu1rndr.h"

#include <cstring>

static float Float(uint32_t word)
{
    float f;
    memcpy(&f, &word, 4);
    return f;
}

static const float *JointRow(HOSTVU *vu, unsigned int joint, unsigned int row)
{
    return VuFloats(vu, IDX_MTXSTORE + 8 * row + joint);
}

// A joint slot is 3 bits; a group holds at most four weights.
static unsigned int Slot(uint32_t word) { return word & 7; }
static unsigned int WeightCount(uint32_t word) { return Slot(word) < 4 ? Slot(word) : 4; }

typedef struct SkinnedVertex {
    float position[3];
    float normal[3];
    float s, t;
} SkinnedVertex;

// Position: the weighted sum over group 0, then group 1, of the position
// through each weight's joint; normal: turned by the rows 0-2 of the joint
// that quadword 1's s names.
static void Skin(SkinnedVertex *v, HOSTVU *vu, const uint32_t (*in)[4], const uint32_t (*groups)[4])
{
    float position[3], normal[3] = {Float(in[0][3]), Float(in[1][2]), Float(in[1][3])};
    for (int lane = 0; lane < 3; lane++)
        position[lane] = Float(in[0][lane]);
    const unsigned int counts[2] = {WeightCount(in[1][1]), WeightCount(in[1][2])};
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int group = 0; group < 2; group++)
        for (unsigned int k = 0; k < counts[group]; k++) {
            uint32_t word = groups[group][k];
            unsigned int joint = Slot(word);
            float weight = Float(word);
            for (int c = 0; c < 3; c++) {
                float x = position[0] * JointRow(vu, joint, 0)[c];
                x += position[1] * JointRow(vu, joint, 1)[c];
                x += position[2] * JointRow(vu, joint, 2)[c];
                x += JointRow(vu, joint, 3)[c];
                sum[c] += weight * x;
            }
        }
    unsigned int joint = Slot(in[1][0]);
    for (int c = 0; c < 3; c++) {
        v->position[c] = sum[c];
        float n = normal[0] * JointRow(vu, joint, 0)[c];
        n += normal[1] * JointRow(vu, joint, 1)[c];
        v->normal[c] = n + normal[2] * JointRow(vu, joint, 2)[c];
    }
    v->s = Float(in[1][0]);
    v->t = Float(in[1][1]);
}

static void PutOutput(HOSTVU *vu, unsigned int at, const VUOUTVTX *out)
{
    memcpy(VuWords(vu, at), out->stq, 16);
    memcpy(VuWords(vu, at + 1), out->rgba, 16);
    memcpy(VuWords(vu, at + 2), out->xyz, 16);
}

enum { S4_QWORDS = 4, S5_QWORDS = 5 };

// One S4 vertex, new: lit material colour and offset uv, or unlit material
// colour and the uv given.
static void ShadeS4(HOSTVU *vu, const SkinnedVertex *v, const float p[4], VU1UVFN uv, VUOUTVTX *out)
{
    const float *material = VuMaterialColour(vu);
    float st[2];
    if (uv) {
        uv(vu, v->position, v->normal, st);
        for (int c = 0; c < 4; c++)
            out->rgba[c] = (uint32_t)VuFtoi(material[c]);
    } else {
        const float *offset = VuMaterialUv(vu);
        st[0] = v->s + offset[0];
        st[1] = v->t + offset[1];
        float d[3], light[4];
        VuLightDots(d, vu, v->normal);
        VuLightSum(light, vu, d);
        for (int c = 0; c < 3; c++) {
            float lit = material[c] * light[c];
            out->rgba[c] = (uint32_t)VuFtoi(lit < 255.0f ? lit : 255.0f);
        }
        out->rgba[3] = (uint32_t)VuFtoi(material[3]);
    }
    VuOutput(out, p, st[0], st[1], 0);
}

// Output from 211 of the same buffer, as the strips. A vertex with repeat
// index n copies output vertex n - 1; in clipping mode each new vertex's
// clip position goes back over its quadword 0, so a repeat is judged again.
static void DrawS4(HOSTVU *vu, VU1UVFN uv)
{
    unsigned int top = vu->top, count = VuHeaderCount(vu, top + IDX_HDR) / S4_QWORDS;
    bool clipping = vu->vi[VU1_VI_CLIPMODE];
    unsigned int tag = top + GIFPKTBASE + 1;
    memcpy(VuWords(vu, tag), VuWords(vu, top + GIFPKTBASE), 16);
    for (unsigned int i = 0; i < count; i++) {
        unsigned int vertex = top + IDX_DATA + S4_QWORDS * i, at = tag + 1 + 3 * i;
        uint32_t in[S4_QWORDS][4];
        for (int k = 0; k < S4_QWORDS; k++)
            memcpy(in[k], VuWords(vu, vertex + k), 16);
        unsigned int repeat = in[0][3] & 0xFF;
        bool start = Slot(in[1][3]);
        if (repeat) {
            for (unsigned int k = 0; k < 3; k++)
                memcpy(VuWords(vu, at + k), VuWords(vu, tag + 1 + 3 * (repeat - 1) + k), 16);
            if (clipping)
                VuClip(vu, VuFloats(vu, top + IDX_DATA + S4_QWORDS * (repeat - 1)));
        } else {
            SkinnedVertex v;
            Skin(&v, vu, in, in + 2);
            float p[4];
            VuTransform(p, vu, VU1_VF_OBJSCREEN, v.position);
            VUOUTVTX out;
            ShadeS4(vu, &v, p, uv, &out);
            PutOutput(vu, at, &out);
            if (clipping) {
                float c[4];
                VuTransform(c, vu, VU1_VF_OBJCLIP, v.position);
                memcpy(VuWords(vu, vertex), c, 16);
                VuClip(vu, c);
            }
        }
        bool dropped = clipping && !start && vu->clip & VU_CLIP012_OUTSIDE;
        VuWords(vu, at + 2)[3] = start || dropped ? VU_ADC : 0;
    }
    HostVuXgKick(vu, tag);
}

void VU1_RndrSkin(HOSTVU *vu) { DrawS4(vu, nullptr); }
void VU1_RndrSkinxuv(HOSTVU *vu) { DrawS4(vu, VuFxUv); }
void VU1_RndrSkinUv(HOSTVU *vu, VU1UVFN uv) { DrawS4(vu, uv); }

// The whole packet is read before any output is written: the output half
// at 211 or 339 lies inside upload buffer A, over vertices of a long packet.
// Strips as S4: a repeat copies an earlier output vertex, the start flag in
// quadword 1's w and a triangle touching the view boundary send ADC.
void VU1_RndrSkincu(HOSTVU *vu)
{
    static VUOUTVTX out[0x10000 / S5_QWORDS + 1];
    static float clips[0x10000 / S5_QWORDS + 1][4];
    unsigned int top = vu->top, count = VuHeaderCount(vu, top + IDX_HDR) / S5_QWORDS;
    bool clipping = vu->vi[VU1_VI_CLIPMODE];
    uint32_t tag[4];
    memcpy(tag, VuWords(vu, top + GIFPKTBASE), 16);
    for (unsigned int i = 0; i < count; i++) {
        uint32_t in[S5_QWORDS][4];
        for (int k = 0; k < S5_QWORDS; k++)
            memcpy(in[k], VuWords(vu, top + IDX_DATA + S5_QWORDS * i + k), 16);
        unsigned int repeat = in[0][3] & 0xFF;
        bool start = Slot(in[1][3]);
        if (repeat && repeat <= i) {
            out[i] = out[repeat - 1];
            memcpy(clips[i], clips[repeat - 1], 16);
        } else {
            SkinnedVertex v;
            Skin(&v, vu, in, in + 3);
            float p[4], d[3], light[4];
            VuTransform(p, vu, VU1_VF_OBJSCREEN, v.position);
            VuOutput(&out[i], p, v.s, v.t, 0);
            VuLightDots(d, vu, v.normal);
            VuLightSum(light, vu, d);
            for (int c = 0; c < 3; c++) {
                float lit = Float(in[2][c]) * light[c];
                out[i].rgba[c] = (uint32_t)VuFtoi(lit < 255.0f ? lit : 255.0f);
            }
            out[i].rgba[3] = (uint32_t)VuFtoi(Float(in[2][3]));
            VuTransform(clips[i], vu, VU1_VF_OBJCLIP, v.position);
        }
        if (clipping)
            VuClip(vu, clips[i]);
        bool dropped = clipping && !start && vu->clip & VU_CLIP012_OUTSIDE;
        out[i].xyz[3] = start || dropped ? VU_ADC : 0;
    }
    uint32_t *half = VuWords(vu, GIFPKTIDX);
    half[0] = half[0] ? 0 : GIFPKTSIZE;
    unsigned int at = GIFPKTBASE + 1 + half[0];
    memcpy(VuWords(vu, at), tag, 16);
    for (unsigned int i = 0; i < count; i++)
        PutOutput(vu, at + 1 + 3 * i, &out[i]);
    HostVuXgKick(vu, at);
}
