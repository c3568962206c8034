// Moving platforms: pieces whose polys follow a matrix that the scene
// animates. Kept in step once a frame; a move carries what stands on them
// and resolves what they pushed into.
#include "gamelib/terrain/terrain.h"

#include "khmath/khsatfloat.h"
#include "khps2/asmdma.h"

#include <cmath>

// Keeps platform pieces in step with their matrices and moves shapes along with them or out of
// them. A platform's motion is the difference between its matrix and oldmtx, so
// TerrainPlatformOldUpdate has to run before the matrices change, and TerrainPlatformNewUpdate
// after, to place the pieces. PlatformChecks looks for a platform under the shape and walks the
// shape to where that platform took it; TerrainPlatformEmbedded replays the motion to free a shape
// the platform moved into. Both work through the global TerI, switch it to an inner context on the
// scratchpad and put it back before they return.
KHVEC PlatImpactNorm;
TerrainPoly PlatImpactTer;
// Scratch of CarriedPoint, overwritten on each call, so results are copied out at once.
KHMTX tertempmat;
float tertempvec4[4];

#define PROBE_LIFT 0.2f      // the carry's probe starts this far above the carried centre
#define PROBE_DROP 0.4f      // and looks this far down
#define STANDING_GAP 0.01f   // the probed ground must lie this close under the shape
#define JUMP_MARGIN 0.02f    // rising this much faster than the platform leaves it
#define CARRY_LIFT 0.0025f   // a carried shape is set this far above a platform that does not turn
#define SLIDE_LIMIT 0.5f     // a carry slid this much along a blocking normal gives up
#define STRETCH_LIMIT 1.6f   // or when the slid path would be this much longer
#define REPLAY_STRETCH 1.3f  // the platform's motion replayed backwards, lengthened
#define REPLAY_START 0.91f   // the replay starts this far along it, backwards
#define SNAP_TOLERANCE 5.0f  // the cast under a pushed shape
#define SNAP_BELOW -0.008f   // ground this far below the pushed shape is not snapped to
#define SNAP_ABOVE 0.009f    // ground up to this far above is

static bool IsSlot(int slot) { return slot >= 0 && slot < TERR_MAX_PLATFORMS; }

// Vectors are rows multiplied from the left, so row 3 holds x, y and z of the translation.
static const float *Translation(const KHMTX *m) { return m->m[3]; }

void TerrainPlatformOldUpdate(void)
{
    for (PlatformData &plat : platdata)
        if (plat.mtx)
            plat.oldmtx = *plat.mtx;
    // TerrAttachTrack refills the timer; a track nobody refreshes runs down and is freed by
    // clearing its owner. A timer of 1 ends on this call.
    for (TerrainTrack &track : TrackInfo)
        if (track.owner && --track.timer <= 0)
            track.owner = 0;
}

void TerrainPlatformNewUpdate(void)
{
    for (const PlatformData &plat : platdata) {
        if (!plat.mtx)
            continue;
        // The piece takes over the translation alone. Turning stays in the matrix and is applied
        // to copies of the polys when they are gathered.
        const float *t = Translation(plat.mtx);
        terr[plat.piece].pos = {t[0], t[1], t[2]};
    }
}

// Clones the first live platform with the same inst into the lowest free slot, so one such
// platform must already exist. On -1 nothing has been changed.
int NewPlatInst(KHMTX *mtx, int inst)
{
    if (terlistptr >= TERR_LIST_ENTRIES || situtotal >= TERR_MAX_PIECES || !mtx)
        return -1;
    int slot = -1, source = -1;
    // One pass finds both: with slots 0 and 2 live, slot 1 free and the wanted inst on 2, slot
    // becomes 1 and source 2.
    for (int p = 0; p < TERR_MAX_PLATFORMS; p++) {
        if (!platdata[p].mtx && slot < 0)
            slot = p;
        if (platdata[p].mtx && platdata[p].inst == inst && source < 0)
            source = p;
    }
    if (slot < 0 || source < 0)
        return -1;
    int n = situtotal++;
    // The copy takes the data pointer along, so clone and source read the same polys. It also
    // keeps the source's position until TerrainPlatformNewUpdate runs.
    terr[n] = terr[platdata[source].piece];
    terr[n].plat = (short)slot;
    terr[n].type = TERR_PIECE_PLATFORM;
    // Appending here extends the platform group only because that group's entries are the last
    // ones in terrlist.
    terrlist[terlistptr++] = (unsigned short)n;
    terrgroup[TERR_PLATFORM_GROUP].count++;
    PlatformData &plat = platdata[slot];
    plat.mtx = mtx;
    plat.oldmtx = *mtx; // no motion until the next frame's update
    plat.inst = (short)inst;
    plat.piece = (short)n;
    plat.flags &= ~TERR_FLAG_ROTATES;
    return slot;
}

// Fills the hole with the last piece, so piece numbers stay dense but can change: an index kept
// elsewhere may name another piece afterwards, while slot numbers stay valid.
int DeletePlatinst(int slot)
{
    if (!IsSlot(slot) || !platdata[slot].mtx)
        return 0;
    int hole = platdata[slot].piece, last = situtotal - 1;
    situtotal--;
    terlistptr--;
    // The moved piece's slot must follow it. With ten pieces and hole 4, piece 9 becomes piece 4
    // and its slot now says 4.
    if (IsSlot(terr[last].plat))
        platdata[terr[last].plat].piece = (short)hole;
    platdata[slot].mtx = 0;
    terr[hole] = terr[last];
    terr[last].type = TERR_PIECE_FREE;
    TerrainGroup &group = terrgroup[TERR_PLATFORM_GROUP];
    // The hole's number stays listed, as it names the moved piece now; the entry to drop is the
    // last piece's, which therefore has to be in the platform group. Listed 7, 8, 9 with 7
    // deleted, the group ends as 7, 8.
    for (int e = group.first; e < group.first + group.count; e++) {
        if (terrlist[e] == last) {
            terrlist[e] = terrlist[terlistptr];
            break;
        }
    }
    group.count--;
    return 1;
}

// Leaves oldmtx alone, so any difference between the two matrices counts as motion until the next
// TerrainPlatformOldUpdate. The slot must be valid; it is not checked.
void UpdatePlatinst(int slot, KHMTX *mtx) { platdata[slot].mtx = mtx; }

void PlatInstRotate(int slot, int flag)
{
    // Takes just the TERR_FLAG_ROTATES bit from flag, so callers pass that bit and not merely
    // something nonzero.
    platdata[slot].flags = (platdata[slot].flags & ~TERR_FLAG_ROTATES) | (flag & TERR_FLAG_ROTATES);
}

void TerrainPlatGetMtx(int slot, PlatformData **record, KHMTX **mtx)
{
    // A negative slot leaves both outputs as they were, so the caller presets them.
    if (slot < 0)
        return;
    *record = &platdata[slot];
    *mtx = platdata[slot].mtx;
}

// Hands out the impact kept by StorePlatImpact once: the id is cleared on return, and a second
// call gives 0 and writes nothing. Any of the pointers may be null.
int PlatImpactInfo(KHVEC *norm, int *surface, int *layers)
{
    int slot = PlatImpactId;
    if (slot) {
        if (norm)
            *norm = PlatImpactNorm;
        if (surface)
            *surface = PlatImpactTer.surface;
        if (layers)
            *layers = PlatImpactTer.layers;
    }
    PlatImpactId = 0;
    return slot;
}

TerrainTrack *TerrAttachTrack(TerrainImpactInfo *info, int slot)
{
    // An existing track is reused and just refreshed; a new one is taken when the shape has none,
    // and null comes back when none can be had.
    TerrainTrack *track = CurTrackInfo;
    if (!track) {
        track = AllocTerrId();
        if (!track)
            return 0;
        CurTrackInfo = track;
        track->owner = info;
    }
    track->timer = TERR_TRACK_FRAMES;
    track->flags |= TERR_TRACK_STANDING;
    track->plat = (short)slot;
    return track;
}

void PlatformConnect(TerrainImpactInfo *info, KHVEC *move, KHVEC *vel, int slot)
{
    TerrAttachTrack(info, slot);
    // Both vertical parts are cleared even when no track was free, so the shape does not fall into
    // the platform.
    move->y = 0;
    vel->y = 0;
}

void OffPlat(void) {}

void StorePlatImpact(void)
{
    const TerrainQueryContext *q = TerI;
    if (q->hitkind == TERR_HIT_NONE || q->hitpiece == -1 || terr[q->hitpiece].type != TERR_PIECE_PLATFORM)
        return;
    KHVEC n;
    // Face normals are used as they are. The others are in the frame of the derotated move and are
    // turned back; without the overlap bit they are also divided by the radius to get unit length.
    switch (q->hitkind) {
    case TERR_HIT_FACE:
    case TERR_HIT_FACE | TERR_HIT_OVERLAP:
        n = q->hitnorm;
        break;
    case TERR_HIT_EDGE:
    case TERR_HIT_CORNER:
    case TERR_HIT_SPHERE:
        RotateVec(&q->hitnorm, &n);
        KhVecScale(&n, &n, q->invradius);
        break;
    case TERR_HIT_EDGE | TERR_HIT_OVERLAP:
    case TERR_HIT_CORNER | TERR_HIT_OVERLAP:
    case TERR_HIT_SPHERE | TERR_HIT_OVERLAP:
        RotateVec(&q->hitnorm, &n);
        break;
    default:
        return;
    }
    // Query space is squashed in y, so a normal found there needs its y multiplied by invscale to
    // fit the real surface. With invscale 0.5, (0.6, 0.8) becomes (0.6, 0.4) and, normalised,
    // (0.83, 0.55).
    if (q->scale != 1.0f) {
        n.y *= q->invscale;
        KhVecNorm(&n, &n);
    }
    PlatImpactNorm = n;
    PlatImpactId = terr[q->hitpiece].plat;
    PlatImpactTer = *q->hitpoly;
}

// Moves the query to its contact point and returns 0, or returns 1 with the position untouched
// when the shape already overlaps something.
int TerrainImpactPlatform(TerrainImpactInfo *info)
{
    TerrainQueryContext *q = TerI;
    int kind = q->hitkind & ~TERR_HIT_OVERLAP;
    if (kind != TERR_HIT_NONE && kind <= TERR_HIT_SPHERE && q->hitpiece >= 0)
        TerrainMoveImpactData();
    if (q->hitkind == TERR_HIT_NONE) {
        info->grounded = 0;
        KhVecAdd(&q->pos, &q->pos, &q->move);
        return 0;
    }
    if (q->hitkind > TERR_HIT_SPHERE)
        return 1;
    // Stops short of the contact: a hit time of 0.5 with a backoff of 0.01 uses 0.49 of the move.
    // The clamp keeps an immediate hit from moving the shape backwards.
    q->hittime = fmaxf(q->hittime - q->backoff, 0);
    KhVecScaleAccum(&q->pos, &q->move, q->hittime);
    if (q->worldnorm.y < TERR_WALKABLE) {
        info->grounded = 0;
    } else {
        info->grounded = info->landed = 1;
        q->pos.y += q->hitnorm.y * 0.002f;
    }
    return 0;
}

// Switches the platform part's groups of one piece off (negative counts),
// or every group of the part on.
static void SwitchPlatformGroups(int piece, bool on)
{
    // Starts at listend, where the platform groups begin. The walk uses abs so that it can step
    // over groups already switched off.
    for (unsigned int *h = TerI->listend; *h; h += 1 + abs(TerrListCount(*h))) {
        int count = abs(TerrListCount(*h)), index = TerrListPiece(*h);
        if (on || index == piece)
            *h = TerrListHeader(on ? count : -count, index);
    }
}

// Tries the straight way from the query's position to target with the slot's own platform left
// out, and returns 1 when it is free. With apply, a blocked move advances the position and writes
// the point reached to target; on a free way the position is left for the caller to set.
int TerrainPlatformMoveCheck(KHVEC *target, KHVEC *normal, int slot, int apply, int keepoff)
{
    TerrainQueryContext *q = TerI;
    SwitchPlatformGroups(platdata[slot].piece, false);
    KHVEC move = q->move, hitnorm = q->hitnorm, worldnorm = q->worldnorm;
    short hitkind = q->hitkind, hitpiece = q->hitpiece;
    float hittime = q->hittime;
    KhVecSub(&q->move, target, &q->pos);
    DerotateMovementVector();
    HitTerrain();
    int kind = q->hitkind;
    if (apply && kind != TERR_HIT_NONE) {
        TerrainImpactNorm();
        TerrainImpactPlatform(q->info);
        if (normal)
            *normal = q->hitnorm;
        *target = q->pos;
    }
    // The outer query's own move and hit are still needed by its caller, so this trial must not
    // show in them.
    q->move = move, q->hitnorm = hitnorm, q->worldnorm = worldnorm;
    q->hitkind = hitkind, q->hitpiece = hitpiece, q->hittime = hittime;
    // With keepoff, a trial that ended in an overlap leaves the platform switched off for later
    // casts over the same list.
    if (!(keepoff && kind & TERR_HIT_OVERLAP))
        SwitchPlatformGroups(-1, true);
    return kind == TERR_HIT_NONE;
}

// Where the platform's motion since the last frame takes a point:
// through the old matrix's inverse, then the current matrix.
static void CarriedPoint(const PlatformData &plat, const KHVEC *point, KHVEC *out)
{
    // Example: old translation x 10, new 12, no turn. A point at x 11 is 1 in the platform's space
    // and comes out at 13.
    KhMtxInv(&tertempmat, &plat.oldmtx);
    KhMtxMul(&tertempmat, &tertempmat, plat.mtx);
    KhVecMtxTransform((KHVEC *)tertempvec4, point, &tertempmat);
    *out = *(KHVEC *)tertempvec4;
}

static bool PlatformTurns(const PlatformData &plat) { return plat.flags & TERR_FLAG_ROTATES; }

// A query context of its own on the scratchpad, sharing the outer one's
// shape; the caller switches TerI.
static TerrainQueryContext *OpenInner(const TerrainQueryContext *outer)
{
    // Position, move, list and listend are not copied; the caller fills what its cast needs.
    // CloseInner frees the context, so nothing may be read from it afterwards.
    TerrainQueryContext *q = (TerrainQueryContext *)KhScratchAlloc32(sizeof(TerrainQueryContext));
    q->radius = outer->radius, q->radius2 = outer->radius2, q->invradius = outer->invradius;
    q->scale = outer->scale, q->scale2 = outer->scale2;
    q->invscale = outer->invscale, q->invscale2 = outer->invscale2;
    q->backoff = outer->backoff, q->epsilon = outer->epsilon;
    q->owner = outer->owner, q->info = outer->info, q->scanmode = outer->scanmode, q->restspeed = outer->restspeed;
    return q;
}

static void CloseInner(TerrainQueryContext *outer)
{
    KhScratchRelease();
    TerI = outer;
}

// Where the standing shape would be had it moved with its platform.
static void CarriedCentre(const TerrainQueryContext *outer, const TerrainTrack *track, KHVEC *c)
{
    *c = outer->pos;
    // Without a standing track on a live platform the centre stays put and the probe looks
    // straight under the shape.
    if (!(track->flags & TERR_TRACK_STANDING) || !IsSlot(track->plat) || !platdata[track->plat].mtx)
        return;
    const PlatformData &plat = platdata[track->plat];
    KHVEC moved;
    if (PlatformTurns(plat)) {
        CarriedPoint(plat, &outer->pos, &moved);
    } else {
        const float *now = Translation(plat.mtx), *was = plat.oldmtx.m[3];
        // This takes the rise in world units; the assignment below scales the difference to query
        // space. With invscale 0.5 a rise of 0.1 lifts the centre by 0.05.
        moved = {c->x + now[0] - was[0], c->y + now[1] - was[1], c->z + now[2] - was[2]};
    }
    *c = {moved.x, c->y + (moved.y - c->y) * outer->invscale, moved.z};
}

// Copies the outer list's platform groups into the probe's list.
static void CopyPlatformGroups(const TerrainQueryContext *outer, TerrainQueryContext *probe)
{
    unsigned int *to = probe->list;
    // The inner loop includes the count itself, so a header travels with its addresses. A zero
    // header or a switched-off group ends the copy.
    for (const unsigned int *h = outer->listend; TerrListCount(*h) > 0; h += 1 + TerrListCount(*h))
        for (int i = 0; i <= TerrListCount(*h); i++)
            *to++ = h[i];
    *to = 0;
    // The probe's list holds nothing but platform groups, so its platform part starts at the
    // front.
    probe->listend = probe->list;
}

// Walks the outer centre towards the target past everything but the
// platform, sliding along what blocks; false when it gives up.
static bool CarryTo(KHVEC target, int slot, int *budget)
{
    TerrainQueryContext *q = TerI;
    KHVEC start = q->pos, d;
    KhVecSub(&d, &target, &start);
    float dist = KhVecMag(&d);
    KhVecScale(&d, &d, KhSatDiv(1, dist));
    for (;;) {
        // The budget is the caller's and must be at least 1 on entry, since the test below is for
        // exactly zero.
        --*budget;
        KHVEC n;
        if (TerrainPlatformMoveCheck(&target, &n, slot, 1, 0)) {
            q->pos = target;
            return true;
        }
        if (*budget == 0)
            return false;
        KHVEC done;
        KhVecSub(&done, &q->pos, &start);
        // How far along the wanted direction the shape has got, counted from the first start and
        // not from the last try.
        float a = KhVecDot(&d, &done);
        if (a >= dist)
            return false;
        // Cancels the part of d that runs into the surface, plus 0.001 to lead slightly off it.
        // For d (1, 0, 0) and n (-0.3, 0, 0.954), k is 0.301 and slid about (0.91, 0, 0.29).
        float k = -KhVecDot(&n, &d) + 0.001f;
        KHVEC slid = d;
        KhVecScaleAccum(&slid, &n, k);
        // Gives up when d runs into the surface at more than about 30 degrees. The negated
        // comparison also catches NaN.
        if (!(fabsf(KhSatDiv(k, KhVecMag(&d))) < SLIDE_LIMIT))
            return false;
        float along = KhVecDot(&d, &slid);
        if (along <= 0)
            return false;
        // Slid covers less ground along d than d does, so it is lengthened to make up the rest:
        // 0.5 left at 0.91 gives 0.55.
        float m = (dist - a) / along;
        if (m >= STRETCH_LIMIT)
            return false;
        target = q->pos;
        KhVecScaleAccum(&target, &slid, m);
        if (a == 0)
            return false;
    }
}

// Returns what is left of the budget. It needs a platform group in the outer list and a current
// track; otherwise nothing is tried.
int PlatformChecks(int budget, KHVEC *vel)
{
    TerrainQueryContext *outer = TerI;
    if (!outer->listend || TerrListCount(*outer->listend) == 0 || !CurTrackInfo)
        return budget;
    TerrainQueryContext *probe = OpenInner(outer);
    TerI = probe;
    CopyPlatformGroups(outer, probe);
    KHVEC c;
    CarriedCentre(outer, CurTrackInfo, &c);
    probe->pos = {c.x, c.y + PROBE_LIFT, c.z};
    probe->move = {0, -PROBE_DROP, 0};
    DerotateMovementVector();
    HitTerrain();
    StorePlatImpact();
    // Offsets the backoff that TerrainImpactPlatform subtracts, so the probe ends closer to the
    // contact.
    probe->hittime += 0.01f;
    TerrainImpactNorm();
    // The probe reports its landing here, so a platform that was merely looked at does not mark
    // the real shape as landed.
    TerrainImpactInfo scratch = {0, 0};
    TerrainImpactPlatform(&scratch);
    // CarryTo works on the outer query, but the probe stays allocated because its hit is read
    // until CloseInner.
    TerI = outer;
    float found = probe->pos.y - outer->radius;
    if (probe->hitkind == TERR_HIT_NONE || probe->hitpiece < 0 || fabsf(c.y - found - outer->radius) > STANDING_GAP ||
        probe->hitnorm.y < TERR_WALKABLE) {
        CloseInner(outer);
        return budget;
    }
    int slot = terr[probe->hitpiece].plat;
    const PlatformData &plat = platdata[slot];
    // Example: with the platform rising 0.05 a frame, a shape rising 0.06 is still carried and one
    // rising 0.08 has jumped off.
    if (!plat.mtx || (vel->y > JUMP_MARGIN && Translation(plat.mtx)[1] + JUMP_MARGIN - plat.oldmtx.m[3][1] < vel->y)) {
        CloseInner(outer);
        return budget;
    }
    KHVEC target = {c.x, found + outer->radius, c.z};
    if (IsSlot(CurTrackInfo->plat) && !PlatformTurns(platdata[CurTrackInfo->plat]))
        target.y += CARRY_LIFT;
    if (CarryTo(target, slot, &budget)) {
        // The poly may be one of ScaleTerrain's copies, which a later scan overwrites, so TerrPoly
        // points at a copy that lasts.
        TerrPolyInfo = *probe->hitpoly;
        TerrPoly = &TerrPolyInfo;
        // Done before y is cleared below, while the fall is still in the vectors.
        if (vel->y < 0) {
            FullDeflect(&ShadNorm, &outer->move, &outer->move);
            FullDeflect(&ShadNorm, vel, vel);
        }
        outer->info->landed = 1;
        TerrAttachTrack(outer->info, slot);
        outer->move.y = 0;
        vel->y = 0;
    }
    CloseInner(outer);
    return budget;
}

// The platform's motion since the last frame, replayed backwards from
// where the shape is, in query space.
static KHVEC ReplayMotion(const PlatformData &plat, const TerrainQueryContext *outer)
{
    const float *now = Translation(plat.mtx), *was = plat.oldmtx.m[3];
    KHVEC m = {was[0] - now[0], was[1] - now[1], was[2] - now[2]};
    if (PlatformTurns(plat)) {
        KHVEC image, back;
        CarriedPoint(plat, &outer->pos, &image);
        KhVecSub(&back, &outer->pos, &image);
        KhVecAdd(&m, &m, &back);
    }
    // A platform that went 0.1 along x gives -0.13 here; y is then brought into query space.
    KhVecScale(&m, &m, REPLAY_STRETCH);
    m.y *= outer->invscale;
    return m;
}

static bool PlatformMoved(const PlatformData &plat)
{
    const float *now = Translation(plat.mtx), *was = plat.oldmtx.m[3];
    if (now[0] != was[0] || now[1] != was[1] || now[2] != was[2])
        return true;
    if (!PlatformTurns(plat))
        return false;
    // Turning is compared just for platforms that rotate, since the polys of the others ignore it.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            if (plat.mtx->m[row][col] != plat.oldmtx.m[row][col])
                return true;
    return false;
}

// Treats the platform as still and lets the shape come at it instead. Returns 0 when the shape was
// placed, 1 when it is left where it was because the platform did not move or the replay still
// starts in an overlap.
int TerrainPlatformEmbedded(KHVEC *vel)
{
    TerrainQueryContext *outer = TerI;
    int piece = outer->hitpiece, slot = terr[piece].plat;
    const PlatformData &plat = platdata[slot];
    if (!plat.mtx || !PlatformMoved(plat))
        return 1;
    int spheres = curSphereter;
    curSphereter = 0;
    // Copies made for the inner scan go to the second array, as the outer list still points into
    // the first.
    ScaleTerrain = ScaleTerrainT2;
    TerrainQueryContext *inner = OpenInner(outer);
    TerI = inner;
    auto restore = [&] {
        CloseInner(outer);
        ScaleTerrain = ScaleTerrainT1;
        curSphereter = spheres;
    };
    inner->move = ReplayMotion(plat, outer);
    inner->pos = outer->pos;
    // For a push of 0.1 along x the shape starts 0.118 ahead and sweeps back to 0.012 behind its
    // present place, so it meets the platform's face from outside.
    KhVecScaleAccum(&inner->pos, &inner->move, -REPLAY_START);
    ScanPlatformPiece(piece);
    DerotateMovementVector();
    HitTerrain();
    TerrainImpactNorm();
    TerrainImpactInfo scratch = {0, 0};
    if (TerrainImpactPlatform(&scratch)) {
        restore();
        return 1;
    }
    TerI = outer;
    KHVEC target = inner->pos, under = inner->pos;
    // TerI is the outer context again, so this searches the outer list. NewCast overwrites y,
    // hence the separate point.
    NewCast(&under, SNAP_TOLERANCE);
    bool snap = false;
    if (under.y >= TERR_NO_HEIGHT) {
        outer->pos.y = target.y;
    } else {
        // How far the centre must go up to stand on the ground found. Ground 1.0, radius 0.5 and
        // centre 1.499 give 0.0035, which snaps. A larger step is taken when it is smaller than
        // the horizontal move, a slope below 45 degrees.
        float rise = under.y + outer->radius - target.y + CARRY_LIFT;
        float step2 = (rise - CARRY_LIFT) * (rise - CARRY_LIFT);
        if (rise >= SNAP_BELOW &&
            (rise < SNAP_ABOVE || step2 < outer->move.x * outer->move.x + outer->move.z * outer->move.z)) {
            target.y += rise;
            snap = true;
        }
    }
    if (!TerrainPlatformMoveCheck(&target, 0, slot, 1, 1))
        snap = false;
    outer->pos = target;
    if (snap && castnum >= 0 && terr[castnum].type == TERR_PIECE_PLATFORM) {
        outer->info->landed = 1;
        TerrAttachTrack(outer->info, terr[castnum].plat);
        outer->move.y = 0;
        vel->y = 0;
    } else if (CurTrackInfo) {
        // The track lives on until its timer ends, but without this bit CarriedCentre no longer
        // moves the shape with the platform.
        CurTrackInfo->flags &= ~TERR_TRACK_STANDING;
    }
    restore();
    return 0;
}
