// The camera's vector-unit clip tests as plain arithmetic. The loaded
// matrix sets stand for the unit's registers, so they last between the
// initialising call and the tests exactly as the registers would.
#include "kh3d/khcamvu0.h"

#include "khmath/khmtxvu0.h"

#include <cmath>

static KHMTX clip_vport_set, clip_scissor_set;

void KhCameraInitClipTestVU0(const KHMTX *vport, const KHMTX *scissor, const KHMTX *world)
{
    if (vport) {
        if (world)
            KhMtxMulVU0(&clip_vport_set, world, vport);
        else
            clip_vport_set = *vport;
    }
    if (scissor) {
        if (world)
            KhMtxMulVU0(&clip_scissor_set, world, scissor);
        else
            clip_scissor_set = *scissor;
    }
}

static int ClipFlags(const KHVEC4 *point, const KHMTX *set)
{
    KHVEC4 t;
    KhVec4MtxTransformVU0(&t, point, set);
    return KhVec4ClipBits(&t);
}

enum { ALL_FLAGS = 0x3f, OR_SHIFT = 8 };

// The AND of the flags against and_set, and the OR against or_set above it.
static int TestPoints(const KHVEC4 *points, int count, const KHMTX *and_set, const KHMTX *or_set)
{
    int all = ALL_FLAGS, any = 0;
    int k = 0;
    do {
        all &= ClipFlags(&points[k], and_set);
        any |= ClipFlags(&points[k], or_set);
    } while (++k < count);
    return all | any << OR_SHIFT;
}

int KhCameraClipTestExtentsVU0(const KHVEC *min, const KHVEC *max)
{
    KHVEC4 corners[8];
    for (int k = 0; k < 8; k++)
        corners[k] = {(k & 1 ? max : min)->x, (k & 2 ? max : min)->y, (k & 4 ? max : min)->z, 1.0f};
    return TestPoints(corners, 8, &clip_vport_set, &clip_scissor_set);
}

int KhCameraScreenTestPointsVU0(const KHVEC4 *points, int count)
{
    return TestPoints(points, count, &clip_vport_set, &clip_vport_set);
}

int KhCameraScissorTestPointsVU0(const KHVEC4 *points, int count)
{
    return TestPoints(points, count, &clip_scissor_set, &clip_scissor_set);
}

int KhCameraClipTestPointsVU0(const KHVEC4 *points, int count)
{
    return TestPoints(points, count, &clip_vport_set, &clip_scissor_set);
}
