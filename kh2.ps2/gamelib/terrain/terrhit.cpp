// Swept-sphere contacts: the first contact of a sphere moving from the
// context's pos by move against faces, edges, corners, collision spheres
// and wall segments, in query space.
#include "gamelib/terrain/terrain.h"

#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"

#include <cmath>

// Searches the candidate list, the collision spheres and the wall segments for the contact to
// respond to, and keeps the best so far in TerI. DerotateMovementVector must run before
// HitTerrain, because the edge, corner and sphere tests use its yaw, pitch and len. Those tests
// work in a motion frame with the moving sphere's centre at the origin and the move along +z, and
// leave hitnorm in that frame. Face and wall tests need no turning. Swept contacts replace the
// record when earlier, while edge, corner and sphere overlaps record time 0 at once.
int plathitid, PlatCrush;

enum { CORNERS_ALL = 15 };
// Compared with the squared length of an edge seen along the motion, not with an angle.
#define PARALLEL_EDGE 0.000000000001f
// Just above zero, so a face overlap does not displace an edge or corner overlap already recorded
// at time 0.
#define OVERLAP_TIME 0.000000001f
// A wall segment is considered while its start point is nearer than this on both x and z.
#define WALL_REACH 64.0f
#define WALL_MARGIN 0.00005f
#define POST_MARGIN 0.0005f

static float Sin(float angle) { return KhTrigSin((int)angle); }
static float Cos(float angle) { return KhTrigCos((int)angle); }

void DerotateMovementVector(void)
{
    // For a move of (0, -3, 4), h is 4, pitch is the angle whose sine is 0.6, and len is 5;
    // DeRotate then turns the move into (0, 0, 5).
    const KHVEC &m = TerI->move;
    float h = sqrtf(m.x * m.x + m.z * m.z);
    TerI->yaw = (float)KhAtan2D(m.x, m.z);
    TerI->pitch = (float)KhAtan2D(-m.y, h);
    TerI->len = KhVecMag(&m);
}

// By -yaw about y, then by -pitch about x: move then runs along +z.
static void DeRotate(KHVEC *v)
{
    float sy = Sin(TerI->yaw), cy = Cos(TerI->yaw), sp = Sin(TerI->pitch), cp = Cos(TerI->pitch);
    float x = v->x * cy - v->z * sy, z = v->x * sy + v->z * cy;
    *v = {x, v->y * cp + z * sp, -v->y * sp + z * cp};
}

void RotateVec(const KHVEC *src, KHVEC *dst)
{
    // Undoes DeRotate by applying pitch first and yaw second. The result is built before it is
    // stored, so src and dst may be the same vector.
    float sy = Sin(TerI->yaw), cy = Cos(TerI->yaw), sp = Sin(TerI->pitch), cp = Cos(TerI->pitch);
    float y = src->y * cp - src->z * sp, z = src->y * sp + src->z * cp;
    *dst = {src->x * cy + z * sy, y, -src->x * sy + z * cy};
}

void DeRotateTerrain(const TerrainPoly *poly)
{
    for (int i = 0; i < 4; i++) {
        // Taking relstart away puts the sphere's starting centre at the origin, so relstart must
        // already be relative to the polygon's piece.
        KhVecSub(&TerI->derot[i], &poly->v[i], &TerI->relstart);
        DeRotate(&TerI->derot[i]);
    }
}

void DeRotatePoint(KHVEC *point)
{
    point->y += TerI->radius;
    KhVecSub(point, point, &TerI->pos);
    DeRotate(point);
}

void RotateTerrain(const TerrainPoly *poly)
{
    for (int i = 0; i < 4; i++)
        RotateVec(&poly->v[i], &TerI->derot[i]);
}

static void Record(int kind, float time, const KHVEC &norm)
{
    TerI->hitkind = (short)kind;
    TerI->hittime = time;
    TerI->hitnorm = norm;
}

static KHVEC Negated(const KHVEC &v)
{
    // The input runs from the sphere's centre to the touched point; turned round and normalised,
    // it is the direction that pushes the centre away.
    KHVEC d = {-v.x, -v.y, -v.z};
    KhVecNorm(&d, &d);
    return d;
}

// The plane across the normal's largest component, its two axes in the turn
// that makes that component the cross product's.
int InsidePolLines(const KHVEC *n, const KHVEC *p, const KHVEC *e1, const KHVEC *e2)
{
    float ax = fabsf(n->x), ay = fabsf(n->y), az = fabsf(n->z);
    int u, w;
    float sign;
    if (ay >= ax && ay >= az)
        u = 2, w = 0, sign = n->y;
    else if (ax >= az)
        u = 1, w = 2, sign = n->x;
    else
        u = 0, w = 1, sign = n->z;
    // The triangle's first corner is the origin, so p, e1 and e2 must all be relative to it. The
    // components are indexed as consecutive floats from x.
    const float *pts[3] = {&khvec_zero.x, &e1->x, &e2->x};
    const float *q = &p->x;
    float s = sign < 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 3; k++) {
        const float *a = pts[k], *b = pts[(k + 1) % 3];
        // The sign tells the side of the edge. With n = (0, 1, 0), e1 = (0, 0, 1), e2 = (1, 0, 0)
        // and p = (0.25, 0, 0.25), the three values are 0.25, 0.5 and 0.25, so p is inside. Zero,
        // a point on an edge, counts as inside.
        float f = (b[u] - a[u]) * (q[w] - a[w]) - (b[w] - a[w]) * (q[u] - a[u]);
        if (s * f < 0)
            return 0;
    }
    return 1;
}

// A triangle's face contact; strict asks for a strictly earlier time.
static int FaceContact(const TerrainPoly *poly, int tri, float da, float db, bool strict)
{
    const KHVEC &n = poly->norm[tri];
    // The second half of a quad is 3, 2, 1, which runs the same way round as 0, 1, 2 and shares
    // the diagonal 1-2.
    const KHVEC &q = poly->v[tri ? 3 : 0];
    float r = TerI->radius, t;
    KHVEC p = TerI->relstart;
    // Tests the point of the sphere nearest the plane, one radius behind the centre along the
    // normal.
    KhVecScaleAccum(&p, &n, -r);
    KhVecSub(&p, &p, &q);
    // da and db are the gaps between sphere and plane at the start and end of the move: 3 and -1
    // give t = 3 / 4 = 0.75. When both are negative the sphere already cuts the plane, and the
    // point is lifted back onto it. The pair (0, 0) fits neither case.
    if (da > 0 && db < 0) {
        t = da / (da - db);
        KhVecScaleAccum(&p, &TerI->move, t);
    } else if (da < 0 && db < 0) {
        KhVecScaleAccum(&p, &n, -da);
        t = OVERLAP_TIME;
    } else {
        return 0;
    }
    KHVEC e1, e2;
    if (tri == 0) {
        KhVecSub(&e1, &poly->v[1], &q);
        KhVecSub(&e2, &poly->v[2], &q);
    } else {
        KhVecSub(&e1, &poly->v[2], &q);
        KhVecSub(&e2, &poly->v[1], &q);
    }
    if (!InsidePolLines(&n, &p, &e1, &e2) || (strict ? !(t < TerI->hittime) : !(t <= TerI->hittime)))
        return 0;
    Record(da > 0 ? TERR_HIT_FACE : TERR_HIT_FACE | TERR_HIT_OVERLAP, t, n);
    return 1;
}

int CheckCylinder(int i, int j, int *mask, int keep)
{
    const KHVEC &a = TerI->derot[i], &b = TerI->derot[j];
    float r = TerI->radius, r2 = r * r, len = TerI->len;
    // Both ends lie beyond the same side of the swept volume, so neither the edge nor its two
    // corners can be touched; keep strikes those corners from the mask.
    if ((a.x > r && b.x > r) || (a.x < -r && b.x < -r) || (a.y > r && b.y > r) || (a.y < -r && b.y < -r) ||
        (a.z < -r && b.z < -r) || (a.z > r + len && b.z > r + len)) {
        *mask &= keep;
        return 0;
    }
    float dx = b.x - a.x, dy = b.y - a.y;
    float d2 = dx * dx + dy * dy;
    // Seen along the motion the edge is a point, and the divisions below would fail. Only an
    // overlap beside the start is taken here; the corners stay in the mask for CheckSphere.
    if (d2 < PARALLEL_EDGE) {
        bool along = fminf(a.z, b.z) <= 0 && 0 <= fmaxf(a.z, b.z);
        if (!along || b.x * b.x + b.y * b.y > r2)
            return 0;
        Record(TERR_HIT_EDGE | TERR_HIT_OVERLAP, 0, Negated({b.x, b.y, 0}));
        return 1;
    }
    // c * c / d2 is the squared distance from the motion axis to the edge's line. The comparison
    // is multiplied out to put off the division.
    float c = a.x * dy - a.y * dx;
    if (r2 * d2 < c * c) {
        *mask &= keep;
        return 0;
    }
    float h2 = c * c / d2;
    KHVEC e;
    KhVecSub(&e, &b, &a);
    float edge = KhVecNorm(&e, &e);
    float exy2 = e.x * e.x + e.y * e.y;
    // z0 is where the line passes nearest the axis, and the root backs off to first touch. With r
    // = 5 and an edge square to the motion, 3 off the axis at z = 10, z is 10 - 4 = 6.
    float z0 = a.z - e.z * (a.x * e.x + a.y * e.y) / exy2;
    float z = z0 - sqrtf(r2 - h2) / sqrtf(exy2);
    if (0 <= z && z <= len) {
        KHVEC at = {-a.x, -a.y, z - a.z};
        // Distance along the edge from a to the touched point. Beyond either end the corner tests
        // decide; between them the edge is met before its corners, which leave the mask.
        float s = KhVecDot(&e, &at);
        if (0 < s && s <= edge) {
            *mask &= keep;
            float t = KhSatDiv(z, len);
            if (!(t < TerI->hittime))
                return 0;
            // Points from the touched point to the centre with length r; TerrainImpactNorm makes
            // it unit length later. Overlap normals are unit length already.
            KHVEC norm = {0, 0, z};
            KHVEC on = a;
            KhVecScaleAccum(&on, &e, s);
            KhVecSub(&norm, &norm, &on);
            Record(TERR_HIT_EDGE, t, norm);
            return 1;
        }
    }
    if ((a.z < -r && b.z < -r) || (a.z > r && b.z > r))
        return 0;
    // No swept contact was found, so look for an overlap at the start: s0 is the place on the
    // edge's line nearest the origin.
    float s0 = -KhVecDot(&e, &a);
    KHVEC ab;
    KhVecSub(&ab, &b, &a);
    if (s0 < 0 || s0 > KhVecDot(&e, &ab))
        return 0;
    KHVEC p = a;
    KhVecScaleAccum(&p, &e, s0);
    if (!(KhVecMagSqr(&p) < r2))
        return 0;
    Record(TERR_HIT_EDGE | TERR_HIT_OVERLAP, 0, Negated(p));
    return 1;
}

// A point in the motion frame against a sphere of radius rho swept along z.
static int SweptPoint(const KHVEC &v, float rho, float reject_below, int kind)
{
    float len = TerI->len, xy2 = v.x * v.x + v.y * v.y;
    if (v.z < reject_below || v.z > rho + len || xy2 > rho * rho)
        return 0;
    float z = v.z - sqrtf(rho * rho - xy2);
    if (0 <= z && z <= len) {
        float t = KhSatDiv(z, len);
        if (!(t < TerI->hittime))
            return 0;
        // This vector has length rho, unlike the normalised one of an overlap.
        Record(kind, t, {-v.x, -v.y, -(v.z - z)});
        return 1;
    }
    if (!(KhVecMagSqr(&v) < rho * rho))
        return 0;
    Record(kind | TERR_HIT_OVERLAP, 0, Negated(v));
    return 1;
}

int CheckSphere(int corner)
{
    return SweptPoint(TerI->derot[corner], TerI->radius, -TerI->radius, TERR_HIT_CORNER);
}

int CheckSphereTer(KHVEC centre, float radius)
{
    // Adding the two radii reduces sphere against sphere to a point against one larger sphere.
    return SweptPoint(centre, TerI->radius + radius, -TerI->radius - radius, TERR_HIT_SPHERE);
}

int HitPoly(TerrainPoly *poly, float da1, float db1, float da2, float db2)
{
    bool quad = !TerrPolyIsTriangle(poly);
    int hit = FaceContact(poly, 0, da1, db1, false);
    if (quad)
        hit |= FaceContact(poly, 1, da2, db2, true);
    // A sphere of no radius is a point, which is tested against faces alone.
    if (TerI->radius != 0) {
        DeRotateTerrain(poly);
        int mask = CORNERS_ALL;
        // keep clears the bits of the edge's two corners: 12 is binary 1100, which drops corners 0
        // and 1. The quad's diagonal 1-2 is tested too, as its halves have separate normals and
        // may meet at an angle.
        static const struct {
            int i, j, keep;
        } edges[5] = {{0, 1, 12}, {1, 2, 9}, {2, 0, 10}, {1, 3, 5}, {3, 2, 3}};
        for (int k = 0; k < (quad ? 5 : 3); k++)
            hit |= CheckCylinder(edges[k].i, edges[k].j, &mask, edges[k].keep);
        static const int corners[4] = {3, 0, 1, 2};
        for (int k = quad ? 0 : 1; k < 4; k++)
            if (mask & (1 << corners[k]))
                hit |= CheckSphere(corners[k]);
    }
    if (hit)
        TerI->hitpoly = poly;
    return hit;
}

// A triangle's plane distances; (0, 0), no face contact, unless the
// motion ends inside its reach and starts in front of its back.
static void PlaneDistances(const KHVEC &n, const KHVEC &q, float *da, float *db)
{
    float r = TerI->radius;
    KHVEC rel;
    KhVecSub(&rel, &TerI->relend, &q);
    // With r = 1 and a centre going from height 3 to 0.5, start is 2 and end is -0.5 less epsilon.
    // Epsilon makes a move that ends just touching count as a crossing.
    float end = KhVecDot(&n, &rel) - r - TerI->epsilon;
    *da = *db = 0;
    if (!(end < 0))
        return;
    KhVecSub(&rel, &TerI->relstart, &q);
    float start = KhVecDot(&n, &rel) - r;
    if (start > -r)
        *da = start, *db = end;
}

int HitTerrain(void)
{
    // Becomes 1 for a crushing polygon or a collision sphere, not for an ordinary contact; hitkind
    // tells whether anything was hit.
    int result = 0;
    TerI->hittime = TERR_NO_HIT_TIME;
    TerI->hitkind = TERR_HIT_NONE;
    TerI->hitpiece = -1;
    TerI->hspeed = sqrtf(TerI->move.x * TerI->move.x + TerI->move.z * TerI->move.z);
    // Each header word is followed by as many entries as its count's magnitude, and a zero word
    // ends the list. Counts of 3 and -3 both advance four words, but the negative block is skipped
    // untested.
    for (unsigned int *h = TerI->list; *h; h += 1 + abs(TerrListCount(*h))) {
        if (TerrListCount(*h) < 0)
            continue;
        int piece = TerrListPiece(*h);
        // Polygons stay in their piece's coordinates; the motion is shifted into them instead.
        KhVecSub(&TerI->relstart, &TerI->pos, &terr[piece].pos);
        KhVecAdd(&TerI->relend, &TerI->relstart, &TerI->move);
        for (int i = 1; i <= TerrListCount(*h); i++) {
            TerrainPoly *poly = (TerrainPoly *)(uintptr_t)h[i];
            float da1, db1, da2 = 0, db2 = 0;
            PlaneDistances(poly->norm[0], poly->v[0], &da1, &db1);
            if (!TerrPolyIsTriangle(poly))
                PlaneDistances(poly->norm[1], poly->v[3], &da2, &db2);
            // With no plane in reach the polygon is dropped whole, edges and corners included.
            if ((db1 == 0 && da1 == 0 && db2 == 0 && da2 == 0) || !HitPoly(poly, da1, db1, da2, db2))
                continue;
            TerI->hitpiece = (short)piece;
            if (TerI->hitpoly->flags & TERRPOLY_CRUSH) {
                PlatCrush = 1;
                result = 1;
            }
        }
    }
    for (int s = 0; s < curSphereter; s++) {
        KHVEC c = SphereData[s].pos;
        DeRotatePoint(&c);
        if (CheckSphereTer(c, SphereData[s].radius))
            result = 1;
    }
    // Read before the walls are tested, because a wall contact sets hitpiece to -1.
    if (TerI->hitkind && TerI->hitpiece >= 0 && terr[TerI->hitpiece].type == TERR_PIECE_PLATFORM)
        plathitid = terr[TerI->hitpiece].plat;
    HitWallSpline();
    return result;
}

static float Dot2(float ax, float az, float bx, float bz) { return ax * bx + az * bz; }

static KHVEC Flat(float x, float z)
{
    KHVEC v = {x, 0, z};
    KhVecNorm(&v, &v);
    return v;
}

// A wall's start point as a vertical post.
static int HitWallPost(const KHVEC &a)
{
    const KHVEC &pos = TerI->pos, &m = TerI->move;
    float r = TerI->radius, ax = a.x - pos.x, az = a.z - pos.z;
    // A quick reject by the furthest the sphere can travel; hspeed must already be set by
    // HitTerrain.
    float dist2 = ax * ax + az * az, rho = r + 0.005f + TerI->hspeed, reach = r + POST_MARGIN;
    if (!(dist2 < rho * rho))
        return 0;
    KHVEC d = Flat(m.x, m.z);
    float s = Dot2(d.x, d.z, ax, az);
    float w2 = dist2 - s * s;
    if (s >= 0 && w2 <= reach * reach) {
        // Since reach is a little more than r, w2 can exceed r * r; fabsf keeps the root real.
        float z = s - sqrtf(fabsf(r * r - w2));
        float hmove2 = m.x * m.x + m.z * m.z;
        if (z >= -POST_MARGIN && z * z <= hmove2) {
            float t = fmaxf(KhSatDiv(z, sqrtf(hmove2)), 0);
            if (!(t < TerI->hittime))
                return 0;
            Record(TERR_HIT_FACE, t, Flat(pos.x + d.x * z - a.x, pos.z + d.z * z - a.z));
            // Walls belong to no terrain piece; -1 keeps the response from copying a polygon or
            // treating the hit as a platform.
            TerI->hitpiece = -1;
            return 1;
        }
    }
    if (!(dist2 <= reach * reach))
        return 0;
    Record(TERR_HIT_FACE | TERR_HIT_OVERLAP, 0, Flat(-ax, -az));
    TerI->hitpiece = -1;
    return 1;
}

int HitWallSpline(void)
{
    const KHVEC &pos = TerI->pos, &m = TerI->move;
    float r = TerI->radius;
    int hit = 0;
    for (int k = 0; k + 1 < WallSplCount; k += 2) {
        const KHVEC &a = WallSplList[k], &b = WallSplList[k + 1];
        if (!(fabsf(pos.x - a.x) < WALL_REACH && fabsf(pos.z - a.z) < WALL_REACH))
            continue;
        // Walls have one solid side: a segment running along +x has its normal along -z, and the
        // centre must start on that side.
        KHVEC n = Flat(b.z - a.z, a.x - b.x);
        float db = Dot2(n.x, n.z, pos.x + m.x - a.x, pos.z + m.z - a.z);
        float da = Dot2(n.x, n.z, pos.x - a.x, pos.z - a.z) - r;
        // da already has the radius taken off and db does not, hence db - r here and in the time
        // below.
        if ((db - r < 0 || da < 0) && da > -r) {
            float t, cx, cz;
            if (da < 0) {
                t = OVERLAP_TIME;
                cx = pos.x - n.x * da - r * n.x, cz = pos.z - n.z * da - r * n.z;
            } else {
                t = da / (da - (db - r));
                cx = pos.x + m.x * t - r * n.x, cz = pos.z + m.z * t - r * n.z;
            }
            float bx = b.x - a.x, bz = b.z - a.z;
            // Both products must be non-negative, within a small margin, for the touched point to
            // lie between a and b.
            if (Dot2(cx - a.x, cz - a.z, bx, bz) >= -WALL_MARGIN && Dot2(b.x - cx, b.z - cz, bx, bz) >= -WALL_MARGIN &&
                t < TerI->hittime) {
                Record(da > 0 ? TERR_HIT_FACE : TERR_HIT_FACE | TERR_HIT_OVERLAP, t, n);
                TerI->hitpiece = -1;
                hit = 1;
            }
        }
        // Only the start is tried as a post, so a segment's end is covered when another segment
        // starts there.
        hit |= HitWallPost(a);
    }
    return hit;
}
