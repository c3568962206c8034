// Geometry objects: the parts the renderer draws, each a list of geoms (one
// material and its prebuilt VU1 packet each) or of face-on geoms (sprites),
// with the part's bounds. Scene files store these records as they stand, so
// the layouts are fixed: addresses are 32-bit.
#pragma once

#include "kh3d/khrndr3d.h"
#include "khmath/khplane.h"
#include "khmath/khvec.h"

typedef struct KHMTL KHMTL;

typedef struct KHPRIM {
    struct KHPRIM *next;
    int type; // 2 list, 3 strip over consecutive vertices; 5 list, 6 strips through idx; 8 Bezier
    int count, count_alloc; // indices, or vertices for types 2 and 3
    unsigned short *idx;    // types 3 and up
    KHPLANE *planes;        // one a triangle, or null
} KHPRIM;

typedef struct KHFACEONSPRITE {
    KHVEC pos;
    float width, height;
    unsigned char bgra[4]; // stored blue first
} KHFACEONSPRITE;
static_assert(sizeof(KHFACEONSPRITE) == 24, "as read");

// The joints of a run of vertices: a row of joint_count weights a vertex.
typedef struct KHSKIN {
    struct KHSKIN *next;
    int first_vid, vtx_count;
    int joint_count;
    int *joints;
    float *weights;
} KHSKIN;

// A vertex's weights in the per-vertex form: three weights, three joints.
typedef struct KHSKINWEIGHT {
    float weight[3];
    unsigned char joint[3];
    unsigned char pad;
} KHSKINWEIGHT;
static_assert(sizeof(KHSKINWEIGHT) == 16, "16 bytes a vertex");

// Blend shapes: per shape vtx_count position deltas (null for an absent
// shape) in the data block, and a value per shape kept as read.
typedef struct KHBLEND {
    int shape_count;
    KHVEC **shapes;
    int *values;
    void *data;
} KHBLEND;

typedef struct KHGEOM {
    struct KHGEOM *next;
    KHMTL *mtl;
    unsigned int *packet;     // a DMA chain ending with RET, CALLed in place
    unsigned int *skin_chain; // skinned geoms: REF tags address the joint palette by byte offset
    void *batches;            // depth-sorted triangles: a count, then 160-byte records from byte 16
    int mtl_index;
    int vtx_type; // 0 36-byte vertices, 1 28-byte vertices
    int vtx_count, vtx_alloc;
    void *vtx;
    KHPRIM *prims;
    void *skins;
    void *skin_weights; // 16 bytes a vertex
    KHVEC *cntrl;       // Bezier control points
    int cntrl_count;
    int packet_size; // bytes of packet, or of skin_chain
    void *skin_data;
    void *blend;
    int id;
} KHGEOM;

typedef struct KHFACEONGEOM {
    struct KHFACEONGEOM *next;
    KHMTL *mtl;
    int mtl_index;
    int faceon_type; // 0 facing the camera, 1 turning about Y only
    KHFACEONSPRITE *sprites;
    int sprite_count;
    float spare;
    unsigned int *packet;
} KHFACEONGEOM;

typedef struct KHGOBJ {
    struct KHGOBJ *next, *prev; // the system list of heap-built objects
    int type;                   // 0 geoms, 1 face-on sprites
    KHGEOM *geom;
    KHFACEONGEOM *faceon_geom;
    float bound_radius, bound_radius_sq;
    KHVEC bound_min, bound_max; // object space
    KHVEC bound_centre;
    float centre_radius, centre_radius_sq;
    int part_count;            // on the first part of an object only
    struct KHGOBJ *next_part;  // parts built from source scenes
    KHVEC origin;              // the part's offset, applied when an object has two or more parts
    void *colour_refs;
    int colour_refs_size;
    void *colour_refs_2;
    int colour_refs_2_size;
} KHGOBJ;

static_assert(sizeof(KHGEOM) == 76 && sizeof(KHFACEONGEOM) == 32 && sizeof(KHGOBJ) == 108, "scene-file records");

extern KHGOBJ *sysgobj;
extern int sysinit;
extern int geomid;

void KhGobjInit(void);
void KhGobjClose(void);
KHGOBJ *KhGobjCreate(void);
void KhGobjDestroy(KHGOBJ *gobj);
void KhGobjAddGeom(KHGOBJ *gobj, KHGEOM *geom);
void KhGobjAddFaceOnGeom(KHGOBJ *gobj, KHFACEONGEOM *geom);
KHGEOM *KhGeomCreate(void);
void KhGeomDestroy(KHGEOM *geom);
void KhGeomAddPrim(KHGEOM *geom, KHPRIM *prim);
void KhGeomAddSkin(KHGEOM *geom, KHSKIN *skin);
KHFACEONGEOM *KhFaceOnGeomCreate(void);
void KhFaceOnGeomDestroy(KHFACEONGEOM *geom);
KHPRIM *KhPrimCreate(int count, int type);
void KhPrimDestroy(KHPRIM *prim);

void KhGobjCalcDims(KHGOBJ *gobj);
void KhGobjCalcFaceOnDims(KHGOBJ *gobj);
void KhGobjCalcPlanes(KHGOBJ *gobj);
void KhGeomCalcPlanes(KHGEOM *geom);
void KhPrimCalcPlanes(KHPRIM *prim, KHGEOM *geom);
int KhVtxStride(int vtx_type);
int KhPrimStride(int prim_type);

// A DMA chain ending in RET that draws count stars at radius about the origin.
unsigned int *KhCreateStarfield(int count, float radius);

// Blends the object's referenced vertex colours towards level; returns
// the colours written.
int KhGobjApplyCrossFade(KHGOBJ *gobj, short level);
