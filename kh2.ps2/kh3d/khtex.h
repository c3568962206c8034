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
extern int gs_tempaddr; // next temporary address of a render target
extern uint64_t cur_rt; // FRAME value of the last render-target switch
extern int khtex_reserve_stack[KHTEX_RESERVATIONS];
extern int khtex_reserve_sp;
extern int txupload_on; // 0 while only palettes are uploaded

extern KHTEXINFO *tinfo;
extern int tex_allocmax, ntex, tpid;

void KhTexInit(void);
// n slots carved from *buffer (rounded up to 16), which moves past them.
int KhTexInitEx(void **buffer, int n);
int KhTexGetSysBuffSize(int n);
void KhTexClose(void);
int KhTexCreate(const KHTEX *desc);
// As KhTexCreate, but the GS layer works on the caller's descriptor and a
// failure is silent.
int KhTexCreateStream(KHTEX *desc);
void KhTexDestroy(int id);
short KhTexRef(int id);
short KhTexUnRef(int id);

int KhTexType(int id);
int KhTexWidth(int id);
int KhTexHeight(int id);
int KhTexHasAlpha(int id);
int KhTexAlphaBits(int type);
int KhTexPixelSize(int type);
int KhTexPalSize(int type);
int KhTexImgSize(int type, int w, int h);
int KhTexImgSizeMM(int type, int w, int h, int levels);
int KhTexGetPointers(int id, KHTEXINFO **entry, KHPS2TEX **gs);
uint64_t KhTexGetTex0(int id);
int KhTexGetReqSize(int id, int index);

int KhTexReserve(int bytes);
void KhTexUnReserve(void);
void KhTexAssignAddr(int id, int block);
void KhTexFlushTemp(void);
void KhTexAssignTempAddr(int id);
void KhTexCloneTempAddr(int id, int src);

// Appends what makes the texture usable by the next draw: its upload.
unsigned int *KhTexAccomodate(unsigned int *packet, int id);
// Select a texture for GS context 1 (context 0) or 2; -1, -2 and -3 are
// the back, z and front buffers.
unsigned int *KhTexSet(unsigned int *packet, int id, signed char context);
unsigned int *KhTexSetPal(unsigned int *packet, int id, int palid, signed char context);
// The texture becomes the frame buffer, or the z buffer, of what follows.
unsigned int *KhTexSetRenderTarget(unsigned int *packet, int id);
unsigned int *KhTexSetZBuffer(unsigned int *packet, int id);

// 16 or 256 entries R, G, B, A; the second form lasts for this frame only.
void KhTexPalChange(int id, const unsigned int *pal);
void KhTexPalChangeStreamTemp(int id, const unsigned int *pal);

// BMP pictures into a new descriptor whose bits block the caller frees,
// then the descriptor; null when the picture cannot be read.
KHTEX *KhTexReadBitmap(const char *path);
KHTEX *KhTexReadBitmapMM(const char *path, int levels);
KHTEX *KhTexReadBitmapMem(const void *data);

// Native images: ready-made upload packets, 16-byte aligned, which stay
// the caller's and in place while the texture lives.
int KhTexCreateNative(void *image);
int KhTexNativeImageFits(const void *image, int size); // a whole native image within size bytes
int KhTexReadNative(const char *path, void *buffer, int size, int *loaded);
int KhTexRecoverNativeData(int id, void *buffer, int size);

// The debug contact sheet: page `page` of every texture in use, drawn left
// to right and top to bottom from (0.1, 0.1) of the viewport, at most 64 a
// page; a negative page only clears the page's materials on first use.
typedef struct KHMTL KHMTL;
extern int khtex_display_lod; // mip-map K of the sheet's materials, whole units
extern KHMTL *pgmtl[64];      // the sheet's materials, one per texture drawn
void KhTexDisplayTexturePage(int page, float depth);
