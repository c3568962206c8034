// The strip renderers: lit (tric), unlit (tricu), lit alpha (trica), drawn
// vertices only (tricdv), generated uv (trixuv), and the effect packets'
// clipped strip (ClipTri) and water surface. Three quadwords in per
// vertex, three out, from 211 in the same upload buffer; in clipping mode a
// triangle that touches the view boundary goes to the resident clipper and
// its strip vertex is sent with ADC.
#include "khps2/vu1rndr.h"

#include <cstring>

// What a renderer makes of one input vertex.
typedef struct StripVertex {
    float position[3];
    float s, t;         // before q
    int32_t st[2];      // the 4.12 words, for the texture shift
    float rgba[4];      // the colour as the clipper takes it
    uint32_t colour[4]; // the colour sent
    uint32_t flag;      // quadword 0's w: bit 0 starts a strip
    bool drawn;
} StripVertex;

typedef struct StripRenderer {
    bool copies_flag;  // without clipping the flag word goes to XYZ2 unchanged
    bool shifts_uv;    // texture coordinates made small before clipping
    bool counts_drawn; // NLOOP = the vertices drawn
    uint32_t start_bit; // the flag bit that starts a strip in clipping mode
    bool always_clips;  // whatever clipping mode the set-up left
} StripRenderer;

static float Float(uint32_t word)
{
    float f;
    memcpy(&f, &word, 4);
    return f;
}

static void Position(StripVertex *v, const uint32_t (*in)[4])
{
    for (int lane = 0; lane < 3; lane++)
        v->position[lane] = Float(in[0][lane]);
    v->flag = in[0][3];
    v->drawn = true;
}

static void Normal(float n[3], const uint32_t (*in)[4])
{
    n[0] = Float(in[0][3]);
    n[1] = VuItof12((int32_t)in[1][2]);
    n[2] = VuItof12((int32_t)in[1][3]);
}

static void Texture(StripVertex *v, const uint32_t (*in)[4])
{
    v->st[0] = (int32_t)in[1][0];
    v->st[1] = (int32_t)in[1][1];
    v->s = VuItof12(v->st[0]);
    v->t = VuItof12(v->st[1]);
}

static void Colour(StripVertex *v, unsigned int lane, float value)
{
    v->rgba[lane] = value;
    v->colour[lane] = (uint32_t)VuFtoi(value);
}

static void CopyColour(StripVertex *v, const uint32_t *colour)
{
    for (int lane = 0; lane < 4; lane++) {
        v->colour[lane] = colour[lane];
        v->rgba[lane] = VuItof(colour[lane]);
    }
}

static float Min255(float f) { return f < 255.0f ? f : 255.0f; }

static void ShadeTric(HOSTVU *vu, const uint32_t (*in)[4], StripVertex *v)
{
    Position(v, in);
    Texture(v, in);
    float n[3], d[3], light[4];
    Normal(n, in);
    VuLightDots(d, vu, n);
    VuLightSum(light, vu, d);
    const float *material = VuMaterialColour(vu);
    for (int c = 0; c < 3; c++)
        Colour(v, c, Min255(VuItof(in[2][c]) + material[c] * light[c]));
    v->colour[3] = in[2][3];
    v->rgba[3] = VuItof(in[2][3]);
}

static void ShadeTricu(HOSTVU *, const uint32_t (*in)[4], StripVertex *v)
{
    Position(v, in);
    Texture(v, in);
    CopyColour(v, in[2]);
}

static void ShadeTrica(HOSTVU *vu, const uint32_t (*in)[4], StripVertex *v)
{
    Position(v, in);
    Texture(v, in);
    const float *uv = VuMaterialUv(vu);
    v->s += uv[0];
    v->t += uv[1];
    float n[3], d[3];
    Normal(n, in);
    VuLightDots(d, vu, n);
    // The lights' fourth components weigh the alpha; no ambient.
    const float *colour = vu->vf[VU1_VF_LIGHTCOLS];
    float weight = d[0] * colour[3];
    weight += d[1] * colour[7];
    weight += d[2] * colour[11];
    CopyColour(v, in[2]);
    Colour(v, 3, v->rgba[3] * (weight < 1.0f ? weight : 1.0f));
}

enum { TRICDV_DRAWN = 0x100 };

static void ShadeTricdv(HOSTVU *vu, const uint32_t (*in)[4], StripVertex *v)
{
    Position(v, in);
    v->drawn = in[2][3] & TRICDV_DRAWN;
    if (!v->drawn)
        return;
    Texture(v, in);
    const float *uv = VuMaterialUv(vu);
    v->s += uv[0];
    v->t += uv[1];
    float n[3], d[3], light[4];
    Normal(n, in);
    VuLightDots(d, vu, n);
    VuLightSum(light, vu, d);
    for (int c = 0; c < 3; c++)
        Colour(v, c, Min255(light[c] * VuItof(in[2][c])));
    Colour(v, 3, Min255(vu->vf[VU1_VF_AMBIENT][3] * VuItof(in[2][3] - TRICDV_DRAWN)));
}

static void MaterialColour(HOSTVU *vu, StripVertex *v)
{
    const float *material = VuMaterialColour(vu);
    for (int c = 0; c < 4; c++)
        Colour(v, c, material[c]);
}

void VuFxUv(HOSTVU *vu, const float *, const float normal[3], float st[2])
{
    const float (*fx)[4] = (const float (*)[4])vu->vf[VU1_VF_FXROWS];
    for (int lane = 0; lane < 2; lane++) {
        float sum = normal[0] * fx[0][lane];
        sum += normal[1] * fx[1][lane];
        sum += normal[2] * fx[2][lane];
        st[lane] = sum + fx[3][lane];
    }
}

// The renderer given uv: set for the one strip being drawn.
static VU1UVFN strip_uv;

static void ShadeGivenUv(HOSTVU *vu, const uint32_t (*in)[4], StripVertex *v)
{
    Position(v, in);
    float n[3], st[2];
    Normal(n, in);
    strip_uv(vu, v->position, n, st);
    v->s = st[0];
    v->t = st[1];
    MaterialColour(vu, v);
}

// The water surface: the vertex rises by its wave's height, and s, t address
// the captured screen where the vertex lands, pushed by the wave's
// distortion and kept inside the capture.
enum { WATER_WAVES = 434, WATER_WAVE_MASK = 31 };

static void ShadeWater(HOSTVU *vu, const uint32_t (*in)[4], StripVertex *v)
{
    Position(v, in);
    const float *wave = VuFloats(vu, WATER_WAVES + (in[1][2] & WATER_WAVE_MASK));
    v->position[1] += wave[3];
    float p[4];
    VuTransform(p, vu, VU1_VF_OBJSCREEN, v->position);
    float q = KhSatRecip(p[3]), distortion = VuMaterialUv(vu)[2];
    float s = KhSatMul(p[0], q) * (1.0f / 16384.0f) - 1.6875f + wave[0] * distortion;
    float t = KhSatMul(p[1], q) * (1.0f / 4096.0f) - 7.5625f + wave[1] * distortion;
    v->s = s < 0.6240234375f ? s : 0.6240234375f;
    v->t = t < 0.87109375f ? t : 0.87109375f;
    MaterialColour(vu, v);
}

static void ClipPoint(VUCLIPPNT *point, const StripVertex *v, const float p[4], const float c[4])
{
    memcpy(point->pnt, p, 16);
    point->stq[0] = v->s;
    point->stq[1] = v->t;
    point->stq[2] = 1.0f;
    point->stq[3] = 0.0f;
    memcpy(point->rgba, v->rgba, 16);
    memcpy(point->cpnt, c, 16);
}

// The smallest s and t of the triangle, rounded down to whole texture
// repeats, taken off all three: the clipper then interpolates small values,
// and the repeat draws the same texels.
static void ShiftTexture(VUCLIPPNT triangle[3], const int32_t (*st)[2])
{
    for (int lane = 0; lane < 2; lane++) {
        int32_t least = st[0][lane];
        for (int i = 1; i < 3; i++)
            least = st[i][lane] < least ? st[i][lane] : least;
        int32_t base = least & ~0xFFF;
        for (int i = 0; i < 3; i++)
            triangle[i].stq[lane] = VuItof12(st[i][lane] - base);
    }
}

// The shading is a parameter so that each renderer's loop has it inline.
template <void (*shade)(HOSTVU *, const uint32_t (*)[4], StripVertex *)>
static void DrawStrip(HOSTVU *vu, const StripRenderer *r)
{
    unsigned int top = vu->top, count = VuHeaderCount(vu, top + IDX_HDR) / 3;
    bool force_clip = VuWords(vu, top + IDX_HDR)[1] & 0xFFFF;
    bool clipping = r->always_clips || vu->vi[VU1_VI_CLIPMODE];
    unsigned int tag = top + GIFPKTBASE + 1;
    memcpy(VuWords(vu, tag), VuWords(vu, top + GIFPKTBASE), 16);
    // The last three vertices drawn, for the clipper, and their 4.12 words.
    VUCLIPPNT last[3] = {};
    int32_t last_st[3][2] = {};
    unsigned int drawn = 0;
    for (unsigned int i = 0; i < count; i++) {
        uint32_t in[3][4];
        for (int k = 0; k < 3; k++)
            memcpy(in[k], VuWords(vu, top + IDX_DATA + 3 * i + k), 16);
        StripVertex v = {};
        shade(vu, in, &v);
        if (!v.drawn)
            continue;
        float p[4];
        VuTransform(p, vu, VU1_VF_OBJSCREEN, v.position);
        bool start = v.flag & (clipping ? r->start_bit : 1);
        uint32_t adc = start ? VU_ADC : 0;
        if (clipping) {
            float c[4];
            VuTransform(c, vu, VU1_VF_OBJCLIP, v.position);
            unsigned int slot = drawn % 3;
            ClipPoint(&last[slot], &v, p, c);
            memcpy(last_st[slot], v.st, sizeof v.st);
            VuClipPush(vu, c);
            if (!start && (force_clip || vu->clip & VU_CLIP012_OUTSIDE)) {
                VUCLIPPNT triangle[3];
                int32_t st[3][2];
                for (int k = 0; k < 3; k++) {
                    unsigned int from = (drawn + 1 + k) % 3; // oldest first
                    triangle[k] = last[from];
                    memcpy(st[k], last_st[from], sizeof st[k]);
                }
                if (r->shifts_uv)
                    ShiftTexture(triangle, st);
                VuClipTriangle(vu, &triangle[0], &triangle[1], &triangle[2]);
                adc = VU_ADC;
            }
        } else if (r->copies_flag) {
            adc = v.flag;
        }
        VUOUTVTX out;
        VuOutput(&out, p, v.s, v.t, adc);
        memcpy(out.rgba, v.colour, 16);
        unsigned int at = tag + 1 + 3 * drawn++;
        memcpy(VuWords(vu, at), out.stq, 16);
        memcpy(VuWords(vu, at + 1), out.rgba, 16);
        memcpy(VuWords(vu, at + 2), out.xyz, 16);
    }
    if (r->counts_drawn) {
        uint32_t *word = VuWords(vu, tag);
        word[0] = (word[0] & ~0xFFFFu) | 0x8000 | (drawn & 0x7FFF);
    }
    HostVuXgKick(vu, tag);
}

void VU1_RndrTric(HOSTVU *vu)
{
    static const StripRenderer tric = {false, false, false, 1, false};
    DrawStrip<ShadeTric>(vu, &tric);
}

void VU1_RndrTricu(HOSTVU *vu)
{
    static const StripRenderer tricu = {true, true, false, 1, false};
    DrawStrip<ShadeTricu>(vu, &tricu);
}

void VU1_RndrTrica(HOSTVU *vu)
{
    static const StripRenderer trica = {false, false, false, 1, false};
    DrawStrip<ShadeTrica>(vu, &trica);
}

void VU1_RndrTricdv(HOSTVU *vu)
{
    static const StripRenderer tricdv = {false, false, true, 1, false};
    DrawStrip<ShadeTricdv>(vu, &tricdv);
}

void VU1_RndrTrixuv(HOSTVU *vu) { VU1_RndrStripUv(vu, VuFxUv); }

void VU1_RndrStripUv(HOSTVU *vu, VU1UVFN uv)
{
    static const StripRenderer trixuv = {true, false, false, 1, false};
    strip_uv = uv;
    DrawStrip<ShadeGivenUv>(vu, &trixuv);
}

// Built only in clipping mode, by writers that mark a strip's start in bit
// 15 and leave bit 0 set on the vertices that draw.
void VU1_RndrClipTri(HOSTVU *vu)
{
    static const StripRenderer cliptri = {false, true, false, 0x8000, true};
    DrawStrip<ShadeTricu>(vu, &cliptri);
}

void VU1_RndrWater(HOSTVU *vu)
{
    static const StripRenderer water = {true, false, false, 1, false};
    DrawStrip<ShadeWater>(vu, &water);
}
