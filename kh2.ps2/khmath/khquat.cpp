// Quaternion arithmetic and the conversions with rotation matrices.
#include "khmath/khquat.h"

#include "khmath/khmath.h"
#include "khmath/khsatfloat.h"

#include <cmath>

// Turns rotation matrices into quaternions and back, and combines quaternions. The functions keep
// no state, and both conversions use one sign convention, in which entry [1][2] minus entry [2][1]
// is 4xw. Reading a matrix divides by a component found from its diagonal: w when the trace is
// positive, else the one at the largest diagonal entry. Inversion and normalising both start from
// the squared length.
void KhMtxToQuat(const KHMTX *m, KHQUAT *q)
{
    const float(*a)[4] = m->m;
    float trace = a[0][0] + a[1][1] + a[2][2];
    if (trace > 0.0f) {
        float s = KhFsqrt(trace + 1.0f);
        q->w = s * 0.5f;
        s = 0.5f / s;
        q->x = (a[1][2] - a[2][1]) * s;
        q->y = (a[2][0] - a[0][2]) * s;
        q->z = (a[0][1] - a[1][0]) * s;
        return;
    }
    static const int next[3] = {1, 2, 0};
    int i = 0;
    // Here w may be near zero. The largest diagonal entry marks the largest of x, y and z, which
    // for a rotation keeps s at about 1 or more. A half turn about x has the diagonal 1, -1, -1: i
    // stays 0, s is 2 and x becomes 1.
    if (a[0][0] < a[1][1])
        i = 1;
    if (a[i][i] < a[2][2])
        i = 2;
    int j = next[i], k = next[j];
    float s = KhFsqrt((a[i][i] - (a[j][j] + a[k][k])) + 1.0f);
    float xyz[3];
    xyz[i] = s * 0.5f;
    // At zero, s stays zero and clears the products below instead of dividing by zero.
    if (s != 0.0f)
        s = 0.5f / s;
    float w = (a[j][k] - a[k][j]) * s;
    xyz[j] = (a[i][j] + a[j][i]) * s;
    xyz[k] = (a[i][k] + a[k][i]) * s;
    *q = {xyz[0], xyz[1], xyz[2], w};
}

// The diagonal in its homogeneous form, w² + x² - y² - z² and so on.
void KhQuatToMtx(const KHQUAT *q, KHMTX *m)
{
    float x = q->x, y = q->y, z = q->z, w = q->w;
    *m = {{
        {w * w + x * x - y * y - z * z, 2 * x * y + 2 * z * w, 2 * x * z - 2 * y * w, 0},
        {2 * x * y - 2 * z * w, w * w - x * x + y * y - z * z, 2 * y * z + 2 * x * w, 0},
        {2 * x * z + 2 * y * w, 2 * y * z - 2 * x * w, w * w - x * x - y * y + z * z, 0},
        {0, 0, 0, 1},
    }};
}

void KhQuatAdd(KHQUAT *d, const KHQUAT *a, const KHQUAT *b)
{
    *d = {a->x + b->x, a->y + b->y, a->z + b->z, a->w + b->w};
}

void KhQuatSub(KHQUAT *d, const KHQUAT *a, const KHQUAT *b)
{
    *d = {a->x - b->x, a->y - b->y, a->z - b->z, a->w - b->w};
}

void KhQuatMul(KHQUAT *d, const KHQUAT *a, const KHQUAT *b)
{
    // Stored one by one while a and b are still being read, so an overlapping d would corrupt the
    // later lines.
    d->w = a->w * b->w - a->x * b->x - a->y * b->y - a->z * b->z;
    d->x = a->w * b->x + a->x * b->w + a->y * b->z - a->z * b->y;
    d->y = a->w * b->y + a->y * b->w + a->z * b->x - a->x * b->z;
    d->z = a->w * b->z + a->z * b->w + a->x * b->y - a->y * b->x;
}

float KhQuatMagnitude(const KHQUAT *q) { return q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w; }

// The zero quaternion saturates the reciprocal and comes out as zero.
void KhQuatInv(KHQUAT *d, const KHQUAT *q)
{
    float r = KhSatRecip(KhQuatMagnitude(q));
    *d = {KhSatMul(-q->x, r), KhSatMul(-q->y, r), KhSatMul(-q->z, r), KhSatMul(q->w, r)};
}

void KhQuatNormalise(KHQUAT *d, const KHQUAT *q)
{
    float n = KhQuatMagnitude(q);
    // The negated test sends a NaN length to the copy as well.
    if (!(n > 0.0f)) {
        *d = *q;
        return;
    }
    float r = (float)(1.0 / sqrt((double)n));
    *d = {q->x * r, q->y * r, q->z * r, q->w * r};
}

void KhQuatLerp(KHQUAT *d, const KHQUAT *a, const KHQUAT *b, float t)
{
    // No sign flip or normalising: halfway from (0, 0, 0, 1) to (1, 0, 0, 0) the squared length is
    // 0.5.
    float u = 1.0f - t;
    *d = {u * a->x + t * b->x, u * a->y + t * b->y, u * a->z + t * b->z, u * a->w + t * b->w};
}

// Weights from the angle between a and b, flipping b to the near side; with
// no angle left the weights are the linear ones.
void KhQuatSlerp(KHQUAT *d, const KHQUAT *a, const KHQUAT *b, float t)
{
    double cosom = (double)(a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w);
    double sign = 1.0;
    if (cosom < 0.0) {
        cosom = -cosom;
        sign = -1.0;
    }
    double k0 = 1.0 - t, k1 = t;
    // Rounding can bring cosom to 1 or above, where sinom would be zero or acos give NaN.
    if (1.0 - cosom > 0.0) {
        double omega = acos(cosom), sinom = sin(omega);
        k0 = sin((1.0 - t) * omega) / sinom;
        k1 = sin(t * omega) / sinom;
    }
    k1 *= sign;
    *d = {
        (float)(k0 * a->x + k1 * b->x),
        (float)(k0 * a->y + k1 * b->y),
        (float)(k0 * a->z + k1 * b->z),
        (float)(k0 * a->w + k1 * b->w),
    };
}
