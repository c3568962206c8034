// The device viewport from the video layer and the current one callers
// change. Derived values are rebuilt lazily, when a camera is next set.
#include "kh3d/khvport.h"

#include "khmath/khsatfloat.h"
#include "khps2/ps2video.h"

// 3600 pixels: a guard band 1800 pixels either side of the viewport centre
// stays inside the GS's 4096-pixel drawing range.
static const float GUARD_BAND_SIXTEENTHS = 57600.0f;

static KHVIEWPORT vpDevice, vpCurrent;
static KHMTX smtx;
static int vport_inval;

void KhVpInit(void)
{
    KhPs2GetViewport(&vpDevice);
    vpDevice.centrex = vpDevice.centrey = 0.5f;
    vpDevice.clipx0 = vpDevice.clipy0 = 0.0f;
    vpDevice.clipx1 = vpDevice.clipy1 = 1.0f;
    vpCurrent = vpDevice;
    vport_inval = 1;
    KhVpUpdate();
}

void KhVpRestore(void)
{
    vpCurrent = vpDevice;
    vport_inval = 1;
}

void KhVpSetPosition(float x, float y)
{
    vpCurrent.x = (int)x;
    vpCurrent.y = (int)y;
    vport_inval = 1;
}

void KhVpSetSize(float w, float h)
{
    vpCurrent.width = (int)w;
    vpCurrent.height = (int)h;
    vport_inval = 1;
}

void KhVpSetZRange(float znear, float zfar)
{
    vpCurrent.znear = znear;
    vpCurrent.zfar = zfar;
    vport_inval = 1;
}

void KhVpSetCentre(float cx, float cy)
{
    vpCurrent.centrex = cx;
    vpCurrent.centrey = cy;
    vport_inval = 1;
}

int KhVpSetClipping(float x0, float y0, float x1, float y1)
{
    vpCurrent.clipx0 = x0 < 0.0f ? 0.0f : x0;
    vpCurrent.clipy0 = y0 < 0.0f ? 0.0f : y0;
    vpCurrent.clipx1 = x1 > 1.0f ? 1.0f : x1;
    vpCurrent.clipy1 = y1 > 1.0f ? 1.0f : y1;
    vport_inval = 1;
    return 1;
}

// A full clip range leaves the viewport volume as it is and widens the
// guard band to its fixed size; a partial one scales both alike. An empty
// range saturates instead of giving an infinity.
static void ClipScales(float low, float high, int size, float *clipscale, float *sciscale)
{
    if (low == 0.0f && high == 1.0f) {
        *clipscale = 1.0f;
        *sciscale = (float)size / GUARD_BAND_SIXTEENTHS;
    } else {
        *clipscale = *sciscale = KhSatRecip(high - low);
    }
}

void KhVpUpdate(void)
{
    if (!vport_inval)
        return;
    vport_inval = 0;
    const KHVIEWPORT *vp = &vpCurrent;
    // Projected x and y run from -1 to 1 with y up, z from 0 at the near
    // plane to 1 at the far plane; drawing y runs down.
    KhMtxSetZero(&smtx);
    smtx.m[0][0] = (float)vp->width / 2.0f;
    smtx.m[1][1] = -(float)vp->height / 2.0f;
    smtx.m[2][2] = vp->zfar - vp->znear;
    smtx.m[3][0] = (float)vp->x + (float)vp->width * vp->centrex;
    smtx.m[3][1] = (float)vp->y + (float)vp->height * vp->centrey;
    smtx.m[3][2] = vp->znear;
    smtx.m[3][3] = 1.0f;
    ClipScales(vp->clipx0, vp->clipx1, vp->width, &vpCurrent.clipscalex, &vpCurrent.sciscalex);
    ClipScales(vp->clipy0, vp->clipy1, vp->height, &vpCurrent.clipscaley, &vpCurrent.sciscaley);
}

void KhVpGetScalingMtx(KHMTX *m)
{
    if (m)
        *m = smtx;
}

KHVIEWPORT *KhVpGetCurrentViewport(void) { return &vpCurrent; }

// A zero size saturates, as the console's divider does.
float KhVpVirtualWidth(float w) { return KhSatDiv(w, (float)vpCurrent.width); }
float KhVpVirtualHeight(float h) { return KhSatDiv(h, (float)vpCurrent.height); }

float KhVpPixelWidth(float u) { return u * (float)vpCurrent.width + (float)vpCurrent.x; }
float KhVpPixelHeight(float v) { return v * (float)vpCurrent.height + (float)vpCurrent.y; }
