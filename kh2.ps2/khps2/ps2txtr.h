// The console half of textures: GS upload buffers built once at creation,
// render-target records, the per-frame chain that places a texture in video
// memory, and the GS register values that select a texture or its palette.
#pragma once

#include <cstdint>

typedef struct KHTEX KHTEX; // the renderer's descriptor (kh3d/khtex.h)

enum { KHPS2TEX_LEVELS = 7 };

// One per texture, beside its descriptor in the renderer's texture table.
// Video memory is counted in 256-byte blocks.
typedef struct KHPS2TEX {
    unsigned int reserved[2];
    unsigned short base_block;    // lowest block the last upload used
    unsigned short top_block;     // the top the last upload was given
    unsigned short total_blocks;  // every level with an area of its own, plus the palette page
    unsigned short shared_levels; // bit L: level L lies in the area of the last level with one of its own
    unsigned short tw, th;        // ceiling of log2 of the width and height
    unsigned int *level_packet[KHPS2TEX_LEVELS]; // upload buffers, null where not built
    unsigned int level_tbp[KHPS2TEX_LEVELS];
    unsigned int level_tbw[KHPS2TEX_LEVELS]; // 64-pixel units
    // Bytes of an area of its own, or the block offset of a shared level in
    // its area; a render target keeps its size in blocks in the first.
    unsigned int level_vram_size[KHPS2TEX_LEVELS];
    unsigned int level_packet_size[KHPS2TEX_LEVELS];
    int level_count;
    short psm;
    signed char tcc;       // 1: the texture's alpha is used
    signed char texa_mode; // 0 no TEXA, 1 TA0 128, 2 TA1 128
    unsigned int *pal_packet;
    unsigned int *pal_frame_packet; // this frame's copy in the render stream, used while set
    int cbp;
    int cbw; // 1 with a palette: also the TEXCLUT value
    int cpsm;
    int pal_vram_bytes;
    int pal_packet_size;
    int assigned_tbp; // given by the renderer; used while the level-0 TBP is 0
} KHPS2TEX;
static_assert(sizeof(KHPS2TEX) == 200, "the record's fields add up to 200 bytes");

// Debug switches, never set by the game: quantise every true-colour
// texture; build mip levels when the descriptor brings none.
extern int khtex_force_quantisation;
extern int khmtl_force_mipmap;

// The last quantisation: index image, colour count and palette.
extern unsigned char *txbuff;
extern int palcnt;
extern unsigned int palette[256];

enum { TXBUFF_PIXELS = 256 * 1024 };

int KhPs2TxCreate(KHTEX *desc, KHPS2TEX *tex);
int KhPs2CreateRenderTarget(KHTEX *desc, KHPS2TEX *tex);
int KhPs2TxDestroy(KHPS2TEX *tex);
int Ps2TxValToPowerOfTwo(int value);
void QuantizeTexture(const KHTEX *desc);
int GenTextureLoad(const KHTEX *desc, KHPS2TEX *tex);
int GenPaletteLoad(const KHTEX *desc, KHPS2TEX *tex);
int GetTexturePreLoad(void);

// Per frame: places the palette and the levels downward from the top block
// and appends the chain that uploads them.
unsigned int *KhPs2TxGenUpload(unsigned int *p, KHPS2TEX *tex, int top);
unsigned int *KhPs2TxUploadPal(unsigned int *p, KHPS2TEX *tex, int top);

// A+D quadwords into an open GIF packet. A null palette record is the
// texture's own; context 0 is the first GS context.
unsigned int *Ps2TxSetStateData(unsigned int *p, const KHPS2TEX *tex, const KHPS2TEX *pal, int context);
// Surface -1 back buffer, -2 Z buffer, -3 front buffer.
unsigned int *Ps2TxSetSurfaceStateData(unsigned int *p, int surface);
uint64_t Ps2TxGetTex0(const KHPS2TEX *tex);

// New palettes: 16 or 256 entries R, G, B, A. The tint's bytes scale the
// channels, 128 keeping one as it is.
void KhPs2ChangeTexPal(KHPS2TEX *tex, const unsigned int *pal);
void KhPs2ChangeTexPalStreamTemp(KHPS2TEX *tex, const unsigned int *pal);
void KhPs2TintTexPalStreamTemp(KHPS2TEX *tex, unsigned int tint);
