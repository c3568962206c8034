// Sprite shadows: a ".shd" file of animated 1-bit shadow shapes packed four
// to a cell of a 4-bit texture, each frame drawn as a flat quad through the
// palette of its bit plane; and the flat gradient quad of AddShadow.
#pragma once

#include "khmath/khmtx.h"

typedef struct KHMTL KHMTL;

// One record of the file; its picture, in the renderer's native layout,
// follows at byte 16.
typedef struct SHADDATA {
    short columns, rows; // cells of four frames each
    KHMTL *material;
    int texture;
    int reserved;
} SHADDATA;
static_assert(sizeof(SHADDATA) == 16, "the picture starts at byte 16");

// The file's start: the record count, then the record and name tables,
// offsets in the file and pointers once loaded.
typedef struct SHADHDR {
    int count;
    SHADDATA *records[1]; // count of them, then count name pointers
} SHADHDR;

static inline char **ShadNames(SHADHDR *data) { return (char **)(data->records + data->count); }

enum { SHADOW_PLANES = 4 };

extern KHMTL *ShadowMat;             // the gradient material, made by the level start
extern int palids[SHADOW_PLANES];    // palette texture per bit plane

// Null when the file cannot be opened or is damaged; with a buffer the data
// goes to *buffer, 16-byte aligned, which then moves past it.
SHADHDR *ShadDataLoad(const char *name, void **buffer);
void ShadDataDestroy(SHADHDR *data); // data ShadDataLoad allocated
int NameEquals(const char *a, const char *b); // letter case aside
SHADDATA *ShadFindData(SHADHDR *data, const char *name); // the first record unless found
void ShadComInit(void);
void ShadRndr(const KHMTX *matrix, const SHADDATA *record, float frame, float scale);
void AddShadow(const KHVEC *position, unsigned int colour, int xrot, int yrot, int zrot, float size);
