// The renderer's texture table: descriptors and GS records by texture id,
// video-memory reservations for render targets, and the streaming of image
// textures downward from the top of video memory.
#pragma once

#include <cstdint>

#include "khps2/ps2txtr.h"

typedef struct KHTEX {
    int type;    // texture kind, 0 to 17
    int width;   // pixels
    int height;
    int mmcount; // mip levels stored after the top image; 0 for none
    void *bits;  // the top image, then each level
    void *pal;   // 16 or 256 entries R, G, B, A
} KHTEX;
static_assert(sizeof(KHTEX) == 24, "the descriptor is six 32-bit words");

// Entry id - 1 of the table.
typedef struct KHTEXINFO {
    KHTEX tex;
    uint64_t refs : 16, used : 1, borrowed : 1, : 46; // one 64-bit word
    KHPS2TEX gs;
    unsigned char spare[24]; // entries stay 256 bytes
} KHTEXINFO;
static_assert(sizeof(KHTEXINFO) == 256, "a table entry is 256 bytes");

enum { KHTEX_RESERVATIONS = 256, GS_PAGE_BLOCKS = 32, GS_TOP = 16384 };

// Blocks of 256 bytes: above the display buffers, the lowest free one, the
// top of the streaming ring, and where the next streamed texture goes below.
extern int gs_bottom, gs_botfree, gs_top, gs_ptr;
extern int khtex_reserve_stack[KHTEX_RESERVATIONS];
extern int khtex_reserve_sp;
extern int txupload_on; // 0 while only palettes are uploaded

extern KHTEXINFO *tinfo;
extern int tex_allocmax, ntex, tpid;

void KhTexInit(void);
void KhTexClose(void);
int KhTexCreate(const KHTEX *desc);
void KhTexDestroy(int id);
int KhTexGetPointers(int id, KHTEXINFO **entry, KHPS2TEX **gs);

int KhTexReserve(int bytes);
void KhTexUnReserve(void);
void KhTexAssignAddr(int id, int block);

// Appends what makes the texture usable by the next draw: its upload.
unsigned int *KhTexAccomodate(unsigned int *packet, int id);
