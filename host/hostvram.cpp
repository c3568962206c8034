// Video memory and the GS's pixel arrangement. Each format family has its
// own page shape and block order; inside a block, 32-bit and 16-bit pixels
// keep the same word order, while 8-bit and 4-bit pixels interleave two rows
// per word and swap halves on every other column. The Z formats use the
// colour formats' block order with blocks 24 apart, so colour and depth
// buffers sharing a page never touch the same block first.
#include "host/hostvram.h"

#include "host/hostdraw.h"

#include <cstdint>
#include <cstring>

enum { BLOCKS = HOST_VRAM_SIZE / 256, Z_BLOCKS = 24 };

alignas(64) unsigned char host_vram_memory[HOST_VRAM_SIZE];
static unsigned char *const vram = host_vram_memory;

unsigned char *HostVram(void)
{
    HostDrawWait();
    return vram;
}

// Blocks of a page of 8 x 4 blocks (32-bit and 8-bit pixels).
static constexpr unsigned int BlockOf8x4(unsigned int bx, unsigned int by)
{
    return (bx & 1) | (by & 1) << 1 | (bx & 2) << 1 | (by & 2) << 2 | (bx & 4) << 2;
}

// Blocks of a page of 4 x 8 blocks (16-bit and 4-bit pixels).
static constexpr unsigned int BlockOf4x8(unsigned int bx, unsigned int by)
{
    return (by & 1) | (bx & 1) << 1 | (by & 2) << 1 | (bx & 2) << 2 | (by & 4) << 2;
}

// The same page in the PSMCT16S order.
static constexpr unsigned int BlockOf4x8S(unsigned int bx, unsigned int by)
{
    return (by & 1) | (bx & 1) << 1 | (by & 4) | (by & 2) << 2 | (bx & 2) << 3;
}

static unsigned int BlockStart(unsigned int bp, unsigned int page, unsigned int block)
{
    return (bp + page * 32 + block) % BLOCKS;
}

// A word of the column: 8 x 2 pixels, pairs of columns side by side.
static constexpr unsigned int ColumnWord(unsigned int x, unsigned int y)
{
    return (x & 1) | (y & 1) << 1 | (x & 6) << 1;
}

static bool IsZ(unsigned int psm) { return (psm & 0x30) == 0x30; }

// Rows 2 and 3 of a column trade halves with rows 0 and 1, and odd columns
// trade them back.
static constexpr unsigned int Swap(unsigned int y) { return ((y >> 1) ^ (y >> 2)) & 1; }

// Where each pixel of a page lies: its block in the bits from offset_bits
// up, its byte (or nibble) in the block below; worked out once, looked up
// for every pixel. 16-bit pixels: the left eight of a column's sixteen take
// the low halves of its words, the right eight the high halves.
template <unsigned int COLUMNS, unsigned int ROWS> struct PagePattern {
    uint16_t at[ROWS][COLUMNS];
};

static constexpr PagePattern<64, 32> PatternOf32()
{
    PagePattern<64, 32> p{};
    for (unsigned int y = 0; y < 32; y++)
        for (unsigned int x = 0; x < 64; x++)
            p.at[y][x] = (uint16_t)(BlockOf8x4(x / 8, y / 8) << 8 | ((y / 2 % 4) * 64 + ColumnWord(x, y) * 4));
    return p;
}

static constexpr PagePattern<64, 64> PatternOf16(bool s)
{
    PagePattern<64, 64> p{};
    for (unsigned int y = 0; y < 64; y++)
        for (unsigned int x = 0; x < 64; x++) {
            unsigned int bx = x / 16 % 4, by = y / 8 % 8;
            unsigned int half = ColumnWord(x, y) * 2 + (x / 8 % 2);
            p.at[y][x] = (uint16_t)((s ? BlockOf4x8S(bx, by) : BlockOf4x8(bx, by)) << 8 |
                                    ((y / 2 % 4) * 64 + half * 2));
        }
    return p;
}

static constexpr PagePattern<128, 64> PatternOf8()
{
    PagePattern<128, 64> p{};
    for (unsigned int y = 0; y < 64; y++)
        for (unsigned int x = 0; x < 128; x++) {
            unsigned int byte = (x & 1) << 2 | ((x >> 1 & 3) ^ Swap(y) << 1) << 4 | (x >> 3 & 1) << 1 |
                                (y & 1) << 3 | (y >> 1 & 1);
            p.at[y][x] = (uint16_t)(BlockOf8x4(x / 16 % 8, y / 16 % 4) << 8 | ((y / 4 % 4) * 64 + byte));
        }
    return p;
}

static constexpr PagePattern<128, 128> PatternOf4()
{
    PagePattern<128, 128> p{};
    for (unsigned int y = 0; y < 128; y++)
        for (unsigned int x = 0; x < 128; x++) {
            unsigned int nibble = (x & 1) << 3 | ((x >> 1 & 3) ^ Swap(y) << 1) << 5 | (x >> 3 & 3) << 1 |
                                  (y & 1) << 4 | (y >> 1 & 1);
            p.at[y][x] = (uint16_t)(BlockOf4x8(x / 32 % 4, y / 16 % 8) << 9 | ((y / 4 % 4) * 128 + nibble));
        }
    return p;
}

static constexpr PagePattern<64, 32> pattern_of_32 = PatternOf32();
static constexpr PagePattern<64, 64> pattern_of_16 = PatternOf16(false), pattern_of_16s = PatternOf16(true);
static constexpr PagePattern<128, 64> pattern_of_8 = PatternOf8();
static constexpr PagePattern<128, 128> pattern_of_4 = PatternOf4();

bool HostVramLayoutOf(unsigned int bp, unsigned int bw, unsigned int psm, HOSTVRAMLAYOUT *l)
{
    l->bp = bp;
    l->block_xor = IsZ(psm) ? Z_BLOCKS : 0;
    l->offset_bits = 8;
    l->columns_log2 = 6;
    l->page_row = bw * 32;
    switch (HostVramTransferBits(psm)) {
    case 32:
    case 24:
        l->pattern = &pattern_of_32.at[0][0];
        l->rows_log2 = 5;
        return true;
    case 16:
        l->pattern = psm & 0x08 ? &pattern_of_16s.at[0][0] : &pattern_of_16.at[0][0];
        l->rows_log2 = 6;
        return true;
    default:
        break;
    }
    // The high 8-bit and 4-bit formats live in 32-bit words.
    if (psm == PSMT8H || psm == PSMT4HL || psm == PSMT4HH) {
        l->pattern = &pattern_of_32.at[0][0];
        l->rows_log2 = 5;
        return true;
    }
    if (psm == PSMT8 || psm == PSMT4) {
        l->columns_log2 = 7;
        l->page_row = bw / 2 * 32;
    }
    if (psm == PSMT8) {
        l->pattern = &pattern_of_8.at[0][0];
        l->rows_log2 = 6;
        return true;
    }
    if (psm == PSMT4) {
        l->pattern = &pattern_of_4.at[0][0];
        l->rows_log2 = 7;
        l->offset_bits = 9;
        return true;
    }
    l->pattern = &pattern_of_32.at[0][0]; // walkable, never read through
    l->rows_log2 = 5;
    return false;
}

// Byte address of a 32-bit pixel; its word holds the 24-bit and the high
// 8-bit and 4-bit formats too.
static unsigned int Address32(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                              unsigned int y)
{
    unsigned int page = x / 64 + y / 32 * bw;
    unsigned int at = pattern_of_32.at[y % 32][x % 64];
    unsigned int block = (at >> 8) ^ (IsZ(psm) ? Z_BLOCKS : 0);
    return BlockStart(bp, page, block) * 256 + (at & 0xFF);
}

// Byte address of a 16-bit pixel: the left eight of a column's sixteen
// take the low halves of its words, the right eight the high halves.
static unsigned int Address16(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                              unsigned int y)
{
    unsigned int page = x / 64 + y / 64 * bw;
    unsigned int at = (psm & 0x08 ? pattern_of_16s : pattern_of_16).at[y % 64][x % 64];
    unsigned int block = (at >> 8) ^ (IsZ(psm) ? Z_BLOCKS : 0);
    return BlockStart(bp, page, block) * 256 + (at & 0xFF);
}

static unsigned int Address8(unsigned int bp, unsigned int bw, unsigned int x, unsigned int y)
{
    unsigned int page = x / 128 + y / 64 * (bw / 2);
    unsigned int at = pattern_of_8.at[y % 64][x % 128];
    return BlockStart(bp, page, at >> 8) * 256 + (at & 0xFF);
}

// Nibble address.
static unsigned int Address4(unsigned int bp, unsigned int bw, unsigned int x, unsigned int y)
{
    unsigned int page = x / 128 + y / 128 * (bw / 2);
    unsigned int at = pattern_of_4.at[y % 128][x % 128];
    return BlockStart(bp, page, at >> 9) * 512 + (at & 0x1FF);
}

static uint32_t *Word(unsigned int address) { return (uint32_t *)(vram + address); }
static uint16_t *Half(unsigned int address) { return (uint16_t *)(vram + address); }

// Each access stays inside one page, so the page's bytes may come from the
// memory the reader picks (a template argument, so that it is inlined).
typedef const unsigned char *(*MEMORY)(unsigned int address);

enum { PAGE_BYTES = 8192, PAGES = HOST_VRAM_SIZE / PAGE_BYTES };

static const unsigned char *Live(unsigned int) { return vram; }

template <MEMORY memory> static uint32_t ReadWord(unsigned int address)
{
    return *(const uint32_t *)(memory(address) + address);
}
template <MEMORY memory> static uint16_t ReadHalf(unsigned int address)
{
    return *(const uint16_t *)(memory(address) + address);
}
template <MEMORY memory> static unsigned char ReadByte(unsigned int address) { return memory(address)[address]; }

template <MEMORY memory>
static unsigned int Read(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x, unsigned int y)
{
    x %= 2048;
    y %= 2048;
    switch (psm) {
    case PSMCT32:
    case PSMZ32:
        return ReadWord<memory>(Address32(bp, bw, psm, x, y));
    case PSMCT24:
    case PSMZ24:
        return ReadWord<memory>(Address32(bp, bw, psm, x, y)) & 0xFFFFFF;
    case PSMT8H:
        return ReadWord<memory>(Address32(bp, bw, psm, x, y)) >> 24;
    case PSMT4HL:
        return ReadWord<memory>(Address32(bp, bw, psm, x, y)) >> 24 & 0xF;
    case PSMT4HH:
        return ReadWord<memory>(Address32(bp, bw, psm, x, y)) >> 28;
    case PSMCT16:
    case PSMCT16S:
    case PSMZ16:
    case PSMZ16S:
        return ReadHalf<memory>(Address16(bp, bw, psm, x, y));
    case PSMT8:
        return ReadByte<memory>(Address8(bp, bw, x, y));
    case PSMT4: {
        unsigned int nibble = Address4(bp, bw, x, y);
        return ReadByte<memory>(nibble / 2) >> (nibble % 2 * 4) & 0xF;
    }
    default:
        return 0;
    }
}

unsigned int HostVramRead(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                          unsigned int y)
{
    HostDrawWait();
    return HostVramReadBesideQueue(bp, bw, psm, x, y);
}

unsigned int HostVramReadBesideQueue(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                                     unsigned int y)
{
    return Read<Live>(bp, bw, psm, x, y);
}

// Pages the primitive may write, and those held as the texture unit first
// read them; both by the hold they belong to.
unsigned char host_vram_held[HOST_VRAM_SIZE];
unsigned int host_vram_hold = 1, host_vram_writable_in[PAGES], host_vram_held_in[PAGES];
static unsigned char *const held = host_vram_held;
static unsigned int &hold = host_vram_hold, (&writable_in)[PAGES] = host_vram_writable_in,
                    (&held_in)[PAGES] = host_vram_held_in;
// The pages copied in this hold, in order, so that the latest copies can be
// forgotten; each page is copied once per hold.
static unsigned int copied[PAGES], copies;

void HostVramHoldReads(void)
{
    hold++;
    copies = 0;
}

unsigned int HostVramHeldCopies(void) { return copies; }

void HostVramForgetHeldCopies(unsigned int since)
{
    while (copies > since)
        held_in[copied[--copies]] = 0;
}

bool HostVramCopiedSinceMeet(unsigned int since, const HOSTVRAMPAGES *pages)
{
    for (unsigned int i = since; i < copies; i++)
        if (pages->bits[copied[i] / 64] >> (copied[i] % 64) & 1)
            return true;
    return false;
}

void HostVramMarkWritable(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x0, unsigned int y0,
                          unsigned int x1, unsigned int y1)
{
    bool half = (psm & 0x0F) == PSMCT16 || (psm & 0x0F) == PSMCT16S;
    unsigned int page_height = half ? 64 : 32;
    for (unsigned int py = y0 / page_height; py <= y1 / page_height; py++)
        for (unsigned int px = x0 / 64; px <= x1 / 64; px++)
            writable_in[(bp / 32 + px + py * bw) % PAGES] = hold;
}

const unsigned char *HostVramHoldPage(unsigned int page)
{
    memcpy(held + page * PAGE_BYTES, vram + page * PAGE_BYTES, PAGE_BYTES);
    held_in[page] = hold;
    copied[copies++] = page;
    return held;
}

thread_local HOSTVRAMPAGES *host_vram_held_reads;

void HostVramHoldPages(const HOSTVRAMPAGES *pages)
{
    for (unsigned int page = 0; page < PAGES; page++)
        if ((pages->bits[page / 64] >> (page % 64) & 1) && writable_in[page] == hold && held_in[page] != hold)
            HostVramHoldPage(page);
}

static const unsigned char *Held(unsigned int address) { return HostVramHeldMemory(address); }

unsigned int HostVramReadHeld(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                              unsigned int y)
{
    return Read<Held>(bp, bw, psm, x, y);
}

// Sets the bits of mask in the word to those of value.
static void Merge(uint32_t *word, uint32_t mask, uint32_t value)
{
    *word = (*word & ~mask) | (value & mask);
}

void HostVramWrite(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                   unsigned int y, unsigned int value)
{
    HostDrawWait();
    HostVramWriteBesideQueue(bp, bw, psm, x, y, value);
}

void HostVramWriteBesideQueue(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                              unsigned int y, unsigned int value)
{
    x %= 2048;
    y %= 2048;
    switch (psm) {
    case PSMCT32:
    case PSMZ32:
        *Word(Address32(bp, bw, psm, x, y)) = value;
        break;
    case PSMCT24:
    case PSMZ24:
        Merge(Word(Address32(bp, bw, psm, x, y)), 0x00FFFFFF, value);
        break;
    case PSMT8H:
        Merge(Word(Address32(bp, bw, psm, x, y)), 0xFF000000, value << 24);
        break;
    case PSMT4HL:
        Merge(Word(Address32(bp, bw, psm, x, y)), 0x0F000000, value << 24);
        break;
    case PSMT4HH:
        Merge(Word(Address32(bp, bw, psm, x, y)), 0xF0000000, value << 28);
        break;
    case PSMCT16:
    case PSMCT16S:
    case PSMZ16:
    case PSMZ16S:
        *Half(Address16(bp, bw, psm, x, y)) = value;
        break;
    case PSMT8:
        vram[Address8(bp, bw, x, y)] = value;
        break;
    case PSMT4: {
        unsigned int nibble = Address4(bp, bw, x, y);
        unsigned int shift = nibble % 2 * 4;
        unsigned char *byte = &vram[nibble / 2];
        *byte = (*byte & ~(0xF << shift)) | (value & 0xF) << shift;
        break;
    }
    default:
        break;
    }
}

// Adds count pages from first on, wrapping round video memory: a word of
// the set at a time.
static inline void AddPageRun(HOSTVRAMPAGES *pages, unsigned int first, unsigned int count)
{
    if (count >= PAGES) {
        HostVramAddAllPages(pages);
        return;
    }
    for (;;) {
        unsigned int bit = first % 64;
        if (bit + count <= 64) {
            pages->bits[first / 64] |= ~0ull >> (64 - count) << bit;
            return;
        }
        pages->bits[first / 64] |= ~0ull << bit;
        count -= 64 - bit;
        first = (first + 64 - bit) % PAGES;
    }
}

void HostVramAddPages(const HOSTVRAMLAYOUT *l, unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1,
                      HOSTVRAMPAGES *pages)
{
    unsigned int stride = l->page_row / 32;
    // A base inside a page spills each page into the next.
    unsigned int spill = l->bp % 32 ? 1 : 0;
    unsigned int first_column = x0 >> l->columns_log2;
    unsigned int columns = (x1 >> l->columns_log2) - first_column + 1 + spill;
    for (unsigned int py = y0 >> l->rows_log2; py <= y1 >> l->rows_log2; py++)
        AddPageRun(pages, (l->bp / 32 + first_column + py * stride) % PAGES, columns);
}

void HostVramAddRectanglePages(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                               unsigned int y, unsigned int width, unsigned int height, HOSTVRAMPAGES *pages)
{
    HOSTVRAMLAYOUT layout;
    x %= 2048;
    y %= 2048;
    if (width == 0 || height == 0)
        return;
    if (x + width > 2048 || y + height > 2048 || !HostVramLayoutOf(bp, bw, psm, &layout)) {
        HostVramAddAllPages(pages);
        return;
    }
    HostVramAddPages(&layout, x, y, x + width - 1, y + height - 1, pages);
}

bool HostVramRowsApart(const HOSTVRAMLAYOUT *l, unsigned int x1, unsigned int y0, unsigned int y1)
{
    unsigned int stride = l->page_row / 32;
    if (x1 >> l->columns_log2 >= stride)
        return false;
    unsigned int pages = ((y1 >> l->rows_log2) - (y0 >> l->rows_log2) + 1) * stride + 1;
    return pages <= PAGES;
}

unsigned int HostVramTransferBits(unsigned int psm)
{
    switch (psm) {
    case PSMCT32:
    case PSMZ32:
        return 32;
    case PSMCT24:
    case PSMZ24:
        return 24;
    case PSMCT16:
    case PSMCT16S:
    case PSMZ16:
    case PSMZ16S:
        return 16;
    case PSMT8:
    case PSMT8H:
        return 8;
    case PSMT4:
    case PSMT4HL:
    case PSMT4HH:
        return 4;
    default:
        return 0;
    }
}
