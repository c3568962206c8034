// The world's public questions: height probes, ray casts and the accessors
// of what the last query met.
#include "gamelib/terrain/terrain.h"

#include "khmath/khsatfloat.h"
#include "khps2/asmdma.h"

// Answers height probes and ray casts by running a short query of its own. Probe and RayCast take
// a context from the scratchpad, make it the current TerI, gather candidates, cast, then release
// it and restore the caller's TerI, so they can run in the middle of another query. What they met
// stays in globals that the accessors at the end read, and the next query replaces it. Without
// pollist there is no terrain to ask and the calls return at once.
enum { MASK_SOLID = 0 };
#define PROBE_TOLERANCE 5.0f
// Taken off the hit time, a fraction of the vector, so a ray ends 1% of its length before the
// surface.
#define RAY_BACKOFF 0.01f
#define RAY_EPSILON 0.00001f

static float Probe(const KHVEC *point, int mask, int platforms, float tolerance)
{
    if (!pollist)
        return TERR_NO_HEIGHT;
    TerrainQueryContext *saved = TerI;
    // The context is left unset except for the list that NewScan writes, which is all NewScan and
    // NewCast use of it.
    TerI = (TerrainQueryContext *)KhScratchAlloc32(sizeof(TerrainQueryContext));
    // NewCast returns the height through the point's y, so it works on a copy.
    KHVEC p = *point;
    NewScan(&p, mask, platforms);
    NewCast(&p, tolerance);
    KhScratchRelease();
    TerI = saved;
    return p.y;
}

float NewShadow(const KHVEC *point) { return Probe(point, MASK_SOLID, 0, PROBE_TOLERANCE); }
float NewShadowMask(const KHVEC *point, int mask) { return Probe(point, mask, 0, PROBE_TOLERANCE); }
float NewShadowTol(const KHVEC *point, float, float tolerance) { return Probe(point, MASK_SOLID, 0, tolerance); }
float NewShadowTolMask(const KHVEC *point, int mask, float, float tolerance)
{
    return Probe(point, mask, 0, tolerance);
}
float NewShadowPlat(const KHVEC *point) { return Probe(point, MASK_SOLID, 1, PROBE_TOLERANCE); }
float NewShadowMaskPlat(const KHVEC *point, int mask) { return Probe(point, mask, 1, PROBE_TOLERANCE); }
float NewShadowTolPlat(const KHVEC *point, float, float tolerance) { return Probe(point, MASK_SOLID, 1, tolerance); }
float NewShadowTolMaskPlat(const KHVEC *point, int mask, float, float tolerance)
{
    return Probe(point, mask, 1, tolerance);
}

// Shortens the vector to the contact. Without a hit it stays whole; a start inside something gives
// zero. A vector of 10 with hit time 0.5 and backoff 0.01 becomes 4.9.
void RayImpact(KHVEC *vector)
{
    int kind = TerI->hitkind & ~TERR_HIT_OVERLAP;
    if (kind == TERR_HIT_NONE || kind > TERR_HIT_SPHERE)
        return;
    if (TerI->hitpiece >= 0)
        TerrainMoveImpactData();
    if (TerI->hitkind & TERR_HIT_OVERLAP) {
        *vector = khvec_zero;
        return;
    }
    TerI->hittime = TerI->hittime - TerI->backoff > 0 ? TerI->hittime - TerI->backoff : 0;
    KhVecScale(vector, &TerI->move, TerI->hittime);
}

// A cast with the candidates gather() puts in the context.
template <typename Gather>
static int RayCast(const KHVEC *start, KHVEC *vector, float radius, float backoff, float epsilon, Gather gather)
{
    // Cleared first, so that a miss does not leave the previous hit for TerrainInfo and
    // TerrainPlatId.
    plathitid = -1;
    TerrPoly = 0;
    TerrainQueryContext *saved = TerI;
    TerrainQueryContext *q = (TerrainQueryContext *)KhScratchAlloc32(sizeof(TerrainQueryContext));
    TerI = q;
    q->radius = radius;
    q->radius2 = radius * radius;
    q->invradius = KhSatDiv(1, radius);
    // Scale 1 makes the shape a sphere, for which candidates need no scaled copies.
    q->scale = q->scale2 = q->invscale = q->invscale2 = 1;
    q->startpos = q->pos = *start;
    q->startvel = q->move = *vector;
    q->scanmode = 1;
    q->owner = -1;
    q->info = 0;
    q->backoff = backoff;
    q->epsilon = epsilon;
    // Gathering reads position, move, radius and scan mode from the context, so it must follow the
    // assignments above.
    gather();
    DerotateMovementVector();
    HitTerrain();
    int kind = q->hitkind;
    if (kind != TERR_HIT_NONE) {
        RayImpact(vector);
        TerrainImpactNorm();
        // Shared with the height probes, so a ray that hits replaces their normal.
        ShadNorm = q->hitnorm;
    }
    KhScratchRelease();
    TerI = saved;
    return kind;
}

int NewRayCastSet(const KHVEC *start, KHVEC *vector, int platforms, float radius, float backoff, float epsilon)
{
    if (!pollist)
        return 0;
    return RayCast(start, vector, radius, backoff, epsilon, [&] { ScanTerrain(platforms, MASK_SOLID); });
}

int NewRayCastSetHandel(const KHVEC *start, KHVEC *vector, unsigned int *set, float radius, float backoff,
                        float epsilon)
{
    if (!pollist || !set)
        return 0;
    return RayCast(start, vector, radius, backoff, epsilon, [&] { ScanTerrainHandel(MASK_SOLID, set); });
}

int NewRayCast(const KHVEC *start, KHVEC *vector, float radius)
{
    return NewRayCastSet(start, vector, 0, radius, RAY_BACKOFF, RAY_EPSILON);
}

// These read the poly itself, which may be a turned copy that the next probe overwrites, so ask
// before probing again.
int ShadowInfo(void) { return ShadPoly ? ShadPoly->surface : -1; }
int EShadowInfo(void) { return EShadPoly ? EShadPoly->layers : -1; }
int TerrainInfo(void) { return TerrPoly ? TerrPoly->surface : -1; }
// Zero when the last probe found nothing, rather than reading through null.
void ShadowDir(KHVEC *out)
{
    // The first edge of the poly, not normalised.
    if (ShadPoly)
        KhVecSub(out, &ShadPoly->v[1], &ShadPoly->v[0]);
    else
        *out = khvec_zero;
}
int PlatformCrush(void) { return PlatCrush; }
int TerrainPlatId(void) { return plathitid; }

int InsideLineF(float px, float pz, float ax, float az, float bx, float bz)
{
    // Points on the line count as inside. For a line from (0, 0) to (0, 1), x 1 gives 1 and is
    // inside, x -1 gives -1 and is not.
    return (px - ax) * (bz - az) + (pz - az) * (ax - bx) >= 0;
}
