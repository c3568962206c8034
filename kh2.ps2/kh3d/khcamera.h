// Cameras: a placement and a lens. Setting one computes, once, every matrix
// the renderer needs for it and hands the screen and clip matrices to the
// render streams; the rest of the module transforms and tests against them.
#pragma once

#include "khmath/khmtx.h"
#include "khmath/khvec4.h"

typedef struct alignas(16) KHCAMERA {
    KHMTX mtx;       // rows 0-2 the X, Y, Z axes (Z the viewing direction), row 3 the position
    float fov;       // radians, measured vertically
    float aspect;    // projected x = x aspect cot(fov / 2)
    float nearclip;
    float farclip;
    float spare;     // not read by the renderer
    KHVEC scale;     // applied to the view
} KHCAMERA;
static_assert(sizeof(KHCAMERA) == 96, "the record callers copy whole");

// One word, the reflection matrix, and the camera's viewport clip matrix as
// the last set camera left it; 4-byte aligned, 132 bytes.
typedef struct KHREFLECT {
    int word;
    float reflect[4][4];
    float vpc_vport[4][4];
} KHREFLECT;
static_assert(sizeof(KHREFLECT) == 132, "one word and two matrices, packed");

// Clip codes of KhCameraClipTestPoints, view-space tests.
enum {
    KH_CAMCLIP_LEFT = 0x01,
    KH_CAMCLIP_RIGHT = 0x02,
    KH_CAMCLIP_ABOVE = 0x04,
    KH_CAMCLIP_BELOW = 0x08,
    KH_CAMCLIP_FAR = 0x10,
    KH_CAMCLIP_NEAR = 0x20,
};

// Box visibility from KhCameraClipTestExtents.
enum { KH_CAMBOX_OUTSIDE = 0, KH_CAMBOX_INSIDE = 1, KH_CAMBOX_CLIPPED = 2 };

extern KHCAMERA global_camera; // the current camera

KHCAMERA *KhCameraCreate(void); // null when it cannot be allocated
void KhCameraDestroy(KHCAMERA *camera);

void KhCameraSet(const KHCAMERA *camera);
void KhCameraSetProjectionMtx(KHMTX *m, float fov, float aspect, float nearclip, float farclip);
void KhCameraSetReflect(const KHCAMERA *camera, KHREFLECT *reflect);
void KhCameraSetAxes(const KHVEC *axes); // row scales of the next KhCameraSet
void KhCameraGetAxes(KHVEC *axes);
// d = m times the clip projection of the camera's lens; the viewport form
// also keeps that projection as the module's.
void KhCameraSetVPortClipMtx(KHMTX *d, const KHMTX *m, const KHCAMERA *camera);
void KhCameraSetScissorClipMtx(KHMTX *d, const KHMTX *m, const KHCAMERA *camera);

KHCAMERA *KhCameraGetCam(void);
KHMTX *KhCameraGetMtx(void);
void KhCameraGet(KHCAMERA *d);
void KhCameraGetTrans(KHVEC *d);
float KhCameraDist(const KHVEC *point);
float KhCameraDistSqr(const KHVEC *point);

// Valid until the next KhCameraSet.
KHMTX *KhCameraGetViewMtx(void);
KHMTX *KhCameraGetProjectionMtx(void);
KHMTX *KhCameraGetScalingMtx(void);
KHMTX *KhCameraGetVPCSMtx(void); // view space to screen
KHMTX *KhCameraGetPCMtx(void);   // the viewport clip projection
KHMTX *KhCameraGetPCSMtx(void);
KHMTX *KhCameraGetVPCMtx(void);  // world to the viewport clip volume
void KhCameraGetClipMtx(KHMTX *vport, KHMTX *scissor); // either may be null
void KhCameraGetClippingRatios(float *zx, float *zy);

// Points 12 bytes apart; with a local matrix the points are local × base.
void KhCameraTransformView(KHVEC *d, const KHVEC *s, int count, const KHMTX *local);
void KhCameraTransformPerspective(KHVEC *d, const KHVEC *s, int count, const KHMTX *local);
void KhCameraTransformScreen(KHVEC *d, const KHVEC *s, int count, const KHMTX *local);
void KhCameraTransformScreenVU0(KHVEC4 *d, const KHVEC4 *s, int count, const KHMTX *local);
void KhCameraTransformScreenClip(KHVEC *d, const KHVEC *s, int count, const KHMTX *local);
void KhCameraTransformScissorClip(KHVEC *d, const KHVEC *s, int count, const KHMTX *local);

// The AND of the points' clip codes: non-zero when all lie beyond one plane;
// -1 for a count below 1.
int KhCameraClipTestPoints(const KHVEC *points, int count, const KHMTX *local);
int KhCameraClipTestExtents(const KHVEC *min, const KHVEC *max, const KHMTX *world);
int KhCameraClipTestPointVport(const KHVEC *point);   // 1 inside
int KhCameraClipTestPointScissor(const KHVEC *point); // 1 inside
