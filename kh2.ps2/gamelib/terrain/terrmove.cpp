// Moves through the collision world: up to four collide-and-slide passes on
// one gathered candidate list.
#include "gamelib/terrain/terrain.h"

#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"

#include <cmath>

// Carries a sphere through the terrain by finding a contact, turning its normal into world terms,
// then advancing and sliding along it. A move works in a scratch context reached through TerI,
// which OpenMove fills and CloseMove releases. NewTerrainScaleY squeezes y so that a stretched
// sphere becomes a round one, and can let a shape set by NewTerrAxisFreedom give way instead of
// sliding. The contact flags and wall normal are left in globals for the caller.
int terrhitflags;
KHVEC TerrWallNorm;
TerrainTrack *CurTrackInfo;

enum { MOVE_PASSES = 4 };
#define SLIDE_MARGIN 0.001f
// A squared length: a scaled move ends early once the contact normal is longer than about 1.22.
#define HITNORM_LIMIT2 1.5f

void TerrainMoveImpactData(void)
{
    // TerrPoly points at a copy, which the next polygon contact overwrites.
    TerrPolyInfo = *TerI->hitpoly;
    TerrPoly = &TerrPolyInfo;
}

void TerrainImpactNorm(void)
{
    int kind = TerI->hitkind & ~TERR_HIT_OVERLAP;
    if (kind != TERR_HIT_NONE && TerI->hitpiece >= 0)
        TerrainMoveImpactData();
    // Edge, corner and sphere normals are still in the motion frame and must be turned back; face
    // and wall normals are not.
    if (kind == TERR_HIT_EDGE || kind == TERR_HIT_CORNER || kind == TERR_HIT_SPHERE) {
        RotateVec(&TerI->hitnorm, &TerI->hitnorm);
        if (!(TerI->hitkind & TERR_HIT_OVERLAP))
            KhVecScale(&TerI->hitnorm, &TerI->hitnorm, TerI->invradius);
        if (kind == TERR_HIT_SPHERE)
            terrhitflags |= TERRHIT_SPHERE;
    }
    TerI->worldnorm = TerI->hitnorm;
    // Normals scale inversely to positions. With scale 2, (0.6, 0.8, 0) becomes (0.6, 0.4, 0),
    // about (0.83, 0.55, 0) once normalised. hitnorm keeps the query-space version for sliding the
    // move.
    if (TerI->scale != 1.0f) {
        TerI->worldnorm.y *= TerI->invscale;
        KhVecNorm(&TerI->worldnorm, &TerI->worldnorm);
    }
}

// v loses its part along n, and a little more so it leaves the surface.
void FullDeflect(const KHVEC *n, const KHVEC *v, KHVEC *dest)
{
    // n must be unit length. For n = (0, 1, 0) and v = (1, -2, 0), k is 2.001 and the result (1,
    // 0.001, 0). Motion already leaving the surface is cut to the same small margin. The local
    // copy lets dest be v itself.
    float k = -KhVecDot(n, v) + SLIDE_MARGIN;
    KHVEC d = *v;
    KhVecScaleAccum(&d, n, k);
    *dest = d;
}

int FullDeflectTest(const KHVEC *n, const KHVEC *v, KHVEC *dest, float limit)
{
    float k = -KhVecDot(n, v) + SLIDE_MARGIN;
    FullDeflect(n, v, dest);
    // Answers whether the part taken out is a small enough share of the speed. v is read again
    // here, after the deflection, so dest must be another vector.
    return fabsf(KhSatDiv(k, KhVecMag(v))) < limit;
}

void FullReflect(const KHVEC *n, const KHVEC *v, KHVEC *dest)
{
    KHVEC d = *v;
    KhVecScaleAccum(&d, n, -2 * KhVecDot(n, v));
    *dest = d;
}

static bool HitIsPlatform(void)
{
    // hitpiece is -1 for walls and must be checked before it is used as an index.
    return TerI->hitpiece >= 0 && terr[TerI->hitpiece].type == TERR_PIECE_PLATFORM;
}

// Standing on a platform ties the object to it; a platform moving away
// drags the object's horizontal velocity along.
static void PlatformContact(KHVEC *vel, TerrainImpactInfo *info)
{
    int slot = terr[TerI->hitpiece].plat;
    if (TerI->worldnorm.y > TERR_WALKABLE) {
        TerrAttachTrack(info, slot);
        TerI->move.y = 0;
        vel->y = 0;
    }
    const PlatformData &plat = platdata[slot];
    // Row 3 holds the position, so the difference is the platform's last step, with y brought into
    // query space.
    const float *now = plat.mtx->m[3], *was = plat.oldmtx.m[3];
    TerI->platmove = {now[0] - was[0], (now[1] - was[1]) * TerI->invscale, now[2] - was[2]};
    KhVecNorm(&TerI->platdir, &TerI->platmove);
    // The normal points at the object, so a positive product means the platform is coming towards
    // it and nothing is dragged.
    if (KhVecDot(&TerI->platdir, &TerI->hitnorm) > 0)
        return;
    float a = KhVecDot(&TerI->platdir, &TerI->startvel);
    if (a > 0) {
        // Takes the smaller of the object's own speed along the platform's direction and the
        // platform's step: 3 against 2 gives 2 * 0.95 = 1.9.
        a = fminf(a, KhVecDot(&TerI->platdir, &TerI->platmove)) * 0.95f;
        vel->x = TerI->platdir.x * a;
        vel->z = TerI->platdir.z * a;
    }
}

void TerrainImpact(KHVEC *pos, KHVEC *vel, TerrainImpactInfo *info)
{
    TerrainQueryContext *q = TerI;
    const KHVEC &n = q->hitnorm;
    if (q->hitkind == TERR_HIT_NONE) {
        // The rest of the move is free. pos is written here alone, going from the scaled centre
        // back to the sphere's lowest point.
        info->grounded = 0;
        *pos = {q->pos.x + q->move.x, (q->pos.y + q->move.y) * q->scale - q->radius * q->scale, q->pos.z + q->move.z};
        return;
    }
    if (!(q->hitkind & TERR_HIT_OVERLAP)) {
        // Stops a little short of the surface: a hittime of 0.5 with a backoff of 0.01 advances
        // 0.49 of the move and leaves 0.51 to slide. An overlap has no distance to advance.
        float t = fmaxf(q->hittime - q->backoff, 0);
        KhVecScaleAccum(&q->pos, &q->move, t);
        KhVecScale(&q->move, &q->move, 1 - t);
    }
    // The move is in query space and takes hitnorm; vel is in world space and takes worldnorm.
    FullDeflect(&n, &q->move, &q->move);
    FullDeflect(&q->worldnorm, vel, vel);
    if (q->worldnorm.y < TERR_WALKABLE)
        KhVecAdd(&TerrWallNorm, &TerrWallNorm, &q->worldnorm);
    // The sphere already cuts the surface, so it is nudged out along the normal and the next pass
    // gets the deflected move.
    if (q->hitkind & TERR_HIT_OVERLAP) {
        if (q->worldnorm.y < TERR_WALKABLE) {
            KHVEC push = {n.x * 0.005f, n.y * 0.002f, n.z * 0.005f};
            KhVecAdd(&q->pos, &q->pos, &push);
            KhVecAdd(&q->move, &q->move, &push);
            info->grounded = 1;
        } else {
            q->pos.y += n.y * 0.005f;
            q->move.y += n.y * 0.01f;
        }
        return;
    }
    if (q->worldnorm.y < TERR_WALKABLE) {
        // landed is left alone, so ground met in an earlier pass still counts after a wall.
        info->grounded = 0;
        terrhitflags |= TERRHIT_WALL;
        q->pos.x += n.x * 0.002f, q->pos.z += n.z * 0.002f;
        q->move.x += n.x * 0.003f, q->move.z += n.z * 0.003f;
        vel->x += n.x * 0.003f, vel->z += n.z * 0.003f;
    } else {
        terrhitflags |= TERRHIT_GROUND;
        info->landed = 1;
        info->grounded = 1;
        q->pos.y += n.y * 0.001f;
    }
    if (HitIsPlatform())
        PlatformContact(vel, info);
}

void AddCollisionSphere(const KHVEC *centre, float radius)
{
    // Spheres beyond the table's size are dropped silently; the stored ones last until a move
    // closes.
    if (curSphereter >= TERR_SPHERES)
        return;
    SphereData[curSphereter++] = {*centre, radius};
}

void TerrFlush(void)
{
    curSphereter = 0;
    TerrShapeAdjCnt = 0;
}

// Opens the move's context with the shape's centre; 0 when a landed object
// at rest away from platforms needs no move.
static TerrainQueryContext *OpenMove(const KHVEC *pos, const KHVEC *vel, TerrainImpactInfo *info, short owner,
                                     float restspeed, float radius, float scale)
{
    plathitid = -1;
    TerrPoly = 0;
    PlatCrush = 0;
    TerrWallNorm = {0, 0, 0};
    CurTrackInfo = ScanTerrId(info);
    // Taken before the early return below, so callers must run CloseMove even when they get 0.
    TerrainQueryContext *q = (TerrainQueryContext *)KhScratchAlloc32(sizeof(TerrainQueryContext));
    TerI = q;
    q->radius = radius;
    q->radius2 = radius * radius;
    q->invradius = KhSatDiv(1, radius);
    q->scale = scale;
    q->scale2 = scale * scale;
    q->invscale = KhSatDiv(1, scale);
    q->invscale2 = q->invscale * q->invscale;
    // The centre is still in world units here and during ScanTerrain; NewTerrainScaleY divides y
    // afterwards.
    q->startpos = q->pos = {pos->x, pos->y + radius * scale, pos->z};
    q->startvel = q->move = *vel;
    q->epsilon = 0.00001f;
    q->backoff = 0.01f;
    q->owner = owner;
    q->restspeed = restspeed;
    q->info = info;
    q->scanmode = 0;
    ScanTerrain(1, 0);
    // landed still holds the last move's answer, so it must be read before it is cleared below.
    // When this returns, the old landed, grounded and terrhitflags values stand.
    if (info->landed && fabsf(vel->x) < restspeed && fabsf(vel->y) < restspeed && fabsf(vel->z) < restspeed &&
        !platinrange)
        return 0;
    info->grounded = info->landed = 0;
    terrhitflags = 0;
    return q;
}

// Putting back the saved context lets one move run inside another. Clearing TerrShapeAdjCnt means
// a shape has to be announced again before its next move.
static void CloseMove(TerrainQueryContext *saved)
{
    KhScratchRelease();
    TerI = saved;
    curSphereter = 0;
    TerrShapeAdjCnt = 0;
}

// One pass's contact search; 1 when the response is to run.
static int FindContact(KHVEC *vel)
{
    // Each pass changes the move, so its angles and length must be worked out afresh before the
    // search.
    DerotateMovementVector();
    HitTerrain();
    StorePlatImpact();
    // Being inside a platform has its own handler, whose answer decides whether the ordinary
    // response runs.
    if (TerI->hitkind & TERR_HIT_OVERLAP && HitIsPlatform())
        return TerrainPlatformEmbedded(vel);
    return 1;
}

void NewTerrain(KHVEC *pos, KHVEC *vel, TerrainImpactInfo *info, short owner, float restspeed, float radius)
{
    if (!pollist)
        return;
    TerrainQueryContext *saved = TerI;
    TerrainQueryContext *q = OpenMove(pos, vel, info, owner, restspeed, radius, 1.0f);
    if (q) {
        for (int pass = 0; pass < MOVE_PASSES; pass++) {
            if (FindContact(vel)) {
                TerrainImpactNorm();
                TerrainImpact(pos, vel, info);
            }
            if (q->hitkind == TERR_HIT_NONE)
                break;
        }
        // The passes ran out while still in contact: keep the place reached and drop the rest of
        // the move. A free pass has already stored pos.
        if (q->hitkind != TERR_HIT_NONE)
            *pos = {q->pos.x, q->pos.y - radius, q->pos.z};
    }
    CloseMove(saved);
}

void NewTerrainScaleY(KHVEC *pos, KHVEC *vel, TerrainImpactInfo *info, short owner, float restspeed, float radius,
                      float scale)
{
    if (!pollist)
        return;
    TerrainQueryContext *saved = TerI;
    TerrainQueryContext *q = OpenMove(pos, vel, info, owner, restspeed, radius, scale);
    if (q) {
        q->pos.y *= q->invscale;
        q->move.y *= q->invscale;
        int budget = PlatformChecks(MOVE_PASSES, vel);
        do {
            if (FindContact(vel)) {
                TerrainImpactNorm();
                // A side step that answers 0 has moved the context itself, so the ordinary impact
                // must not run as well.
                if (!TerrShapeAdjCnt || TerrShapeSideStep(pos, vel, info))
                    TerrainImpact(pos, vel, info);
                budget--;
            }
            // Counts a platform overlap even when FindContact answered 0 and the budget was not
            // touched above, so such passes still use it up.
            if (q->hitkind & TERR_HIT_OVERLAP && HitIsPlatform())
                budget--;
        } while (q->hitkind != TERR_HIT_NONE && budget > 0 && KhVecMagSqr(&q->hitnorm) <= HITNORM_LIMIT2);
        if (q->hitkind != TERR_HIT_NONE)
            *pos = {q->pos.x, q->pos.y * scale - radius * scale, q->pos.z};
    }
    CloseMove(saved);
}

TerrainShape *TerrShape;

enum { SHAPE_PASSES = 2 };
#define SHAPE_STEEP_CONTACT 0.5f // an edge or corner this walkable sends the body sideways
#define SHAPE_CEILING -0.8f      // contacts facing down more than this are left to the slide
#define SHAPE_SIDE_STEP 0.15f    // of the width, the sideways step off an edge or corner
#define SHAPE_SIDE_GIVE 0.05f    // of the width, what the body gives way then
#define SHAPE_ACROSS 0.2f        // of the width, how far the body may give way across its axis

void NewShapeInit(TerrainShape *shape) { shape->x = shape->y = shape->z = 0; }

static KHVEC ShapeAxis(void)
{
    int angle = (int)TerrShape->angle;
    // A horizontal unit vector: angle 0 gives +x and a quarter turn gives -z.
    return {KhTrigCos(angle), 0, -KhTrigSin(angle)};
}

void NewTerrAxisFreedom(TerrainShape *shape, KHVEC *pos)
{
    // Only the pointer is kept, so the shape must outlive the move that follows. A non-zero count
    // is what sends contacts in NewTerrainScaleY to TerrShapeSideStep.
    TerrShape = shape;
    TerrShapeAdjCnt = SHAPE_PASSES;
    KHVEC axis = ShapeAxis();
    TerrainSideClamp(&axis, pos);
}

void TerrainSideClamp(const KHVEC *axis, KHVEC *pos)
{
    TerrainShape &s = *TerrShape;
    float along = s.width, across = SHAPE_ACROSS * s.width;
    // Splits the offset into a part along the axis and one across it, and limits each by itself.
    float u = fminf(fmaxf(s.x * axis->x + s.z * axis->z, -along), along);
    float w = fminf(fmaxf(s.x * axis->z - s.z * axis->x, -across), across);
    float x = u * axis->x + w * axis->z, z = u * axis->z - w * axis->x;
    // pos shifts against the change, so position plus offset stays the same. With width 10, axis
    // +x and s.x = 12, the offset becomes 10 and pos.x rises by 2.
    pos->x -= x - s.x;
    pos->z -= z - s.z;
    s.x = x, s.z = z;
}

// Instead of sliding, the body gives way: sideways off a walkable edge or
// corner, else along its axis; 1 when the ordinary slide is to run.
int TerrShapeSideStep(KHVEC *, KHVEC *vel, TerrainImpactInfo *info)
{
    TerrainQueryContext *q = TerI;
    TerrainShape &s = *TerrShape;
    int kind = q->hitkind & ~TERR_HIT_OVERLAP;
    if (kind == TERR_HIT_NONE)
        return 1;
    bool edge = kind == TERR_HIT_EDGE || kind == TERR_HIT_CORNER;
    if (!edge && (q->worldnorm.y > TERR_WALKABLE || q->worldnorm.y < SHAPE_CEILING))
        return 1;
    KHVEC axis = ShapeAxis();
    // startpos and startvel are reused to remember this pass's position and move; the displacement
    // and the restored move below depend on them.
    q->startpos = q->pos;
    q->startvel = q->move;
    q->move.y = 0;
    if (edge && q->worldnorm.y >= SHAPE_STEEP_CONTACT) {
        // With width 10 and hitnorm.x = 0.6 the step is 0.9, and the offset takes 0.3 at once.
        q->move.x = q->hitnorm.x * s.width * SHAPE_SIDE_STEP;
        q->move.z = q->hitnorm.z * s.width * SHAPE_SIDE_STEP;
        s.x += q->hitnorm.x * s.width * SHAPE_SIDE_GIVE;
        s.z += q->hitnorm.z * s.width * SHAPE_SIDE_GIVE;
    } else {
        // k is how far the surface faces along the axis. For a surface facing square across it,
        // the present offset picks the direction; with no offset along the axis either, the slide
        // takes over.
        float k = axis.x * q->worldnorm.x + axis.z * q->worldnorm.z;
        if (k == 0)
            k = KhSatDiv(s.x * axis.x + s.z * axis.z, s.width);
        if (k == 0)
            return 1;
        // The root strengthens small shares and keeps the sign: 0.25 becomes 0.5 and -0.25 becomes
        // -0.5.
        k = copysignf(sqrtf(fabsf(k)), k);
        q->move.x = k * axis.x * s.width + s.x;
        q->move.z = k * axis.z * s.width + s.z;
    }
    // TerrainImpact writes to its arguments, so these copies shield the caller's velocity and
    // contact info from the trial step.
    KHVEC scratch_pos, scratch_vel = *vel;
    TerrainImpactInfo scratch_info = *info;
    // The count is shared by the whole move; once it is zero, later contacts go straight to the
    // ordinary slide.
    while (TerrShapeAdjCnt > 0) {
        TerrShapeAdjCnt--;
        DerotateMovementVector();
        HitTerrain();
        if (q->hitkind == TERR_HIT_NONE)
            break;
        TerrainImpactNorm();
        TerrainImpact(&scratch_pos, &scratch_vel, &scratch_info);
    }
    KhVecAdd(&q->pos, &q->pos, &q->move);
    // Whatever the side step moved the centre is added to the body's offset.
    s.x += q->pos.x - q->startpos.x;
    s.z += q->pos.z - q->startpos.z;
    // A free side step leaves no hit, which would end the caller's loop before pos is written.
    // Marking a face contact forces another pass with the original move.
    q->hitkind = TERR_HIT_FACE;
    q->move = q->startvel;
    // Comes last, so that an offset past its limits is handed back to the position.
    TerrainSideClamp(&axis, &q->pos);
    return 0;
}

void CubeImpact(const KHMTX *a, const KHMTX *b, const KHVEC *dir, KHVEC *dest, float size)
{
    static const KHVEC corners[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                     {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    auto rotated = [](const KHMTX *m, const KHVEC &c) {
        return KHVEC{c.x * m->m[0][0] + c.y * m->m[1][0] + c.z * m->m[2][0],
                     c.x * m->m[0][1] + c.y * m->m[1][1] + c.z * m->m[2][1],
                     c.x * m->m[0][2] + c.y * m->m[1][2] + c.z * m->m[2][2]};
    };
    int chosen = 0;
    float best = 10000.0f;
    for (int i = 0; i < 8; i++) {
        KHVEC ca = rotated(a, corners[i]), cb = rotated(b, corners[i]);
        float da = KhVecDot(dir, &ca), db = KhVecDot(dir, &cb);
        // Looks for a corner that lies further along dir under a than under b, and among those
        // takes the one least far along dir. With no such corner, corner 0 stands.
        if (db < da && da < best)
            best = da, chosen = i;
    }
    // Only the rotations were compared; the result is placed with a's position, and size is half
    // the cube's edge because the corners are at plus and minus 1.
    KHVEC c = rotated(a, corners[chosen]);
    *dest = {a->m[3][0] + c.x * size, a->m[3][1] + c.y * size, a->m[3][2] + c.z * size};
}
