// The collision world's tables, the ".ter" reader and the world's set-up.
#include "gamelib/terrain/terrain.h"

#include "kh3d/khgscn.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khmath/khsatfloat.h"

#include <cstring>
#include <string>
#include <vector>

// Loads one level's collision world into fixed global tables. terraininit clears them, then
// ReadTerrain loads the file at the caller's cursor, checks it, moves payloads to aligned places
// and points pieces and walls into that buffer. After that MeasurePiece, BuildGroups and
// BuildPlatforms derive boxes, grid groups and platform slots, in that order. The tables keep
// pointers into the buffer and to the scene's matrices, so both must outlive the world. A refused
// file ends in the empty world that noterraininit sets up.
static const char terrain_path[] = "..\\kh2.ps2\\gamelib\\terrain";

TerrainPiece terr[TERR_MAX_PIECES];
PlatformData platdata[TERR_MAX_PLATFORMS];
TerrainGroup terrgroup[TERR_MAX_GROUPS];
unsigned short terrlist[TERR_LIST_ENTRIES];
int terlistptr, situtotal, terrgcnt;
TerrainTrack TrackInfo[TERR_TRACKS];
CollisionSphere SphereData[TERR_SPHERES];
int curSphereter;
int TerrShapeAdjCnt;
KHGSCENE *TerrGScene[TERR_GSCENES];
TerrainColumnBlock *pollist;
uintptr_t wallinfo[8];
unsigned char *vrompdata;
unsigned char *TerrLines, *TerrValid, *TerrLinesTol;
TerrainQueryContext *TerI;
TerrainPoly *TerrPoly, *ShadPoly, *EShadPoly;
TerrainPoly TerrPolyInfo;
int platinrange, PlatImpactId;

enum {
    DIR_RECORD_SIZE = 52,
    WALL_MAGIC = 0x12345678,
    WALL_HEADER_SIZE = 8, // magic (later the link), point count, reserved
    WALL_BLOCK = 16,      // segments per wall box
    COLUMN_CACHE_SIZE = TERR_COLUMN_BLOCKS * TERR_COLUMN_BLOCK_SIZE,
};
enum { REC_NONE = -1, REC_STATIC = 0, REC_PLATFORM = 1, REC_WALL = 2, REC_CHARDATA = 3 };

#define BOX_START 200000000.0f // piece boxes start inverted at this size

// A directory record as the file lays it out.
struct TerDirRecord {
    int word0; // N in record 0, the line count in record 1
    unsigned int size; // payload size in 16-bit units
    KHVEC pos;
    short type;
    unsigned short inst;
    unsigned char reserved[20];
    unsigned int flags;
    unsigned char reserved2[4];
};
static_assert(sizeof(TerDirRecord) == DIR_RECORD_SIZE, "the file's directory record");

static unsigned int ReadU32(const unsigned char *p)
{
    unsigned int v;
    memcpy(&v, p, 4);
    return v;
}

// The directory starts at any 2-byte boundary, so its records are copied out.
static TerDirRecord ReadDirRecord(const unsigned char *base, int i)
{
    TerDirRecord rec;
    // The file's first word is the directory's offset in 16-bit units, hence the doubling.
    memcpy(&rec, base + 2 * (size_t)ReadU32(base) + (size_t)i * DIR_RECORD_SIZE, sizeof rec);
    return rec;
}

// Payloads are used in place as the pieces' and walls' records, and the
// column cache follows them: each starts at a 4-byte boundary, so one after
// a payload of odd 16-bit length moves up by 2.
static uint64_t Aligned(const unsigned char *base, uint64_t at)
{
    // Works on the address, not the offset, so base itself need not be aligned. An address 2 past
    // a boundary gains (4 - 2) % 4 = 2; one on a boundary gains 4 % 4 = 0.
    return at + ((4 - ((uintptr_t)base + at) % 4) % 4);
}

// A piece's chain of lists must close inside its payload.
static bool PieceChainFits(const unsigned char *payload, uint64_t size)
{
    uint64_t at = 0;
    for (;;) {
        if (at + 2 > size)
            return false;
        TerrainPolyList list;
        // The marker is read alone because the closing one may be the payload's last 2 bytes, with
        // no room for a full header.
        memcpy(&list.marker, payload + at, 2);
        if (list.marker < 0)
            return true;
        if (at + sizeof list > size)
            return false;
        memcpy(&list, payload + at, sizeof list);
        // A negative count would send the walk out of the payload, here and later in TerrNextList.
        if (list.count < 0)
            return false;
        at += sizeof list + (uint64_t)list.count * sizeof(TerrainPoly);
    }
}

static int LineBitSetBits(const unsigned char *base, int n)
{
    int lines = n > 1 ? ReadDirRecord(base, 1).word0 : 0;
    // Rounds up to whole 32-bit words, so 33 lines take 64 bits, and keeps the result within 15
    // bits.
    return ((lines + 31) & ~31) & 0x7FFF;
}

// Checks a loaded file against its own size and the room behind it; the
// reason for a refusal, or 0.
static const char *TerFileFault(const unsigned char *base, uint64_t size, uint64_t room, int first)
{
    if (size < 4)
        return "empty";
    // Widened to 64 bits before doubling, so a huge offset cannot wrap round and pass the checks.
    uint64_t dir = 2 * (uint64_t)ReadU32(base);
    // Record 0 must lie inside the file before its count can be read, so even a file of no records
    // needs one.
    if (dir + DIR_RECORD_SIZE > size)
        return "directory outside the file";
    int n = ReadDirRecord(base, 0).word0;
    if (n < 0)
        return "negative record count";
    if (dir + (uint64_t)DIR_RECORD_SIZE * (n > 1 ? n : 1) > size)
        return "directory outside the file";
    // Payloads start after the first word. at follows them as stored, laid as ReadTerrain will
    // place them; the two sums must stay in step with the ones there.
    uint64_t at = 4, laid = 4;
    int pieces = first;
    for (int i = 0; i < n; i++) {
        const TerDirRecord rec = ReadDirRecord(base, i);
        uint64_t payload_size = 2 * (uint64_t)rec.size;
        if (at + payload_size > size)
            return "payload outside the file";
        const unsigned char *payload = base + at;
        if (rec.type == REC_STATIC || rec.type == REC_PLATFORM) {
            // Counting starts at first, since ReadTerrain fills terr from that index.
            if (++pieces > TERR_MAX_PIECES)
                return "too many pieces";
            if (!PieceChainFits(payload, payload_size))
                return "poly lists run past their payload";
        } else if (rec.type == REC_WALL && payload_size >= WALL_HEADER_SIZE && ReadU32(payload) == WALL_MAGIC) {
            unsigned short points;
            memcpy(&points, payload + 4, 2);
            if (WALL_HEADER_SIZE + (uint64_t)points * sizeof(KHVEC) > payload_size)
                return "wall points run past their payload";
        }
        at += payload_size;
        laid = Aligned(base, laid) + payload_size;
    }
    // The room must hold the aligned payloads, the column cache and three bit sets, which can
    // reach past the end of the file itself.
    if (Aligned(base, laid) + COLUMN_CACHE_SIZE + 3 * (uint64_t)LineBitSetBits(base, n) / 8 > room)
        return "no room for the working areas";
    return 0;
}

TerrainWallSpline *TerrWallNext(const TerrainWallSpline *spline)
{
    // Relies on a pointer being as wide as the 4-byte magic: ReadTerrain writes the link over that
    // word and starts the spline right after it.
    return (TerrainWallSpline *)((const uintptr_t *)spline)[-1];
}

// Wall boxes per full block of 16 segments, kept in the points' y fields.
static void StoreWallBoxes(TerrainWallSpline *spline)
{
    KHVEC *p = spline->points;
    for (int i = 0; i < spline->segments; i += WALL_BLOCK) {
        // A mark already in place ends the walk, leaving this block and those after it as they
        // are.
        if (p[i].y == TERR_WALL_NO_BOX)
            break;
        // A short last block gets the mark instead of a box. With 20 segments, block 0 is boxed
        // and the block at 16 is marked, as 16 + 15 >= 20.
        if (i + WALL_BLOCK - 1 >= spline->segments) {
            p[i].y = TERR_WALL_NO_BOX;
            continue;
        }
        float minx = p[i].x, maxx = p[i].x, minz = p[i].z, maxz = p[i].z;
        // Runs to i + 16 inclusive, because 16 segments have 17 points; the last is also the next
        // block's first.
        for (int j = i + 1; j <= i + WALL_BLOCK; j++) {
            minx = p[j].x < minx ? p[j].x : minx;
            maxx = p[j].x > maxx ? p[j].x : maxx;
            minz = p[j].z < minz ? p[j].z : minz;
            maxz = p[j].z > maxz ? p[j].z : maxz;
        }
        p[i].y = minx;
        p[i + 1].y = maxx;
        p[i + 2].y = minz;
        p[i + 3].y = maxz;
    }
}

// Returns the number of pieces stored from terr[first] on, or -1 for a refused file, in which case
// the cursor, terr and the wall chain are untouched. On success the cursor ends past the working
// areas.
int ReadTerrain(const char *path, int first, unsigned char **cursor)
{
    KhDebugMsgProlog(terrain_path, __LINE__)("store (%d)", (int)(uintptr_t)cursor);
    std::string name = std::string(path) + ".ter";
    unsigned char *base = *cursor;
    int size = KhFileLoadBuffer(name.c_str(), base, TERRAIN_BUFFER_SIZE);
    if (const char *fault = TerFileFault(base, size, TERRAIN_BUFFER_SIZE, first)) {
        KhDebugMsgProlog(terrain_path, __LINE__)("terrain file %s refused: %s", name.c_str(), fault);
        return -1;
    }
    memset(wallinfo, 0, sizeof wallinfo);
    vrompdata = 0;
    // Copied out first: moved payloads and the working areas overwrite it.
    int n = ReadDirRecord(base, 0).word0;
    std::vector<TerDirRecord> records(n);
    for (int i = 0; i < n; i++)
        records[i] = ReadDirRecord(base, i);
    // Taken before any payload moves, as it reads record 1 from the directory still in the buffer.
    int lines = LineBitSetBits(base, n);
    // Offsets before and after alignment. With base on a 4-byte boundary, payloads of 3 and 2
    // units are stored at 4 and 10 but placed at 4 and 12.
    std::vector<uint64_t> stored(n), placed(n);
    uint64_t at = 4, laid = 4;
    for (int i = 0; i < n; i++) {
        stored[i] = at;
        placed[i] = Aligned(base, laid);
        at += 2 * (uint64_t)records[i].size;
        laid = placed[i] + 2 * (uint64_t)records[i].size;
    }
    // Backwards, as a payload only ever moves up over the ones after it.
    for (int i = n - 1; i >= 0; i--)
        if (placed[i] != stored[i])
            memmove(base + placed[i], base + stored[i], 2 * (size_t)records[i].size);
    int k = first;
    for (int i = 0; i < n; i++) {
        const TerDirRecord &rec = records[i];
        unsigned char *payload = base + placed[i];
        switch (rec.type) {
        case REC_STATIC:
        case REC_PLATFORM:
            terr[k].type = rec.type;
            // Still the scene instance index here; BuildPlatforms replaces it with the slot
            // number.
            terr[k].plat = (short)rec.inst;
            terr[k].pos = rec.pos;
            terr[k].data = (TerrainPolyList *)payload;
            terr[k].flags = rec.flags;
            k++;
            break;
        case REC_WALL: {
            // fewer than 2 points make no segment
            if (2 * rec.size < WALL_HEADER_SIZE || ReadU32(payload) != WALL_MAGIC)
                break;
            TerrainWallSpline *spline = (TerrainWallSpline *)(payload + 4);
            // The field holds the file's point count until it is lowered below.
            if (spline->segments < 2)
                break;
            *(uintptr_t *)payload = wallinfo[1];
            // Each wall goes in front of the chain, so the walk from word 1 meets the last one in
            // the file first.
            wallinfo[1] = (uintptr_t)spline;
            // From points to segments: 17 points make 16 segments. StoreWallBoxes depends on this
            // having been done.
            spline->segments--;
            break;
        }
        case REC_CHARDATA:
            // With several such records the last one wins; with none the pointer stays 0.
            vrompdata = payload;
            break;
        default:
            break;
        }
    }
    *cursor = base + Aligned(base, laid);
    pollist = (TerrainColumnBlock *)*cursor;
    *cursor += COLUMN_CACHE_SIZE;
    // The cache lies over whatever the buffer held, so each block is marked empty and its list
    // ended at once.
    for (int b = 0; b < TERR_COLUMN_BLOCKS; b++) {
        pollist[b].age = 0;
        pollist[b].list[0] = 0;
    }
    // Three bit sets back to back: 40 lines round up to 64 bits, so they start at bytes 0, 8 and
    // 16.
    TerrLines = *cursor;
    TerrValid = *cursor + lines / 8;
    TerrLinesTol = *cursor + 2 * lines / 8;
    *cursor += 3 * lines / 8;
    for (TerrainWallSpline *s = (TerrainWallSpline *)wallinfo[1]; s; s = TerrWallNext(s))
        StoreWallBoxes(s);
    return k - first;
}

static void ClearWorld(void)
{
    memset(terr, 0, sizeof terr);
    // The memset leaves type 0, which is TERR_PIECE_STATIC, so free pieces must be marked
    // explicitly.
    for (TerrainPiece &piece : terr)
        piece.type = TERR_PIECE_FREE;
    for (TerrainGroup &group : terrgroup)
        group.count = 0;
    for (PlatformData &plat : platdata) {
        plat.flags = 0;
        plat.mtx = 0;
    }
    for (TerrainTrack &track : TrackInfo)
        track.owner = 0;
}

// Sets the state of having no collision world, with pollist at 0 as its sign. It leaves situtotal
// and terlistptr alone; terraininit zeroes those itself after calling it.
void noterraininit(void)
{
    // Saved and put back, so a call from within terraininit, where buffering is already off,
    // leaves it off.
    int buffering = khfile_buffering_enabled;
    khfile_buffering_enabled = 0;
    ClearWorld();
    terrgcnt = 0;
    pollist = 0;
    curSphereter = 0;
    TerrShapeAdjCnt = 0;
    platinrange = 0;
    ShadPoly = 0;
    khfile_buffering_enabled = buffering;
}

// The x and z extents of a piece's list headers, world.
struct PieceExtent {
    float minx, maxx, minz, maxz;
};
// Runs parallel to terr and is filled by MeasurePiece; BuildGroups reads it by the same index.
static PieceExtent piece_extent[TERR_MAX_PIECES];

static bool IsPiece(const TerrainPiece &piece)
{
    return piece.type == TERR_PIECE_STATIC || piece.type == TERR_PIECE_PLATFORM;
}

// Crush surfaces, the piece box, radius2 and the list headers' extent.
static void MeasurePiece(TerrainPiece &piece, PieceExtent &extent)
{
    // Inverted, so the first poly replaces every bound; a piece without polys keeps an inverted
    // box.
    piece.min = {BOX_START, BOX_START, BOX_START};
    piece.max = {-BOX_START, -BOX_START, -BOX_START};
    extent = {BOX_START, -BOX_START, BOX_START, -BOX_START};
    piece.radius2 = 0;
    // Ends because PieceChainFits has already found a negative marker inside the payload.
    for (TerrainPolyList *list = piece.data; list->marker >= 0; list = TerrNextList(list)) {
        extent.minx = list->minx < extent.minx ? list->minx : extent.minx;
        extent.maxx = list->maxx > extent.maxx ? list->maxx : extent.maxx;
        extent.minz = list->minz < extent.minz ? list->minz : extent.minz;
        extent.maxz = list->maxz > extent.maxz ? list->maxz : extent.maxz;
        TerrainPoly *polys = TerrListPolys(list);
        for (int p = 0; p < list->count; p++) {
            TerrainPoly &poly = polys[p];
            // The surface byte is rewritten in the buffer, so afterwards the flag is the sole sign
            // of a crush poly.
            if (poly.surface == TERRPOLY_CRUSH_SURFACE) {
                poly.surface = 0;
                poly.flags |= TERRPOLY_CRUSH;
            }
            piece.min.x = poly.minx < piece.min.x ? poly.minx : piece.min.x;
            piece.max.x = poly.maxx > piece.max.x ? poly.maxx : piece.max.x;
            piece.min.y = poly.miny < piece.min.y ? poly.miny : piece.min.y;
            piece.max.y = poly.maxy > piece.max.y ? poly.maxy : piece.max.y;
            piece.min.z = poly.minz < piece.min.z ? poly.minz : piece.min.z;
            piece.max.z = poly.maxz > piece.max.z ? poly.maxz : piece.max.z;
            for (const KHVEC &v : poly.v) {
                float d2 = KhVecMagSqr(&v);
                piece.radius2 = d2 > piece.radius2 ? d2 : piece.radius2;
            }
        }
    }
    // A platform moves with its matrix, so its box stays local; the extent below is shifted for
    // both types because the grid is laid out in world space.
    if (piece.type == TERR_PIECE_STATIC) {
        KhVecAdd(&piece.min, &piece.min, &piece.pos);
        KhVecAdd(&piece.max, &piece.max, &piece.pos);
    }
    extent.minx += piece.pos.x;
    extent.maxx += piece.pos.x;
    extent.minz += piece.pos.z;
    extent.maxz += piece.pos.z;
}

// A coordinate's grid column: saturated, so a world of zero extent still
// places its pieces.
static int GridCell(float c, float world_min, float world_size)
{
    // With world_min -100 and size 400, c = 60 gives 160 * 5 / 400 = column 2. The far edge gives
    // 400 * 5 / 400 = 5, which the clamp brings back to column 4.
    int cell = KhSatInt(KhSatDiv(KhSatMul((float)KhSatInt(c - world_min), TERR_GRID), world_size));
    return cell < 0 ? 0 : cell > TERR_GRID - 1 ? TERR_GRID - 1 : cell;
}

static void BuildGroups(void)
{
    // Platform pieces widen the world's bounds too, although the grid groups hold static pieces
    // alone.
    PieceExtent world = {BOX_START, -BOX_START, BOX_START, -BOX_START};
    for (int i = 0; i < situtotal; i++) {
        if (!IsPiece(terr[i]))
            continue;
        const PieceExtent &e = piece_extent[i];
        world.minx = e.minx < world.minx ? e.minx : world.minx;
        world.maxx = e.maxx > world.maxx ? e.maxx : world.maxx;
        world.minz = e.minz < world.minz ? e.minz : world.minz;
        world.maxz = e.maxz > world.maxz ? e.maxz : world.maxz;
    }
    static unsigned char cell_of[TERR_MAX_PIECES];
    for (int i = 0; i < situtotal; i++) {
        const PieceExtent &e = piece_extent[i];
        // A piece belongs to the one cell its extent's centre falls in, even if it spans several;
        // the group bounds grow to cover it whole.
        int cx = GridCell((e.minx + e.maxx) / 2, world.minx, world.maxx - world.minx);
        int cz = GridCell((e.minz + e.maxz) / 2, world.minz, world.maxz - world.minz);
        cell_of[i] = (unsigned char)(cz * TERR_GRID + cx);
    }
    terlistptr = 0;
    terrgcnt = 0;
    for (int cell = 0; cell < TERR_GRID * TERR_GRID; cell++) {
        // An empty cell leaves terrgcnt as it is, so the next cell reuses this entry and groups 0
        // to terrgcnt - 1 have no gaps. At most 25 are used, well short of TERR_PLATFORM_GROUP.
        TerrainGroup &group = terrgroup[terrgcnt];
        group.first = (unsigned short)terlistptr;
        group.count = 0;
        for (int i = 0; i < situtotal; i++) {
            if (terr[i].type != TERR_PIECE_STATIC || cell_of[i] != cell)
                continue;
            const PieceExtent &e = piece_extent[i];
            if (group.count == 0) {
                group.minx = e.minx, group.maxx = e.maxx, group.minz = e.minz, group.maxz = e.maxz;
            } else {
                group.minx = e.minx < group.minx ? e.minx : group.minx;
                group.maxx = e.maxx > group.maxx ? e.maxx : group.maxx;
                group.minz = e.minz < group.minz ? e.minz : group.minz;
                group.maxz = e.maxz > group.maxz ? e.maxz : group.maxz;
            }
            terrlist[terlistptr++] = (unsigned short)i;
            group.count++;
        }
        if (group.count > 0)
            terrgcnt++;
    }
}

// Platform pieces become platform slots in piece order, through their
// instance in the world scene.
static void BuildPlatforms(const KHGSCENE *scene)
{
    TerrainGroup &group = terrgroup[TERR_PLATFORM_GROUP];
    // Continues the list where BuildGroups stopped, so it must run after it.
    group.first = (unsigned short)terlistptr;
    group.count = 0;
    int slot = 0;
    for (int i = 0; i < situtotal; i++) {
        TerrainPiece &piece = terr[i];
        if (piece.type != TERR_PIECE_PLATFORM)
            continue;
        // Listed before the checks below, so the group can contain pieces that end up free;
        // whoever walks it has to look at the type.
        terrlist[terlistptr++] = (unsigned short)i;
        group.count++;
        int inst = piece.plat;
        // A platform with no slot left or no valid instance is dropped without using up a slot.
        if (slot >= TERR_MAX_PLATFORMS || !scene || inst < 0 || inst >= scene->inst_count) {
            piece.type = TERR_PIECE_FREE;
            continue;
        }
        KHINSTANCE *instance = &scene->insts[inst];
        PlatformData &plat = platdata[slot];
        piece.plat = (short)slot;
        plat.flags = piece.flags & TERR_FLAG_ROTATES;
        // Points at the live matrix, the animated one if the instance has it, so later motion is
        // seen without a copy.
        plat.mtx = instance->anim ? &instance->anim->mtx : &instance->mtx;
        plat.inst = (short)inst;
        plat.piece = (short)i;
        // A disabled instance frees the piece but still takes the slot, which keeps its matrix and
        // piece index.
        if (!(instance->flags & KHINSTANCE_ENABLED))
            piece.type = TERR_PIECE_FREE;
        slot++;
    }
}

void terraininit(int level, unsigned char **cursor, int unused, const char *path, KHGSCENE *scene,
                 int slot)
{
    (void)level, (void)unused;
    // Recorded before the load, so the scene stays registered even when the terrain file is
    // refused.
    TerrGScene[slot] = scene;
    int buffering = khfile_buffering_enabled;
    khfile_buffering_enabled = 0;
    curSphereter = platinrange = PlatImpactId = 0;
    ShadPoly = TerrPoly = 0;
    // Must come before ReadTerrain, which fills terr and would otherwise have its pieces wiped.
    ClearWorld();
    int pieces = ReadTerrain(path, 0, cursor);
    if (pieces < 0) {
        noterraininit();
        situtotal = terlistptr = 0;
    } else {
        situtotal = pieces;
        // Measuring comes first because BuildGroups sorts by the extents it writes.
        for (int i = 0; i < situtotal; i++)
            if (IsPiece(terr[i]))
                MeasurePiece(terr[i], piece_extent[i]);
        BuildGroups();
        BuildPlatforms(scene);
    }
    curSphereter = 0;
    TerrShapeAdjCnt = 0;
    khfile_buffering_enabled = buffering;
}

unsigned char *VrompDataPtr(void) { return vrompdata; }

// An owner of 0 matches a free track, which is how AllocTerrId finds one.
TerrainTrack *ScanTerrId(const TerrainImpactInfo *owner)
{
    for (TerrainTrack &track : TrackInfo)
        if (track.owner == owner)
            return &track;
    return 0;
}

// Does not claim the track: until the caller sets its owner, a second call returns the same one.
// Gives 0 when all are taken.
TerrainTrack *AllocTerrId(void) { return ScanTerrId(0); }
