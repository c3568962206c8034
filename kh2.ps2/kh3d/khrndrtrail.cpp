// Trails and footprints: quads built here in world space and handed to the
// clipped quad writer on the fx stream.
#include "kh3d/khrndrtrail.h"

#include "kh3d/khlight.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr3d.h"
#include "kh3d/khstream.h"
#include "khcore/kherror.h"
#include "khmath/khmtx.h"
#include "khmath/khtrig.h"
#include "khmath/khvecvu0.h"
#include "khps2/asmdma.h"

#include <cstring>

static const char khrndrtrail_path[] = "..\\kh2.ps2\\kh3d\\khrndr";

enum {
    VIF_FLUSH = 0x11000000, VIF_DIRECT = 0x50000000,
    GIF_AD = 14, GS_ALPHA_1 = 0x42,
    ALPHA_SUB_DEST_BY_SOURCE_ALPHA_ADD_DEST = 0x44, // (Cs - Cd) As + Cd
    MAX_QUADS = 512, TRAIL_MAX_POINTS = 256,
    WHITE_CLEAR = 0xFFFFFF,
};

KHFOOTPRINT KhRndrFootData[KHFOOTPRINTS];
int KhRndrFootFree;

static KHVTX quads[4 * MAX_QUADS];

static void SetVertex(KHVTX *vertex, const float p[3], unsigned int colour, float u, float v)
{
    vertex->x = p[0];
    vertex->y = p[1];
    vertex->z = p[2];
    memcpy(vertex->rgba, &colour, 4); // red in the low byte
    vertex->u = u;
    vertex->v = v;
}

static void DrawQuads(int n, KHMTL *material)
{
    KHRNDRSTREAM *stream = rndrstream_fx;
    KhRndrStreamLink(stream);
    KhRndrStreamSetMisc(stream);
    KhRndrStreamAddMtl(stream, material);
    unsigned int *p = vpDmaTag_CntEx(stream->ptr, VIF_FLUSH, VIF_DIRECT | 2);
    p = gsBeginGifPacket(p, 1, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
    stream->ptr = vpDmaTag_Close(gsAddressData(p, GS_ALPHA_1, ALPHA_SUB_DEST_BY_SOURCE_ALPHA_ADD_DEST));
    KhRndrSetLocalMtx(&khmtx_identity, 2);
    KhRndrStreamSetViewMtxScissorClip(stream);
    KhRndrStreamSetLocalMtx(stream);
    KhRndrStreamFxMPG(1);
    KhRndrStreamQuad3dClip(quads, 4 * n, nullptr, stream);
    KhRndrStreamClose(stream);
}

// A quarter of the way from a towards b.
static void Inner(float d[3], const float a[3], const float b[3])
{
    for (int i = 0; i < 3; i++)
        d[i] = a[i] + 0.25f * (b[i] - a[i]);
}

// The edge's colour and the inner one: glow lightens edge 1 with white and
// darkens edge 2 with black (the reverse when negative), fading to nothing
// at the quarter line.
static void EdgeColours(int edge, int glow, unsigned int *outer, unsigned int *inner)
{
    unsigned int g = (unsigned int)glow;
    bool lit = (edge == 1) == (glow >= 0);
    *inner = lit ? WHITE_CLEAR : 0;
    if (edge == 1)
        *outer = glow >= 0 ? g + WHITE_CLEAR : 0u - g;
    else
        *outer = glow >= 0 ? g : WHITE_CLEAR - g;
}

static KHVTX *TrailQuad(KHVTX *v, int edge, const KHTRAILPOINT *prev, int prev_glow, const KHTRAILPOINT *cur)
{
    const float *pe = edge == 1 ? prev->p1 : prev->p2, *po = edge == 1 ? prev->p2 : prev->p1;
    const float *ce = edge == 1 ? cur->p1 : cur->p2, *co = edge == 1 ? cur->p2 : cur->p1;
    float pin[3], cin[3];
    Inner(pin, pe, po);
    Inner(cin, ce, co);
    unsigned int prev_outer, prev_inner, cur_outer, cur_inner;
    EdgeColours(edge, prev_glow, &prev_outer, &prev_inner);
    EdgeColours(edge, cur->glow, &cur_outer, &cur_inner);
    SetVertex(&v[0], pe, prev_outer, 0, 0);
    SetVertex(&v[1], ce, cur_outer, 0, 0);
    SetVertex(&v[2], pin, prev_inner, 0, 0);
    SetVertex(&v[3], cin, cur_inner, 0, 0);
    return v + 4;
}

void KhRndrTrail(int head, const KHTRAILPOINT *points, int count)
{
    // The ring index masks by count - 1, and the quad array holds the quads
    // of at most 256 points.
    if (count < 1 || count > TRAIL_MAX_POINTS || (count & (count - 1))) {
        KhDebugMsgProlog(khrndrtrail_path, __LINE__)("KhRndrTrail: ring of %d points not drawn", count);
        return;
    }
    const KHTRAILPOINT *prev = nullptr;
    int prev_glow = 0;
    KHVTX *v = quads;
    for (int i = 0; i < count - 1; i++) {
        const KHTRAILPOINT *cur = &points[((unsigned int)head - (unsigned int)i) & (unsigned int)(count - 1)];
        if (cur->p1[0] == KHTRAIL_EMPTY) {
            prev = nullptr;
            continue;
        }
        if (prev) {
            v = TrailQuad(v, 1, prev, prev_glow, cur);
            v = TrailQuad(v, 2, prev, prev_glow, cur);
            prev_glow = cur->glow;
        } else {
            prev_glow = 0; // each run fades in from its newest end
        }
        prev = cur;
    }
    if (v != quads)
        DrawQuads((int)(v - quads) / 4, KhLightAddMat);
}

void KhRndrAddFootPrint(int angle, int opacity, const KHVEC *position, const KHVEC *normal, int uvset,
                        float halfwidth, float halflength)
{
    float c = KhTrigCos(angle), s = KhTrigSin(angle), w = halfwidth, h = halflength;
    const KHVEC4 offsets[4] = {
        {c * w + s * h, 0, -s * w + c * h, 0},
        {-c * w + s * h, 0, s * w + c * h, 0},
        {c * w - s * h, 0, -s * w - c * h, 0},
        {-c * w - s * h, 0, s * w - c * h, 0},
    };
    int pitch = (int)(float)KhAtan2D(normal->z, normal->y);
    KHVEC upright;
    KhVecRotateX(&upright, normal, -pitch);
    int roll = -KhAtan2D(upright.x, upright.y);
    KHMTX tilt = khmtx_identity;
    KhMtxRotateZ(&tilt, roll);
    KhMtxRotateX(&tilt, pitch);

    KHFOOTPRINT *print = &KhRndrFootData[KhRndrFootFree & (KHFOOTPRINTS - 1)];
    for (int i = 0; i < 4; i++) {
        KHVEC4 t;
        KhVec4MtxTransformVU0(&t, &offsets[i], &tilt);
        print->corners[i][0] = t.x + position->x;
        print->corners[i][1] = t.y + position->y;
        print->corners[i][2] = t.z + position->z;
    }
    print->opacity = (short)opacity;
    print->life = KHFOOTPRINT_FULL;
    print->uvset = (unsigned char)(uvset * 4);
    KhRndrFootFree++;
    // The eight oldest start to fade.
    for (int i = 0; i < 8; i++) {
        KHFOOTPRINT *old = &KhRndrFootData[(KhRndrFootFree + i) & (KHFOOTPRINTS - 1)];
        if (old->life >= KHFOOTPRINT_FULL)
            old->life = KHFOOTPRINT_FULL - 1;
    }
}

void KhRndrFootPrints(KHMTL *material, const float *us, const float *vs)
{
    KHVTX *v = quads;
    for (KHFOOTPRINT &print : KhRndrFootData) {
        if (print.life <= 0)
            continue;
        if (print.life < KHFOOTPRINT_FULL)
            print.life--;
        unsigned int alpha = (unsigned int)(print.opacity * print.life >> 4) & 0xFF;
        unsigned int colour = 0x808080 | alpha << 24;
        for (int i = 0; i < 4; i++)
            SetVertex(&v[i], print.corners[i], colour, us[print.uvset + i], vs[print.uvset + i]);
        v += 4;
    }
    if (v != quads)
        DrawQuads((int)(v - quads) / 4, material);
}
