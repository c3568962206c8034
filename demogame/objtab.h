// The game's named scene objects and particle effects, found by name once per
// level and used by row number everywhere else, and the effects, sounds and
// footprints tied to moments of the characters' animations.
#pragma once

#include "kh3d/khgscn.h"
#include "khmath/khmtx.h"

typedef struct CharacterModel CharacterModel;
typedef struct GameObject GameObject;

enum { OBJTAB_ROWS = 73, GDEB_ROWS = 48, ADEB_ROWS = 41 };

// ObjTab rows the game draws or tests by number
enum {
    OBJ_BERRIX = 0,
    OBJ_RING = 1,
    OBJ_CLOCK = 2,
    OBJ_CRYSTAL = 3,
    OBJ_RELIC_P = 4,
    OBJ_RELIC_G = 5,
    OBJ_RELIC_S = 6,
    OBJ_CRATE_GEM = 7,
    OBJ_BONUS_GEM = 8,
    OBJ_BONUS_PLAT = 14,
    OBJ_PLAX_BALL = 16,
    OBJ_PLAX_CLOUD = 17,
    OBJ_VROMP_HEAD = 24,
    OBJ_PELLA_HEAD = 25,
};

typedef struct ObjectTable {
    KHSPECIALHANDLE handle; // special null: not in use on this level
    KHGSCENE **scene_var;   // the loaded scene that holds the object
    unsigned char visible;  // 1: the scene draws the instance; 0: game code does
    const char *name;
    unsigned int levels; // bit n: looked up on level n
} ObjectTable;

typedef struct GameDebris {
    int effect; // the particle system's type index, -1 none
    const char *name;
} GameDebris;

// ADeb flags
enum {
    ADEB_VARIABLE = 0x0001,
    ADEB_TURNED = 0x0002,
    ADEB_COLD_LEVEL = 0x0004,
    ADEB_EVERY_FRAME = 0x0008,
    ADEB_WINDOW = 0x0010,
    ADEB_STANDING = 0x0020,
    ADEB_LEFT_FOOT = 0x0040,
    ADEB_RIGHT_FOOT = 0x0080,
    ADEB_DRY = 0x0100,
};

typedef struct AnimDebris {
    short character; // -1 ends the table
    short action;
    float time, end_time; // animation frames
    unsigned char effect; // GDeb row, GDEB_ROWS or more none
    unsigned char locator;
    unsigned char shots;
    unsigned char chance; // 0 always
    short angle;
    unsigned short sound; // GameSfx row, 80 or more none
    unsigned char positional;
    unsigned short flags;
} AnimDebris;

extern ObjectTable ObjTab[OBJTAB_ROWS];
extern GameDebris GDeb[GDEB_ROWS];
extern AnimDebris ADeb[ADEB_ROWS + 1];

void InitObjectTable(void);
// The scene object a special's instance names, null when there is none.
const KHGOBJ *SpecialObject(const KHGSCENE *scene, const KHSPECIAL *special);
void InitGameDebris(void);
void Draw3DObject(const KHVEC *at, unsigned short xrot, unsigned short yrot, KHGSCENE *scene, KHSPECIAL *special,
                  float scale);
// m reflected in the horizontal plane y = plane_y: how mirroring ground shows things.
void MirrorMatrix(KHMTX *d, const KHMTX *m, float plane_y);
int StartHGobjAnim(KHSPECIALHANDLE *handle);
int StopHGobjAnim(KHSPECIALHANDLE *handle);
int ResetHGobjAnim(KHSPECIALHANDLE *handle);
int PlayerObjectAnimCollision(GameObject *body, KHSPECIAL *special, float radius);
void DrawParallax(void);
void AddGameDebris(int row, const KHVEC *at);
void AddGameDebris2(int row, const KHVEC *at, int shots, unsigned short zrot, unsigned short yrot);
void AddAnimDebris(CharacterModel *model, KHMTX *poi, int action, GameObject *creature, float time);
