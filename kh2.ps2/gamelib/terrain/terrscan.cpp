// Candidate gathering: boxes around a moving shape, cached columns under a
// point; and the vertical cast through a gathered column.
#include "gamelib/terrain/terrain.h"

#include "khmath/khsatfloat.h"

#include <cmath>

// Collects the polys a query may touch into word lists and finds the ground in a vertical column.
// A list is a run of groups, each a header with count and piece number followed by that many poly
// addresses, and ends with a zero header. ScanTerrain fills the current query's list for moving
// shapes, NewScan builds one for a point from cached columns, and the NewScanHandel functions
// store reusable sets on a scan stack that ScanTerrainHandel later filters. Platforms are gathered
// apart from fixed pieces because they move; NewCast reads the finished list and leaves its
// results in globals.
static_assert(sizeof(void *) == 4, "candidate lists hold 32-bit addresses");

// Two arrays, so that a nested scan can make copies while the outer list still points into the
// other. A new writer starts again at slot 0, which ends the life of earlier copies in the same
// array.
TerrainPoly ScaleTerrainT1[TERR_SCALED_POLYS], ScaleTerrainT2[TERR_SCALED_POLYS];
TerrainPoly *ScaleTerrain;
KHVEC WallSplList[TERR_WALL_POINTS];
int WallSplCount;
// After NewCast, shadhit and eshadhit are 1 for a surface above the point, 2 for one below and 3
// for none. The piece numbers are -1 when nothing was found.
int castnum, ecastnum, shadhit, eshadhit;
KHVEC ShadNorm, EShadNorm;
float EShadY;

enum { LIST_WORDS = 1 + TERR_QUERY_LIST_WORDS };

struct Box {
    float minx, maxx, miny, maxy, minz, maxz;
};

// Writes a candidate list: group headers and poly addresses, always keeping
// room for the next header and the terminator.
struct ListWriter {
    unsigned int *words;
    int limit; // words the list may fill, terminator included
    // header is the open group's reserved word and at the next free one. Both start a group ahead,
    // so addresses can be written before their count is known.
    int header = 0, at = 1;
    int copies = 0; // slots of ScaleTerrain used
    explicit ListWriter(unsigned int *list, int room = LIST_WORDS) : words(list), limit(room) {}
    // A full list drops further candidates silently. With a limit of 10 the last address goes to
    // word 7, leaving word 8 for the zero header.
    bool HasRoom() const { return at + 2 < limit; }
    void Add(const TerrainPoly *poly) { words[at++] = (unsigned int)(uintptr_t)poly; }
    // Fills in the reserved header and opens the next group. With header 0 and at 4, the count is
    // 3 and the next header is word 4. An empty group writes nothing and its header is used for
    // the next piece.
    void CloseGroup(int piece)
    {
        int count = at - header - 1;
        if (count == 0)
            return;
        words[header] = TerrListHeader(count, piece);
        header = at++;
    }
    // The zero lands on the open header, so addresses not yet closed into a group are lost.
    void Terminate() { words[header] = 0; }
};

// Polys without layers pass any mask, so a mask of 0 selects just those and -1 lets everything
// through.
static bool LayerPasses(const TerrainPoly *poly, int mask) { return poly->layers == 0 || (poly->layers & mask); }

// Min inclusive against the box's max, the box's min strictly below max.
static bool SpanTouches(float min, float max, float box_min, float box_max) { return min <= box_max && box_min < max; }

static bool ListTouchesXZ(const TerrainPolyList *list, const Box &b)
{
    return SpanTouches(list->minx, list->maxx, b.minx, b.maxx) && SpanTouches(list->minz, list->maxz, b.minz, b.maxz);
}

static bool PolyTouchesXZ(const TerrainPoly *poly, const Box &b)
{
    return SpanTouches(poly->minx, poly->maxx, b.minx, b.maxx) && SpanTouches(poly->minz, poly->maxz, b.minz, b.maxz);
}

static bool PolyTouches(const TerrainPoly *poly, const Box &b)
{
    return PolyTouchesXZ(poly, b) && SpanTouches(poly->miny, poly->maxy, b.miny, b.maxy);
}

static bool GroupTouches(const TerrainGroup &g, const Box &b)
{
    return g.minx <= b.maxx && b.minx <= g.maxx && g.minz <= b.maxz && b.minz <= g.maxz;
}

// A piece's box against a query box; max x inclusive, max y and z strict.
static bool PieceTouches(const KHVEC &min, const KHVEC &max, const Box &b)
{
    return min.x <= b.maxx && min.y <= b.maxy && min.z <= b.maxz && b.minx <= max.x && b.miny < max.y &&
           b.minz < max.z;
}

static bool PieceTouchesXZ(const KHVEC &min, const KHVEC &max, const Box &b)
{
    return min.x <= b.maxx && min.z <= b.maxz && b.minx <= max.x && b.minz < max.z;
}

static Box Relative(const Box &b, const KHVEC &pos)
{
    // Polys are stored relative to their piece, so the box is moved once instead of moving every
    // poly.
    return {b.minx - pos.x, b.maxx - pos.x, b.miny - pos.y, b.maxy - pos.y, b.minz - pos.z, b.maxz - pos.z};
}

static void Widen(Box &b, float by, bool vertical)
{
    b.minx -= by, b.maxx += by, b.minz -= by, b.maxz += by;
    if (vertical)
        b.miny -= by, b.maxy += by;
}

// The vertical scaling of an ellipsoid query applied to a copy.
static void ScaleCopy(TerrainPoly *copy, float piece_y)
{
    int corners = TerrPolyIsTriangle(copy) ? 3 : 4;
    // Heights scale about world zero, so the piece's y is added first and taken off again. With
    // invscale 0.5, a piece at 10 and a vertex at 2, the copy holds -4, which is 6 in the world,
    // half of 12.
    for (int i = 0; i < corners; i++)
        copy->v[i].y = (copy->v[i].y + piece_y) * TerI->invscale - piece_y;
    for (int t = 0; t < 2; t++) {
        if (t == 1 && corners == 3)
            break;
        KHVEC &n = copy->norm[t];
        // A normal stretches where positions shrink, or it would not stay perpendicular to the
        // squashed face. With scale 2, (0.6, 0.8, 0) becomes (0.6, 1.6, 0) and, normalised, (0.35,
        // 0.94, 0).
        float len = sqrtf(n.x * n.x + n.y * n.y * TerI->scale2 + n.z * n.z);
        n = {KhSatDiv(n.x, len), KhSatDiv(n.y * TerI->scale, len), KhSatDiv(n.z, len)};
    }
}

static void Rotate(KHVEC *v, const KHMTX *m)
{
    // Uses the upper three rows alone, as the translation is already in the piece's position. The
    // result is built apart because v is also the input.
    KHVEC r = {v->x * m->m[0][0] + v->y * m->m[1][0] + v->z * m->m[2][0],
               v->x * m->m[0][1] + v->y * m->m[1][1] + v->z * m->m[2][1],
               v->x * m->m[0][2] + v->y * m->m[1][2] + v->z * m->m[2][2]};
    *v = r;
}

// The copy's box fields are not filled, so box tests have to be made on the original. The slot
// number has no check of its own; callers test HasRoom first.
static TerrainPoly *NewCopy(ListWriter &w, const TerrainPoly *poly)
{
    TerrainPoly *copy = &ScaleTerrain[w.copies++];
    for (int i = 0; i < 4; i++)
        copy->v[i] = poly->v[i];
    copy->norm[0] = poly->norm[0];
    copy->norm[1] = poly->norm[1];
    copy->surface = poly->surface;
    copy->layers = poly->layers;
    copy->flags = poly->flags;
    copy->reserved = poly->reserved;
    return copy;
}

// Adds a candidate as it is, or as a scaled copy for an ellipsoid.
static void AddCandidate(ListWriter &w, const TerrainPoly *poly, const TerrainPiece &piece, int mask)
{
    if (!w.HasRoom() || !LayerPasses(poly, mask))
        return;
    // A sphere can use the loaded poly directly, which saves the copy.
    if (TerI->scale == 1.0f) {
        w.Add(poly);
        return;
    }
    TerrainPoly *copy = NewCopy(w, poly);
    ScaleCopy(copy, piece.pos.y);
    w.Add(copy);
}

static TerrainPoly *TurnedCopy(ListWriter &w, const TerrainPoly *poly, const KHMTX *m)
{
    TerrainPoly *copy = NewCopy(w, poly);
    for (int i = 0; i < 4; i++)
        Rotate(&copy->v[i], m);
    Rotate(&copy->norm[0], m);
    if (!TerrPolyIsTriangle(poly))
        Rotate(&copy->norm[1], m);
    return copy;
}

static void AddRotatedCandidate(ListWriter &w, const TerrainPoly *poly, const TerrainPiece &piece, const KHMTX *m,
                                int mask)
{
    if (!w.HasRoom() || !LayerPasses(poly, mask))
        return;
    // Turned first and scaled second, because the squash acts along world y and not along the
    // platform's own axis.
    TerrainPoly *copy = TurnedCopy(w, poly, m);
    if (TerI->scale != 1.0f)
        ScaleCopy(copy, piece.pos.y);
    w.Add(copy);
}

// The polys of a piece whose boxes touch the piece-relative box.
static void GatherPiece(ListWriter &w, const TerrainPiece &piece, const Box &rel, int mask)
{
    // Lists follow one another in memory until one with a negative marker. A list's own box
    // rejects its polys together before they are tested singly.
    for (TerrainPolyList *list = piece.data; list->marker >= 0; list = TerrNextList(list)) {
        if (!ListTouchesXZ(list, rel))
            continue;
        TerrainPoly *polys = TerrListPolys(list);
        for (int p = 0; p < list->count; p++)
            if (PolyTouches(&polys[p], rel))
                AddCandidate(w, &polys[p], piece, mask);
    }
}

// Whether a platform piece's polys turn with its matrix: its slot says, so
// a clone starts still whatever its source does.
static bool PlatformRotates(const TerrainPiece &piece) { return platdata[piece.plat].flags & TERR_FLAG_ROTATES; }

// A turning platform's polys lie anywhere within its radius of its origin
// (radius2 is squared); `reach` is what the query itself spans beyond its
// centre, so that a body touching the platform's far end meets it.
static bool WithinTurningReach(const TerrainPiece &piece, const KHVEC &d, float reach)
{
    const float slack = 0.2f;
    float r = sqrtf(piece.radius2) + reach;
    // The slack is on the squared distance. A radius2 of 25 and a reach of 1 give r 6, so squared
    // distances below 36.2 pass.
    return KhVecMagSqr(&d) - slack < r * r;
}

// A platform's box extended by 1.5 times its motion since the last frame,
// on the side it moved to.
static Box PlatformBox(const Box &b, const TerrainPiece &piece, bool vertical)
{
    Box rel = Relative(b, piece.pos);
    const PlatformData &plat = platdata[piece.plat];
    if (!plat.mtx)
        return rel;
    const float *now = plat.mtx->m[3], *was = plat.oldmtx.m[3];
    float *mins[3] = {&rel.minx, &rel.miny, &rel.minz}, *maxs[3] = {&rel.maxx, &rel.maxy, &rel.maxz};
    for (int axis = 0; axis < 3; axis++) {
        if (axis == 1 && !vertical)
            continue;
        // A platform that moved 0.2 up since the last frame adds 0.3 to the box's top; one that
        // moved down lowers its bottom instead.
        float ext = 1.5f * (now[axis] - was[axis]);
        if (ext > 0)
            *maxs[axis] += ext;
        else
            *mins[axis] += ext;
    }
    return rel;
}

static bool SegmentTouches(const KHVEC &s0, const KHVEC &s1, const Box &b)
{
    // Compares the segment's own x and z extent, so a diagonal segment can pass without really
    // crossing the box.
    return fminf(s0.x, s1.x) <= b.maxx && b.minx <= fmaxf(s0.x, s1.x) && fminf(s0.z, s1.z) <= b.maxz &&
           b.minz <= fmaxf(s0.z, s1.z);
}

// Wall segments near the box, by 16-segment blocks, while want takes them.
template <typename Take> static void ForWallSegments(const Box &b, Take want)
{
    for (TerrainWallSpline *s = (TerrainWallSpline *)wallinfo[1]; s; s = TerrWallNext(s)) {
        const KHVEC *p = s->points;
        for (int first = 0; first < s->segments; first += 16) {
            int end = first + 16 < s->segments ? first + 16 : s->segments;
            // In a block's first four points y is not a height: in order they hold the block's
            // least x, greatest x, least z and greatest z. The special value in the first means
            // the spline has no such boxes, and its segments are then walked in one go.
            if (p[first].y == TERR_WALL_NO_BOX) {
                end = s->segments;
            } else if (!(p[first].y <= b.maxx && b.minx <= p[first + 1].y && p[first + 2].y <= b.maxz &&
                         b.minz <= p[first + 3].y)) {
                continue;
            }
            // A segment runs from one point to the next, so the last one reads the point after it.
            // A false from want ends the walk through all splines, not just this block.
            for (int a = first; a < end; a++)
                if (SegmentTouches(p[a], p[a + 1], b) && !want(&p[a]))
                    return;
            if (p[first].y == TERR_WALL_NO_BOX)
                break;
        }
    }
}

static bool TakeWallSegment(const KHVEC *segment)
{
    // Points go in by pairs after one test, which relies on TERR_WALL_POINTS being even.
    if (WallSplCount >= TERR_WALL_POINTS)
        return false;
    WallSplList[WallSplCount++] = segment[0];
    WallSplList[WallSplCount++] = segment[1];
    return true;
}

static void GatherWalls(const Box &b)
{
    WallSplCount = 0;
    ForWallSegments(b, TakeWallSegment);
}

// The box a shape sweeps from c along m.
static Box SweptBox(const KHVEC &c, const KHVEC &m, float radius)
{
    float lo[3], hi[3];
    const float cs[3] = {c.x, c.y, c.z}, ms[3] = {m.x, m.y, m.z};
    for (int axis = 0; axis < 3; axis++) {
        // The box grows on the side the move goes to. From 0 with radius 0.5, a move of 2 spans
        // -0.52 to 2.52 and a move of -2 spans -2.52 to 0.52.
        if (ms[axis] > 0) {
            lo[axis] = cs[axis] - 0.02f - radius;
            hi[axis] = cs[axis] + ms[axis] + 0.02f + radius;
        } else {
            lo[axis] = cs[axis] + ms[axis] - 0.02f - radius;
            hi[axis] = cs[axis] + 0.02f + radius;
        }
    }
    return {lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]};
}

static Box QueryBox(void)
{
    const KHVEC &c = TerI->pos, &m = TerI->move;
    if (TerI->scanmode == 0) {
        // Mode 0 takes a box that holds the move turned in any direction: a move of length 1 with
        // radius 0.5 reaches 1.52 to every side, with y stretched by the scale. The other mode
        // follows the move as it is.
        float r = KhVecMag(&m) + TerI->radius + 0.02f;
        return {c.x - r, c.x + r, c.y - r * TerI->scale, c.y + r * TerI->scale, c.z - r, c.z + r};
    }
    return SweptBox(c, m, TerI->radius);
}

typedef bool (*PIECETOUCHES)(const KHVEC &min, const KHVEC &max, const Box &b);
typedef void (*PIECEGATHER)(ListWriter &w, const TerrainPiece &piece, const Box &rel, int mask);

// Every used piece of the grid cells the box reaches, each closed as a group
// of its own.
static void GatherGroups(ListWriter &w, const Box &box, int mask, PIECETOUCHES touches, PIECEGATHER gather)
{
    for (int g = 0; g < terrgcnt; g++) {
        const TerrainGroup &group = terrgroup[g];
        if (!GroupTouches(group, box))
            continue;
        for (int e = group.first; e < group.first + group.count; e++) {
            const TerrainPiece &piece = terr[terrlist[e]];
            // Fixed pieces keep min and max in world space, so they are tested with the box as it
            // is; their polys need the relative one.
            if (piece.type == TERR_PIECE_FREE || !touches(piece.min, piece.max, box))
                continue;
            gather(w, piece, Relative(box, piece.pos), mask);
            w.CloseGroup(terrlist[e]);
        }
    }
}

// Puts fixed pieces first and platforms after them, then collects the walls. Position, move,
// radius, scale and scan mode must be set in TerI before the call.
void ScanTerrain(int platforms, int mask)
{
    ScaleTerrain = ScaleTerrainT1;
    platinrange = 0;
    ListWriter w(TerI->list);
    Box box = QueryBox();
    GatherGroups(w, box, mask, PieceTouches, GatherPiece);
    // Marks where the platform groups begin, so that they can be switched off or copied on their
    // own. With no platform near, it ends up pointing at the zero header.
    TerI->listend = &TerI->list[w.header];
    Widen(box, 0.05f, true);
    const TerrainGroup &plats = terrgroup[TERR_PLATFORM_GROUP];
    for (int e = plats.first; platforms && e < plats.first + plats.count; e++) {
        const TerrainPiece &piece = terr[terrlist[e]];
        if (piece.type == TERR_PIECE_FREE)
            continue;
        Box rel = PlatformBox(box, piece, true);
        const KHMTX *mtx = platdata[piece.plat].mtx;
        // The boxes of a turning platform's polys fit its unturned state, so the distance to its
        // origin decides and then all its polys are offered.
        if (PlatformRotates(piece)) {
            KHVEC d;
            KhVecSub(&d, &TerI->pos, &piece.pos);
            d.y *= TerI->invscale;
            if (!mtx || !WithinTurningReach(piece, d, TerI->radius + KhVecMag(&TerI->move)))
                continue;
            for (TerrainPolyList *list = piece.data; list->marker >= 0; list = TerrNextList(list)) {
                TerrainPoly *polys = TerrListPolys(list);
                for (int p = 0; p < list->count; p++) {
                    // Set before the poly is added, so it also counts when its layer or a full
                    // list keeps it out.
                    platinrange = 1;
                    AddRotatedCandidate(w, &polys[p], piece, mtx, mask);
                }
            }
        } else if (PieceTouches(piece.min, piece.max, rel)) {
            // The relative box is already stretched by the platform's motion, so polys that have
            // just moved into the shape's way are found too.
            for (TerrainPolyList *list = piece.data; list->marker >= 0; list = TerrNextList(list)) {
                if (!ListTouchesXZ(list, rel))
                    continue;
                TerrainPoly *polys = TerrListPolys(list);
                for (int p = 0; p < list->count; p++) {
                    if (!PolyTouches(&polys[p], rel))
                        continue;
                    platinrange = 1;
                    AddCandidate(w, &polys[p], piece, mask);
                }
            }
        }
        w.CloseGroup(terrlist[e]);
    }
    w.Terminate();
    // Comes on top of the 0.05 added for the platforms, so walls are looked for 0.07 further out
    // in x and z.
    Widen(box, 0.02f, false);
    GatherWalls(box);
}

// Takes the whole piece without box or layer tests. Copies go to whichever array ScaleTerrain
// points at, so the caller chooses it first, and a turning piece must have its matrix. The walls
// and listend are left alone.
void ScanPlatformPiece(int index)
{
    enum { ALL_LAYERS = -1 };
    const TerrainPiece &piece = terr[index];
    const KHMTX *mtx = platdata[piece.plat].mtx;
    ListWriter w(TerI->list);
    for (TerrainPolyList *list = piece.data; list->marker >= 0; list = TerrNextList(list)) {
        TerrainPoly *polys = TerrListPolys(list);
        for (int p = 0; p < list->count; p++) {
            if (PlatformRotates(piece))
                AddRotatedCandidate(w, &polys[p], piece, mtx, ALL_LAYERS);
            else
                AddCandidate(w, &polys[p], piece, ALL_LAYERS);
        }
    }
    w.CloseGroup(index);
    w.Terminate();
}

static Box ColumnBox(const KHVEC *p, float half)
{
    // The y range stays empty because a column is tested in x and z alone.
    return {p->x - half, p->x + half, 0, 0, p->z - half, p->z + half};
}

// A column's candidates of a piece: x and z tests only, no copies.
static void GatherColumnPiece(ListWriter &w, const TerrainPiece &piece, const Box &rel, int mask)
{
    for (TerrainPolyList *list = piece.data; list->marker >= 0; list = TerrNextList(list)) {
        if (!ListTouchesXZ(list, rel))
            continue;
        TerrainPoly *polys = TerrListPolys(list);
        for (int i = 0; i < list->count; i++)
            if (w.HasRoom() && LayerPasses(&polys[i], mask) && PolyTouchesXZ(&polys[i], rel))
                w.Add(&polys[i]);
    }
}

// A probe over a turning platform sees its polys as they are turned now;
// they are copied here, apart from a live query's copies.
static TerrainPoly ProbeTurned[TERR_SCALED_POLYS];

static void GatherTurnedColumnPiece(ListWriter &w, const TerrainPiece &piece, const KHVEC *point, float half, int mask)
{
    const KHMTX *mtx = platdata[piece.plat].mtx;
    // Height does not count for a column, so the distance is taken flat.
    KHVEC d = {point->x - piece.pos.x, 0.0f, point->z - piece.pos.z};
    if (!mtx || !WithinTurningReach(piece, d, half))
        return;
    for (TerrainPolyList *list = piece.data; list->marker >= 0; list = TerrNextList(list)) {
        TerrainPoly *polys = TerrListPolys(list);
        for (int i = 0; i < list->count; i++)
            if (w.HasRoom() && LayerPasses(&polys[i], mask))
                w.Add(TurnedCopy(w, &polys[i], mtx));
    }
}

// Gathers a box reaching 1 to each side, wider than a single probe needs, so that nearby probes
// can share it. The block's list must have room for LIST_WORDS words.
static void RefillColumn(TerrainColumnBlock *block, const KHVEC *p, int mask)
{
    ListWriter w(block->list);
    Box box = ColumnBox(p, 1.0f);
    GatherGroups(w, box, mask, PieceTouchesXZ, GatherColumnPiece);
    w.Terminate();
    block->x = p->x;
    block->z = p->z;
    block->age = 8;
}

// Returns a cached block whose centre is less than 1 away in x and in z, or refills the one with
// the lowest age. An age of 0 means the block cannot be reused; each use sets it back to 8.
static TerrainColumnBlock *FindColumn(const KHVEC *p, int mask)
{
    TerrainColumnBlock *oldest = &pollist[0];
    for (int b = 0; b < TERR_COLUMN_BLOCKS - 1; b++) {
        TerrainColumnBlock *block = &pollist[b];
        if (block->age && block->x - 1 < p->x && p->x < block->x + 1 && block->z - 1 < p->z && p->z < block->z + 1) {
            block->age = 8;
            return block;
        }
        if (block->age < oldest->age)
            oldest = block;
    }
    RefillColumn(oldest, p, mask);
    return oldest;
}

// Fixed pieces come from the cached column, narrowed to 0.1 around the point. Platforms are
// gathered anew on each call, since a cached column would not follow their motion.
void NewScan(const KHVEC *point, int mask, int platforms)
{
    ListWriter w(TerI->list);
    if (!pollist) {
        w.Terminate();
        return;
    }
    TerrainColumnBlock *block = FindColumn(point, mask);
    Box box = ColumnBox(point, 0.1f);
    for (unsigned int *h = block->list; *h; h += 1 + TerrListCount(*h)) {
        int index = TerrListPiece(*h);
        const TerrainPiece &piece = terr[index];
        if (!PieceTouchesXZ(piece.min, piece.max, box))
            continue;
        Box rel = Relative(box, piece.pos);
        for (int i = 1; i <= TerrListCount(*h); i++) {
            const TerrainPoly *poly = (const TerrainPoly *)(uintptr_t)h[i];
            if (w.HasRoom() && LayerPasses(poly, mask) && PolyTouchesXZ(poly, rel))
                w.Add(poly);
        }
        w.CloseGroup(index);
    }
    const TerrainGroup &plats = terrgroup[TERR_PLATFORM_GROUP];
    const float column_half = 0.15f;
    box = ColumnBox(point, column_half);
    TerrainPoly *const held = ScaleTerrain;
    // TurnedCopy writes through ScaleTerrain, so it is pointed at the probe's own array here and
    // put back below. Otherwise a probe in the middle of a query would overwrite the polys in that
    // query's list.
    ScaleTerrain = ProbeTurned;
    for (int e = plats.first; platforms && e < plats.first + plats.count; e++) {
        const TerrainPiece &piece = terr[terrlist[e]];
        if (piece.type == TERR_PIECE_FREE)
            continue;
        if (PlatformRotates(piece)) {
            GatherTurnedColumnPiece(w, piece, point, column_half, mask);
        } else {
            Box rel = PlatformBox(box, piece, false);
            if (PieceTouchesXZ(piece.min, piece.max, rel))
                GatherColumnPiece(w, piece, rel, mask);
        }
        w.CloseGroup(terrlist[e]);
    }
    ScaleTerrain = held;
    w.Terminate();
}

// (b - a) x (p - a) in x/z, positive when p lies on the side an up-facing
// outline winds towards.
static float EdgeSide(const KHVEC &a, const KHVEC &b, float x, float z)
{
    // Example: for an edge from (0, 0) to (0, 1) in x and z, a point at x 1 gives 1 and a point at
    // x -1 gives -1.
    return (b.z - a.z) * (x - a.x) - (b.x - a.x) * (z - a.z);
}

// The triangle of a candidate straight above or below (x, z), piece-local:
// its first vertex and normal; facing +1 up, -1 down, 0 none.
static int ColumnTriangle(const TerrainPoly *poly, float x, float z, const KHVEC **v, const KHVEC **n)
{
    const KHVEC *p = poly->v;
    float ny = poly->norm[0].y;
    // An upright poly has no single height at the point, and NewCast divides by this y.
    if (ny == 0)
        return 0;
    // Seen from above, a poly facing down winds the other way, so the sign of the edge tests is
    // flipped for it.
    float facing = ny > 0 ? 1.0f : -1.0f;
    if (TerrPolyIsTriangle(poly)) {
        if (facing * EdgeSide(p[0], p[1], x, z) < 0 || facing * EdgeSide(p[1], p[2], x, z) < 0 ||
            facing * EdgeSide(p[2], p[0], x, z) < 0)
            return 0;
        *v = &p[0], *n = &poly->norm[0];
        return (int)facing;
    }
    // A quad's outline runs 0, 1, 3, 2, with the diagonal from 1 to 2 between its triangles.
    // Points on an edge count as inside.
    if (facing * EdgeSide(p[0], p[1], x, z) < 0 || facing * EdgeSide(p[1], p[3], x, z) < 0 ||
        facing * EdgeSide(p[3], p[2], x, z) < 0 || facing * EdgeSide(p[2], p[0], x, z) < 0)
        return 0;
    // Picks the triangle on the point's side of the diagonal, as the two may lie in different
    // planes. The first also serves when the second is upright, which avoids a division by zero in
    // NewCast.
    if (facing * EdgeSide(p[1], p[2], x, z) >= 0 || poly->norm[1].y == 0)
        *v = &p[0], *n = &poly->norm[0];
    else
        *v = &p[3], *n = &poly->norm[1];
    return (int)facing;
}

// The best surfaces below and above the point in one channel.
struct CastChannel {
    // The starting heights mean nothing found. The normals start unset and are read only once a
    // height has replaced them.
    float below = -TERR_NO_HEIGHT, above = TERR_NO_HEIGHT;
    const TerrainPoly *below_poly = 0, *above_poly = 0;
    KHVEC below_norm, above_norm;
    int above_piece = -1;
};

static void CastResult(const CastChannel &c, int *hit, float *y, KHVEC *norm, TerrainPoly **poly, int *num)
{
    // An up-facing surface above the point wins over one below: with floors at 0.9 and 3 and the
    // point at 1, the result is 3. If the nearest one above faces down, it is passed over for the
    // surface below.
    if (c.above < TERR_NO_HEIGHT && c.above_norm.y > 0) {
        *hit = 1, *y = c.above, *norm = c.above_norm, *poly = (TerrainPoly *)c.above_poly, *num = c.above_piece;
    } else if (c.below > -TERR_NO_HEIGHT) {
        *hit = 2, *y = c.below, *norm = c.below_norm, *poly = (TerrainPoly *)c.below_poly;
    } else {
        *hit = 3, *y = TERR_NO_HEIGHT, norm->y = 1.0f, *poly = 0;
    }
}

// Returns the height through the point's y and the rest through globals. The layered channel goes
// to the E variables and leaves the point alone, so it never hides the solid ground.
void NewCast(KHVEC *point, float tolerance)
{
    castnum = ecastnum = -1;
    CastChannel channels[2]; // solid, layered
    for (unsigned int *h = TerI->list; *h; h += 1 + abs(TerrListCount(*h))) {
        // A negative count marks a platform group switched off for this query; the step still uses
        // its size.
        if (TerrListCount(*h) < 0)
            continue;
        int index = TerrListPiece(*h);
        const KHVEC &pos = terr[index].pos;
        float x = point->x - pos.x, z = point->z - pos.z;
        for (int i = 1; i <= TerrListCount(*h); i++) {
            const TerrainPoly *poly = (const TerrainPoly *)(uintptr_t)h[i];
            const KHVEC *v, *n;
            int facing = ColumnTriangle(poly, x, z, &v, &n);
            if (!facing)
                continue;
            // Solves the plane for y at (x, z). For a normal (-0.6, 0.8, 0), a vertex at height 2,
            // a piece at 10 and x 1 past the vertex, it gives 12.75.
            float height = v->y + pos.y + (n->x * (x - v->x) + n->z * (z - v->z)) / -n->y;
            CastChannel &c = channels[poly->layers ? 1 : 0];
            // A surface exactly at the point's height counts as below it. Below, the highest
            // up-facing surface is kept.
            if (height <= point->y) {
                if (height > c.below && facing > 0) {
                    c.below = height, c.below_poly = poly, c.below_norm = *n;
                    (poly->layers ? ecastnum : castnum) = index;
                }
            } else if (height <= c.above && point->y - tolerance < height &&
                       !(height == c.above && n->y < c.above_norm.y)) {
                // Surfaces facing down are noted here too, so that CastResult knows when the
                // nearest one above is a ceiling. At equal height the one whose normal points
                // further up stays.
                c.above = height, c.above_poly = poly, c.above_norm = *n, c.above_piece = index;
            }
        }
    }
    CastResult(channels[0], &shadhit, &point->y, &ShadNorm, &ShadPoly, &castnum);
    CastResult(channels[1], &eshadhit, &EShadY, &EShadNorm, &EShadPoly, &ecastnum);
}

unsigned int TempScanStack[TERR_SCAN_STACK_SIZE / 4];
unsigned int *TempStackPtr = TempScanStack;

enum { SET_TAIL_WORDS = 1 + TERR_SET_WALLS + 1 }; // zero header, wall entries, zero word

// Drops all stored sets at once; later scans write over them, so pointers handed out before must
// not be used any more.
void NewScanInit(void) { TempStackPtr = TempScanStack; }

static void AddAddress(ListWriter &w, const TerrainPoly *poly, int mask)
{
    if (w.HasRoom() && LayerPasses(poly, mask))
        w.Add(poly);
}

// The polys of a piece whose boxes touch the piece-relative box, as loaded.
static int GatherAddresses(ListWriter &w, const TerrainPiece &piece, const Box &rel, int mask)
{
    // Reports whether a poly touched the box, even if its layer or a full list kept it out of the
    // set.
    int passed = 0;
    for (TerrainPolyList *list = piece.data; list->marker >= 0; list = TerrNextList(list)) {
        if (!ListTouchesXZ(list, rel))
            continue;
        TerrainPoly *polys = TerrListPolys(list);
        for (int p = 0; p < list->count; p++)
            if (PolyTouches(&polys[p], rel)) {
                passed = 1;
                AddAddress(w, &polys[p], mask);
            }
    }
    return passed;
}

// A set's writer over the stack's free room, keeping the tail's room.
static ListWriter SetWriter(void)
{
    int free_words = (int)(TempScanStack + TERR_SCAN_STACK_SIZE / 4 - TempStackPtr);
    // The one added back is the zero header, which is both the writer's terminator and the first
    // word of the tail.
    int room = free_words - SET_TAIL_WORDS + 1;
    return ListWriter(TempStackPtr, room < LIST_WORDS ? room : LIST_WORDS);
}

static bool SetFits(void)
{
    // Must hold before SetWriter is used. With exactly the tail's words left, an empty set still
    // fits.
    return TempScanStack + TERR_SCAN_STACK_SIZE / 4 - TempStackPtr >= SET_TAIL_WORDS;
}

// Closes the poly part, then the wall entries the box touches; pushes the set.
template <typename Walls> static unsigned int *FinishSet(ListWriter &w, Walls walls)
{
    // The poly part must end first, because the wall entries start right after its zero header. A
    // finished set reads groups, zero, wall addresses, zero.
    w.Terminate();
    unsigned int *set = TempStackPtr;
    unsigned int *entry = &w.words[w.header + 1], *first = entry;
    walls([&](const KHVEC *segment) {
        if (entry - first >= TERR_SET_WALLS)
            return false;
        *entry++ = (unsigned int)(uintptr_t)segment;
        return true;
    });
    *entry++ = 0;
    // The stack moves only now, so two sets cannot be built at the same time: both would start at
    // the same word.
    TempStackPtr = entry;
    return set;
}

static Box Widened(Box b, float by, bool vertical)
{
    Widen(b, by, vertical);
    return b;
}

// Stores the addresses of the loaded polys and makes no copies, so a set does not depend on the
// copy arrays that other scans reuse. Returns null when the stack has no room for the tail.
unsigned int *NewScanHandelFull(const KHVEC *start, const KHVEC *vector, int platforms, int mask, float radius)
{
    if (!SetFits())
        return 0;
    ScaleTerrain = ScaleTerrainT1;
    platinrange = 0;
    ListWriter w = SetWriter();
    Box box = SweptBox(*start, *vector, radius);
    for (int g = 0; g < terrgcnt; g++) {
        if (!GroupTouches(terrgroup[g], box))
            continue;
        for (int e = terrgroup[g].first; e < terrgroup[g].first + terrgroup[g].count; e++) {
            const TerrainPiece &piece = terr[terrlist[e]];
            if (piece.type == TERR_PIECE_FREE || !PieceTouches(piece.min, piece.max, box))
                continue;
            GatherAddresses(w, piece, Relative(box, piece.pos), mask);
            w.CloseGroup(terrlist[e]);
        }
    }
    Widen(box, 0.05f, true);
    const TerrainGroup &plats = terrgroup[TERR_PLATFORM_GROUP];
    for (int e = plats.first; platforms && e < plats.first + plats.count; e++) {
        const TerrainPiece &piece = terr[terrlist[e]];
        // A turning platform would need turned copies, which a stored set cannot keep, so it is
        // left out.
        if (piece.type == TERR_PIECE_FREE || PlatformRotates(piece))
            continue;
        Box rel = PlatformBox(box, piece, true);
        if (PieceTouches(piece.min, piece.max, rel) && GatherAddresses(w, piece, rel, mask))
            platinrange = 1;
        w.CloseGroup(terrlist[e]);
    }
    Box walls = Widened(box, 0.02f, false);
    return FinishSet(w, [&](auto take) { ForWallSegments(walls, take); });
}

// The box a set's piece is tested against: platforms by their motion.
static bool SetPieceBox(const TerrainPiece &piece, const Box &box, Box *rel)
{
    *rel = piece.type == TERR_PIECE_PLATFORM ? PlatformBox(box, piece, true) : Relative(box, piece.pos);
    // A platform's min and max are relative to the piece and meet the relative box; those of other
    // pieces are in world space.
    if (piece.type == TERR_PIECE_PLATFORM)
        return PieceTouches(piece.min, piece.max, *rel);
    return PieceTouches(piece.min, piece.max, box);
}

// Copies a set's candidates inside the box into w; wall entries to take.
template <typename Take> static void FilterSet(ListWriter &w, unsigned int *set, const Box &box, int mask, Take take)
{
    unsigned int *h = set;
    // Counts in a stored set are positive, so the walk needs no abs. After the loop h stands on
    // the zero header, and the wall entries begin one word later.
    for (; *h; h += 1 + TerrListCount(*h)) {
        int index = TerrListPiece(*h);
        Box rel;
        if (!SetPieceBox(terr[index], box, &rel))
            continue;
        for (int i = 1; i <= TerrListCount(*h); i++) {
            const TerrainPoly *poly = (const TerrainPoly *)(uintptr_t)h[i];
            if (PolyTouches(poly, rel))
                AddAddress(w, poly, mask);
        }
        w.CloseGroup(index);
    }
    Box walls = Widened(box, 0.02f, false);
    for (unsigned int *entry = h + 1; *entry; entry++) {
        const KHVEC *segment = (const KHVEC *)(uintptr_t)*entry;
        if (SegmentTouches(segment[0], segment[1], walls) && !take(segment))
            break;
    }
}

// Narrows a parent set to a smaller sweep. The new set is pushed behind the parent, which stays
// usable.
unsigned int *NewScanHandelSubset(unsigned int *parent, const KHVEC *start, const KHVEC *vector, int mask,
                                  float radius)
{
    if (!parent || !SetFits())
        return 0;
    ListWriter w = SetWriter();
    Box box = SweptBox(*start, *vector, radius);
    // the walls are noted while filtering; the tail follows the closed poly part
    const KHVEC *segments[TERR_SET_WALLS];
    int count = 0;
    FilterSet(w, parent, box, mask, [&](const KHVEC *segment) {
        segments[count++] = segment;
        // The slot is filled before the test, so the array takes exactly TERR_SET_WALLS segments
        // and then stops the filter.
        return count < TERR_SET_WALLS;
    });
    return FinishSet(w, [&](auto take) {
        for (int i = 0; i < count && take(segments[i]); i++)
            ;
    });
}

unsigned int *NewScanHandel(const KHVEC *start, const KHVEC *vector, int platforms, unsigned int *parent, float radius)
{
    if (!pollist)
        return 0;
    // With a parent, platforms is ignored: the set holds whatever platforms the parent holds. The
    // mask of 0 keeps layered polys out in either case.
    if (parent)
        return NewScanHandelSubset(parent, start, vector, 0, radius);
    return NewScanHandelFull(start, vector, platforms, 0, radius);
}

void ScanTerrainHandel(int mask, unsigned int *set)
{
    platinrange = 0;
    ListWriter w(TerI->list);
    // TakeWallSegment appends, so the count is reset first.
    WallSplCount = 0;
    // The candidates go in unscaled, which suits a context with scale 1 such as RayCast sets up.
    // The box comes from TerI, so position, move and radius must be set by now.
    FilterSet(w, set, QueryBox(), mask, TakeWallSegment);
    w.Terminate();
}
