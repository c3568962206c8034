// Geometry objects: the parts the renderer draws, each a list of geoms (one
// material and its prebuilt VU1 packet each) or of face-on geoms (sprites),
// with the part's bounds. Scene files store these records as they stand, so
// the layouts are fixed: addresses are 32-bit.
#pragma once

#include "khmath/khvec.h"

typedef struct KHMTL KHMTL;
typedef struct KHPRIM KHPRIM;
typedef struct KHFACEONSPRITE KHFACEONSPRITE;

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
