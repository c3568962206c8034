// Materials: how the GS draws a set of triangles, as a ready-made state
// packet that any stream can CALL, plus an own render stream that collects
// the material's geometry during a frame. All live in one list sorted by
// draw key, which each scene end turns into the material-sorted stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kh3d/khstream.h"
#include "khcore/khfile.h"

enum { KHMTL_STATEBLOCK_BYTES = 288, KHMTL_RECORD_BYTES = 84 };

typedef struct KHMTLATTRIB {
    unsigned int alpha : 4;    // blend mode: 0 none, 1 blend, 2 add, 3 subtract, 4 dest-modulated add, 5 darken, 6 multiply
    unsigned int filter : 2;   // 0 point, 1 bilinear, 2 trilinear, 3 point
    unsigned int uvxform : 2;  // 1 selects the uv-transform program
    unsigned int utc : 2;      // 1 clamp, else repeat
    unsigned int vtc : 2;
    unsigned int reserved_a : 2;
    unsigned int zmode : 2;    // 0 test and write, 1 test, 2 write, 3 neither
    unsigned int lighting : 2; // 0 lit, 1 uv-transform, 2 unlit, 3 lit with alpha colour
    unsigned int colour : 1;   // vertices carry colours
    unsigned int reserved_b : 1;
    unsigned int atst : 3;     // GS alpha test
    unsigned int aref : 8;
    unsigned int : 1;
} KHMTLATTRIB;

typedef struct KHMTLATTRIB2 {
    unsigned int afail : 2;
    unsigned int uvcoords : 1; // integer texel coordinates
    unsigned int arefcut : 1;  // drawn depth-sorted
    unsigned int gouraud : 1;
    unsigned int : 27;
} KHMTLATTRIB2;

typedef struct alignas(16) KHMTL {
    unsigned char stateblock[KHMTL_STATEBLOCK_BYTES]; // the record's address is the packet's
    struct {
        unsigned int used : 1, pooled : 1, heap : 1;
        signed int zupd : 1; // 0 or -1
    } flags;
    KHRNDRSTREAM rstream;
    float *uvdata; // the u and v words inside the state block
    struct KHMTL *next, *prev;
    struct KHMTL *specref;
    KHMTLATTRIB attrib;
    KHMTLATTRIB2 attrib2;
    float ambient[3];
    float diffuse[3];
    unsigned int fxpar[5];
    float alpha;
    int tid;
    int sortkey;
    short mipk; // 1/16 units
    unsigned char mipl;
    unsigned char uvmode; // low nibble u, high nibble v
    float uoff, voff, uspeed, vspeed;
    struct KHMTL *linkmtl; // its zupd follows this one's
    unsigned char context; // GS drawing context of the state block
    unsigned char fxid, fxid2;
} KHMTL;
static_assert(sizeof(KHMTL) == 464, "the record stored in scene images");
static_assert(offsetof(KHMTL, specref) == 360 && offsetof(KHMTL, attrib) == 364, "the attribute word pair");
static_assert(offsetof(KHMTL, attrib2) == 368 && offsetof(KHMTL, diffuse) == 384, "fields other code reads");
static_assert(offsetof(KHMTL, alpha) == 416 && offsetof(KHMTL, tid) == 420, "fields other code reads");

typedef int (*KHMTLREADEVENT)(KHMTL *mtl);

extern KHMTL *smlist;
extern KHMTL *mtl_store;
extern int mtl_allocmax, mtl_allocix;
extern KHMTL *khmtl_defaultmtl3d, *khmtl_defaultmtl2d;
extern KHMTLREADEVENT KhMtlReadEvent;
extern KHMTL *specmtl; // every source material's second-pass material; null in the game
extern int khmtl_force_colour, khmtl_force_lit, khmtl_lighting_disabled, khmtl_force_mtlsize;

void KhMtlInit(void);
void KhMtlInitEx(void **buffer, int n);
int KhMtlGetSysBuffSize(int n);
void KhMtlClose(void);
void KhMtlRelease(void);

KHMTL *KhMtlCreate(int n); // the last of n new materials; null for n < 1
void KhMtlUpdateEx(KHMTL *mtl, int resort);
void KhMtlUpdate(KHMTL *mtl);
void KhMtlUpdateAll(void);
KHMTL *KhMtlRead(KHFILE file);
int KhMtlWrite(KHFILE file, const KHMTL *mtl);
void KhMtlAdd(KHMTL *mtl);
void KhMtlDestroy(KHMTL *mtl);
void KhMtlInsert(KHMTL *mtl);
void KhMtlRemove(KHMTL *mtl);
KHMTL *KhMtlIterate(int first);
int KhMtlValid(const KHMTL *mtl);
int KhMtlGetZupd(const KHMTL *mtl);
unsigned int *KhMtlGetStateBlockDma(KHMTL *mtl);

void KhMtlReadEventSetHandler(KHMTLREADEVENT handler);
int KhMtlReadEventDefault(KHMTL *mtl);

void KhMtlAnimate(float seconds);
void KhMtlBuildRenderList(void);

int KhRndrStreamAddMtl(KHRNDRSTREAM *stream, KHMTL *mtl);
uint64_t KhRndrStreamAddTex(KHRNDRSTREAM *stream, int tid, int context);
unsigned int *KhTexWriteMaterialSettings(unsigned int *packet, const KHMTL *mtl);

// Draws the n-th material of the sorted list (0 the first) on a rectangle
// with its number and address; 0 when the list is shorter.
int KhMtlDisplayMtl(int n);
