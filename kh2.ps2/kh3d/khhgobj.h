// Hierarchical objects: jointed, skinned models with their layers of
// geometry, points of interest, shadow volumes and bounds; the model-file
// and model-image readers, the image writer, posing and drawing. Their
// records are read in place from prebuilt model images, so the layouts are
// fixed: addresses are 32-bit.
#pragma once

#include "kh3d/khshadow.h"
#include "khcore/khfile.h"
#include "khmath/khmtx.h"

#include <cstdint>

typedef struct KHGOBJ KHGOBJ;
typedef struct KHMTL KHMTL;
typedef struct KHTEXANIM KHTEXANIM;
typedef struct KHANIMDATA KHANIMDATA;
typedef struct KHJOINTCTRL KHJOINTCTRL;

typedef struct KHJOINT {
    KHMTX orient; // multiplied after the animated rotation by sets that ask for it
    KHVEC pivot;
    char *name;           // in the object's name table, or null
    unsigned char parent; // 255: the root
    unsigned char flags;  // KHJOINT_PIVOT
} KHJOINT;
static_assert(sizeof(KHJOINT) == 96, "a matrix, a vector, a name, two bytes, in 16-byte units");

// KHJOINT flags
enum { KHJOINT_PIVOT = 8 }; // the joint turns about its pivot

enum { KHHGOBJ_NONE = 255 }; // a root's parent, a map entry without its joint or point

typedef struct KHPOINTOFINTEREST {
    KHMTX offset; // relative to its joint
    char *name;
    unsigned char joint;
} KHPOINTOFINTEREST;
static_assert(sizeof(KHPOINTOFINTEREST) == 80, "read in place from the model image");

typedef struct KHHGOBJLAYER {
    char *name;
    KHGOBJ **rigid; // joint_count entries, each drawn at its joint; or null
    KHGOBJ *skin;
    KHGOBJ **rigid2;
    KHGOBJ *skin2;
} KHHGOBJLAYER;
static_assert(sizeof(KHHGOBJLAYER) == 20, "read in place from the model image");

// The shadows' record under this name: the list ends at joint 255.
typedef KHSHADOWDATA KHSHADOWVOL;

typedef struct KHCOLLIDEENTRY {
    unsigned int value;
    void *data;
} KHCOLLIDEENTRY;
static_assert(sizeof(KHCOLLIDEENTRY) == 8, "read in place");

// Carried for the game; the rest of the block follows the two words.
typedef struct KHCOLLIDEDATA {
    unsigned int count;
    KHCOLLIDEENTRY *entries;
} KHCOLLIDEDATA;

typedef struct KHHGOBJ {
    unsigned short *tex_ids;
    int tex_count;
    KHMTL **mtls;
    int mtl_count;
    int in_image; // 1: everything lies in a caller's buffer
    KHJOINT *joints;
    KHMTX *rest_mtx;     // local to the parent
    KHMTX *inv_bind_mtx; // a skinned vertex moves by inverse bind x joint
    unsigned char *joint_map; // id -> joint index, 255 none
    KHHGOBJLAYER *layers;
    KHPOINTOFINTEREST *pois;
    unsigned char *poi_map; // id -> point index, 255 none
    char *names;
    int names_size;
    float scale;
    KHSHADOWVOL *shadows; // ended by joint 255, or null
    float sphere_radius, sphere_y;
    KHVEC box_min, box_max;
    float cyl_y, cyl_height, cyl_radius;
    KHCOLLIDEDATA *collide;
    int texanim_count;
    KHTEXANIM *texanims;
    unsigned short *texanim_frames; // model files only
    unsigned char joint_count, joint_map_count, layer_count, poi_count, poi_map_count;
    unsigned char no_shadow; // set by cut scenes only
} KHHGOBJ;
static_assert(sizeof(KHHGOBJ) == 132, "the record placed after a model image");

// The model image: a header of 36 words, then records as they lie in
// memory with every address an offset from the image start (0 for null),
// 16-byte aligned each: the texture table (offsets of native images), the
// material table (offsets of 464-byte materials whose tid is a 1-based
// texture index), the name table, the joints, rest and inverse bind
// matrices and joint map, the points and point map, the layers with a
// joint_count table of part offsets per rigid set; a part is its KHGOBJ
// up to origin, a geom the 16-byte KHGHGGEOM followed by its packet and
// skin chain (chains with their CALLs relative to the chain). The collide
// block follows a 16-byte prefix whose first word is its size, and its
// addresses are offsets from the image start. Texture animations are
// their 32-byte records with u16 frame lists of texture indices and a
// material index; shadow entries their 16-byte records, meshes 8 bytes of
// polygon-header and point offsets.
enum {
    KHGHG_HEADER_WORDS = 36,
    KHGHG_HEADER_BYTES = 4 * KHGHG_HEADER_WORDS,
    KHGHG_PART_BYTES = 92, // a KHGOBJ up to its origin
};
enum {
    GHG_SIZE, GHG_VERSION, GHG_TEX_COUNT, GHG_TEXS, GHG_MTL_COUNT, GHG_MTLS, GHG_JOINT_COUNT, GHG_JOINTS,
    GHG_REST, GHG_INV_BIND, GHG_JOINT_MAP_COUNT, GHG_JOINT_MAP, GHG_NAMES, GHG_NAMES_SIZE, GHG_POI_MAP_COUNT,
    GHG_POI_MAP, GHG_POI_COUNT, GHG_POIS, GHG_LAYER_COUNT, GHG_LAYERS, GHG_SHADOWS, GHG_SPHERE_RADIUS,
    GHG_SPHERE_Y, GHG_BOX_MIN, GHG_BOX_MAX = GHG_BOX_MIN + 3, GHG_CYL_Y = GHG_BOX_MAX + 3, GHG_CYL_HEIGHT,
    GHG_CYL_RADIUS, GHG_COLLIDE, GHG_SCALE, GHG_TEXANIM_COUNT, GHG_TEXANIMS,
};
static_assert(GHG_TEXANIMS == KHGHG_HEADER_WORDS - 1, "the header's last word");

typedef struct KHGHGGEOM {
    unsigned int next;
    int mtl_index;
    unsigned int packet;
    unsigned int skin_chain; // 0: none
} KHGHGGEOM;
static_assert(sizeof(KHGHGGEOM) == 16, "the image's geom record");

// Model-file blocks.
enum : unsigned int {
    ID_HGOF = KH_BLKID('H', 'G', 'O', 'F'),
    ID_HGO0 = KH_BLKID('H', 'G', 'O', '0'),
    ID_COLL = KH_BLKID('C', 'O', 'L', 'L'),
};

extern int ghg_version; // 0

// Model files, read whole to the heap first: one larger than a stream
// buffer is refused as a missing one is.
KHHGOBJ *KhHGobjLoad(const char *name);
KHHGOBJ *KhHGobjReadForCutScene(KHFILE file, const KHHGOBJ *shared);
// Model images: placed at *cursor moved up to 16, the cursor moved past
// everything used; 0 for a missing, too large or damaged image, the cursor
// left.
KHHGOBJ *KhGHGRead(unsigned char **cursor, const char *name);
// Heap objects only: an image object keeps no packet sizes.
void KhGHGWrite(const KHHGOBJ *hgobj, const char *name, int work_size);
void KhHGobjDestroy(KHHGOBJ *hgobj);
// A geometry object as the source-scene readers build it, part by part.
void KhHGobjDestroyGeometry(KHGOBJ *gobj);
// Whether the first point's polygon count and the points the polygons use
// lie within the arrays; both readers refuse a mesh that fails.
bool KhHGobjShadowMeshValid(const KHSHADOWPOLY *polys, int64_t poly_count, const KHSHADOWPOINT *points,
                            int64_t point_count);

int KhHGobjBoundingSphereToSphere(const KHHGOBJ *hgobj, const KHMTX *mtx, const KHVEC *point, float radius);
int KhHGobjBoundingBoxToSphere(const KHHGOBJ *hgobj, const KHMTX *mtx, const KHVEC *point, float radius);
int KhHGobjBoundingCylinderToSphere(const KHHGOBJ *hgobj, const KHMTX *mtx, const KHVEC *point, float radius);
int KhHGobjBoundingSphereToLine(const KHHGOBJ *hgobj, const KHMTX *mtx, const KHVEC *start, const KHVEC *end,
                                float radius);
int KhHGobjBoundingBoxToLine(const KHHGOBJ *hgobj, const KHMTX *mtx, const KHVEC *start, const KHVEC *end,
                             float radius);

// Posing: joint matrices map joint space to object space. Controls are
// sorted by joint order and matched through joint_map.
void KhHGobjEval(const KHHGOBJ *hgobj, int ctrl_count, const KHJOINTCTRL *ctrls, KHMTX *out);
void KhHGobjEvalAnim(const KHHGOBJ *hgobj, const KHANIMDATA *anim, int ctrl_count, const KHJOINTCTRL *ctrls,
                     KHMTX *out, float time);
void KhHGobjEvalAnimBlend(const KHHGOBJ *hgobj, const KHANIMDATA *a, const KHANIMDATA *b, int ctrl_count,
                          const KHJOINTCTRL *ctrls, KHMTX *out, float time_a, float time_b, float w);
// Blend-shape weight packets, one per list position (one without a list),
// in this frame's stream buffer; null without an animation.
unsigned int **KhHGobjEvalDwa(int n, const short *list, const KHANIMDATA *anim, float time);
unsigned int **KhHGobjEvalDwaBlend(int n, const short *list, const KHANIMDATA *a, const KHANIMDATA *b,
                                   float time_a, float time_b, float w);

// Drawing: the OR of the renderer's results, 0 when nothing was drawn.
// Without a list layer 0 is drawn; weights are indexed by list position.
int KhHGobjRndrMtxDwa(const KHHGOBJ *hgobj, const KHMTX *world, int n, const short *list, const KHMTX *joints,
                      unsigned int *const *weights);
int KhHGobjRndrMtx(const KHHGOBJ *hgobj, const KHMTX *world, int n, const short *list, const KHMTX *joints);
int KhHGobjRndr(const KHHGOBJ *hgobj, const KHMTX *world, int n, const short *list);
int KhHGobjRndrAnim(const KHHGOBJ *hgobj, const KHMTX *world, int layer, const KHANIMDATA *anim,
                    const KHANIMDATA *weight_anim, float time, float weight_time);
int KhHGobjRndrAnimBlend(const KHHGOBJ *hgobj, const KHMTX *world, int layer, const KHANIMDATA *a,
                         const KHANIMDATA *b, float time_a, float time_b, float w);

KHPOINTOFINTEREST *KhHGobjGetPOI(const KHHGOBJ *hgobj, int id);
void KhHGobjPOIMtx(const KHHGOBJ *hgobj, int id, const KHMTX *world, const KHMTX *joints, KHMTX *out);
int KhHGobjPOIMtxWithCheck(const KHHGOBJ *hgobj, int id, const KHMTX *world, const KHMTX *joints, KHMTX *out);
void KhHGobjJointMtx(const KHHGOBJ *hgobj, int id, const KHMTX *world, const KHMTX *joints, KHMTX *out);
int KhHGobjJointMtxWithCheck(const KHHGOBJ *hgobj, int id, const KHMTX *world, const KHMTX *joints, KHMTX *out);
