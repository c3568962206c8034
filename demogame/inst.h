// The level's instance caches: scenes, animation data and shadow data
// loaded once per file name and shared by reference count.
#pragma once

#include "demogame/listman.h"

typedef struct KHSCENE KHSCENE;
typedef struct KHANIMDATA KHANIMDATA;
typedef struct SHADHDR SHADHDR;

enum { INST_NAME_CHARS = 255, SCENE_INSTS = 16, ANIMDATA_INSTS = 128, SHADDATA_INSTS = 128 };

typedef struct INSTITEM {
    void *data;
    char name[INST_NAME_CHARS + 1];
    int refs;
} INSTITEM;
static_assert(sizeof(INSTITEM) == 264, "the caches' item size");

extern KHLST *sceneinst_pool, *animdatainst_pool, *shaddatainst_pool;

void InstInit(void);
void InstClose(void);
// Null when the cache is full, the name too long or the load failed.
KHSCENE *InstSceneLoad(const char *name);
KHANIMDATA *InstAnimDataLoad(const char *name);
SHADHDR *InstShadDataLoad(const char *name);
// Data no cache holds is left alone.
void InstSceneDestroy(KHSCENE *scene);
void InstAnimDataDestroy(KHANIMDATA *data);
void InstShadDataDestroy(SHADHDR *data);
