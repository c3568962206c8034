// Game scenes: a level's converted world, read in place from its file into
// a scene buffer: objects, their placed instances, named specials and
// splines. The records are the file's own, so addresses are 32-bit.
#pragma once

#include "kh3d/khgobj.h"
#include "khmath/khmtx.h"

typedef struct KHANIMDATA KHANIMDATA;
typedef struct KHTEXANIMENV KHTEXANIMENV;

// A texture animation: a material, its frames and the environment running
// its program. The scene file's TAS0 records are these, read in place.
typedef struct KHTEXANIM {
    struct KHTEXANIM *next, *prev; // the scene's chain
    short *frames;                 // texture ids
    short frame_count;
    unsigned short flags; // KHTEXANIM_ENGINE
    KHMTL *material;
    KHTEXANIMENV *env;
    char *name;
    char *prog_name;
} KHTEXANIM;
static_assert(sizeof(KHTEXANIM) == 32, "the TAS0 record");

enum { KHTEXANIM_ENGINE = 1 }; // allocated by the engine, freed with the animation

// The animation record of an animated instance, given out by the IABL block
// in instance order.
typedef struct KHINSTANIM {
    KHMTX mtx; // the animated world matrix
    float speed;
    float delay;
    float end_hold;
    float time; // animation frame, the first is 1.0
    unsigned int flags;
    unsigned int reserved[2];
    unsigned char anim_index; // into the scene's anim_lib
    unsigned char reserved2[3];
} KHINSTANIM;
static_assert(sizeof(KHINSTANIM) == 96, "read in place from the scene file");

// KHINSTANIM flags
enum {
    KHINSTANIM_PLAYING = 1,
    KHINSTANIM_REVERSED = 2,
    KHINSTANIM_IN_DELAY = 4,
    KHINSTANIM_LOOPING = 8,
    KHINSTANIM_PINGPONG = 16, // reverse at every loop
};

typedef struct KHINSTANCE {
    KHMTX mtx; // world matrix
    int obj_index;
    unsigned int flags;
    KHINSTANIM *anim; // non-zero in the file marks an animated instance
    unsigned int reserved;
} KHINSTANCE;
static_assert(sizeof(KHINSTANCE) == 80, "read in place from the scene file");

// KHINSTANCE flags
enum {
    KHINSTANCE_ENABLED = 1,
    KHINSTANCE_DRAWN = 2,   // written by the draw pass from the renderer's result
    KHINSTANCE_VISIBLE = 4, // kept by the game's visibility table
};

// A named instance. Extension slots carry their own matrix.
typedef struct KHSPECIAL {
    KHMTX mtx;
    KHINSTANCE *instance; // an instance index in the file
    char *name;           // a name-table offset in the file
    unsigned int flags;   // KHSPECIAL_* on extension slots, 0 in the file
    unsigned int reserved;
} KHSPECIAL;
static_assert(sizeof(KHSPECIAL) == 80, "read in place from the scene file");

// KHSPECIAL flags of extension slots
enum {
    KHSPECIAL_IN_USE = 1, // the slot's own mtx is the special's matrix
    KHSPECIAL_SHOWN = 2,  // drawn by the draw pass
    KHSPECIAL_DRAWN = 4,  // from the renderer's result
};

typedef struct KHGSPLINE {
    short point_count;
    short point_size; // bytes from one point to the next
    char *name;
    KHVEC *points; // each point starts with its position; the rest is the game's
} KHGSPLINE;

static_assert(sizeof(KHGSPLINE) == 12, "carved per spline from the scene buffer");

// One entry of the spline point-size table; the table ends at a null name_part.
typedef struct KHSPLINECFG {
    const char *name_part;
    int point_size;
} KHSPLINECFG;
static_assert(sizeof(KHSPLINECFG) == 8, "a table of the caller's");

typedef struct KHGSCENE {
    int *tex_ids;
    int tex_count;
    KHMTL **mtls;
    int mtl_count;
    int obj_count;
    KHGOBJ **objs; // per object, the first of its parts
    int inst_count;
    KHINSTANCE *insts;
    int special_count;
    KHSPECIAL *specials;
    void *spline_data;
    int spline_count;
    KHGSPLINE *splines;
    char *names;
    int ext_count;
    KHSPECIAL *ext_specials;
    int ext_cursor;
    KHINSTANIM *inst_anims;
    KHANIMDATA **anim_lib;
    int inid_count;
    unsigned short *inid;
    short fade_level, fade_budget;
    int fade_cursor, fade_stop;
    int texanim_count;
    KHTEXANIM *texanims;
    unsigned short *texanim_frames;
} KHGSCENE;

static_assert(sizeof(KHGSCENE) == 108, "27 32-bit fields, two of them halves");

typedef struct KHSPECIALHANDLE {
    KHGSCENE *scene;
    KHSPECIAL *special;
} KHSPECIALHANDLE;

// KhSpecialSetAttr codes: 0 shows an extension slot or enables a scene
// special's instance; 1-21 edit the special's matrix; 22 ends the list.
enum { KHSPECIAL_ATTR_SHOW = 0, KHSPECIAL_ATTR_END = 22 };

// The reader's state: the caller's buffer, carved upward from its start and
// downward for temporary data; the image's address; the scene being read.
extern unsigned char *buffer_start, *buffer_freeptr, *buffer_tmpptr, *readfile_base;
extern int buffer_size;
extern KHGSCENE *gscene;
extern const KHSPLINECFG *khgscn_cfg; // spline point sizes by name; null: 12 bytes
extern int scene_version;

// Reads a game-scene file into buffer, whose size *size gives; *size becomes
// the bytes used. A missing or damaged file gives the empty scene; 0 only
// for a file of no size.
KHGSCENE *KhGScnRead(const char *name, void *buffer, int *size);
void *KhGScnBufferAllocAligned(int size, int alignment);
void KhGScnSetCfg(const KHSPLINECFG *table);
int KhGScnSplinePointSize(const char *name); // by khgscn_cfg

// Runtime.
extern int gscn_dbg;         // non-zero: only the instance of that index
extern int gscn_showsplines; // non-zero: splines drawn as white lines
extern int verts_this_frame; // vertices changed by the last cross-fade step

void KhGScnUpdate(KHGSCENE *scene, float dt);
void KhGScnRndr3(KHGSCENE *scene);
void KhGScnRndr(KHGSCENE *scene);
void KhGScnRndr2(KHGSCENE *scene, float dt);
void KhGScnRemove(KHGSCENE *scene);
void KhGScnTranslate(KHGSCENE *scene, const KHVEC *offset);

void KhGScnAddExt(KHGSCENE *scene, int count, KHSPECIAL *slots);
int KhSpecialFind(KHGSCENE *scene, KHSPECIALHANDLE *handle, const char *name); // fills handle only when found
int KhSpecialGetPos(const KHSPECIALHANDLE *handle, KHVEC *pos);                // 1: the special's own matrix
void KhSpecialGetMtx(const KHSPECIALHANDLE *handle, KHMTX *mtx);
int KhSpecialDrawAt(const KHSPECIALHANDLE *handle, const KHMTX *mtx);
void KhSpecialSetAttr(const KHSPECIALHANDLE *handle, ...); // codes with their values, ending with 22
int KhExtSpecialDuplicate(KHSPECIALHANDLE *dest, const KHSPECIALHANDLE *source);
void KhExtSpecialDelete(const KHSPECIALHANDLE *handle);

KHGSPLINE *KhSplineFind(const KHGSCENE *scene, const char *name); // letter case aside
// Stores the splines whose names contain text, letter case aside, in scene
// order, at most max of them; returns how many.
int KhSplineFindAllSub(const KHGSCENE *scene, const char *text, KHGSPLINE **found, int max);
void KhSplineGetRandomPoint(const KHGSPLINE *spline, KHVEC *point); // (0, 0, 0) without points

void KhGSceneSetCrossFade(KHGSCENE *scene, short level, short budget);
void KhGSceneProcessCrossFade(KHGSCENE *scene);
void KhSceneReAssignTexAnims(KHTEXANIM *first, int count);
