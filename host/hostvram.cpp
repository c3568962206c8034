// Video memory and the GS's pixel arrangement. Each format family has its
// own page shape and block order; inside a block, 32-bit and 16-bit pixels
// keep the same word order, while 8-bit and 4-bit pixels interleave two rows
// per word and swap halves on every other column. The Z formats use the
// colour formats' block order with blocks 24 apart, so colour and depth
// buffers sharing a page never touch the same block first.
#include "host/hostvram.h"

#include <cstdint>
#include <cstring>

enum { BLOCKS = HOST_VRAM_SIZE / 256, Z_BLOCKS = 24 };

alignas(16) static unsigned char vram[HOST_VRAM_SIZE];

unsigned char *HostVram(void) { return vram; }

// Blocks of a page of 8 x 4 blocks (32-bit and 8-bit pixels).
static unsigned int BlockOf8x4(unsigned int bx, unsigned int by)
{
    return (bx & 1) | (by & 1) << 1 | (bx & 2) << 1 | (by & 2) << 2 | (bx & 4) << 2;
}

// Blocks of a page of 4 x 8 blocks (16-bit and 4-bit pixels).
static unsigned int BlockOf4x8(unsigned int bx, unsigned int by)
{
    return (by & 1) | (bx & 1) << 1 | (by & 2) << 1 | (bx & 2) << 2 | (by & 4) << 2;
}

// The same page in the PSMCT16S order.
static unsigned int BlockOf4x8S(unsigned int bx, unsigned int by)
{
    return (by & 1) | (bx & 1) << 1 | (by & 4) | (by & 2) << 2 | (bx & 2) << 3;
}

static unsigned int BlockStart(unsigned int bp, unsigned int page, unsigned int block)
{
    return (bp + page * 32 + block) % BLOCKS;
}

// A word of the column: 8 x 2 pixels, pairs of columns side by side.
static unsigned int ColumnWord(unsigned int x, unsigned int y)
{
    return (x & 1) | (y & 1) << 1 | (x & 6) << 1;
}

static bool IsZ(unsigned int psm) { return (psm & 0x30) == 0x30; }

// Byte address of a 32-bit pixel; its word holds the 24-bit and the high
// 8-bit and 4-bit formats too.
static unsigned int Address32(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                              unsigned int y)
{
    unsigned int page = x / 64 + y / 32 * bw;
    unsigned int block = BlockOf8x4(x / 8 % 8, y / 8 % 4) ^ (IsZ(psm) ? Z_BLOCKS : 0);
    return BlockStart(bp, page, block) * 256 + (y / 2 % 4) * 64 + ColumnWord(x, y) * 4;
}

// Byte address of a 16-bit pixel: the left eight of a column's sixteen
// take the low halves of its words, the right eight the high halves.
static unsigned int Address16(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                              unsigned int y)
{
    unsigned int page = x / 64 + y / 64 * bw;
    unsigned int bx = x / 16 % 4, by = y / 8 % 8;
    unsigned int block = (psm & 0x08 ? BlockOf4x8S(bx, by) : BlockOf4x8(bx, by)) ^
                         (IsZ(psm) ? Z_BLOCKS : 0);
    unsigned int half = ColumnWord(x, y) * 2 + (x / 8 % 2);
    return BlockStart(bp, page, block) * 256 + (y / 2 % 4) * 64 + half * 2;
}

// Rows 2 and 3 of a column trade halves with rows 0 and 1, and odd columns
// trade them back.
static unsigned int Swap(unsigned int y) { return ((y >> 1) ^ (y >> 2)) & 1; }

static unsigned int Address8(unsigned int bp, unsigned int bw, unsigned int x, unsigned int y)
{
    unsigned int page = x / 128 + y / 64 * (bw / 2);
    unsigned int block = BlockOf8x4(x / 16 % 8, y / 16 % 4);
    unsigned int byte = (x & 1) << 2 | ((x >> 1 & 3) ^ Swap(y) << 1) << 4 | (x >> 3 & 1) << 1 |
                        (y & 1) << 3 | (y >> 1 & 1);
    return BlockStart(bp, page, block) * 256 + (y / 4 % 4) * 64 + byte;
}

// Nibble address.
static unsigned int Address4(unsigned int bp, unsigned int bw, unsigned int x, unsigned int y)
{
    unsigned int page = x / 128 + y / 128 * (bw / 2);
    unsigned int block = BlockOf4x8(x / 32 % 4, y / 16 % 8);
    unsigned int nibble = (x & 1) << 3 | ((x >> 1 & 3) ^ Swap(y) << 1) << 5 | (x >> 3 & 3) << 1 |
                          (y & 1) << 4 | (y >> 1 & 1);
    return BlockStart(bp, page, block) * 512 + (y / 4 % 4) * 128 + nibble;
}

static uint32_t *Word(unsigned int address) { return (uint32_t *)(vram + address); }
static uint16_t *Half(unsigned int address) { return (uint16_t *)(vram + address); }

// Copies of the pages written while pages are kept, as they were before the
// first of those writes; a page is kept when its stamp is the current one.
enum { PAGE_SHIFT = 13, PAGES = HOST_VRAM_SIZE >> PAGE_SHIFT };
alignas(16) static unsigned char kept[HOST_VRAM_SIZE];
static unsigned int kept_stamp[PAGES], stamp;
static bool keeping;

void HostVramKeepWrittenPages(int keep)
{
    keeping = keep;
    if (keep)
        stamp++;
}

static void KeepPage(unsigned int address)
{
    unsigned int page = address >> PAGE_SHIFT;
    if (!keeping || kept_stamp[page] == stamp)
        return;
    kept_stamp[page] = stamp;
    memcpy(kept + (page << PAGE_SHIFT), vram + (page << PAGE_SHIFT), 1u << PAGE_SHIFT);
}

// Where reads find their bytes: video memory, or, for the reads that must
// not see the kept writes, the copies.
struct Current {
    static const unsigned char *At(unsigned int address) { return vram + address; }
};
struct BeforeWrites {
    static const unsigned char *At(unsigned int address)
    {
        bool was_kept = keeping && kept_stamp[address >> PAGE_SHIFT] == stamp;
        return (was_kept ? kept : vram) + address;
    }
};

template <typename Memory> static unsigned int Read(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                                                    unsigned int y)
{
    x %= 2048;
    y %= 2048;
    auto word = [](unsigned int address) { return *(const uint32_t *)Memory::At(address); };
    switch (psm) {
    case PSMCT32:
    case PSMZ32:
        return word(Address32(bp, bw, psm, x, y));
    case PSMCT24:
    case PSMZ24:
        return word(Address32(bp, bw, psm, x, y)) & 0xFFFFFF;
    case PSMT8H:
        return word(Address32(bp, bw, psm, x, y)) >> 24;
    case PSMT4HL:
        return word(Address32(bp, bw, psm, x, y)) >> 24 & 0xF;
    case PSMT4HH:
        return word(Address32(bp, bw, psm, x, y)) >> 28;
    case PSMCT16:
    case PSMCT16S:
    case PSMZ16:
    case PSMZ16S:
        return *(const uint16_t *)Memory::At(Address16(bp, bw, psm, x, y));
    case PSMT8:
        return *Memory::At(Address8(bp, bw, x, y));
    case PSMT4: {
        unsigned int nibble = Address4(bp, bw, x, y);
        return *Memory::At(nibble / 2) >> (nibble % 2 * 4) & 0xF;
    }
    default:
        return 0;
    }
}

unsigned int HostVramRead(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                          unsigned int y)
{
    return Read<Current>(bp, bw, psm, x, y);
}

unsigned int HostVramReadBeforeWrites(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                                      unsigned int y)
{
    return Read<BeforeWrites>(bp, bw, psm, x, y);
}

// Sets the bits of mask in the word to those of value.
static void Merge(uint32_t *word, uint32_t mask, uint32_t value)
{
    *word = (*word & ~mask) | (value & mask);
}

void HostVramWrite(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                   unsigned int y, unsigned int value)
{
    x %= 2048;
    y %= 2048;
    unsigned int address;
    switch (psm) {
    case PSMCT32:
    case PSMZ32:
        KeepPage(address = Address32(bp, bw, psm, x, y));
        *Word(address) = value;
        break;
    case PSMCT24:
    case PSMZ24:
        KeepPage(address = Address32(bp, bw, psm, x, y));
        Merge(Word(address), 0x00FFFFFF, value);
        break;
    case PSMT8H:
        KeepPage(address = Address32(bp, bw, psm, x, y));
        Merge(Word(address), 0xFF000000, value << 24);
        break;
    case PSMT4HL:
        KeepPage(address = Address32(bp, bw, psm, x, y));
        Merge(Word(address), 0x0F000000, value << 24);
        break;
    case PSMT4HH:
        KeepPage(address = Address32(bp, bw, psm, x, y));
        Merge(Word(address), 0xF0000000, value << 28);
        break;
    case PSMCT16:
    case PSMCT16S:
    case PSMZ16:
    case PSMZ16S:
        KeepPage(address = Address16(bp, bw, psm, x, y));
        *Half(address) = value;
        break;
    case PSMT8:
        KeepPage(address = Address8(bp, bw, x, y));
        vram[address] = value;
        break;
    case PSMT4: {
        unsigned int nibble = Address4(bp, bw, x, y);
        unsigned int shift = nibble % 2 * 4;
        KeepPage(nibble / 2);
        unsigned char *byte = &vram[nibble / 2];
        *byte = (*byte & ~(0xF << shift)) | (value & 0xF) << shift;
        break;
    }
    default:
        break;
    }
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
