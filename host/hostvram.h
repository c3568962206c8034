// The GS's 4 MB of video memory, addressed the way the GS lays pixels out:
// 8 KB pages of 32 blocks of 256 bytes, each block four 64-byte columns,
// arranged per pixel format. A buffer is named by its base block (256-byte
// units) and its width in 64-pixel units.
#pragma once

#include <cstdint>
#include <emmintrin.h>

enum {
    PSMCT32 = 0x00, PSMCT24 = 0x01, PSMCT16 = 0x02, PSMCT16S = 0x0A,
    PSMT8 = 0x13, PSMT4 = 0x14, PSMT8H = 0x1B, PSMT4HL = 0x24, PSMT4HH = 0x2C,
    PSMZ32 = 0x30, PSMZ24 = 0x31, PSMZ16 = 0x32, PSMZ16S = 0x3A,
};

enum { HOST_VRAM_SIZE = 4 << 20 };

unsigned char *HostVram(void);

// A pixel's bits in the format: 0 to 0xFFFFFFFF for PSMCT32, 0 to 15 for
// PSMT4. Formats the GS lacks read 0 and ignore writes.
unsigned int HostVramRead(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                          unsigned int y);
void HostVramWrite(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                   unsigned int y, unsigned int value);
// The same without waiting for the drawing queue, for callers that made
// sure no queued primitive writes the pixel's page (for a write: reads or
// writes it) with HostDrawWaitForPages.
unsigned int HostVramReadBesideQueue(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                                     unsigned int y);
void HostVramWriteBesideQueue(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                              unsigned int y, unsigned int value);

// Reads through the GS's texture buffer, which the primitive's own writes
// do not refresh: after HostVramHoldReads (one per primitive), a page the
// primitive may write (marked with the region of each buffer it draws
// into) is read as it was at its first read; other pages are read live.
void HostVramHoldReads(void);
void HostVramMarkWritable(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x0, unsigned int y0,
                          unsigned int x1, unsigned int y1);
unsigned int HostVramReadHeld(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                              unsigned int y);
// Pages copied into the held pages so far in this hold; forgetting the
// copies made since such a count leaves their pages to be copied afresh at
// their next read.
unsigned int HostVramHeldCopies(void);
void HostVramForgetHeldCopies(unsigned int since);

// Bits of one pixel in a transfer from the host: 32, 24, 16, 8 or 4; 0 for
// formats the GS lacks.
unsigned int HostVramTransferBits(unsigned int psm);

// A buffer's layout for walking it row by row: a row's start is worked out
// once, then each pixel's address is a look-up in the page's pattern.
// Addresses count bytes, or nibbles for PSMT4.
typedef struct HOSTVRAMLAYOUT {
    const uint16_t *pattern;    // per pixel of a page: block << offset_bits | offset in the block
    unsigned int columns_log2;  // page width: 64 or 128 pixels
    unsigned int rows_log2;     // page height: 32, 64 or 128 rows
    unsigned int offset_bits;   // 8 for bytes, 9 for nibbles
    unsigned int bp, page_row;  // blocks from one row of pages to the next
    unsigned int block_xor;     // the Z formats' blocks lie 24 apart
} HOSTVRAMLAYOUT;

enum { HOST_VRAM_BLOCKS = HOST_VRAM_SIZE / 256 };

// False for formats the GS lacks.
bool HostVramLayoutOf(unsigned int bp, unsigned int bw, unsigned int psm, HOSTVRAMLAYOUT *layout);

typedef struct HOSTVRAMROW {
    const uint16_t *pattern;
    unsigned int start; // in blocks
    unsigned int block_xor;
} HOSTVRAMROW;

static inline HOSTVRAMROW HostVramRow(const HOSTVRAMLAYOUT *l, unsigned int y)
{
    unsigned int columns = 1u << l->columns_log2;
    unsigned int in_page = y & ((1u << l->rows_log2) - 1);
    return {l->pattern + in_page * columns, l->bp + (y >> l->rows_log2) * l->page_row, l->block_xor};
}

// The address of the pixel whose place in its page's pattern is at, the
// page starting at that block.
template <unsigned int OFFSET_BITS = 8>
static inline unsigned int HostVramPageAddress(unsigned int page, unsigned int at, unsigned int block_xor)
{
    unsigned int block = (page + ((at >> OFFSET_BITS) ^ block_xor)) & (HOST_VRAM_BLOCKS - 1);
    return block << OFFSET_BITS | (at & ((1u << OFFSET_BITS) - 1));
}

// The pixel's address in the row; COLUMNS_LOG2 and OFFSET_BITS are the
// layout's, fixed by the format: 6 and 8 for 32-bit and 16-bit pixels, 7
// and 8 for PSMT8, 7 and 9 for PSMT4.
template <unsigned int COLUMNS_LOG2 = 6, unsigned int OFFSET_BITS = 8>
static inline unsigned int HostVramAddress(const HOSTVRAMROW *row, unsigned int x)
{
    return HostVramPageAddress<OFFSET_BITS>(row->start + (x >> COLUMNS_LOG2) * 32,
                                            row->pattern[x & ((1u << COLUMNS_LOG2) - 1)], row->block_xor);
}

// Pixels x to x + 3 of a row of a 32-bit or 16-bit buffer, x at most 60
// pixels into its page: the page is worked out once for the four, and the
// four addresses side by side in SSE2, which both builds have.
static inline void HostVramAddress4(const HOSTVRAMROW *row, unsigned int x, unsigned int *addresses)
{
    __m128i at = _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i *)(row->pattern + (x & 63))), _mm_setzero_si128());
    __m128i page = _mm_set1_epi32((int)(row->start + (x >> 6) * 32));
    __m128i block = _mm_add_epi32(page, _mm_xor_si128(_mm_srli_epi32(at, 8), _mm_set1_epi32((int)row->block_xor)));
    block = _mm_and_si128(block, _mm_set1_epi32(HOST_VRAM_BLOCKS - 1));
    _mm_storeu_si128((__m128i *)addresses, _mm_or_si128(_mm_slli_epi32(block, 8), _mm_and_si128(at, _mm_set1_epi32(0xFF))));
}

// Raw video memory for the rasterisers, which run inside the drawing queue;
// everyone else goes through HostVram, which waits for the queue.
extern unsigned char host_vram_memory[HOST_VRAM_SIZE];
static inline unsigned char *HostVramMemory(void) { return host_vram_memory; }

// A set of 8 KB pages of video memory.
enum { HOST_VRAM_PAGES = HOST_VRAM_SIZE / 8192 };
typedef struct HOSTVRAMPAGES {
    uint64_t bits[HOST_VRAM_PAGES / 64];
} HOSTVRAMPAGES;

// The held pages, by the hold they belong to: the pages the primitive may
// write, those copied, and the copies.
extern unsigned int host_vram_hold, host_vram_writable_in[HOST_VRAM_PAGES], host_vram_held_in[HOST_VRAM_PAGES];
extern unsigned char host_vram_held[HOST_VRAM_SIZE];
// Copies a page into the held pages, returning them.
const unsigned char *HostVramHoldPage(unsigned int page);
// Where this thread notes the pages it reads through their copies, if
// anywhere.
extern thread_local HOSTVRAMPAGES *host_vram_held_reads;
// The memory that byte address is read from through the held pages: video
// memory or the page's copy, at the same offsets. Inline, as the texture
// sampler asks it for every texel of a held primitive.
static inline const unsigned char *HostVramHeldMemory(unsigned int address)
{
    unsigned int page = address / 8192;
    if (host_vram_writable_in[page] != host_vram_hold)
        return host_vram_memory;
    if (HOSTVRAMPAGES *noted = host_vram_held_reads)
        noted->bits[page / 64] |= 1ull << (page % 64);
    if (host_vram_held_in[page] != host_vram_hold)
        return HostVramHoldPage(page);
    return host_vram_held;
}

// Copies every page of the set the primitive may write, not yet copied, at
// once: later reads through the held pages only read, so threads may share
// them.
void HostVramHoldPages(const HOSTVRAMPAGES *pages);

// Adds the pages that pixels x0 to x1 of rows y0 to y1 (inclusive) of a
// buffer can touch.
void HostVramAddPages(const HOSTVRAMLAYOUT *layout, unsigned int x0, unsigned int y0, unsigned int x1,
                      unsigned int y1, HOSTVRAMPAGES *pages);
// Every page, for what may touch any.
static inline void HostVramAddAllPages(HOSTVRAMPAGES *pages)
{
    for (uint64_t &bits : pages->bits)
        bits = ~0ull;
}
// Adds the pages a rectangle of a buffer can touch, its corner taken
// modulo 2048 as pixels' coordinates are; every page where it runs past
// 2048 or the format is one the GS lacks.
void HostVramAddRectanglePages(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                               unsigned int y, unsigned int width, unsigned int height, HOSTVRAMPAGES *pages);
// Inline, as the drawing queue asks them several times per primitive.
static inline bool HostVramPagesMeet(const HOSTVRAMPAGES *a, const HOSTVRAMPAGES *b)
{
    uint64_t common = 0;
    for (unsigned int i = 0; i < HOST_VRAM_PAGES / 64; i++)
        common |= a->bits[i] & b->bits[i];
    return common != 0;
}
static inline void HostVramPagesJoin(HOSTVRAMPAGES *into, const HOSTVRAMPAGES *from)
{
    for (unsigned int i = 0; i < HOST_VRAM_PAGES / 64; i++)
        into->bits[i] |= from->bits[i];
}
// True when a page copied into the held pages since that count of copies
// is in the set.
bool HostVramCopiedSinceMeet(unsigned int since, const HOSTVRAMPAGES *pages);
// True when pixels 0 to x1 of every row lie in pages of their own, so rows
// drawn on different threads never share memory: the rows stay inside the
// buffer's width and the rectangle does not wrap round video memory.
bool HostVramRowsApart(const HOSTVRAMLAYOUT *layout, unsigned int x1, unsigned int y0, unsigned int y1);
