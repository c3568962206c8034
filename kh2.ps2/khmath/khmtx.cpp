// Matrix arithmetic. The products and inverses that accept their operand as
// destination build the result aside and copy it.
#include "khmath/khmtx.h"

#include "khmath/khmath.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"

#include <cmath>

const KHMTX khmtx_identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const KHMTX khmtx_zero = {};

static KHVEC Axis(const KHMTX *m, int row) { return {m->m[row][0], m->m[row][1], m->m[row][2]}; }

// Writes the first three elements of a row; column 3 stays.
static void SetAxis(KHMTX *m, int row, const KHVEC *v)
{
    m->m[row][0] = v->x;
    m->m[row][1] = v->y;
    m->m[row][2] = v->z;
}

void KhMtxSetZero(KHMTX *m) { *m = khmtx_zero; }
void KhMtxSetIdentity(KHMTX *m) { *m = khmtx_identity; }

void KhMtxSetTranslation(KHMTX *m, const KHVEC *t)
{
    *m = khmtx_identity;
    SetAxis(m, 3, t);
}

void KhMtxSetScale(KHMTX *m, const KHVEC *s)
{
    *m = khmtx_identity;
    m->m[0][0] = s->x;
    m->m[1][1] = s->y;
    m->m[2][2] = s->z;
}

// The identity with the plane of axes i and j turned: row i gets (c, s) and
// row j (-s, c) in columns i and j.
static void SetPlaneRotation(KHMTX *m, int i, int j, float c, float s)
{
    *m = khmtx_identity;
    m->m[i][i] = c;
    m->m[i][j] = s;
    m->m[j][i] = -s;
    m->m[j][j] = c;
}

void KhMtxSetRotationX(KHMTX *m, int angle) { SetPlaneRotation(m, 1, 2, KhTrigCos(angle), KhTrigSin(angle)); }
void KhMtxSetRotationY(KHMTX *m, int angle) { SetPlaneRotation(m, 2, 0, KhTrigCos(angle), KhTrigSin(angle)); }
void KhMtxSetRotationZ(KHMTX *m, int angle) { SetPlaneRotation(m, 0, 1, KhTrigCos(angle), KhTrigSin(angle)); }

// Through the quaternion of the half angle; the axis is taken as given.
void KhMtxSetRotationAxis(KHMTX *m, int angle, const KHVEC *axis)
{
    int half = angle >> 1;
    float s = KhTrigSin(half), w = KhTrigCos(half);
    float x = axis->x * s, y = axis->y * s, z = axis->z * s;
    *m = {{
        {1 - 2 * (y * y + z * z), 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0},
        {2 * x * y - 2 * w * z, 1 - 2 * (x * x + z * z), 2 * y * z + 2 * w * x, 0},
        {2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * (x * x + y * y), 0},
        {0, 0, 0, 1},
    }};
}

void KhMtxSetRotateXYZ(KHMTX *m, const KHANGVEC *angles)
{
    float sx = KhTrigSin(angles->x), cx = KhTrigCos(angles->x);
    float sy = KhTrigSin(angles->y), cy = KhTrigCos(angles->y);
    float sz = KhTrigSin(angles->z), cz = KhTrigCos(angles->z);
    *m = {{
        {cy * cz, cy * sz, -sy, 0},
        {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy, 0},
        {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy, 0},
        {0, 0, 0, 1},
    }};
}

void KhMtxSkewSymmetric(KHMTX *m, const KHVEC *v)
{
    *m = {{{0, -v->z, v->y, 0}, {v->z, 0, -v->x, 0}, {-v->y, v->x, 0, 0}, {0, 0, 0, 1}}};
}

void KhMtxTranslate(KHMTX *m, const KHVEC *t)
{
    m->m[3][0] += t->x;
    m->m[3][1] += t->y;
    m->m[3][2] += t->z;
}

void KhMtxPreTranslate(KHMTX *m, const KHVEC *t)
{
    for (int c = 0; c < 3; c++)
        m->m[3][c] += t->x * m->m[0][c] + t->y * m->m[1][c] + t->z * m->m[2][c];
}

void KhMtxScale(KHMTX *m, const KHVEC *s)
{
    for (int r = 0; r < 4; r++) {
        m->m[r][0] *= s->x;
        m->m[r][1] *= s->y;
        m->m[r][2] *= s->z;
    }
}

void KhMtxPreScale(KHMTX *m, const KHVEC *s)
{
    const float factor[3] = {s->x, s->y, s->z};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            m->m[r][c] *= factor[r];
}

// m = m times a rotation in the plane of columns i and j, every row.
static void RotateColumns(KHMTX *m, int i, int j, float c, float s)
{
    for (int r = 0; r < 4; r++) {
        float a = m->m[r][i], b = m->m[r][j];
        m->m[r][i] = a * c - b * s;
        m->m[r][j] = a * s + b * c;
    }
}

// The Y rotation turns from Z toward X, hence its negated sine.
void KhMtxRotateX(KHMTX *m, int angle) { RotateColumns(m, 1, 2, KhTrigCos(angle), KhTrigSin(angle)); }
void KhMtxRotateY(KHMTX *m, int angle) { RotateColumns(m, 0, 2, KhTrigCos(angle), -KhTrigSin(angle)); }
void KhMtxRotateZ(KHMTX *m, int angle) { RotateColumns(m, 0, 1, KhTrigCos(angle), KhTrigSin(angle)); }

static float Cos(float radians) { return (float)cos((double)radians); }
static float Sin(float radians) { return (float)sin((double)radians); }

void KhMtxRotateXR(KHMTX *m, float radians) { RotateColumns(m, 1, 2, Cos(radians), Sin(radians)); }
void KhMtxRotateYR(KHMTX *m, float radians) { RotateColumns(m, 0, 2, Cos(radians), -Sin(radians)); }
void KhMtxRotateZR(KHMTX *m, float radians) { RotateColumns(m, 0, 1, Cos(radians), Sin(radians)); }

// m = a rotation of axes i and j times m: row i becomes c row i + s row j,
// row j becomes c row j - s row i.
static void RotateRows(KHMTX *m, int i, int j, float c, float s)
{
    for (int col = 0; col < 3; col++) {
        float a = m->m[i][col], b = m->m[j][col];
        m->m[i][col] = c * a + s * b;
        m->m[j][col] = c * b - s * a;
    }
}

void KhMtxPreRotateX(KHMTX *m, int angle) { RotateRows(m, 1, 2, KhTrigCos(angle), KhTrigSin(angle)); }
void KhMtxPreRotateY(KHMTX *m, int angle) { RotateRows(m, 0, 2, KhTrigCos(angle), -KhTrigSin(angle)); }
void KhMtxPreRotateZ(KHMTX *m, int angle) { RotateRows(m, 0, 1, KhTrigCos(angle), KhTrigSin(angle)); }

// Row r of a times column c of b over the 3x3 parts.
static float Product3(const KHMTX *a, const KHMTX *b, int r, int c)
{
    return a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c];
}

void KhMtxMul(KHMTX *d, const KHMTX *a, const KHMTX *b)
{
    KHMTX r = khmtx_identity;
    for (int row = 0; row < 4; row++)
        for (int c = 0; c < 3; c++)
            r.m[row][c] = Product3(a, b, row, c);
    for (int c = 0; c < 3; c++)
        r.m[3][c] += b->m[3][c];
    *d = r;
}

void KhMtxMulH(KHMTX *d, const KHMTX *a, const KHMTX *b)
{
    KHMTX r;
    for (int row = 0; row < 4; row++)
        for (int c = 0; c < 4; c++)
            r.m[row][c] = Product3(a, b, row, c) + a->m[row][3] * b->m[3][c];
    *d = r;
}

void KhMtxMulR(KHMTX *d, const KHMTX *a, const KHMTX *b)
{
    KHMTX r = khmtx_identity;
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 3; c++)
            r.m[row][c] = Product3(a, b, row, c);
    *d = r;
}

void KhMtxAddR(KHMTX *d, const KHMTX *a, const KHMTX *b)
{
    KHMTX r = khmtx_identity;
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 3; c++)
            r.m[row][c] = a->m[row][c] + b->m[row][c];
    *d = r;
}

void KhMtxSubR(KHMTX *d, const KHMTX *a, const KHMTX *b)
{
    KHMTX r = khmtx_identity;
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 3; c++)
            r.m[row][c] = a->m[row][c] - b->m[row][c];
    *d = r;
}

void KhMtxInvR(KHMTX *d, const KHMTX *m)
{
    KHMTX r = khmtx_identity;
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 3; c++)
            r.m[row][c] = m->m[c][row];
    *d = r;
}

void KhMtxInv(KHMTX *d, const KHMTX *m)
{
    KHVEC t = Axis(m, 3);
    float x = t.x * m->m[0][0] + t.y * m->m[0][1] + t.z * m->m[0][2];
    float y = t.x * m->m[1][0] + t.y * m->m[1][1] + t.z * m->m[1][2];
    float z = t.x * m->m[2][0] + t.y * m->m[2][1] + t.z * m->m[2][2];
    KhMtxInvR(d, m);
    KHVEC translation = {-x, -y, -z};
    SetAxis(d, 3, &translation);
}

// The adjugate times one reciprocal of the determinant; a zero determinant
// saturates, and zero cofactors stay zero.
void KhMtxInvRSS(KHMTX *d, const KHMTX *m)
{
    const float(*a)[4] = m->m;
    float r = KhSatRecip(KhMtxDet3(m));
    const float adjugate[3][3] = {
        {a[1][1] * a[2][2] - a[1][2] * a[2][1], a[0][2] * a[2][1] - a[0][1] * a[2][2], a[0][1] * a[1][2] - a[0][2] * a[1][1]},
        {a[1][2] * a[2][0] - a[1][0] * a[2][2], a[0][0] * a[2][2] - a[0][2] * a[2][0], a[0][2] * a[1][0] - a[0][0] * a[1][2]},
        {a[1][0] * a[2][1] - a[1][1] * a[2][0], a[0][1] * a[2][0] - a[0][0] * a[2][1], a[0][0] * a[1][1] - a[0][1] * a[1][0]},
    };
    *d = khmtx_identity;
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 3; c++)
            d->m[row][c] = KhSatMul(adjugate[row][c], r);
}

static void SwapRows(double a[4][4], int i, int j)
{
    for (int c = 0; c < 4; c++) {
        double t = a[i][c];
        a[i][c] = a[j][c];
        a[j][c] = t;
    }
}

static void SwapColumns(double a[4][4], int i, int j)
{
    for (int r = 0; r < 4; r++) {
        double t = a[r][i];
        a[r][i] = a[r][j];
        a[r][j] = t;
    }
}

// The row from k down whose element in column k is largest against the rest
// of its row, or -1 when every such element is zero.
static int PivotRow(double a[4][4], int k)
{
    double best = 0.0;
    int pivot = -1;
    for (int i = k; i < 4; i++) {
        double sum = 0.0;
        for (int j = k; j < 4; j++)
            sum += fabs(a[i][j]);
        if (sum > 0.0 && fabs(a[i][k]) / sum > best) {
            best = fabs(a[i][k]) / sum;
            pivot = i;
        }
    }
    return pivot;
}

// Gauss-Jordan elimination in place, in double precision, with scaled partial
// pivoting; the row swaps are undone as column swaps at the end.
void KhMtxInvH(KHMTX *d, const KHMTX *m)
{
    double a[4][4];
    int pivots[4];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            a[r][c] = m->m[r][c];
    for (int k = 0; k < 4; k++) {
        int pivot = PivotRow(a, k);
        if (pivot < 0)
            return;
        pivots[k] = pivot;
        if (pivot != k)
            SwapRows(a, k, pivot);
        double p = a[k][k];
        for (int i = 0; i < 4; i++) {
            if (i == k)
                continue;
            a[k][i] = -a[k][i] / p;
            for (int j = 0; j < 4; j++)
                if (j != k)
                    a[j][i] += a[j][k] * a[k][i];
        }
        for (int j = 0; j < 4; j++)
            a[j][k] /= p;
        a[k][k] = 1.0 / p;
    }
    for (int k = 3; k >= 0; k--)
        if (pivots[k] != k)
            SwapColumns(a, k, pivots[k]);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            d->m[r][c] = KhSatFloat(a[r][c]);
}

void KhMtxTranspose(KHMTX *d, const KHMTX *m)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            d->m[r][c] = m->m[c][r];
}

void KhMtxTransposeR(KHMTX *d, const KHMTX *m)
{
    KHMTX source = *m;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            d->m[r][c] = source.m[c][r];
    for (int c = 0; c < 4; c++)
        d->m[3][c] = source.m[3][c];
}

float KhMtxDet3(const KHMTX *m)
{
    const float(*a)[4] = m->m;
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// Unit length by a double-precision root and one reciprocal.
static void NormaliseDouble(KHVEC *v)
{
    float length = (float)sqrt((double)KhVecMagSqr(v));
    KhVecScale(v, v, KhSatRecip(length));
}

void KhMtxAlignX(KHMTX *m, const KHVEC *v)
{
    KHVEC old_y = Axis(m, 1), z, y;
    KhVecCross(&z, v, &old_y);
    NormaliseDouble(&z);
    KhVecCross(&y, &z, v);
    SetAxis(m, 0, v);
    SetAxis(m, 1, &y);
    SetAxis(m, 2, &z);
}

void KhMtxAlignY(KHMTX *m, const KHVEC *v)
{
    KHVEC old_z = Axis(m, 2), x, z;
    KhVecCross(&x, v, &old_z);
    NormaliseDouble(&x);
    KhVecCross(&z, &x, v);
    SetAxis(m, 0, &x);
    SetAxis(m, 1, v);
    SetAxis(m, 2, &z);
}

// v scaled to the length whose square is given.
static void Rescale(KHVEC *v, float length_sqr)
{
    KhSatScale(v, v, KhFsqrt(KhSatDiv(length_sqr, KhVecMagSqr(v))));
}

// Z along v; the other two axes are built from whichever old axis is not
// nearly parallel to it. The test is on unnormalised axes, as the console
// code has it.
void KhMtxAlignZ(KHMTX *m, const KHVEC *v)
{
    KHVEC old_x = Axis(m, 0), old_y = Axis(m, 1), old_z = Axis(m, 2), x, y, z = *v;
    float x_sqr = KhVecMagSqr(&old_x), y_sqr = KhVecMagSqr(&old_y);
    Rescale(&z, KhVecMagSqr(&old_z));
    if (fabsf(KhVecDot(&old_y, &z)) > 0.8660254f) {
        KhVecCross(&y, &z, &old_x);
        Rescale(&y, y_sqr);
        KhVecCross(&x, &y, &z);
        Rescale(&x, x_sqr);
    } else {
        KhVecCross(&x, &old_y, &z);
        Rescale(&x, x_sqr);
        KhVecCross(&y, &z, &x);
        Rescale(&y, y_sqr);
    }
    SetAxis(m, 0, &x);
    SetAxis(m, 1, &y);
    SetAxis(m, 2, &z);
}

// The unit direction from the matrix's translation to the target.
static KHVEC DirectionTo(const KHMTX *m, const KHVEC *target)
{
    KHVEC from = Axis(m, 3), dir;
    KhVecSub(&dir, target, &from);
    KhVecNorm(&dir, &dir);
    return dir;
}

void KhMtxLookAtX(KHMTX *m, const KHVEC *target)
{
    KHVEC dir = DirectionTo(m, target);
    KhMtxAlignX(m, &dir);
}

void KhMtxLookAtY(KHMTX *m, const KHVEC *target)
{
    KHVEC dir = DirectionTo(m, target);
    KhMtxAlignY(m, &dir);
}

void KhMtxLookAtZ(KHMTX *m, const KHVEC *target)
{
    KHVEC dir = DirectionTo(m, target);
    KhMtxAlignZ(m, &dir);
}

void KhMtxOrth(KHMTX *m)
{
    KHVEC x = Axis(m, 0), unit_y = Axis(m, 1), y, z;
    KhVecNorm(&x, &x);
    KhVecNorm(&unit_y, &unit_y);
    KhVecCross(&z, &x, &unit_y);
    KhVecCross(&y, &z, &x);
    SetAxis(m, 0, &x);
    SetAxis(m, 1, &y);
    SetAxis(m, 2, &z);
}

void KhMtxGetXAxis(const KHMTX *m, KHVEC *v) { *v = Axis(m, 0); }
void KhMtxGetYAxis(const KHMTX *m, KHVEC *v) { *v = Axis(m, 1); }
void KhMtxGetZAxis(const KHMTX *m, KHVEC *v) { *v = Axis(m, 2); }
void KhMtxGetTranslation(const KHMTX *m, KHVEC *v) { *v = Axis(m, 3); }

void KhMtxGetScale(KHVEC *v, const KHMTX *m)
{
    float length[3];
    for (int r = 0; r < 3; r++) {
        KHVEC axis = Axis(m, r);
        length[r] = (float)sqrt((double)KhVecMagSqr(&axis));
    }
    *v = {length[0], length[1], length[2]};
}
