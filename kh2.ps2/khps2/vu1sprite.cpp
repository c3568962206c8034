// The sprite renderers: camera-facing GS sprites (faceon) and quads turned
// about object y towards the face direction (facey). Three quadwords in per
// sprite from 4: centre, half width and height, colour.
#include "khps2/vu1rndr.h"

#include <cstring>

enum { SPRITE_HDR = 1, SPRITE_DATA = 4, SPRITE_QWORDS = 3, FACEON_OUT = 64, FACEY_OUT = 34 };

typedef struct Sprite {
    const float *centre, *half;
    const uint32_t *colour;
} Sprite;

static Sprite SpriteAt(HOSTVU *vu, unsigned int i)
{
    unsigned int at = vu->top + SPRITE_DATA + SPRITE_QWORDS * i;
    return {VuFloats(vu, at), VuFloats(vu, at + 1), VuWords(vu, at + 2)};
}

static unsigned int SpriteCount(HOSTVU *vu) { return VuHeaderCount(vu, vu->top + SPRITE_HDR) / SPRITE_QWORDS; }

// Inside the GS's 4096-pixel primitive space, kept 1 pixel from its edges.
static bool OnScreen(const uint32_t *xyz)
{
    for (int lane = 0; lane < 2; lane++)
        if ((int32_t)xyz[lane] < 16 || (int32_t)xyz[lane] > 65520)
            return false;
    return true;
}

// The half sizes go on before the division, so sprites shrink with
// distance. In clipping mode a sprite behind or at the camera, or reaching
// past the primitive space, becomes a zero-area one: the count stays as
// built.
void VU1_RndrFaceOn(HOSTVU *vu)
{
    static const float corner_a_st[4] = {0, 0, 1, 0}, corner_b_st[4] = {1, 1, 1, 0};
    unsigned int count = SpriteCount(vu), tag = vu->top + FACEON_OUT;
    bool clipping = vu->vi[VU1_VI_CLIPMODE];
    memcpy(VuWords(vu, tag), VuWords(vu, vu->top + IDX_GIFTAG), 16);
    for (unsigned int i = 0; i < count; i++) {
        Sprite sprite = SpriteAt(vu, i);
        float p[4];
        VuTransform(p, vu, VU1_VF_OBJSCREEN, sprite.centre);
        float q = KhSatRecip(p[3]);
        uint32_t a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
        for (int lane = 0; lane < 2; lane++) {
            a[lane] = (uint32_t)VuFtoi(KhSatMul(p[lane] + sprite.half[lane], q));
            b[lane] = (uint32_t)VuFtoi(KhSatMul(p[lane] - sprite.half[lane], q));
        }
        a[2] = b[2] = (uint32_t)VuFtoi(KhSatMul(p[2], q));
        if (clipping && (p[3] < 0.25f || !OnScreen(a) || !OnScreen(b)))
            memcpy(a, b, sizeof a);
        // ST before the colour: RGBAQ takes its Q from the last ST.
        unsigned int at = tag + 1 + 5 * i;
        memcpy(VuWords(vu, at), corner_a_st, 16);
        memcpy(VuWords(vu, at + 1), sprite.colour, 16);
        memcpy(VuWords(vu, at + 2), a, 16);
        memcpy(VuWords(vu, at + 3), corner_b_st, 16);
        memcpy(VuWords(vu, at + 4), b, 16);
    }
    HostVuXgKick(vu, tag);
}

// A 4-vertex strip per sprite, its first two vertices with ADC so quads do
// not join. In clipping mode a sprite with a corner outside is sent all
// with ADC, and its two triangles go to the resident clipper instead.
void VU1_RndrFaceY(HOSTVU *vu)
{
    static const float corners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}}; // side, up, u, v
    unsigned int count = SpriteCount(vu), tag = vu->top + FACEY_OUT;
    bool clipping = vu->vi[VU1_VI_CLIPMODE];
    const float *face = vu->vf[VU1_VF_FACEDIR];
    memcpy(VuWords(vu, tag), VuWords(vu, vu->top + IDX_GIFTAG), 16);
    for (unsigned int i = 0; i < count; i++) {
        Sprite sprite = SpriteAt(vu, i);
        float across[3];
        for (int lane = 0; lane < 3; lane++)
            across[lane] = face[lane] * sprite.half[0];
        VUCLIPPNT points[4];
        bool outside = false;
        for (int k = 0; k < 4; k++) {
            float corner[3];
            for (int lane = 0; lane < 3; lane++)
                corner[lane] = sprite.centre[lane] + corners[k][0] * across[lane];
            corner[1] += corners[k][1] * sprite.half[1];
            VUCLIPPNT *point = &points[k];
            VuTransform(point->pnt, vu, VU1_VF_OBJSCREEN, corner);
            const float stq[4] = {corners[k][2], corners[k][3], 1.0f, 0.0f};
            memcpy(point->stq, stq, 16);
            for (int lane = 0; lane < 4; lane++)
                point->rgba[lane] = VuItof(sprite.colour[lane]);
            if (clipping) {
                VuTransform(point->cpnt, vu, VU1_VF_OBJCLIP, corner);
                outside |= VuClip(vu, point->cpnt) & VU_CLIP_OUTSIDE;
            }
        }
        if (outside)
            for (int k = 0; k < 4; k++) {
                VuClipPush(vu, points[k].cpnt);
                if (k >= 2)
                    VuClipTriangle(vu, &points[k - 2], &points[k - 1], &points[k]);
            }
        for (int k = 0; k < 4; k++) {
            VUOUTVTX out;
            VuOutput(&out, points[k].pnt, points[k].stq[0], points[k].stq[1], k < 2 || outside ? VU_ADC : 0);
            memcpy(out.rgba, sprite.colour, 16);
            unsigned int at = tag + 1 + 3 * (4 * i + k);
            memcpy(VuWords(vu, at), out.stq, 16);
            memcpy(VuWords(vu, at + 1), out.rgba, 16);
            memcpy(VuWords(vu, at + 2), out.xyz, 16);
        }
    }
    HostVuXgKick(vu, tag);
}
