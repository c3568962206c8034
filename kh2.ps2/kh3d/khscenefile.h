// Source scenes: the exporter's block files loaded to the heap, a KH20
// scene with its node tree or a GSC0 game scene with instances and
// animations; their shared block readers serve the model and cut-scene
// readers too.
#pragma once

#include "kh3d/khgscn.h"
#include "kh3d/khnode.h"
#include "khcore/khfile.h"

typedef struct KHSPLINEREC {
    int point_count;
    KHVEC *points; // a point count in the file
    unsigned char carried[52];
} KHSPLINEREC;
static_assert(sizeof(KHSPLINEREC) == 60, "as read");

typedef struct KHSCENE {
    int name_count;
    char **name_table;
    KHNODE **name_nodes;
    char *name_data;
    int tex_count;
    unsigned short *tex_ids;
    int mtl_count;
    KHMTL **mtls;
    int gobj_count;
    KHGOBJ **gobjs;
    int spline_count;
    KHSPLINEREC *spline_recs;
    KHVEC *spline_points;
    KHNODE *root;
    KHGSCENE *game_scene;
} KHSCENE;

// 0 for a missing or damaged file; a damaged one leaves nothing behind.
KHSCENE *KhSceneLoad(char *name);
void KhSceneDestroy(KHSCENE *scene);
void KhGSceneDestroy(KHGSCENE *scene);
KHNODE *KhSceneFindNodeByName(const KHSCENE *scene, const char *name); // name_table in byte order

// Block readers, each given the file at its block's payload. A damaged
// block sets khscene_damage and the reader stops; the caller releases.
extern const char *khscene_damage;
extern int gscene_names_size; // the name table's size that TAS0 offsets are checked against
void ReadKhIFFScene(KHFILE file, KHSCENE *scene);
void ReadKhIFFGScene(KHFILE file, KHGSCENE *gscene);
void ReadKhIFFTextureSet(KHFILE file, KHSCENE *scene);
void ReadKhIFFMaterialSet(KHFILE file, KHSCENE *scene);
void KhSceneMtlUpdate(KHSCENE *scene);
void ReadKhIFFGobjSet(KHFILE file, KHSCENE *scene);
KHGOBJ *ReadKhIFFGeomDef(KHFILE file, KHSCENE *scene);
KHGOBJ *ReadKhIFFGeom(KHFILE file, KHMTL **mtls, int mtl_count);
char *ReadKhIFFNameTable(KHFILE file, int *size);
int ReadKhIFFInstSet(KHFILE file, KHINSTANCE **insts, KHINSTANIM **records, int obj_count);
void ReadKhIFFTexAnimSet(KHFILE file, KHGSCENE *gscene, const unsigned short *tex_ids, int tex_count);
void ReadKhIFFSpecialObjects(KHFILE file, KHGSCENE *gscene);
void ReadKhIFFUnknown(KHFILE file, unsigned int id);
KHNODE *KhNodeRead(KHFILE file, KHSCENE *scene);
