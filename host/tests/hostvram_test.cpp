// Video memory: every format's page holds each of its pixels exactly once,
// blocks and columns sit where the GS puts them, and formats sharing words
// leave each other's bits alone.
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"

#include <cstring>

// Tests pixel addressing by writing through HostVramWrite and then looking at the raw bytes behind
// HostVram(). Place turns one written pixel into its offset in page 0, and the block and column
// tests compare such offsets with tables laid out as the pixels lie on the picture. The last test
// takes the layout functions instead: it gathers the pages pixel by pixel and compares them with
// the set HostVramAddPages builds. The memory is shared between tests and keeps what was written,
// so Place empties page 0 before each probe.
typedef struct PageShape {
    unsigned int psm, width, height;
} PageShape;

// Formats that fill every bit of their page.
static const PageShape whole_pages[] = {
    {PSMCT32, 64, 32}, {PSMZ32, 64, 32}, {PSMCT16, 64, 64}, {PSMCT16S, 64, 64},
    {PSMZ16, 64, 64},  {PSMZ16S, 64, 64}, {PSMT8, 128, 64}, {PSMT4, 128, 128},
};

// Bytes in a page: 64 x 32 pixels of 4 bytes and 128 x 128 pixels of half a byte both come to
// 8192.
enum { PAGE = 8192 };

// The shapes hold exactly as many pixel bits as the page has, so writing all ones fills the page
// only if no two pixels share a bit. One collision would leave some byte short of 0xFF.
TEST(HostVram, EachPixelOfAPageHasBitsOfItsOwn)
{
    for (const PageShape &shape : whole_pages) {
        unsigned int bits = HostVramTransferBits(shape.psm);
        // Shifting a 32-bit value by 32 is undefined, so the 32-bit formats get their mask spelt
        // out. For 4 bits the shift gives 16 - 1 = 15.
        unsigned int all = bits == 32 ? 0xFFFFFFFF : (1u << bits) - 1;
        // The same place as the base block 5 * 32 used in the writes: 160 blocks of 256 bytes are
        // 40960 bytes, or 5 pages.
        unsigned char *page = HostVram() + 5 * PAGE;
        memset(page, 0, PAGE);
        // Page 5 of a buffer one page wide: the page row spans the width.
        for (unsigned int y = 0; y < shape.height; y++)
            for (unsigned int x = 0; x < shape.width; x++)
                HostVramWrite(5 * 32, shape.width / 64, shape.psm, x, y, all);
        int full = 0;
        for (int i = 0; i < PAGE; i++)
            full += page[i] == 0xFF;
        EXPECT_EQ(full, PAGE) << "psm " << shape.psm;
        // The first byte past the page, which a pixel addressed just beyond the end would set.
        EXPECT_EQ(HostVram()[6 * PAGE], 0) << "psm " << shape.psm;
    }
}

// Apart from the 32-bit row, the values have bits above their format's width, and the read must
// give the low bits alone. The last row's psm, 0x3F, must read as 0 and not as the value written.
TEST(HostVram, PixelsReadBackInTheirOwnFormat)
{
    const struct {
        unsigned int psm, value, read;
    } cases[] = {
        {PSMCT32, 0x80FF0102, 0x80FF0102}, {PSMCT24, 0x80FF0102, 0xFF0102},
        {PSMCT16, 0x1FFFF, 0xFFFF},        {PSMT8, 0x1AB, 0xAB},
        {PSMT4, 0x1C, 0xC},                {PSMT8H, 0x1AB, 0xAB},
        {PSMT4HL, 0x1C, 0xC},              {PSMT4HH, 0x1C, 0xC},
        {PSMZ24, 0x12345678, 0x345678},    {0x3F, 0x12345678, 0},
    };
    for (const auto &test : cases) {
        // The cases share one place, so bits of the case before are still in the word: the 24-bit
        // read must give 0xFF0102 although the 32-bit write left 0x80 in the top byte.
        HostVramWrite(64, 4, test.psm, 100, 50, test.value);
        EXPECT_EQ(HostVramRead(64, 4, test.psm, 100, 50), test.read) << "psm " << test.psm;
    }
}

TEST(HostVram, TheHighFormatsShareThe32BitWordWithoutTouchingTheRest)
{
    HostVramWrite(0, 1, PSMCT32, 3, 5, 0x11223344);
    HostVramWrite(0, 1, PSMT8H, 3, 5, 0xAB);
    // PSMT8H takes bits 24 to 31, so 0x11 turns into 0xAB and the lower 24 bits stay.
    EXPECT_EQ(HostVramRead(0, 1, PSMCT32, 3, 5), 0xAB223344u);
    HostVramWrite(0, 1, PSMT4HL, 3, 5, 0x5);
    HostVramWrite(0, 1, PSMT4HH, 3, 5, 0x9);
    // The two 4-bit formats split that top byte: 5 goes into bits 24 to 27 and 9 into bits 28 to
    // 31, which makes 0x95.
    EXPECT_EQ(HostVramRead(0, 1, PSMCT32, 3, 5), 0x95223344u);
    HostVramWrite(0, 1, PSMCT24, 3, 5, 0xFFCCBBAA);
    // The 24-bit write drops the 0xFF at the top of its value and keeps the 0x95 that was there.
    EXPECT_EQ(HostVramRead(0, 1, PSMCT32, 3, 5), 0x95CCBBAAu);
    EXPECT_EQ(HostVramRead(0, 1, PSMT4HH, 3, 5), 0x9u);
}

// The pixel's place in page 0, in units of its own size: written alone into
// an empty page, it is the only thing set there.
static unsigned int Place(unsigned int psm, unsigned int bw, unsigned int x, unsigned int y)
{
    unsigned int bits = HostVramTransferBits(psm);
    memset(HostVram(), 0, PAGE);
    HostVramWrite(0, bw, psm, x, y, bits == 32 ? 0xFFFFFFFF : (1u << bits) - 1);
    for (unsigned int i = 0; i < PAGE; i++)
        if (HostVram()[i]) {
            // The first byte that is set tells where the pixel starts. If its low half is clear, a
            // 4-bit pixel sits in the high half: 0xF0 in byte 3 gives bit 28, and 28 / 4 is place
            // 7.
            unsigned int bit = 8 * i + (HostVram()[i] & 0x0F ? 0 : 4);
            HostVramWrite(0, bw, psm, x, y, 0);
            return bit / bits;
        }
    // The pixel landed outside page 0. This value matches no table entry, even after the division
    // by the block size.
    return ~0u;
}

// blocks[by][bx] is the number, within the page, of the block at column bx and row by. Formats
// with four columns leave the rest of each row zero, and the test's loops stop at columns and
// rows.
typedef struct BlockLayout {
    unsigned int psm, block_width, block_height, columns, rows;
    unsigned char blocks[8][8];
} BlockLayout;

// Each table holds the numbers 0 to 31 once. A depth table is its colour table with every number
// xor 24: PSMCT32 begins 0, 1, 4, 5 and PSMZ32 begins 24, 25, 28, 29.
static const BlockLayout block_layouts[] = {
    {PSMCT32, 8, 8, 8, 4,
     {{0, 1, 4, 5, 16, 17, 20, 21}, {2, 3, 6, 7, 18, 19, 22, 23},
      {8, 9, 12, 13, 24, 25, 28, 29}, {10, 11, 14, 15, 26, 27, 30, 31}}},
    {PSMZ32, 8, 8, 8, 4,
     {{24, 25, 28, 29, 8, 9, 12, 13}, {26, 27, 30, 31, 10, 11, 14, 15},
      {16, 17, 20, 21, 0, 1, 4, 5}, {18, 19, 22, 23, 2, 3, 6, 7}}},
    {PSMT8, 16, 16, 8, 4,
     {{0, 1, 4, 5, 16, 17, 20, 21}, {2, 3, 6, 7, 18, 19, 22, 23},
      {8, 9, 12, 13, 24, 25, 28, 29}, {10, 11, 14, 15, 26, 27, 30, 31}}},
    {PSMCT16, 16, 8, 4, 8,
     {{0, 2, 8, 10}, {1, 3, 9, 11}, {4, 6, 12, 14}, {5, 7, 13, 15},
      {16, 18, 24, 26}, {17, 19, 25, 27}, {20, 22, 28, 30}, {21, 23, 29, 31}}},
    {PSMCT16S, 16, 8, 4, 8,
     {{0, 2, 16, 18}, {1, 3, 17, 19}, {8, 10, 24, 26}, {9, 11, 25, 27},
      {4, 6, 20, 22}, {5, 7, 21, 23}, {12, 14, 28, 30}, {13, 15, 29, 31}}},
    {PSMZ16, 16, 8, 4, 8,
     {{24, 26, 16, 18}, {25, 27, 17, 19}, {28, 30, 20, 22}, {29, 31, 21, 23},
      {8, 10, 0, 2}, {9, 11, 1, 3}, {12, 14, 4, 6}, {13, 15, 5, 7}}},
    {PSMZ16S, 16, 8, 4, 8,
     {{24, 26, 8, 10}, {25, 27, 9, 11}, {16, 18, 0, 2}, {17, 19, 1, 3},
      {28, 30, 12, 14}, {29, 31, 13, 15}, {20, 22, 4, 6}, {21, 23, 5, 7}}},
    {PSMT4, 32, 16, 4, 8,
     {{0, 2, 8, 10}, {1, 3, 9, 11}, {4, 6, 12, 14}, {5, 7, 13, 15},
      {16, 18, 24, 26}, {17, 19, 25, 27}, {20, 22, 28, 30}, {21, 23, 29, 31}}},
};

TEST(HostVram, BlocksOfAPageFollowTheFormatsArrangement)
{
    for (const BlockLayout &layout : block_layouts) {
        // Pixels in a block of 256 bytes: 64 at 32 bits, 512 at 4 bits. Dividing the place of a
        // block's top left pixel by this gives the block's number.
        unsigned int per_block = 256 * 8 / HostVramTransferBits(layout.psm);
        // The width of one page in units of 64 pixels: 8 blocks of 8 give 1, while 8 of 16 or 4 of
        // 32 give 2.
        unsigned int bw = layout.block_width * layout.columns / 64;
        for (unsigned int by = 0; by < layout.rows; by++)
            for (unsigned int bx = 0; bx < layout.columns; bx++)
                EXPECT_EQ(Place(layout.psm, bw, bx * layout.block_width, by * layout.block_height) / per_block,
                          layout.blocks[by][bx])
                    << "psm " << layout.psm << " block " << bx << "," << by;
    }
}

// Places inside the first block: rows of a column, in pixel-size units.
TEST(HostVram, ColumnsInterleaveTheirPixelsAsTheGsDoes)
{
    // An entry is the pixel's index within the block: (2, 0) is 32-bit word 4 and (0, 1) is word
    // 2.
    static const unsigned char ct32[2][8] = {{0, 1, 4, 5, 8, 9, 12, 13}, {2, 3, 6, 7, 10, 11, 14, 15}};
    static const unsigned char ct16[2][16] = {
        {0, 2, 8, 10, 16, 18, 24, 26, 1, 3, 9, 11, 17, 19, 25, 27},
        {4, 6, 12, 14, 20, 22, 28, 30, 5, 7, 13, 15, 21, 23, 29, 31}};
    // Numbers count from the start of their own column. The second column has its halves the other
    // way round: row 0 begins 0, 4 and row 4 begins 32, 36.
    static const unsigned char t8[8][16] = { // columns 0 and 1
        {0, 4, 16, 20, 32, 36, 48, 52, 2, 6, 18, 22, 34, 38, 50, 54},
        {8, 12, 24, 28, 40, 44, 56, 60, 10, 14, 26, 30, 42, 46, 58, 62},
        {33, 37, 49, 53, 1, 5, 17, 21, 35, 39, 51, 55, 3, 7, 19, 23},
        {41, 45, 57, 61, 9, 13, 25, 29, 43, 47, 59, 63, 11, 15, 27, 31},
        {32, 36, 48, 52, 0, 4, 16, 20, 34, 38, 50, 54, 2, 6, 18, 22},
        {40, 44, 56, 60, 8, 12, 24, 28, 42, 46, 58, 62, 10, 14, 26, 30},
        {1, 5, 17, 21, 33, 37, 49, 53, 3, 7, 19, 23, 35, 39, 51, 55},
        {9, 13, 25, 29, 41, 45, 57, 61, 11, 15, 27, 31, 43, 47, 59, 63}};
    static const unsigned char t4[4][32] = {
        {0, 8, 32, 40, 64, 72, 96, 104, 2, 10, 34, 42, 66, 74, 98, 106,
         4, 12, 36, 44, 68, 76, 100, 108, 6, 14, 38, 46, 70, 78, 102, 110},
        {16, 24, 48, 56, 80, 88, 112, 120, 18, 26, 50, 58, 82, 90, 114, 122,
         20, 28, 52, 60, 84, 92, 116, 124, 22, 30, 54, 62, 86, 94, 118, 126},
        {65, 73, 97, 105, 1, 9, 33, 41, 67, 75, 99, 107, 3, 11, 35, 43,
         69, 77, 101, 109, 5, 13, 37, 45, 71, 79, 103, 111, 7, 15, 39, 47},
        {81, 89, 113, 121, 17, 25, 49, 57, 83, 91, 115, 123, 19, 27, 51, 59,
         85, 93, 117, 125, 21, 29, 53, 61, 87, 95, 119, 127, 23, 31, 55, 63}};
    for (unsigned int y = 0; y < 2; y++)
        for (unsigned int x = 0; x < 8; x++)
            EXPECT_EQ(Place(PSMCT32, 1, x, y), ct32[y][x]) << x << "," << y;
    for (unsigned int y = 0; y < 2; y++)
        for (unsigned int x = 0; x < 16; x++)
            EXPECT_EQ(Place(PSMCT16, 1, x, y), ct16[y][x]) << x << "," << y;
    // A column is 64 bytes, so rows 4 to 7 add 64: pixel (0, 4) lies at 64 + 32 = 96.
    for (unsigned int y = 0; y < 8; y++)
        for (unsigned int x = 0; x < 16; x++)
            EXPECT_EQ(Place(PSMT8, 2, x, y), y / 4 * 64u + t8[y][x]) << x << "," << y;
    for (unsigned int y = 0; y < 4; y++)
        for (unsigned int x = 0; x < 32; x++)
            EXPECT_EQ(Place(PSMT4, 2, x, y), t4[y][x]) << x << "," << y;
}

TEST(HostVram, BuffersRunPageByPageAcrossTheirWidthAndWrapAt4MB)
{
    // The block expected counts 32 to a page. With bw 4 a row of PSMT8 holds two pages of 128
    // pixels, so (128, 64) is the second page of the second row, page 3.
    const struct {
        unsigned int bp, bw, psm, x, y, block;
    } cases[] = {
        {0, 2, PSMCT32, 64, 0, 32},         // second page of the row
        {0, 2, PSMCT32, 0, 32, 64},         // first page of the next row
        {0, 4, PSMT8, 128, 64, 3 * 32},     // 8-bit pages are two units wide
        {0, 4, PSMT4, 0, 128, 2 * 32},
        {16384 - 32, 1, PSMCT32, 0, 32, 0}, // past the last page
    };
    for (const auto &test : cases) {
        // The expected blocks all lie in pages 0 to 3. Clearing them keeps a 0xF of one case from
        // passing for that of the next.
        memset(HostVram(), 0, 4 * PAGE);
        HostVramWrite(test.bp, test.bw, test.psm, test.x, test.y, 0xF);
        EXPECT_EQ(HostVram()[test.block * 256], 0xF) << test.x << "," << test.y;
    }
}

// The drawing queue orders primitives by the pages they touch: a page left
// out lets two threads draw into it at once.
TEST(HostVram, ARectanglesPagesAreThePagesItsPixelsLieIn)
{
    const struct {
        const char *name;
        unsigned int bp, bw, psm, x0, y0, x1, y1;
    } cases[] = {
        {"a frame", 0, 10, PSMCT32, 0, 0, 639, 223},
        {"pages 60 to 69, across a word of the set", 60 * 32, 10, PSMCT32, 0, 0, 639, 31},
        {"wrapping round 4 MB", 510 * 32, 4, PSMCT32, 0, 0, 255, 63},
        {"a depth buffer", 70 * 32, 10, PSMZ24, 64, 16, 300, 100},
        {"an 8-bit texture inside a page", 100 * 32 + 8, 4, PSMT8, 0, 0, 255, 127},
        {"a 16-bit row", 200 * 32, 10, PSMCT16, 8, 70, 600, 70},
    };
    for (const auto &test : cases) {
        HOSTVRAMLAYOUT layout;
        ASSERT_TRUE(HostVramLayoutOf(test.bp, test.bw, test.psm, &layout));
        HOSTVRAMPAGES pages = {}, touched = {};
        HostVramAddPages(&layout, test.x0, test.y0, test.x1, test.y1, &pages);
        for (unsigned int y = test.y0; y <= test.y1; y++) {
            HOSTVRAMROW row = HostVramRow(&layout, y);
            for (unsigned int x = test.x0; x <= test.x1; x++) {
                // Finds the pixel's block from the layout alone: the pattern entry from bit 8 up,
                // changed by the row's xor, plus 32 blocks for each page to the right. The
                // remainder wraps it at the end of memory.
                unsigned int at = row.pattern[x & ((1u << layout.columns_log2) - 1)];
                unsigned int block = (row.start + (x >> layout.columns_log2) * 32 + ((at >> 8) ^ row.block_xor)) %
                                     HOST_VRAM_BLOCKS;
                // The set has one bit a page in 64-bit words: page 69 is bit 5 of word 1.
                touched.bits[block / 32 / 64] |= 1ull << (block / 32 % 64);
            }
        }
        for (unsigned int i = 0; i < HOST_VRAM_PAGES / 64; i++) {
            EXPECT_EQ(touched.bits[i] & ~pages.bits[i], 0u) << test.name << ": pages left out in word " << i;
            // A base inside a page spills into the next; else nothing more.
            if (test.bp % 32 == 0) {
                EXPECT_EQ(pages.bits[i], touched.bits[i]) << test.name << ": word " << i;
            }
        }
    }
}
