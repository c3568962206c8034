// A main-processor clipper for single triangles in homogeneous clip space:
// trivial rejection against one plane, else Sutherland-Hodgman passes against
// the near plane and the four screen edges. Inside: -w <= x <= w,
// -w <= y <= w, z >= -w.
#pragma once

// Three quadwords of attributes interpolated blindly, then the position.
typedef struct alignas(16) CLIPVERTEX {
    float attributes[12];
    float x, y, z, w;
} CLIPVERTEX;
static_assert(sizeof(CLIPVERTEX) == 64, "four quadwords");

enum { CLIP_MAX_VERTICES = 8 }; // a triangle gains at most one vertex per plane

// Outside bits of one vertex; clipflags holds the current vertex's in bits
// 0-5, the previous one's in bits 6-11 and the one before in 12-17.
enum {
    CLIP_RIGHT = 0x1,  // w < x
    CLIP_LEFT = 0x2,   // x < -w
    CLIP_TOP = 0x4,    // w < y
    CLIP_BOTTOM = 0x8, // y < -w
    CLIP_FAR = 0x10,   // w < z; computed, never clipped against
    CLIP_NEAR = 0x20,  // z < -w
};

// The two polygon buffers: inbuffer holds the current input, a pass writes
// the other and they swap.
extern CLIPVERTEX pnts[2][CLIP_MAX_VERTICES];
extern int npnts[2];
extern int inbuffer;
extern unsigned int clipflags;

typedef int (*CLIPTESTFN)(void);
typedef float (*CLIPINTERSECTFN)(const CLIPVERTEX *current, const CLIPVERTEX *previous);

// Clips the triangle and leaves the result buffer's count at 0; the clipped
// polygon is the input buffer after the fifth pass.
void ClipDrawTriangle(const CLIPVERTEX *v0, const CLIPVERTEX *v1, const CLIPVERTEX *v2);
void ClipPolygon(CLIPTESTFN current_test, CLIPTESTFN previous_test, CLIPINTERSECTFN intersect);
void AddClipPoint(int current, int previous, CLIPINTERSECTFN intersect);

// Non-zero when the current (previous) vertex is outside the plane.
int TestCurrZN(void);
int TestPrevZN(void);
int TestCurrLeft(void);
int TestPrevLeft(void);
int TestCurrRight(void);
int TestPrevRight(void);
int TestCurrTop(void);
int TestPrevTop(void);
int TestCurrBottom(void);
int TestPrevBottom(void);

// t where previous + (current - previous) t lies on the plane.
float IntersectZN(const CLIPVERTEX *current, const CLIPVERTEX *previous);
float IntersectLeft(const CLIPVERTEX *current, const CLIPVERTEX *previous);
float IntersectRight(const CLIPVERTEX *current, const CLIPVERTEX *previous);
float IntersectTop(const CLIPVERTEX *current, const CLIPVERTEX *previous);
float IntersectBottom(const CLIPVERTEX *current, const CLIPVERTEX *previous);
