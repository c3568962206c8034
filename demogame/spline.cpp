// Named splines, spline sampling and angle operations.
#include "demogame/spline.h"

#include "demogame/mainloop.h"
#include "khcore/khstring.h"
#include "khmath/khmath.h"
#include "khmath/khtrig.h"
#include "khmath/khvec.h"

#include <cctype>
#include <cmath>

// Keeps the level's named splines, samples positions and headings along them, and holds the angle
// and ground-plane helpers used with them. InitSplineTable looks up each row in world_scene, so it
// must run again whenever that scene changes. Sampling reaches the points through SplinePoint, and
// headings are blended through RotDiff, which SeekRot and TurnRot share. Angles are measured from
// +z towards +x and wrap at 65536.
SPLTAB SplTab[SPLTAB_ROWS] = {
    {nullptr, "start_finish", 1, 0},   {nullptr, "plopcam", 2, 2},       {nullptr, "earth_hub", 17, 17},
    {nullptr, "water_hub", 17, 17},    {nullptr, "fire_hub", 17, 17},    {nullptr, "weather_hub", 17, 17},
    {nullptr, "space_hub", 17, 17},    {nullptr, "smacko_cam_00", 5, 5}, {nullptr, "camSpline", 0, 0},
    {nullptr, "lookSpline", 0, 0},
};

int iTEMP;
int qseed;

void InitSplineTable(void)
{
    for (SPLTAB &row : SplTab) {
        KHGSPLINE *spline = world_scene ? KhSplineFind(world_scene, row.name) : nullptr;
        // The limits reject a spline of the wrong shape: 17, 17 accepts exactly 17 points, 1, 0
        // sets no upper limit and 0, 0 accepts any count.
        if (spline && row.min > 0 && spline->point_count < row.min)
            spline = nullptr;
        if (spline && row.max >= 1 && row.max >= row.min && spline->point_count > row.max)
            spline = nullptr;
        // Written even when null, so no pointer from an earlier scene stays in the table.
        row.spline = spline;
    }
}

KHVEC *SplinePoint(const KHGSPLINE *spline, int i)
{
    return (KHVEC *)((unsigned char *)spline->points + i * spline->point_size);
}

// Adds point to - point from in x and z.
static void AddStep(const KHGSPLINE *spline, int from, int to, float *dx, float *dz)
{
    *dx += SplinePoint(spline, to)->x - SplinePoint(spline, from)->x;
    *dz += SplinePoint(spline, to)->z - SplinePoint(spline, from)->z;
}

// The direction of travel at point i: the steps into and out of it summed.
static int TravelAngle(const KHGSPLINE *spline, int i)
{
    // The steps are summed unnormalised, so the longer one weighs more; an end point has only its
    // one step.
    float dx = 0.0f, dz = 0.0f;
    if (i > 0)
        AddStep(spline, i - 1, i, &dx, &dz);
    if (i < spline->point_count - 1)
        AddStep(spline, i, i + 1, &dx, &dz);
    return KhAtan2D(dx, dz);
}

static bool HasPoints(const KHGSPLINE *spline) { return spline && spline->point_count > 0; }

unsigned short PointAlongSpline(const KHGSPLINE *spline, KHVEC *out, int wantangle, float t)
{
    if (!HasPoints(spline))
        return 0;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    int n = spline->point_count;
    // Fixed point with 16 fraction bits: 5 points and t = 0.3 give 78643, so i = 1 and frac =
    // 13107, a fifth of the way to point 2. Equal steps of t cover equal numbers of points, not
    // equal distances.
    int f = (int)((float)(n - 1) * 65536.0f * t);
    int i = f >> 16, frac = f & 0xFFFF;
    iTEMP = i;
    *out = *SplinePoint(spline, i);
    int a0 = wantangle ? TravelAngle(spline, i) : 0;
    // At the last point there is no next one to blend with, so this return also keeps i + 1 in
    // range below.
    if (i >= n - 1 || frac == 0)
        return (unsigned short)a0;
    const KHVEC *p = SplinePoint(spline, i), *q = SplinePoint(spline, i + 1);
    float r = (float)frac / 65536.0f;
    out->x += (q->x - p->x) * r;
    out->y += (q->y - p->y) * r;
    out->z += (q->z - p->z) * r;
    if (!wantangle)
        return 0;
    float dx = 0.0f, dz = 0.0f;
    AddStep(spline, i, i + 1, &dx, &dz);
    if (i + 1 < n - 1)
        AddStep(spline, i + 1, i + 2, &dx, &dz);
    int a1 = KhAtan2D(dx, dz);
    // Blends the short way round: from 65000 to 500 the difference is 1036, so halfway is 65518,
    // not 32750.
    return (unsigned short)(a0 + (int)(r * (float)RotDiff(a0, a1)));
}

unsigned short SplinePointAngle(const KHGSPLINE *spline, int i)
{
    if (!HasPoints(spline) || i < 0 || i >= spline->point_count)
        return 0;
    return (unsigned short)TravelAngle(spline, i);
}

float SplineDistance(const KHGSPLINE *spline)
{
    if (!spline || spline->point_count < 2)
        return 0.0f;
    float length = 0.0f;
    for (int i = 0; i + 1 < spline->point_count; i++) {
        KHVEC d;
        KhVecSub(&d, SplinePoint(spline, i + 1), SplinePoint(spline, i));
        length += KhVecMag(&d);
    }
    return length;
}

static bool StartsWith(const char *name, const char *prefix)
{
    // A name shorter than the prefix fails at its terminator, so nothing past its end is read.
    for (; *prefix; name++, prefix++)
        if (tolower((unsigned char)*name) != tolower((unsigned char)*prefix))
            return false;
    return true;
}

KHGSPLINE *KhSplineFindPartial(const KHGSCENE *scene, const char *prefix, char *name_out)
{
    for (int i = 0; i < scene->spline_count; i++) {
        KHGSPLINE *spline = &scene->splines[i];
        if (spline->name && StartsWith(spline->name, prefix)) {
            if (name_out)
                KhStrCpy(name_out, spline->name);
            return spline;
        }
    }
    return nullptr;
}

int qrand(void)
{
    // With the seed within 16 bits the product fits an int. From 0 it gives 1, then 9422, and runs
    // through all 65536 values before repeating.
    qseed = (qseed * 9421 + 1) & 0xFFFF;
    return qseed;
}

// The signed short way from a to b, within -32768 to 32768.
int RotDiff(int a, int b)
{
    int d = (b & 0xFFFF) - (a & 0xFFFF);
    if (d > 32768)
        return d - 65536;
    if (d < -32768)
        return d + 65536;
    return d;
}

// Covers 1 / 2^shift of the gap. The shift rounds down, so with shift 3 a gap of 7 moves nothing
// while a gap of -7 moves by -1.
unsigned short SeekRot(int a, int b, int shift) { return (unsigned short)(a + (RotDiff(a, b) >> shift)); }

unsigned short TurnRot(int a, int b, int step)
{
    if ((unsigned short)a == (unsigned short)b)
        return (unsigned short)b;
    int d = RotDiff(a, b);
    // Lands on b when the gap is no more than step, so it cannot overshoot.
    if (d > 0)
        return (unsigned short)(step < d ? a + step : b);
    return (unsigned short)(d < -step ? a - step : b);
}

float DistanceToLine(const KHVEC *p, const KHVEC *a, const KHVEC *b)
{
    int theta = KhAtan2D(b->x - a->x, b->z - a->z);
    // Turns the line onto the z axis, where the x offset is the distance; the line counts as
    // endless.
    return fabsf((p->x - a->x) * KhTrigCos(-theta) + (p->z - a->z) * KhTrigSin(-theta));
}

float RatioAlongLine(const KHVEC *p, const KHVEC *a, const KHVEC *b)
{
    int theta = KhAtan2D(b->x - a->x, b->z - a->z);
    float s = KhTrigSin(theta), c = KhTrigCos(theta);
    float proj = (p->x - a->x) * s + (p->z - a->z) * c;
    float len = (b->x - a->x) * s + (b->z - a->z) * c;
    // When a and b coincide len is 0, and one of these two returns is taken before the division.
    if (proj <= 0.0f)
        return 0.0f;
    if (len <= proj)
        return 1.0f;
    return proj / len;
}

float VecXZDist2(const KHVEC *a, const KHVEC *b)
{
    float dx = a->x - b->x, dz = a->z - b->z;
    return dx * dx + dz * dz;
}

float VecXZDist(const KHVEC *a, const KHVEC *b) { return KhFsqrt(VecXZDist2(a, b)); }

void AnglesBetweenPoints(const KHVEC *a, const KHVEC *b, unsigned short *xrot_out, unsigned short *yrot_out)
{
    KHVEC d;
    KhVecSub(&d, b, a);
    *xrot_out = (unsigned short)KhAtan2D(d.y, KhFsqrt(d.x * d.x + d.z * d.z));
    *yrot_out = (unsigned short)KhAtan2D(d.x, d.z);
}

float LineSide(float px, float pz, float ux, float uz, float vx, float vz)
{
    return (px - ux) * (vz - uz) + (pz - uz) * (ux - vx);
}

int LineCrossed(float px, float pz, float qx, float qz, float ax, float az, float bx, float bz)
{
    // True only for a move from p to q that ends strictly on the negative side. The last two tests
    // keep the crossing between a and b: with a (0, 0) and b (0, 1), going from (1, 0.5) to (-1,
    // 0.5) counts, the way back does not.
    return LineSide(qx, qz, ax, az, bx, bz) < 0.0f && LineSide(px, pz, ax, az, bx, bz) >= 0.0f &&
           LineSide(qx, qz, px, pz, ax, az) >= 0.0f && LineSide(qx, qz, bx, bz, px, pz) >= 0.0f;
}
