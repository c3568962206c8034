// The level's AI placements and their file: per placement a type by name,
// the type's number of path points and the points, little-endian.
#include "demogame/ai_place.h"

#include "demogame/ai.h"
#include "demogame/camera.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/mainloop.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"

#include <cstdio>
#include <cstring>

AIPlacement AITab[AI_PLACEMENTS];
int LEVELAICOUNT;

static const char ai_place_path[] = "ai_place";

enum { AI_NAME_BYTES = 16, AI_FILE_NAME_BYTES = LEVEL_NAME_BYTES + 8 };
static_assert(sizeof(((struct AIType *)nullptr)->name) == AI_NAME_BYTES, "the file's type name");

void InitAI(void)
{
    LEVELAITYPES = 0;
    for (int i = 0; i < AI_TYPES; i++)
        if (AIType[i].character < MAXCHARACTERS && CRemap[AIType[i].character] != -1)
            LevelAIType[LEVELAITYPES++] = (unsigned char)i;
    LoadAI();
    ResetAI();
}

// Empty when the name would not fit: a cut name would name another file.
static const char *AIFileName(char (&name)[AI_FILE_NAME_BYTES])
{
    if (snprintf(name, sizeof name, "%s.ai", LevelFileName) >= (int)sizeof name)
        name[0] = 0;
    return name;
}

// Four little-endian bytes; false at the end of the file.
static bool ReadWord(KHFILE file, unsigned int *word)
{
    unsigned char b[4];
    if (KhFileRead(file, b, 4) != 4)
        return false;
    *word = b[0] | b[1] << 8 | b[2] << 16 | (unsigned int)b[3] << 24;
    return true;
}

static bool ReadFloat(KHFILE file, float *value)
{
    unsigned int word;
    if (!ReadWord(file, &word))
        return false;
    memcpy(value, &word, sizeof *value);
    return true;
}

// Reads n points into points, or reads and drops them when points is null;
// false when the file ends first.
static bool ReadPoints(KHFILE file, int n, KHVEC *points)
{
    for (int i = 0; i < n; i++) {
        KHVEC p;
        if (!ReadFloat(file, &p.x) || !ReadFloat(file, &p.y) || !ReadFloat(file, &p.z))
            return false;
        if (points)
            points[i] = p;
    }
    return true;
}

// Placements of unknown types, and known ones beyond the table, are read and
// dropped; false when a count runs past the end, keeping what was read.
static bool ReadPlacements(KHFILE file)
{
    unsigned int count;
    if (!ReadWord(file, &count))
        return false;
    for (int i = 0; i < (int)count; i++) {
        char name[AI_NAME_BYTES];
        unsigned int points;
        if (KhFileRead(file, name, sizeof name) != (int)sizeof name || !ReadWord(file, &points))
            return false;
        int type = FindAIType(name, (int)points);
        AIPlacement *placement = type != -1 && LEVELAICOUNT < AI_PLACEMENTS ? &AITab[LEVELAICOUNT] : nullptr;
        if (!ReadPoints(file, (int)points, placement ? placement->points : nullptr))
            return false;
        if (placement) {
            placement->type = (unsigned char)type;
            LEVELAICOUNT++;
        }
    }
    return true;
}

void LoadAI(void)
{
    LEVELAICOUNT = 0;
    char name[AI_FILE_NAME_BYTES];
    int size;
    KHFILE file = OpenLevelFile(AIFileName(name), &size);
    if (file && !ReadPlacements(file))
        KhDebugMsgProlog(ai_place_path, __LINE__)("%s ends early: %i placements kept", name, LEVELAICOUNT);
    CloseLevelFile(file);
}

int SaveAI(void)
{
    char name[AI_FILE_NAME_BYTES];
    KHFILE file = KhFileOpen(AIFileName(name), KHFILE_WRITE);
    if (!file)
        return 0;
    bool ok = KhFileWriteInt(file, LEVELAICOUNT) == 4;
    for (int i = 0; i < LEVELAICOUNT && ok; i++) {
        const AIPlacement *placement = &AITab[i];
        const struct AIType *type = &AIType[placement->type];
        ok = KhFileWrite(file, type->name, AI_NAME_BYTES) == AI_NAME_BYTES &&
             KhFileWriteInt(file, type->points) == 4;
        for (int p = 0; p < type->points && ok; p++) {
            const KHVEC *point = &placement->points[p];
            ok = KhFileWriteFloat(file, point->x) == 4 && KhFileWriteFloat(file, point->y) == 4 &&
                 KhFileWriteFloat(file, point->z) == 4;
        }
    }
    KhFileClose(file);
    return ok;
}

void ResetAI(void)
{
    for (int i = 0; i < LEVELAICOUNT; i++) {
        AIPlacement *placement = &AITab[i];
        GetALONG(&placement->points[0], nullptr, -1, -1, 0);
        placement->rail = (signed char)temp_iRAIL;
        placement->along = (short)temp_iALONG;
        // Placements behind the checkpoint keep their state.
        if (AheadOfCheckpoint(placement->rail, placement->along))
            placement->active = 1;
        placement->respawn_timer = 0.0f;
        placement->respawn_delay = AIType[placement->type].respawn;
    }
    for (int slot = 1; slot < MAXCREATURES; slot++) {
        Creature *c = &Character[slot];
        if (!c->used)
            continue;
        RemoveGameObject(c->obj.obj_index);
        c->used = c->on = 0;
    }
}
