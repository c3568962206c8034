// The collision world: the level's simplified geometry that every moving
// thing collides with, loaded from its ".ter" file into the terrain buffer
// and kept in fixed global tables, one world at a time.
#pragma once

#include "khmath/khmtx.h"
#include "khmath/khvec.h"

#include <cstdint>

struct KHGSCENE;

enum {
    TERR_MAX_PIECES = 2048,
    TERR_MAX_PLATFORMS = 128,
    TERR_MAX_GROUPS = 257,
    TERR_PLATFORM_GROUP = 256, // always the group of all platform pieces
    TERR_LIST_ENTRIES = 4096,
    TERR_TRACKS = 4,
    TERR_SPHERES = 16,
    TERR_GSCENES = 128,
    TERR_GRID = 5, // static pieces are grouped in a 5 x 5 grid of the world
    TERR_COLUMN_BLOCKS = 9,
    TERR_COLUMN_BLOCK_SIZE = 2076,
    TERR_QUERY_LIST_WORDS = 508,
    TERRAIN_BUFFER_SIZE = 1310720, // the game's terrain buffer
};

enum { TERR_PIECE_FREE = -1, TERR_PIECE_STATIC = 0, TERR_PIECE_PLATFORM = 1 };
enum { TERR_FLAG_ROTATES = 1 };           // piece and platform flags
enum { TERRPOLY_CRUSH = 0x80 };           // TerrainPoly flags
enum { TERRPOLY_CRUSH_SURFACE = 255 };    // the file's way of marking a crush poly
#define TERRPOLY_TRIANGLE_MARK 65536.0f   // second normal's y at or above: a plain triangle
#define TERR_WALL_NO_BOX 2147483648.0f    // a wall block's first y: no box stored
#define TERR_NO_HEIGHT 2000000.0f         // no surface found

// 100 bytes, used in place in the terrain buffer. A quad's outline runs
// vertex 0, 1, 3, 2; its triangles share the diagonal from 1 to 2.
typedef struct TerrainPoly {
    float minx, maxx, miny, maxy, minz, maxz; // piece-local
    KHVEC v[4];
    KHVEC norm[2]; // triangles (0, 1, 2) and (3, 2, 1), out of the solid side
    unsigned char surface;
    unsigned char layers; // 0 solid for every query, else only for masks sharing a bit
    unsigned char flags;  // TERRPOLY_CRUSH
    unsigned char reserved;
} TerrainPoly;
static_assert(sizeof(TerrainPoly) == 100, "the file's poly");

// A poly list's header; a negative marker ends a piece's chain of lists.
typedef struct TerrainPolyList {
    short marker;
    short count;
    float minx, maxx, minz, maxz; // piece-local
} TerrainPolyList;
static_assert(sizeof(TerrainPolyList) == 20, "the file's list header");

typedef struct TerrainPiece {
    KHVEC pos;
    TerrainPolyList *data;
    KHVEC min, max; // world for static pieces, piece-local for platform pieces
    unsigned int flags;
    int type;     // TERR_PIECE_*
    short plat;   // platform slot (the instance index in the file)
    float radius2; // largest squared vertex distance from pos
} TerrainPiece;

typedef struct PlatformData {
    KHMTX oldmtx;
    KHMTX *mtx; // the current matrix; 0 = slot free
    short piece;
    short inst;
    unsigned int flags; // TERR_FLAG_ROTATES
} PlatformData;

typedef struct TerrainGroup {
    unsigned short first; // into terrlist
    short count;
    float minx, minz, maxx, maxz;
} TerrainGroup;

// What a moving object keeps; its address is its identity on a platform.
typedef struct TerrainImpactInfo {
    unsigned char grounded; // the last move ended on walkable ground
    unsigned char landed;   // came to rest: the next move may be skipped while slow
} TerrainImpactInfo;

typedef struct TerrainTrack {
    TerrainImpactInfo *owner; // 0 = free
    short plat;
    unsigned short flags; // bit 0: standing on the platform
    short timer;
} TerrainTrack;

typedef struct CollisionSphere {
    KHVEC pos;
    float radius;
} CollisionSphere;

// A query's scratch record on the scratchpad stack, reached through TerI.
typedef struct TerrainQueryContext {
    KHVEC startpos, startvel;
    KHVEC pos;
    KHVEC move;
    short owner;
    short scanmode; // 0 box around the centre, 1 swept box along the motion
    float restspeed;
    float hspeed;
    TerrainImpactInfo *info;
    float pitch, yaw, len;
    float radius, radius2, invradius;
    float scale, scale2, invscale, invscale2;
    short hitpiece;
    KHVEC relstart, relend;
    short hitkind;
    unsigned int *listend;
    TerrainPoly *hitpoly;
    float hittime;
    float backoff;
    float epsilon;
    KHVEC hitnorm, worldnorm;
    KHVEC platmove, platdir;
    KHVEC derot[4];
    unsigned int list[1 + TERR_QUERY_LIST_WORDS];
} TerrainQueryContext;

// A column-cache block of the height probes.
typedef struct TerrainColumnBlock {
    float x, z;
    short age; // 0 empty, 8 filled; never lowered
    short reserved;
    unsigned int list[(TERR_COLUMN_BLOCK_SIZE - 12) / 4];
} TerrainColumnBlock;
static_assert(sizeof(TerrainColumnBlock) == TERR_COLUMN_BLOCK_SIZE, "a column block");

extern TerrainPiece terr[TERR_MAX_PIECES];
extern PlatformData platdata[TERR_MAX_PLATFORMS];
extern TerrainGroup terrgroup[TERR_MAX_GROUPS];
extern unsigned short terrlist[TERR_LIST_ENTRIES];
extern int terlistptr, situtotal, terrgcnt;
extern TerrainTrack TrackInfo[TERR_TRACKS];
extern CollisionSphere SphereData[TERR_SPHERES];
extern int curSphereter;
extern int TerrShapeAdjCnt;
extern KHGSCENE *TerrGScene[TERR_GSCENES];
extern TerrainColumnBlock *pollist; // the column cache; 0 = no collision world
extern uintptr_t wallinfo[8];  // word 1: the newest wall spline
extern unsigned char *vrompdata;
extern unsigned char *TerrLines, *TerrValid, *TerrLinesTol;
extern TerrainQueryContext *TerI;
extern TerrainPoly *TerrPoly, *ShadPoly, *EShadPoly;
extern TerrainPoly TerrPolyInfo;
extern int platinrange, PlatImpactId;

// A wall spline in its payload: the link to the older spline sits in the
// word before it; point y fields of full 16-segment blocks hold the block's
// box (min x, max x, min z, max z in points 0 to 3).
typedef struct TerrainWallSpline {
    unsigned short segments;
    unsigned short reserved;
    KHVEC points[1];
} TerrainWallSpline;
TerrainWallSpline *TerrWallNext(const TerrainWallSpline *spline); // the older one, or 0

// Candidate gathering and the vertical cast.
enum { TERR_SCALED_POLYS = 512, TERR_WALL_POINTS = 64 };
extern TerrainPoly ScaleTerrainT1[TERR_SCALED_POLYS], ScaleTerrainT2[TERR_SCALED_POLYS];
extern TerrainPoly *ScaleTerrain; // the copy buffer in use
extern KHVEC WallSplList[TERR_WALL_POINTS]; // segment start and end pairs
extern int WallSplCount;                   // points gathered
extern int castnum, ecastnum, shadhit, eshadhit;
extern KHVEC ShadNorm, EShadNorm;
extern float EShadY;

// A candidate list group's header: count (negative: skip the group) and
// piece, then count poly addresses; a count of 0 ends the list.
inline unsigned int TerrListHeader(int count, int piece)
{
    return (unsigned short)count | (unsigned int)(unsigned short)piece << 16;
}
inline int TerrListCount(unsigned int header) { return (short)(header & 0xFFFF); }
inline int TerrListPiece(unsigned int header) { return (short)(header >> 16); }

void ScanTerrain(int platforms, int mask);
void NewScan(const KHVEC *point, int mask, int platforms);
void NewCast(KHVEC *point, float tolerance);
void ScanPlatformPiece(int piece); // every poly of one piece, copies in ScaleTerrain

// Swept-sphere contacts against the gathered candidates.
enum {
    TERR_HIT_NONE = 0,
    TERR_HIT_FACE = 1,
    TERR_HIT_EDGE = 2,
    TERR_HIT_CORNER = 3,
    TERR_HIT_SPHERE = 4,
    TERR_HIT_OVERLAP = 16, // with one of the above: the shape overlapped at the start
};
#define TERR_NO_HIT_TIME 999.9f
extern int plathitid, PlatCrush;

int HitTerrain(void);
int HitPoly(TerrainPoly *poly, float da1, float db1, float da2, float db2);
int CheckCylinder(int i, int j, int *mask, int keep);
int CheckSphere(int corner);
int CheckSphereTer(KHVEC centre, float radius);
int HitWallSpline(void);
int InsidePolLines(const KHVEC *normal, const KHVEC *point, const KHVEC *e1, const KHVEC *e2);
void DeRotateTerrain(const TerrainPoly *poly);
void DeRotatePoint(KHVEC *point);
void RotateVec(const KHVEC *src, KHVEC *dst);
void RotateTerrain(const TerrainPoly *poly);
void DerotateMovementVector(void);

// Moves: a sphere or an ellipsoid carried by its velocity for one frame,
// stopped or slid at the world. Positions are the shape's lowest point.
enum { TERRHIT_WALL = 1, TERRHIT_GROUND = 2, TERRHIT_SPHERE = 4 }; // terrhitflags
#define TERR_WALKABLE 0.707f // a contact normal's y from which the ground is walkable
extern int terrhitflags;
extern KHVEC TerrWallNorm; // the last move's wall contacts, their world normals added up (zero: none)
extern TerrainTrack *CurTrackInfo;

void NewTerrain(KHVEC *pos, KHVEC *vel, TerrainImpactInfo *info, short owner, float restspeed, float radius);
void NewTerrainScaleY(KHVEC *pos, KHVEC *vel, TerrainImpactInfo *info, short owner, float restspeed, float radius,
                      float scale);
void TerrainImpactNorm(void);
void TerrainImpact(KHVEC *pos, KHVEC *vel, TerrainImpactInfo *info);
void AddCollisionSphere(const KHVEC *centre, float radius);
void TerrFlush(void);
void TerrainMoveImpactData(void);
void FullDeflect(const KHVEC *n, const KHVEC *v, KHVEC *dest);
int FullDeflectTest(const KHVEC *n, const KHVEC *v, KHVEC *dest, float limit);
void FullReflect(const KHVEC *n, const KHVEC *v, KHVEC *dest);
void CubeImpact(const KHMTX *a, const KHMTX *b, const KHVEC *dir, KHVEC *dest, float size);

// The axis-freedom shape: a body that may give way along its axis (and a
// little across it) when it meets the world, for a caller-owned record.
typedef struct TerrainShape {
    float x, y, z; // how far the body has given way; y unused
    float angle;   // of the axis, 16-bit angle units
    float width;   // how far it may give way along the axis
} TerrainShape;
extern TerrainShape *TerrShape; // armed by NewTerrAxisFreedom; TerrShapeAdjCnt passes left
void NewShapeInit(TerrainShape *shape);
void NewTerrAxisFreedom(TerrainShape *shape, KHVEC *pos);
int TerrShapeSideStep(KHVEC *pos, KHVEC *vel, TerrainImpactInfo *info);
void TerrainSideClamp(const KHVEC *axis, KHVEC *pos);

// Moving platforms: slots kept in step with their matrices once a frame,
// clones that scene objects add and remove, and the platform side of a move.
enum { TERR_TRACK_FRAMES = 4, TERR_TRACK_STANDING = 1 }; // a track's timer on contact; its flags
extern KHVEC PlatImpactNorm;      // world unit normal of the last platform contact
extern TerrainPoly PlatImpactTer; // the poly it touched
extern KHMTX tertempmat;          // scratch of the platform transforms

void TerrainPlatformOldUpdate(void); // before the scene's update
void TerrainPlatformNewUpdate(void); // after it
int NewPlatInst(KHMTX *mtx, int inst); // the new slot, or -1
int DeletePlatinst(int slot);          // 0 when the slot is free
void UpdatePlatinst(int slot, KHMTX *mtx);
void PlatInstRotate(int slot, int flag);
void TerrainPlatGetMtx(int slot, PlatformData **record, KHMTX **mtx);
int PlatImpactInfo(KHVEC *norm, int *surface, int *layers); // the slot touched (0 none), then forgotten
void PlatformConnect(TerrainImpactInfo *info, KHVEC *move, KHVEC *vel, int slot);
void OffPlat(void);
TerrainTrack *TerrAttachTrack(TerrainImpactInfo *info, int slot); // 0 when no track is free
void StorePlatImpact(void);
int TerrainImpactPlatform(TerrainImpactInfo *info);
int TerrainPlatformMoveCheck(KHVEC *target, KHVEC *normal, int slot, int apply, int keepoff);
int TerrainPlatformEmbedded(KHVEC *vel);
int PlatformChecks(int budget, KHVEC *vel);

// Height probes: the ground height under a point (TERR_NO_HEIGHT: none).
float NewShadow(const KHVEC *point);
float NewShadowMask(const KHVEC *point, int mask);
float NewShadowTol(const KHVEC *point, float unused, float tolerance);
float NewShadowTolMask(const KHVEC *point, int mask, float unused, float tolerance);
float NewShadowPlat(const KHVEC *point);
float NewShadowMaskPlat(const KHVEC *point, int mask);
float NewShadowTolPlat(const KHVEC *point, float unused, float tolerance);
float NewShadowTolMaskPlat(const KHVEC *point, int mask, float unused, float tolerance);

// Ray casts: a sphere swept from start along vector, which is shortened to
// the first contact; the contact kind.
int NewRayCast(const KHVEC *start, KHVEC *vector, float radius);
int NewRayCastSet(const KHVEC *start, KHVEC *vector, int platforms, float radius, float backoff, float epsilon);
void RayImpact(KHVEC *vector);

// Handle sets: candidates and wall segments gathered once for a region, cast
// against repeatedly; pushed on a stack that NewScanInit empties.
enum { TERR_SCAN_STACK_SIZE = 8192, TERR_SET_WALLS = 32 };
extern unsigned int TempScanStack[TERR_SCAN_STACK_SIZE / 4];
extern unsigned int *TempStackPtr;
void NewScanInit(void);
unsigned int *NewScanHandel(const KHVEC *start, const KHVEC *vector, int platforms, unsigned int *parent, float radius);
unsigned int *NewScanHandelFull(const KHVEC *start, const KHVEC *vector, int platforms, int mask, float radius);
unsigned int *NewScanHandelSubset(unsigned int *parent, const KHVEC *start, const KHVEC *vector, int mask,
                                  float radius);
void ScanTerrainHandel(int mask, unsigned int *set);
int NewRayCastSetHandel(const KHVEC *start, KHVEC *vector, unsigned int *set, float radius, float backoff,
                        float epsilon);

// What the last query met.
int ShadowInfo(void);
int EShadowInfo(void);
int TerrainInfo(void);
void ShadowDir(KHVEC *out);
int PlatformCrush(void);
int TerrainPlatId(void);
int InsideLineF(float px, float pz, float ax, float az, float bx, float bz);

// Wire-frame views of the world through the renderer's debug lines.
void TerrDraw(const TerrainPoly *poly, short piece);
void TerrDrawPlat(const TerrainPoly *poly, short piece);
void SphereDraw(const KHVEC *bottom, float radius, float scale);
void DrawWallSpline(float height);

void terraininit(int level, unsigned char **cursor, int unused, const char *path, KHGSCENE *scene,
                 int slot);
void noterraininit(void);
int ReadTerrain(const char *path, int first, unsigned char **cursor);
unsigned char *VrompDataPtr(void);
TerrainTrack *ScanTerrId(const TerrainImpactInfo *owner);
TerrainTrack *AllocTerrId(void);

// The polys of a list follow its header.
inline TerrainPoly *TerrListPolys(TerrainPolyList *list) { return (TerrainPoly *)(list + 1); }
inline TerrainPolyList *TerrNextList(TerrainPolyList *list)
{
    return (TerrainPolyList *)(TerrListPolys(list) + list->count);
}
inline bool TerrPolyIsTriangle(const TerrainPoly *poly) { return poly->norm[1].y >= TERRPOLY_TRIANGLE_MARK; }
