// Camera rails: the level's corridors of quads built from named splines, and
// places along them found by point, walked along the camera line and
// compared.
#include "demogame/camera.h"

#include "demogame/mainloop.h"
#include "demogame/spline.h"
#include "khmath/khmath.h"
#include "khmath/khtrig.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Builds camera corridors from the level's splines and answers where a point lies in them. A
// corridor is a row of quads between a left and a right spline, with a mid spline for the camera.
// InitRails must run before any search; a search picks a rail and quad, TakeQuad adds the
// fractions along and across, and RailInfo turns those into a camera position and angles.
// MoveRailPosition then walks from such a result, so it needs one from a full search. Results also
// pass through the temp globals, which later calls overwrite.
enum { RAIL_NAME_BYTES = 32 };

static const float MISSING_PLATFORM_LENGTH = 25.0f;
// Cosines of 30 and 60 degrees, the limits ViewOfCentre sorts directions by.
static const float VIEW_ALONG = 0.866f, VIEW_ACROSS = 0.5f;
// The order is part of the rules: InitRails gives index 6 the bonus kind and index 7 the death
// kind.
static const char *const rail_extension[RAILS] = {"00", "01", "02", "03", "04", "05", "bonus", "death"};

CameraRail Rail[RAILS];
int nRAILS;
// One candidate per rail from ComplexRailPosition. best_cRPos points into this array, so it holds
// only until the next such call.
RailPosition cRPos[RAIL_CANDIDATES];
int cRPosCOUNT;
RailPosition *best_cRPos;
RailPosition TempRPos;
// temp_iRAIL and temp_iALONG repeat the rail and quad of the latest search, -1 for none;
// temp_rail_end tells whether the latest walk ran off an end.
int temp_iRAIL, temp_iALONG, temp_rail_end;

static KHGSPLINE *FindRailSpline(const char *prefix, int rail)
{
    char name[RAIL_NAME_BYTES];
    snprintf(name, sizeof name, "%s%s", prefix, rail_extension[rail]);
    return KhSplineFind(world_scene, name);
}

static float PlatformLength(const KHGSPLINE *spline)
{
    return spline ? SplineDistance(spline) : MISSING_PLATFORM_LENGTH;
}

// Records are cleared even without a scene, so no rail of the last level
// points into the reused scene buffer.
void InitRails(void)
{
    nRAILS = 0;
    for (CameraRail &rail : Rail) {
        rail = CameraRail{};
        rail.kind = RAIL_EMPTY;
        rail.plat_in_length = rail.plat_out_length = MISSING_PLATFORM_LENGTH;
    }
    if (!world_scene)
        return;
    for (int i = 0; i < RAILS; i++) {
        CameraRail *rail = &Rail[i];
        // Mid, left and right must all exist with equal point counts, because one index is used on
        // all three. Otherwise the rail stays RAIL_EMPTY and the searches skip it. The platform
        // and camera in and out splines are optional.
        KHGSPLINE *mid = FindRailSpline("weecam_mid_", i);
        if (!mid || mid->point_count < 2)
            continue;
        KHGSPLINE *left = FindRailSpline("weecam_left_", i);
        if (!left || left->point_count != mid->point_count)
            continue;
        KHGSPLINE *right = FindRailSpline("weecam_right_", i);
        if (!right || right->point_count != left->point_count)
            continue;
        rail->mid = mid;
        rail->left = left;
        rail->right = right;
        // Quads lie between neighbouring points, so 5 points make 4 quads, numbered 0 to 3.
        rail->segments = (short)(mid->point_count - 1);
        rail->plat_in = FindRailSpline("weeplat_in_", i);
        rail->plat_in_length = PlatformLength(rail->plat_in);
        rail->cam_in = FindRailSpline("weecam_in_", i);
        rail->plat_out = FindRailSpline("weeplat_out_", i);
        rail->plat_out_length = PlatformLength(rail->plat_out);
        rail->cam_out = FindRailSpline("weecam_out_", i);
        rail->kind = i == 6 ? RAIL_BONUS : i == 7 ? RAIL_DEATH : RAIL_NORMAL;
        // Only a count: empty rails can lie between filled ones, so loops run over RAILS and test
        // kind.
        nRAILS++;
    }
}

// The point after point i: a looping rail's last quad ends at point 0.
static int NextPoint(const CameraRail *rail, int i)
{
    // With 4 segments, quad 3 ends at point 4 on an open rail but at point 0 on a looping one.
    return rail->loop && i + 1 == rail->segments ? 0 : i + 1;
}

// The corners must go round in one fixed direction, since a point is inside only if no edge has it
// on the negative side. Only x and z count, so quads stacked at different heights can all contain
// p. A point on an edge is inside, hence in both quads that share it.
static bool InQuad(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c, const KHVEC *d)
{
    const KHVEC *corner[4] = {a, b, c, d};
    for (int i = 0; i < 4; i++) {
        const KHVEC *u = corner[i], *v = corner[(i + 1) & 3];
        if (LineSide(p->x, p->z, u->x, u->z, v->x, v->z) < 0.0f)
            return false;
    }
    return true;
}

static bool InRailQuad(const KHVEC *p, const CameraRail *rail, int s)
{
    int n = NextPoint(rail, s);
    return InQuad(p, SplinePoint(rail->left, s), SplinePoint(rail->left, n), SplinePoint(rail->right, n),
                  SplinePoint(rail->right, s));
}

// |mean corner height - p.y|, cut to a whole number.
static float QuadHeightDifference(const KHVEC *p, const CameraRail *rail, int s)
{
    int n = NextPoint(rail, s);
    float mean = (SplinePoint(rail->left, s)->y + SplinePoint(rail->left, n)->y + SplinePoint(rail->right, n)->y +
                  SplinePoint(rail->right, s)->y) * 0.25f;
    // Cutting to whole units makes near heights tie: 0.3 and 0.9 both give 0, and the search order
    // then decides.
    return truncf(fabsf(mean - p->y));
}

// The quads of one rail from the start quad (the middle without one)
// outwards, alternating: the first containing quad with a start quad, else
// the one nearest p in height, the earlier on a tie.
static bool SearchRail(const KHVEC *p, int r, int start_quad, int *seg_out, float *h_out)
{
    const CameraRail *rail = &Rail[r];
    int start = start_quad >= 0 ? start_quad : rail->segments / 2;
    bool found = false;
    // With 5 segments and a start of 2 the order is 2, 3, 1, 4, 0. Steps go by index and don't
    // wrap, even on a looping rail. A start quad past the end still works, as the downward side
    // reaches the valid ones.
    for (int step = 0; start + step < rail->segments || start - step >= 0; step++) {
        int order[2] = {start + step, start - step};
        for (int k = 0; k < (step ? 2 : 1); k++) {
            int s = order[k];
            if (s < 0 || s >= rail->segments || !InRailQuad(p, rail, s))
                continue;
            float h = QuadHeightDifference(p, rail, s);
            // The outputs are written only on a hit, so callers must not read them when this
            // returns false.
            if (start_quad >= 0 || !found || h < *h_out) {
                *seg_out = s;
                *h_out = h;
                found = true;
            }
            if (start_quad >= 0)
                return true;
        }
    }
    return found;
}

static void TakeQuad(const KHVEC *p, RailPosition *out, int r, int s, int full)
{
    const CameraRail *rail = &Rail[r];
    out->rail = (signed char)r;
    out->seg = (short)s;
    // Without full only rail and seg are new; the other fields keep whatever the caller's record
    // held.
    if (!full)
        return;
    int n = NextPoint(rail, s);
    // 0 at the quad's starting edge and 1 at its far edge; across below runs from 0 at the left
    // edge to 1 at the right.
    out->along = RatioBetweenEdges(p, SplinePoint(rail->right, s), SplinePoint(rail->left, s),
                                   SplinePoint(rail->right, n), SplinePoint(rail->left, n));
    out->across = RatioBetweenEdges(p, SplinePoint(rail->left, s), SplinePoint(rail->left, n),
                                    SplinePoint(rail->right, s), SplinePoint(rail->right, n));
    out->next = (short)n;
    // On an open rail this can go past the last point, so it must be range-checked before use, as
    // FinishSearch does.
    out->next2 = (short)(rail->loop && n + 1 == rail->segments ? 0 : n + 1);
}

static bool SameXZ(const KHVEC *a, const KHVEC *b) { return a->x == b->x && a->z == b->z; }

static void FinishSearch(RailPosition *out, int full)
{
    temp_iRAIL = out->rail;
    temp_iALONG = out->seg;
    out->vertical_next = 0;
    if (out->rail < 0 || out->seg < 0 || !full)
        return;
    const CameraRail *rail = &Rail[out->rail];
    int n = out->next, n2 = out->next2;
    // The quad after this one has no extent in x and z when both its sides start and end at the
    // same spot, so it can only go up or down. n2 equals n on a looping rail of one quad, where
    // there is no following quad to test.
    if (n2 != n && n2 < rail->segments && SameXZ(SplinePoint(rail->left, n), SplinePoint(rail->left, n2)) &&
        SameXZ(SplinePoint(rail->right, n), SplinePoint(rail->right, n2)))
        out->vertical_next = 1;
    RailInfo(out, &out->campos, &out->angle, &out->view_angle, &out->view);
}

void FindRailPosition(const KHVEC *p, RailPosition *out, int start_rail, int start_quad, int full)
{
    out->rail = -1;
    out->seg = -1;
    if (start_rail < 0) {
        // A start quad means nothing without its rail, so it is dropped and rail 0 is searched by
        // height.
        start_rail = 0;
        start_quad = -1;
    }
    float best_h = 0.0f;
    for (int i = 0; i < RAILS; i++) {
        int r = (start_rail + i) % RAILS;
        if (Rail[r].kind == RAIL_EMPTY)
            continue;
        int quad = i == 0 ? start_quad : -1;
        int s;
        float h;
        if (!SearchRail(p, r, quad, &s, &h))
            continue;
        // A hit on the start rail with a start quad wins at once, whatever its height, which keeps
        // a moving point on its rail where corridors overlap. Without one, rails compete by
        // height, and a tie goes to the first searched.
        if (quad >= 0) {
            TakeQuad(p, out, r, s, full);
            break;
        }
        if (out->rail < 0 || h < best_h) {
            TakeQuad(p, out, r, s, full);
            best_h = h;
        }
    }
    FinishSearch(out, full);
}

// Returns the height difference, but 0 also when nothing was found, so callers must test
// out->rail.
float BestRailPosition(const KHVEC *p, RailPosition *out, int rail, int start_quad)
{
    out->rail = -1;
    out->seg = -1;
    int s;
    float h = 0.0f;
    if (rail >= 0 && rail < RAILS && Rail[rail].kind != RAIL_EMPTY && SearchRail(p, rail, start_quad, &s, &h))
        TakeQuad(p, out, rail, s, 1);
    else
        h = 0.0f;
    FinishSearch(out, 1);
    return h;
}

void ComplexRailPosition(const KHVEC *p, int start_rail, int start_quad, RailPosition *out)
{
    cRPosCOUNT = 0;
    best_cRPos = nullptr;
    if (start_rail < 0) {
        start_rail = 0;
        start_quad = -1;
    }
    float best_h = 0.0f;
    for (int i = 0; i < RAILS && cRPosCOUNT < RAIL_CANDIDATES; i++) {
        RailPosition *slot = &cRPos[cRPosCOUNT];
        // Unlike FindRailPosition, a hit from the start quad doesn't end the search but competes
        // by height with the other rails. Each call also resets temp_iRAIL and temp_iALONG, so
        // afterwards they describe the last rail tried, not the best one.
        float h = BestRailPosition(p, slot, (start_rail + i) % RAILS, i == 0 ? start_quad : -1);
        if (slot->rail < 0)
            continue;
        if (!best_cRPos || h < best_h) {
            best_cRPos = slot;
            best_h = h;
        }
        // Counted only on a hit, so a slot left without a rail is used again for the next one.
        cRPosCOUNT++;
    }
    if (best_cRPos) {
        *out = *best_cRPos;
    } else {
        out->rail = -1;
        out->seg = -1;
    }
}

static int AngleXZ(const KHVEC *from, const KHVEC *to) { return KhAtan2D(to->x - from->x, to->z - from->z); }

// A between a_s and a_n by along, the shorter way round.
static int AngleAlong(int a_s, int a_n, float along) { return a_s + (int)(along * (float)RotDiff(a_s, a_n)); }

static KHVEC Centre(const CameraRail *rail, int i)
{
    const KHVEC *l = SplinePoint(rail->left, i), *r = SplinePoint(rail->right, i);
    return KHVEC{(l->x + r->x) * 0.5f, 0.0f, (l->z + r->z) * 0.5f};
}

static unsigned char ViewOfCentre(const KHVEC *centre, const KHVEC *campos, int angle)
{
    float dx = centre->x - campos->x, dz = centre->z - campos->z;
    float length = KhFsqrt(dx * dx + dz * dz);
    // With the camera right over the centre there is no direction, and the division below would be
    // by zero.
    if (length == 0.0f)
        return 0;
    // Cosine between the facing and the direction to the centre. Facing +z, a centre at (1, 0)
    // gives 0 and counts as a side; one at (1, 1) gives 0.707, in the gap between 30 and 60
    // degrees where no view is set.
    float dot = (KhTrigSin(angle) * dx + KhTrigCos(angle) * dz) / length;
    if (dot > VIEW_ALONG)
        return VIEW_AHEAD;
    if (dot < -VIEW_ALONG)
        return VIEW_BEHIND;
    if (fabsf(dot) < VIEW_ACROSS)
        return RotDiff(KhAtan2D(dx, dz), angle) > 0 ? VIEW_LEFT : VIEW_RIGHT;
    return 0;
}

void RailInfo(const RailPosition *q, KHVEC *campos, unsigned short *angle_out, short *view_angle, unsigned char *view)
{
    if (q->rail < 0 || q->seg < 0)
        return;
    const CameraRail *rail = &Rail[q->rail];
    int s = q->seg, n = NextPoint(rail, s);
    float along = q->along;
    const KHVEC *m_s = SplinePoint(rail->mid, s), *m_n = SplinePoint(rail->mid, n);
    KHVEC point;
    KhVecSub(&point, m_n, m_s);
    KhVecScale(&point, &point, along);
    KhVecAdd(&point, &point, m_s);
    // Takes the left-to-right direction of both cross edges, blends them and turns back a quarter,
    // so the result points along the rail. An edge towards +x has angle 0x4000 and gives 0, which
    // faces +z.
    int angle = AngleAlong(AngleXZ(SplinePoint(rail->left, s), SplinePoint(rail->right, s)),
                           AngleXZ(SplinePoint(rail->left, n), SplinePoint(rail->right, n)), along) -
                0x4000;
    KHVEC c_s = Centre(rail, s), c_n = Centre(rail, n);
    // FinishSearch passes fields of q itself as outputs, so everything needed from q is read
    // before this point.
    if (campos)
        *campos = point;
    if (angle_out)
        *angle_out = (unsigned short)angle;
    if (view) {
        KHVEC c = {c_s.x + (c_n.x - c_s.x) * along, 0.0f, c_s.z + (c_n.z - c_s.z) * along};
        *view = campos ? ViewOfCentre(&c, &point, angle) : 0;
    }
    if (view_angle)
        *view_angle = (short)AngleAlong(AngleXZ(m_s, &c_s), AngleXZ(m_n, &c_n), along);
}

// Distances of 1 and 3 give 0.25. When p is on both lines the sum is 0, and the result is 0
// instead of a division by zero.
float RatioBetweenEdges(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c, const KHVEC *d)
{
    float e1 = DistanceToLine(p, a, b), e2 = DistanceToLine(p, c, d);
    return e1 + e2 > 0.0f ? e1 / (e1 + e2) : 0.0f;
}

// One quad on along the walk; false at the rail's end.
static bool StepQuad(const CameraRail *rail, int *seg, int backwards)
{
    if (backwards) {
        if (*seg > 0 || rail->loop) {
            *seg = *seg > 0 ? *seg - 1 : rail->segments - 1;
            return true;
        }
        temp_rail_end = RAIL_END_FIRST;
        return false;
    }
    if (rail->loop || *seg + 1 < rail->segments) {
        *seg = NextPoint(rail, *seg);
        return true;
    }
    temp_rail_end = RAIL_END_LAST;
    return false;
}

// Quads of no length move nothing; a looping rail made only of them ends
// the walk after one round.
void MoveRailPosition(float dist, KHVEC *out, const RailPosition *q, int backwards)
{
    temp_rail_end = RAIL_END_NONE;
    TempRPos = *q;
    if (q->rail < 0 || q->seg < 0)
        return;
    const CameraRail *rail = &Rail[q->rail];
    int seg = q->seg, empty_steps = 0;
    *out = q->campos;
    while (dist > 0.0f) {
        // Walking backwards heads for the point that starts the quad, forwards for the one that
        // ends it.
        const KHVEC *target = SplinePoint(rail->mid, backwards ? seg : NextPoint(rail, seg));
        KHVEC step;
        KhVecSub(&step, target, out);
        float e = KhVecMag(&step);
        if (e >= dist) {
            // dist is above 0 here and e is no smaller, so the division is sound.
            KhVecScaleAccum(out, &step, dist / e);
            break;
        }
        *out = *target;
        dist -= e;
        empty_steps = e > 0.0f ? 0 : empty_steps + 1;
        // Zero-length quads use up no distance, so on a looping rail this count is what ends the
        // loop.
        if (empty_steps > rail->segments || !StepQuad(rail, &seg, backwards))
            break;
    }
    // Only seg follows the walk; along, campos and the rest in TempRPos are still those of q.
    TempRPos.seg = (short)seg;
}

void GetALONG(const KHVEC *p, RailPosition *out, int start_rail, int start_quad, int full)
{
    // Without rails out is left untouched, so callers can tell failure only from the temp globals.
    if (nRAILS > 0) {
        FindRailPosition(p, out ? out : &TempRPos, start_rail, start_quad, full);
        return;
    }
    temp_iRAIL = temp_iALONG = -1;
}

// 1 only if a is strictly further on the same rail: seg 4 at 0.2 beats seg 3 at 0.9. 0 covers
// equal, behind, different rails and missing places alike, so it doesn't prove that b is ahead.
int FurtherALONG(const RailPosition *a, const RailPosition *b)
{
    if (!a || !b || a->rail < 0 || b->rail < 0 || a->rail != b->rail)
        return 0;
    return a->seg > b->seg || (a->seg == b->seg && b->along < a->along);
}

float LookUpDownRail(const GameObject *obj, unsigned short angle, unsigned char view)
{
    // 0x5556 is just over 120 degrees: the object must face largely against angle, and the view
    // must be along the rail, not sideways.
    return abs(RotDiff(angle, obj->yaw)) >= 0x5556 && (view & (VIEW_AHEAD | VIEW_BEHIND)) ? -2.0f : 0.0f;
}
