// The triangle clipper. Each vertex examined is shifted into clipflags, so a
// plane's test of the current and the previous vertex is a mask.
#include "khps2/clipping.h"

// Clips one triangle at a time by passing it back and forth between two polygon buffers.
// ClipDrawTriangle loads the input buffer and drops a triangle wholly beyond one tested plane;
// otherwise five ClipPolygon passes each read the input, write the other buffer and swap them. The
// plane tests take no vertex but read the shared clipflags, so they mean something only after
// PushClipFlags has run for the vertex in question.
enum { PREVIOUS_SHIFT = 6 };

CLIPVERTEX pnts[2][CLIP_MAX_VERTICES];
int npnts[2];
int inbuffer;
unsigned int clipflags;

static void PushClipFlags(const CLIPVERTEX *v)
{
    // The comparisons are strict, so a vertex exactly on a plane counts as inside.
    unsigned int bits = 0;
    bits |= v->w < v->x ? CLIP_RIGHT : 0;
    bits |= v->x < -v->w ? CLIP_LEFT : 0;
    bits |= v->w < v->y ? CLIP_TOP : 0;
    bits |= v->y < -v->w ? CLIP_BOTTOM : 0;
    bits |= v->w < v->z ? CLIP_FAR : 0;
    bits |= v->z < -v->w ? CLIP_NEAR : 0;
    clipflags = (clipflags << PREVIOUS_SHIFT) | bits;
}

int TestCurrZN(void) { return clipflags & CLIP_NEAR; }
int TestPrevZN(void) { return clipflags & (CLIP_NEAR << PREVIOUS_SHIFT); }
int TestCurrLeft(void) { return clipflags & CLIP_LEFT; }
int TestPrevLeft(void) { return clipflags & (CLIP_LEFT << PREVIOUS_SHIFT); }
int TestCurrRight(void) { return clipflags & CLIP_RIGHT; }
int TestPrevRight(void) { return clipflags & (CLIP_RIGHT << PREVIOUS_SHIFT); }
int TestCurrTop(void) { return clipflags & CLIP_TOP; }
int TestPrevTop(void) { return clipflags & (CLIP_TOP << PREVIOUS_SHIFT); }
int TestCurrBottom(void) { return clipflags & CLIP_BOTTOM; }
int TestPrevBottom(void) { return clipflags & (CLIP_BOTTOM << PREVIOUS_SHIFT); }

// Solves z + w = 0 along the edge, t being 0 at b and 1 at a. For a with z 1 and b with z -3, both
// with w 1, t is 2 / 4 = 0.5, which gives z = -1. The divisor is not 0 when the ends lie on
// opposite sides, the only case ClipPolygon passes on.
float IntersectZN(const CLIPVERTEX *a, const CLIPVERTEX *b) { return (-b->z - b->w) / ((a->z - b->z) + (a->w - b->w)); }
float IntersectLeft(const CLIPVERTEX *a, const CLIPVERTEX *b) { return (-b->x - b->w) / ((a->x - b->x) + (a->w - b->w)); }
float IntersectRight(const CLIPVERTEX *a, const CLIPVERTEX *b) { return (b->w - b->x) / ((a->x - b->x) - (a->w - b->w)); }
float IntersectTop(const CLIPVERTEX *a, const CLIPVERTEX *b) { return (b->w - b->y) / ((a->y - b->y) - (a->w - b->w)); }
float IntersectBottom(const CLIPVERTEX *a, const CLIPVERTEX *b) { return (-b->y - b->w) / ((a->y - b->y) + (a->w - b->w)); }

static CLIPVERTEX *Append(void)
{
    int out = 1 - inbuffer;
    // No bound is checked here: 3 vertices and one more for each of 5 planes just fill the 8
    // slots.
    return &pnts[out][npnts[out]++];
}

static float Lerp(float from, float to, float t) { return from + (to - from) * t; }

// Every float of the vertex, attributes and position alike, at the same t.
void AddClipPoint(int current, int previous, CLIPINTERSECTFN intersect)
{
    const CLIPVERTEX *a = &pnts[inbuffer][current], *b = &pnts[inbuffer][previous];
    float t = intersect(a, b);
    CLIPVERTEX *made = Append();
    for (int k = 0; k < 12; k++)
        made->attributes[k] = Lerp(b->attributes[k], a->attributes[k], t);
    made->x = Lerp(b->x, a->x, t);
    made->y = Lerp(b->y, a->y, t);
    made->z = Lerp(b->z, a->z, t);
    made->w = Lerp(b->w, a->w, t);
}

void ClipPolygon(CLIPTESTFN current_test, CLIPTESTFN previous_test, CLIPINTERSECTFN intersect)
{
    int n = npnts[inbuffer];
    npnts[1 - inbuffer] = 0;
    for (int k = 0; k < n; k++) {
        PushClipFlags(&pnts[inbuffer][k]);
        // A crossing is added before the vertex itself, which keeps the polygon's order. At k 0
        // the previous slot still holds flags from earlier work, so that edge waits until after
        // the loop.
        int outside = current_test() != 0;
        if (k > 0 && outside != (previous_test() != 0))
            AddClipPoint(k, k - 1, intersect);
        if (!outside)
            *Append() = pnts[inbuffer][k];
    }
    if (n > 0) {
        // Pushing vertex 0 again moves the last vertex's flags into the previous slot, for the
        // closing edge.
        PushClipFlags(&pnts[inbuffer][0]);
        if ((current_test() != 0) != (previous_test() != 0))
            AddClipPoint(0, n - 1, intersect);
    }
    inbuffer = 1 - inbuffer;
}

// The plane's bit in all three vertices' slots of clipflags.
static int AllOutside(unsigned int bit)
{
    unsigned int mask = bit | bit << PREVIOUS_SHIFT | bit << 2 * PREVIOUS_SHIFT;
    return (clipflags & mask) == mask;
}

void ClipDrawTriangle(const CLIPVERTEX *v0, const CLIPVERTEX *v1, const CLIPVERTEX *v2)
{
    CLIPVERTEX *in = pnts[inbuffer];
    in[0] = *v0, in[1] = *v1, in[2] = *v2;
    npnts[inbuffer] = 3;
    for (int k = 0; k < 3; k++)
        PushClipFlags(&in[k]);
    // CLIP_FAR is left out, so a triangle wholly past the far plane still goes through the passes.
    int rejected = AllOutside(CLIP_NEAR) || AllOutside(CLIP_BOTTOM) || AllOutside(CLIP_TOP) ||
                   AllOutside(CLIP_LEFT) || AllOutside(CLIP_RIGHT);
    if (!rejected) {
        ClipPolygon(TestCurrZN, TestPrevZN, IntersectZN);
        ClipPolygon(TestCurrLeft, TestPrevLeft, IntersectLeft);
        ClipPolygon(TestCurrRight, TestPrevRight, IntersectRight);
        ClipPolygon(TestCurrTop, TestPrevTop, IntersectTop);
        ClipPolygon(TestCurrBottom, TestPrevBottom, IntersectBottom);
    }
    npnts[inbuffer] = 0;
}
