// Cameras: the current camera and every matrix computed from it when it is
// set, so that per-object work costs one box test and no matrix building.
#include "kh3d/khcamera.h"

#include "kh3d/khcamvu0.h"
#include "kh3d/khstream.h"
#include "kh3d/khvport.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khmath/khmtxvu0.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khmath/khvecvu0.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

// The render streams' state setters, which take each new camera.

static const char khcamera_path[] = "..\\kh2.ps2\\kh3d\\khcamera";

// Angle units per radian of a 65536-unit turn.
static const float ANGLE_UNITS_PER_RADIAN = 10430.378f;

KHCAMERA global_camera;

static KHVEC cam_axes = {1.0f, 1.0f, 1.0f};
static KHMTX vmtx, pmtx, smtx, vpmtx, vpsmtx, psmtx;
static KHMTX pc_vport_mtx, vpc_vport_mtx, vpc_sci_mtx;
static KHREFLECT global_reflect;
static float zx, zy;

KHCAMERA *KhCameraCreate(void)
{
    KHCAMERA *camera = (KHCAMERA *)KhMemAllocFn(sizeof(KHCAMERA), khcamera_path, __LINE__);
    if (!camera)
        return nullptr;
    KhMtxSetIdentity(&camera->mtx);
    camera->fov = 0.75f;
    camera->aspect = 0.75f;
    camera->nearclip = 0.15f;
    camera->farclip = 10000.0f;
    camera->spare = 0.0f;
    camera->scale = {1.0f, 1.0f, 1.0f};
    return camera;
}

void KhCameraDestroy(KHCAMERA *camera)
{
    if (camera)
        KhMemFreeFn(camera, khcamera_path, __LINE__);
}

// Half the field of view as a table angle: truncated, modulo a turn. The
// conversion instruction truncates and is defined for every input.
static int HalfFovAngle(float fov)
{
    return _mm_cvtt_ss2si(_mm_set_ss(fov / 2.0f * ANGLE_UNITS_PER_RADIAN)) & 0xffff;
}

void KhCameraSetProjectionMtx(KHMTX *m, float fov, float aspect, float nearclip, float farclip)
{
    if (fabsf(farclip - nearclip) <= 0.01f)
        KhErrorProlog(khcamera_path, __LINE__)("assert");
    int angle = HalfFovAngle(fov);
    float s = KhTrigSin(angle);
    if (fabsf(s) <= 0.01f)
        KhErrorProlog(khcamera_path, __LINE__)("assert");
    float c = KhTrigCos(angle) / s;
    float q = farclip / (farclip - nearclip);
    // Projected z / w runs from 0 at the near plane to 1 at the far plane,
    // and w is the view depth.
    KhMtxSetZero(m);
    m->m[0][0] = aspect * c;
    m->m[1][1] = c;
    m->m[2][2] = q;
    m->m[2][3] = 1.0f;
    m->m[3][2] = -q * nearclip;
}

// Maps view space so that a point inside the volume has -w <= x, y, z <= w.
// Called also for lenses never checked by the projection, so its divisions
// saturate as the console's do.
static void ClipProjection(KHMTX *m, const KHCAMERA *camera, float scalex, float scaley)
{
    int angle = HalfFovAngle(camera->fov);
    float c = KhSatDiv(KhTrigCos(angle), KhTrigSin(angle));
    float n = camera->nearclip, f = camera->farclip;
    KhMtxSetZero(m);
    m->m[0][0] = scalex * camera->aspect * c;
    m->m[1][1] = scaley * c;
    m->m[2][2] = KhSatDiv(f + n, f - n);
    m->m[2][3] = 1.0f;
    m->m[3][2] = KhSatDiv(-2.0f * f * n, f - n);
}

void KhCameraSet(const KHCAMERA *camera)
{
    global_camera = *camera;
    const float axes[3] = {cam_axes.x, cam_axes.y, cam_axes.z};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            global_camera.mtx.m[r][c] *= axes[r];
    KhVpUpdate();
    const KHVIEWPORT *vp = KhVpGetCurrentViewport();

    KhMtxInvVU0(&vmtx, &global_camera.mtx);
    KhMtxScaleVU0(&vmtx, &global_camera.scale);
    KhCameraSetProjectionMtx(&pmtx, global_camera.fov, global_camera.aspect, global_camera.nearclip,
                             global_camera.farclip);

    ClipProjection(&pc_vport_mtx, &global_camera, vp->clipscalex, vp->clipscaley);
    KhMtxMulVU0(&vpc_vport_mtx, &vmtx, &pc_vport_mtx);
    KHMTX pc_sci_mtx;
    ClipProjection(&pc_sci_mtx, &global_camera, vp->sciscalex, vp->sciscaley);
    KhMtxMulVU0(&vpc_sci_mtx, &vmtx, &pc_sci_mtx);

    KhVpGetScalingMtx(&smtx);
    KhMtxMulVU0(&vpmtx, &vmtx, &pmtx);
    KhMtxMulVU0(&vpsmtx, &vpmtx, &smtx);
    KhMtxMulVU0(&psmtx, &pmtx, &smtx);
    memcpy(global_reflect.vpc_vport, vpc_vport_mtx.m, sizeof global_reflect.vpc_vport);

    int angle = HalfFovAngle(global_camera.fov);
    zy = KhTrigSin(angle) / KhTrigCos(angle);
    zx = zy / global_camera.aspect;

    KhRndrSetViewMtx(&vpsmtx, &vpc_vport_mtx, &vpc_sci_mtx);
    KhRndrSetSpecularLight(nullptr, nullptr);
}

void KhCameraSetReflect(const KHCAMERA *camera, KHREFLECT *reflect)
{
    global_reflect = *reflect;
    KhCameraSet(camera);
    *reflect = global_reflect;
}

void KhCameraSetAxes(const KHVEC *axes) { cam_axes = *axes; }
void KhCameraGetAxes(KHVEC *axes) { *axes = cam_axes; }

void KhCameraSetVPortClipMtx(KHMTX *d, const KHMTX *m, const KHCAMERA *camera)
{
    const KHVIEWPORT *vp = KhVpGetCurrentViewport();
    ClipProjection(&pc_vport_mtx, camera, vp->clipscalex, vp->clipscaley);
    KhMtxMulVU0(d, m, &pc_vport_mtx);
}

void KhCameraSetScissorClipMtx(KHMTX *d, const KHMTX *m, const KHCAMERA *camera)
{
    const KHVIEWPORT *vp = KhVpGetCurrentViewport();
    KHMTX pc_sci_mtx;
    ClipProjection(&pc_sci_mtx, camera, vp->sciscalex, vp->sciscaley);
    KhMtxMulVU0(d, m, &pc_sci_mtx);
}

KHCAMERA *KhCameraGetCam(void) { return &global_camera; }
KHMTX *KhCameraGetMtx(void) { return &global_camera.mtx; }
void KhCameraGet(KHCAMERA *d) { *d = global_camera; }

void KhCameraGetTrans(KHVEC *d)
{
    const float *row = global_camera.mtx.m[3];
    *d = {row[0], row[1], row[2]};
}

float KhCameraDist(const KHVEC *point)
{
    KHVEC position;
    KhCameraGetTrans(&position);
    return KhVecDist(point, &position, nullptr);
}

float KhCameraDistSqr(const KHVEC *point)
{
    KHVEC position;
    KhCameraGetTrans(&position);
    return KhVecDistSqr(point, &position, nullptr);
}

KHMTX *KhCameraGetViewMtx(void) { return &vmtx; }
KHMTX *KhCameraGetProjectionMtx(void) { return &pmtx; }
KHMTX *KhCameraGetScalingMtx(void) { return &smtx; }
KHMTX *KhCameraGetVPCSMtx(void) { return &vpsmtx; }
KHMTX *KhCameraGetPCMtx(void) { return &pc_vport_mtx; }
KHMTX *KhCameraGetPCSMtx(void) { return &psmtx; }
KHMTX *KhCameraGetVPCMtx(void) { return &vpc_vport_mtx; }

void KhCameraGetClipMtx(KHMTX *vport, KHMTX *scissor)
{
    if (vport)
        *vport = vpc_vport_mtx;
    if (scissor)
        *scissor = vpc_sci_mtx;
}

void KhCameraGetClippingRatios(float *x, float *y)
{
    *x = zx;
    *y = zy;
}

// The local matrix is combined once per call, not per point.
typedef void (*KHMTXCOMBINE)(KHMTX *d, const KHMTX *a, const KHMTX *b);
typedef void (*KHPOINTXFORM)(KHVEC *d, const KHVEC *v, const KHMTX *m);

static void TransformPoints(KHVEC *d, const KHVEC *s, int count, const KHMTX *local, const KHMTX *base,
                            KHMTXCOMBINE combine, KHPOINTXFORM transform)
{
    KHMTX combined;
    const KHMTX *m = base;
    if (local) {
        combine(&combined, local, base);
        m = &combined;
    }
    for (int k = 0; k < count; k++)
        transform(&d[k], &s[k], m);
}

void KhCameraTransformView(KHVEC *d, const KHVEC *s, int count, const KHMTX *local)
{
    TransformPoints(d, s, count, local, &vmtx, KhMtxMul, KhVecMtxTransform);
}

void KhCameraTransformPerspective(KHVEC *d, const KHVEC *s, int count, const KHMTX *local)
{
    TransformPoints(d, s, count, local, &vpmtx, KhMtxMulH, KhVecMtxTransformH);
}

void KhCameraTransformScreen(KHVEC *d, const KHVEC *s, int count, const KHMTX *local)
{
    TransformPoints(d, s, count, local, &vpsmtx, KhMtxMulH, KhVecMtxTransformH);
}

void KhCameraTransformScreenClip(KHVEC *d, const KHVEC *s, int count, const KHMTX *local)
{
    TransformPoints(d, s, count, local, &vpc_vport_mtx, KhMtxMulH, KhVecMtxTransformH);
}

void KhCameraTransformScissorClip(KHVEC *d, const KHVEC *s, int count, const KHMTX *local)
{
    TransformPoints(d, s, count, local, &vpc_sci_mtx, KhMtxMulH, KhVecMtxTransformH);
}

void KhCameraTransformScreenVU0(KHVEC4 *d, const KHVEC4 *s, int count, const KHMTX *local)
{
    KHMTX combined;
    const KHMTX *m = &vpsmtx;
    if (local) {
        KhMtxMulVU0(&combined, local, &vpsmtx);
        m = &combined;
    }
    for (int k = 0; k < count; k++)
        KhVec4MtxTransformHVU0(&d[k], &s[k], m);
}

// Near and far compare the depth itself; the sides compare x and y with the
// depth times the clipping ratios. Strict, so points on a plane are inside.
static int ClipCode(const KHVEC *v)
{
    int code = 0;
    code |= v->x < -v->z * zx ? KH_CAMCLIP_LEFT : 0;
    code |= v->x > v->z * zx ? KH_CAMCLIP_RIGHT : 0;
    code |= v->y > v->z * zy ? KH_CAMCLIP_ABOVE : 0;
    code |= v->y < -v->z * zy ? KH_CAMCLIP_BELOW : 0;
    code |= v->z > global_camera.farclip ? KH_CAMCLIP_FAR : 0;
    code |= v->z < global_camera.nearclip ? KH_CAMCLIP_NEAR : 0;
    return code;
}

int KhCameraClipTestPoints(const KHVEC *points, int count, const KHMTX *local)
{
    if (count < 1)
        return -1;
    KHMTX combined;
    const KHMTX *m = &vmtx;
    if (local) {
        KhMtxMulH(&combined, local, &vmtx);
        m = &combined;
    }
    int all = ~0;
    for (int k = 0; k < count; k++) {
        KHVEC view;
        KhVecMtxTransform(&view, &points[k], m);
        all &= ClipCode(&view);
    }
    return all;
}

int KhCameraClipTestExtents(const KHVEC *min, const KHVEC *max, const KHMTX *world)
{
    KhCameraInitClipTestVU0(&vpc_vport_mtx, &vpc_sci_mtx, world);
    int r = KhCameraClipTestExtentsVU0(min, max);
    // All corners beyond one viewport plane, or any beyond the far plane: a
    // box crossing the far plane is culled whole rather than clipped.
    if (r & 0x3f || r & KH_CLIP_Z_ABOVE << 8)
        return KH_CAMBOX_OUTSIDE;
    if (r & 0x3f00)
        return KH_CAMBOX_CLIPPED;
    return KH_CAMBOX_INSIDE;
}

int KhCameraClipTestPointVport(const KHVEC *point) { return KhVecClipTestPointVU0(point, &vpc_vport_mtx) == 0; }
int KhCameraClipTestPointScissor(const KHVEC *point) { return KhVecClipTestPointVU0(point, &vpc_sci_mtx) == 0; }
