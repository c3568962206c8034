// Geometric questions about the crate layout; see crate_query.h.
#include "demogame/crate_query.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "khmath/khsatfloat.h"
#include "khmath/khvec.h"

#include <cmath>

// Answers which crate an upright cylinder, a point, a cube, a sphere or a segment meets, by
// walking the groups and the crate records they own. Tests against a turned group's cubes are made
// in its own axes, after ToGroup has undone the turn, so a crate is a plain axis-aligned box
// there. Results beyond the return value stay in these shared temp_ globals until a later call
// overwrites them, so they have to be read at once. HitCrates shows the path: InCrate picks the
// crate and leaves its group and type behind, and BreakCrate takes them over.
struct CrateGroup *temp_pGroup;
CrateRecord *temp_pCrate;
int temp_crate_type;
int temp_face;
float temp_ratio;
float CRATEBALLOONOFFSET = 2.65f, CRATEBALLOONRADIUS = 1.1f;

// FindLocalCrate's reach from a centre: just inside the half-extent, so
// crates side by side never both claim their shared face.
#define LOCAL_CRATE_LIMIT 0.249f

static CrateRecord *GroupCrates(const struct CrateGroup *group) { return &Crate[group->first]; }

// A crate the queries see: present and solid.
static bool Solid(const CrateRecord *crate)
{
    // A record can be on and still have type -1 or be a mere outline; neither stops anything.
    int type = GetCrateType(crate, 0);
    return crate->on && type != -1 && type != CRATE_OUTLINE;
}

// (x, z) relative to the group's corner in the group's own axes.
static KHVEC ToGroup(const struct CrateGroup *group, float x, float z)
{
    // Turning by minus the angle undoes the group's turn. Height is left at zero, so a caller that
    // needs it, as CrateRayCast does, has to copy y in itself.
    KHVEC world = {x - group->pos.x, 0.0f, z - group->pos.z}, local;
    KhVecRotateY(&local, &world, -(int)group->angle);
    return local;
}

// The footprint is widened by radius on its sides, not rounded at the corners, and touching counts
// as contact. Of several crates met, the one whose centre lies nearest the cylinder's middle wins;
// at equal distance the earlier record stays. A miss leaves null pointers and type 0.
CrateRecord *InCrate(float x, float z, float top, float bottom, float radius)
{
    temp_pGroup = nullptr;
    temp_pCrate = nullptr;
    temp_crate_type = 0;
    float mid = (top + bottom) * 0.5f, nearest = 0.0f;
    for (int g = 0; g < CRATEGROUPCOUNT; g++) {
        struct CrateGroup *group = &CrateGroup[g];
        // Group bounds are in world axes, so this test needs no turn and spares the crate loop for
        // groups out of reach.
        if (x < group->min.x - radius || x > group->max.x + radius || z < group->min.z - radius ||
            z > group->max.z + radius)
            continue;
        KHVEC local = ToGroup(group, x, z);
        CrateRecord *crate = GroupCrates(group);
        for (int i = 0; i < group->count; i++, crate++) {
            if (!Solid(crate))
                continue;
            float lo_x = crate->gx * CRATE_SIZE, lo_z = crate->gz * CRATE_SIZE;
            if (local.x < lo_x - radius || local.x > lo_x + CRATE_SIZE + radius || local.z < lo_z - radius ||
                local.z > lo_z + CRATE_SIZE + radius || crate->y > top || crate->y + CRATE_SIZE < bottom)
                continue;
            // World centres serve here, because turning a group does not change distances.
            float dx = crate->cx - x, dy = crate->y + CRATE_HALF - mid, dz = crate->cz - z;
            float distance = dx * dx + dy * dy + dz * dz;
            if (temp_pCrate && distance >= nearest)
                continue;
            nearest = distance;
            temp_pGroup = group;
            temp_pCrate = crate;
        }
    }
    if (temp_pCrate)
        temp_crate_type = GetCrateType(temp_pCrate, 0);
    return temp_pCrate;
}

// The 1 reports contact, whatever BreakCrate then does: a reinforced crate met without a heavy
// attack stays whole and still gives 1.
int HitCrates(GameObject *obj)
{
    float top = obj->pos.y + obj->y_top * obj->scale, bottom = obj->pos.y + obj->y_bot * obj->scale;
    if (!InCrate(obj->pos.x, obj->pos.z, top, bottom, obj->radius_eff))
        return 0;
    BreakCrate(temp_pGroup, temp_pCrate, temp_crate_type, obj->attack);
    return 1;
}

// Another solid crate of the crate's column whose span meets the object's,
// above the crate (side 1) or below it (side -1).
static int CrateInColumn(GameObject *obj, struct CrateGroup *group, CrateRecord *crate, int side)
{
    CrateRecord *other = GroupCrates(group);
    for (int i = 0; i < group->count; i++, other++) {
        if (other == crate || !Solid(other) || other->gx != crate->gx || other->gz != crate->gz)
            continue;
        // Above and below are judged by the crates' present heights, while the overlap is with the
        // object's span, ends included.
        if ((side > 0 ? other->y > crate->y : other->y < crate->y) && other->y <= obj->top &&
            other->y + CRATE_SIZE >= obj->bottom)
            return 1;
    }
    return 0;
}

int CrateAbove(GameObject *obj, struct CrateGroup *group, CrateRecord *crate)
{
    return CrateInColumn(obj, group, crate, 1);
}

int CrateBelow(GameObject *obj, struct CrateGroup *group, CrateRecord *crate)
{
    return CrateInColumn(obj, group, crate, -1);
}

int CrateOnTop(struct CrateGroup *group, CrateRecord *crate)
{
    CrateRecord *other = GroupCrates(group);
    for (int i = 0; i < group->count; i++, other++) {
        // The exact compare fits the way Fall seats a crate, at precisely the lower one's y plus
        // CRATE_SIZE; a crate in mid-hop does not count.
        if (other != crate && Solid(other) && other->gx == crate->gx && other->gz == crate->gz &&
            other->y == crate->y + CRATE_SIZE)
            return 1;
    }
    return 0;
}

int CrateLowest(struct CrateGroup *group, CrateRecord *crate)
{
    CrateRecord *other = GroupCrates(group);
    for (int i = 0; i < group->count; i++, other++) {
        // Outlines count here, unlike in the Solid tests: being on is enough.
        if (other != crate && other->on && other->gx == crate->gx && other->gz == crate->gz && other->y < crate->y)
            return 0;
    }
    return 1;
}

int CrateInTheWay(GameObject *, struct CrateGroup *group, CrateRecord *crate, int x, int z,
                  const unsigned char *kinds)
{
    for (int i = group->first; i < group->first + group->count; i++) {
        // kinds is indexed like Crate itself, not from the group's first record. Height is not
        // compared, so a side contact anywhere in the column x, z blocks.
        if (&Crate[i] != crate && kinds[i] == 1 && Crate[i].gx == x && Crate[i].gz == z)
            return 1;
    }
    return 0;
}

CrateRecord *CrateInSlot(struct CrateGroup *group, int x, int y, int z)
{
    CrateRecord *crate = GroupCrates(group);
    for (int i = 0; i < group->count; i++, crate++) {
        // Matches the layout cell gy, not the present height y, so a crate that has dropped is
        // still found under its own cell.
        if (Solid(crate) && crate->gx == x && crate->gy == y && crate->gz == z)
            return crate;
    }
    return nullptr;
}

CrateItem *FindLocalCrate(KHVEC *pos)
{
    for (CrateItem *item = NextCrate(nullptr); item; item = NextCrate(item)) {
        KHVEC offset = {pos->x - item->pos.x, pos->y - item->pos.y, pos->z - item->pos.z}, local;
        // The point is brought into the item's own axes, so one limit serves for crates at any
        // angle. The first match is returned, not the nearest.
        KhVecRotateY(&local, &offset, -(int)item->angle);
        if (fabsf(local.x) < LOCAL_CRATE_LIMIT && fabsf(local.y) < LOCAL_CRATE_LIMIT &&
            fabsf(local.z) < LOCAL_CRATE_LIMIT)
            return item;
    }
    return nullptr;
}

CrateItem *FindOverlap(CrateItem *item)
{
    static const float sides[2] = {-CRATE_HALF, CRATE_HALF};
    for (float x : sides) {
        for (float z : sides) {
            for (float y : sides) {
                KHVEC corner = {x, y, z}, turned;
                KhVecRotateY(&turned, &corner, item->angle);
                KHVEC pos = {item->pos.x + turned.x, item->pos.y + turned.y, item->pos.z + turned.z};
                if (CrateItem *found = FindLocalCrate(&pos))
                    return found;
            }
        }
    }
    // The corners alone miss a cube in exactly the same place and angle: they then lie at the
    // half-extent, just beyond LOCAL_CRATE_LIMIT. The centre catches that case.
    return FindLocalCrate(&item->pos);
}

// Sphere against sphere, with the first match returned. A radius of 0.5 gives a reach of 1.6, so
// squared distances below 2.56 hit. On a miss the pointers are null but temp_crate_type keeps its
// earlier value.
CrateRecord *HitCrateBalloons(KHVEC *pos, float radius)
{
    temp_pGroup = nullptr;
    temp_pCrate = nullptr;
    float reach = radius + CRATEBALLOONRADIUS;
    for (int g = 0; g < CRATEGROUPCOUNT; g++) {
        struct CrateGroup *group = &CrateGroup[g];
        CrateRecord *crate = GroupCrates(group);
        for (int i = 0; i < group->count; i++, crate++) {
            if (!crate->on || !(crate->flags & CRATE_FLAG_FLOATING))
                continue;
            float dx = crate->cx - pos->x, dy = crate->y + CRATEBALLOONOFFSET - pos->y, dz = crate->cz - pos->z;
            if (dx * dx + dy * dy + dz * dz < reach * reach) {
                temp_pGroup = group;
                temp_pCrate = crate;
                temp_crate_type = GetCrateType(crate, 0);
                return crate;
            }
        }
    }
    return nullptr;
}

static float Axis(const KHVEC *v, int axis) { return axis == 0 ? v->x : axis == 1 ? v->y : v->z; }

// Finds where the segment enters the box. On each axis just the side facing the start can match,
// so a segment that starts strictly inside gives 0. A miss leaves temp_face and temp_ratio
// untouched.
int RayIntersectCuboid(const KHVEC *start, const KHVEC *end, const KHVEC *lo, const KHVEC *hi)
{
    static const struct {
        int axis, other[2], low_face, high_face;
    } faces[3] = {
        {0, {1, 2}, CRATE_FACE_LOW_X, CRATE_FACE_HIGH_X},
        {2, {0, 1}, CRATE_FACE_LOW_Z, CRATE_FACE_HIGH_Z},
        {1, {0, 2}, CRATE_FACE_BOTTOM, CRATE_FACE_TOP},
    };
    for (const auto &f : faces) {
        float from = Axis(start, f.axis), to = Axis(end, f.axis), low = Axis(lo, f.axis), high = Axis(hi, f.axis);
        float plane;
        int face;
        // Going from -1 to 3 with low at 0 crosses this plane at ratio (0 + 1) / (3 + 1) = 0.25;
        // the other two axes are then checked at that point.
        if (from <= low && to >= low) {
            plane = low;
            face = f.low_face;
        } else if (from >= high && to <= high) {
            plane = high;
            face = f.high_face;
        } else
            continue;
        // a segment lying in the plane divides zero by zero: that must not be NaN
        float ratio = KhSatDiv(plane - from, to - from);
        bool within = true;
        for (int other : f.other) {
            float a = Axis(start, other), at = a + (Axis(end, other) - a) * ratio;
            within = within && at >= Axis(lo, other) && at <= Axis(hi, other);
        }
        if (within) {
            temp_face = face;
            temp_ratio = ratio;
            return 1;
        }
    }
    return 0;
}

static bool InBox(const KHVEC *p, const KHVEC *lo, const KHVEC *hi)
{
    return p->x >= lo->x && p->x <= hi->x && p->y >= lo->y && p->y <= hi->y && p->z >= lo->z && p->z <= hi->z;
}

// Keeps the nearest entry over all groups. A hit must come before ratio 1, so touching a crate
// exactly at the segment's end is a miss, which leaves ratio 1 and face 0.
int CrateRayCast(const KHVEC *start, const KHVEC *end)
{
    float best = 1.0f;
    int best_face = 0;
    for (int g = 0; g < CRATEGROUPCOUNT; g++) {
        struct CrateGroup *group = &CrateGroup[g];
        // Both ends are tested as well because RayIntersectCuboid does not report a segment that
        // starts inside the group's bounds.
        if (!InBox(start, &group->min, &group->max) && !InBox(end, &group->min, &group->max) &&
            !RayIntersectCuboid(start, end, &group->min, &group->max))
            continue;
        // The turn keeps proportions along the segment, so ratios from differently turned groups
        // can be compared directly.
        KHVEC from = ToGroup(group, start->x, start->z), to = ToGroup(group, end->x, end->z);
        from.y = start->y;
        to.y = end->y;
        CrateRecord *crate = GroupCrates(group);
        for (int i = 0; i < group->count; i++, crate++) {
            if (!Solid(crate))
                continue;
            KHVEC lo = {crate->gx * CRATE_SIZE, crate->y, crate->gz * CRATE_SIZE};
            KHVEC hi = {lo.x + CRATE_SIZE, lo.y + CRATE_SIZE, lo.z + CRATE_SIZE};
            if (RayIntersectCuboid(&from, &to, &lo, &hi) && temp_ratio < best) {
                best = temp_ratio;
                best_face = temp_face;
            }
        }
    }
    // The bounds test and later crates overwrite the globals during the loop, so the best pair is
    // held locally and written back last. The face is in the axes of the group that was hit.
    temp_ratio = best;
    temp_face = best_face;
    return best < 1.0f;
}
