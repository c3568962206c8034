// Textures on the GS: what creation counts and builds, where an upload puts
// each level and the palette, the register words that select them, and the
// pixels as the GS model's video memory holds them after the chain ran.
#include "host/hostgs.h"
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "khcore/khmem.h"
#include "khcore/tests/firstreport.h"
#include "khps2/asmdma.h"
#include "khps2/ps2txtr.h"
#include "khps2/tests/platform.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Builds texture descriptors with known pixels, passes them to the texture code and checks the
// result at three depths. The first is the fields and packet words that creation leaves in a
// KHPS2TEX, the second the addresses and register words that uploads and state packets derive from
// it. The third is the pixels read back from modelled video memory after the chain has run. The
// order is create, upload, select, destroy: an upload writes the block addresses that the state
// packets and the read-back then use. Cases that change engine globals mostly run inside
// InFreshProcess. TOP is 16384, the number of 256-byte blocks in the GS's 4 MB, so areas placed
// below it end at the end of video memory.
enum { TOP = 16384 };

// Source pixels of a descriptor: the top image and, with mmcount, each level.
struct Source {
    // Holds pointers into the two vectors below, so a Source must outlive the use of its
    // descriptor. A copy would still point at the buffers of the object it was copied from.
    KHTEX desc;
    std::vector<unsigned char> bits;
    std::vector<unsigned int> pal;

    // Fills the image with a fixed byte pattern and, for the two indexed kinds, a palette, so an
    // expected value can be recomputed from a position alone.
    Source(int kind, int width, int height, int mmcount)
    {
        // Indexed by kind 0 to 5; the render target kinds from 6 up have no source pixels and must
        // not come through here.
        static const int bits_per_pixel[6] = {16, 16, 24, 32, 4, 8};
        long long pixels = 0;
        // An mmcount of 0 still counts the top image once. With 64 x 64 and four levels the sum is
        // 4096 + 1024 + 256 + 64 = 5440 pixels.
        for (int level = 0; level < (mmcount ? mmcount : 1); level++)
            pixels += (long long)(width >> level) * (height >> level);
        // Adding 7 before the division rounds up to whole bytes, which matters for 4-bit images
        // with an odd number of pixels.
        bits.resize((pixels * bits_per_pixel[kind] + 7) / 8);
        // The product alone repeats every 256 bytes, which would make all rows of a 256-wide 8-bit
        // image alike. The shifted term changes the pattern every 512 bytes, so an image shifted
        // by a few rows shows up.
        for (size_t i = 0; i < bits.size(); i++)
            bits[i] = (unsigned char)(i * 131 + 7 + (i >> 9) * 29);
        // Green equals the index, so no two entries are alike and a wrongly placed one is noticed.
        // Entry 16, for example, is 0xEF30104A: alpha 239, blue 48, green 16, red 16 ^ 0x5A.
        if (kind == 4 || kind == 5)
            for (unsigned int i = 0; i < (kind == 4 ? 16u : 256u); i++)
                pal.push_back(0x01000000u * (255 - i) + 0x10000u * (i * 3 % 256) + 0x100u * i + (i ^ 0x5A));
        // The data pointers are taken last, because growing a vector can move its storage.
        desc = {kind, width, height, mmcount, bits.data(), pal.empty() ? nullptr : pal.data()};
    }
};

// What the GS holds for pixel (x, y) of a level: the source pixel it came
// from, in the GS's bit order.
static unsigned int GsPixel(const Source &s, int level, int x, int y)
{
    const KHTEX &d = s.desc;
    int width = d.width, height = d.height, skipped = 0;
    // Repeats the reduction expected of creation: both sides are halved together until neither
    // exceeds 512. A 1024 x 1024 image ends at 512 x 512 with one size skipped.
    while (width > 512 || height > 512) {
        width >>= 1;
        height >>= 1;
        skipped++;
    }
    int i;
    if (d.mmcount) {
        // Given levels lie back to back in the source, so the pixels of the larger ones are
        // stepped over first. Level 2 of a 64 x 64 image starts at pixel 4096 + 1024 = 5120.
        i = 0;
        for (int l = 0; l < level; l++)
            i += (d.width >> l) * (d.height >> l);
        i += y * (width >> level) + x;
    } else {
        // Without given levels a pixel is picked from the top image at a power-of-two step. At
        // level 1 of a 1024 x 1024 source the step is 4, so (3, 2) comes from 2 * 4 * 1024 + 3 * 4
        // = 8204. The row length is that of the unreduced source.
        int step = 1 << (level + skipped);
        i = y * step * d.width + x * step;
    }
    const unsigned char *b = s.bits.data();
    switch (d.type) {
    case 0:
    case 1:
        // The two bytes are taken low byte first and stay as they are, so there is no channel swap
        // for 16-bit kinds.
        return b[2 * i] | b[2 * i + 1] << 8;
    case 2:
        // The source stores blue, green, red, while the GS wants red in the lowest byte, so the
        // outer two bytes change places.
        return b[3 * i + 2] | b[3 * i + 1] << 8 | b[3 * i] << 16;
    case 3:
        // The source stores alpha, blue, green, red. Alpha is halved because the GS treats 128 as
        // one: 255 becomes 127 and 128 becomes 64.
        return b[4 * i + 3] | b[4 * i + 2] << 8 | b[4 * i + 1] << 16 | (unsigned int)(b[4 * i] / 2) << 24;
    case 4: // levels given one by one are in GS order; sampled sources hold the first pixel high
        // For a source byte 0xAB, pixel 0 is 0xB when the levels were given and 0xA when the image
        // is sampled.
        return d.mmcount ? b[i / 2] >> (i % 2 * 4) & 0xF : b[i / 2] >> (i % 2 ? 0 : 4) & 0xF;
    default:
        return b[i];
    }
}

// The GS reads 256-entry CSM1 CLUTs from a 16 x 16 rectangle, entry i at
// x = bits 0-2 and 4, y = bits 3 and 5-7 of i; 16-entry ones from 8 x 2.
static unsigned int ClutEntry(const KHPS2TEX &tex, int entries, int i)
{
    // Sixteen entries need no rearranging: entry 11 is simply at (3, 1).
    if (entries == 16)
        return HostVramRead(tex.cbp, 1, PSMCT32, i % 8, i / 8);
    // Entry 8 is at (0, 1) and entry 16 at (8, 0), so the second and third groups of eight are
    // swapped compared with a plain 16-wide layout. Entry 75, which is 64 + 8 + 3, is at (3, 5).
    return HostVramRead(tex.cbp, 1, PSMCT32, (i & 7) | (i & 0x10) >> 1, (i >> 5) * 2 + (i >> 3 & 1));
}

// Runs the upload chain for a top block through DMA channel 1 and VIF1.
static void RunUpload(KHPS2TEX *tex, int top)
{
    // An upload takes five quadwords per area, so a palette and five levels need 30 before the end
    // tag.
    MainMemory chain(64);
    // Besides writing the chain, this call stores cbp and the level addresses in the texture,
    // which the read-back relies on afterwards.
    unsigned int *p = KhPs2TxGenUpload(chain.Quadword(0), tex, top);
    // Without an end tag the DMA channel would go on and take whatever follows in memory for more
    // tags.
    vpDmaTag_End(p);
    VU1_DmaWrite(chain.Quadword(0));
    // The chain is a local buffer and video memory is read right after the return, so the transfer
    // has to be over before this function ends.
    while (VU1_DmaGetStatus())
        ;
}

// The pointers count 32-bit words, four to a quadword.
static int QuadwordsBetween(const unsigned int *from, const unsigned int *to) { return (int)(to - from) / 4; }

// In an A+D quadword the register's value is the low 64 bits and its address is in word 2. The
// cast comes before the shift because shifting a 32-bit value by 32 is undefined.
static uint64_t Low64(const unsigned int *q) { return q[0] | (uint64_t)q[1] << 32; }

TEST(Ps2TxValToPowerOfTwo, GivesTheCeilingOfLog2AndZeroBelowTwo)
{
    // The values just past a power show the rounding: 512 gives 9, 513 already gives 10. Zero and
    // negative input give 0 rather than an error.
    const struct {
        int value, exponent;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {100, 7}, {512, 9}, {513, 10}, {-5, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(Ps2TxValToPowerOfTwo(c.value), c.exponent) << c.value;
}

// Levels, buffer widths, video memory per level (bytes, or the block offset
// of a small level) and the texture's total blocks, palette page included.
CONSOLE_TEST(KhPs2TxCreate, CountsTheBlocksOfEachKindAndSize)
{
    const struct {
        const char *what;
        int kind, width, height, mmcount;
        int tw, th, levels;
        // In the first case 65536 bytes are 256 blocks, and the palette's page of 32 brings the
        // total to 288. In "32-bit mips" 16384 and 8192 bytes give 64 + 32 = 96 blocks, while the
        // entries 16 and 20 are offsets and add nothing.
        unsigned int tbw[5], vram[5];
        // Bit n of shared is set when level n lies inside a larger level's area, and it tells
        // which meaning level_vram_size has. 0xC marks levels 2 and 3, whose sizes are therefore
        // block offsets.
        int shared, total;
    } cases[] = {
        {"8-bit 256 x 256", 5, 256, 256, 0, 8, 8, 1, {4}, {65536}, 0, 288},
        {"32-bit mips", 3, 64, 64, 4, 6, 6, 4, {1, 1, 1, 1}, {16384, 8192, 16, 20}, 0xC, 96},
        {"24-bit mips", 2, 32, 32, 3, 5, 5, 3, {1, 1, 1}, {8192, 16, 20}, 0x6, 32},
        {"8-bit mips", 5, 64, 64, 4, 6, 6, 4, {2, 2, 2, 2}, {8192, 16, 20, 21}, 0xE, 64},
        {"4-bit mips", 4, 128, 128, 5, 7, 7, 5, {2, 2, 2, 2, 2}, {8192, 8192, 8, 10, 11}, 0x1C, 96},
        {"4-bit, 8 wide and 16 high", 4, 16, 32, 2, 4, 5, 2, {2, 2}, {8192, 14}, 0x2, 64},
        // Taller 8-wide 4-bit levels lie past the page's gaps: an area of their own.
        {"4-bit, 8 wide and 256 high", 4, 16, 512, 2, 4, 9, 2, {2, 2}, {32768, 16384}, 0, 224},
        // 16-bit levels have no small places: each gets an area, counted.
        {"16-bit mips", 0, 64, 64, 4, 6, 6, 4, {1, 1, 1, 1}, {8192, 8192, 8192, 8192}, 0, 128},
        {"width not a power of two", 3, 100, 64, 4, 7, 6, 4, {2, 1, 1, 1}, {32768, 8192, 8192, 8192}, 0, 224},
        {"4 x 4: no levels", 3, 4, 4, 0, 2, 2, 0, {}, {}, 0, 0},
    };
    for (const auto &c : cases) {
        Source source(c.kind, c.width, c.height, c.mmcount);
        KHPS2TEX tex;
        ASSERT_EQ(KhPs2TxCreate(&source.desc, &tex), 1) << c.what;
        EXPECT_EQ(tex.tw, c.tw) << c.what;
        EXPECT_EQ(tex.th, c.th) << c.what;
        // An assertion that ends the case, because the loop below indexes the expected arrays by
        // this count.
        ASSERT_EQ(tex.level_count, c.levels) << c.what;
        for (int level = 0; level < c.levels; level++) {
            EXPECT_NE(tex.level_packet[level], nullptr) << c.what << " level " << level;
            EXPECT_EQ(tex.level_tbw[level], c.tbw[level]) << c.what << " level " << level;
            EXPECT_EQ(tex.level_vram_size[level], c.vram[level]) << c.what << " level " << level;
        }
        // The slot after the last level must be null. For seven levels the index is held at 6,
        // which is then a used slot, and the comparison expects it to be non-null instead.
        EXPECT_EQ(tex.level_packet[c.levels < 7 ? c.levels : 6] == nullptr, c.levels < 7) << c.what;
        EXPECT_EQ(tex.shared_levels, c.shared) << c.what;
        EXPECT_EQ(tex.total_blocks, c.total) << c.what;
        KhPs2TxDestroy(&tex);
    }
}

CONSOLE_TEST(KhPs2TxCreate, TakesFormatAlphaAndPaletteFromTheKind)
{
    const struct {
        int kind;
        short psm;
        // The palette buffer is four bytes per entry plus 128: 64 + 128 for 16 entries, 1024 + 128
        // for 256.
        int tcc, texa_mode, cbw, pal_bytes;
    } cases[] = {
        {0, PSMCT16, 1, 1, 0, 0}, {1, PSMCT16, 1, 1, 0, 0}, {2, PSMCT24, 0, 1, 0, 0},
        {3, PSMCT32, 1, 0, 0, 0}, {4, PSMT4, 1, 0, 1, 64 + 128}, {5, PSMT8, 1, 0, 1, 1024 + 128},
    };
    for (const auto &c : cases) {
        Source source(c.kind, 16, 16, 0);
        KHPS2TEX tex;
        KhPs2TxCreate(&source.desc, &tex);
        EXPECT_EQ(tex.psm, c.psm) << c.kind;
        EXPECT_EQ(tex.tcc, c.tcc) << c.kind;
        EXPECT_EQ(tex.texa_mode, c.texa_mode) << c.kind;
        EXPECT_EQ(tex.cbw, c.cbw) << c.kind;
        EXPECT_EQ(tex.cpsm, 0) << c.kind;
        EXPECT_EQ(tex.pal_packet_size, c.pal_bytes) << c.kind;
        // Both palette sizes take a whole page of 8192 bytes in video memory, though 16 entries
        // fill just 64 bytes of it.
        EXPECT_EQ(tex.pal_vram_bytes, c.cbw ? 8192 : 0) << c.kind;
        KhPs2TxDestroy(&tex);
    }
}

// The level buffer: transfer registers, the image, and a RET at its end.
CONSOLE_TEST(GenTextureLoad, WritesTheTransferAndThePixelsInGsOrder)
{
    const struct {
        const char *what;
        int kind;
        // The first pixel in source order, and below it the same pixel in GS order. The rest of
        // the 8 x 8 image keeps the Source pattern.
        unsigned char pixel[4];
        unsigned char gs[4];
        int bytes;
    } cases[] = {
        {"32-bit A, B, G, R with alpha 255", 3, {255, 0x30, 0x20, 0x10}, {0x10, 0x20, 0x30, 127}, 4},
        {"32-bit alpha 128", 3, {128, 1, 2, 3}, {3, 2, 1, 64}, 4},
        {"24-bit B, G, R", 2, {0x30, 0x20, 0x10}, {0x10, 0x20, 0x30}, 3},
        {"16-bit as it is", 1, {0x34, 0x12}, {0x34, 0x12}, 2},
    };
    for (const auto &c : cases) {
        Source source(c.kind, 8, 8, 0);
        // Has to come before creation, which builds the level buffer from these bytes.
        memcpy(source.bits.data(), c.pixel, c.bytes);
        KHPS2TEX tex;
        KhPs2TxCreate(&source.desc, &tex);
        const unsigned int *buffer = tex.level_packet[0];
        // The four quadwords after this tag are a GIF tag and the three transfer registers. The
        // DIRECT code in word 3 hands the same four to the GIF, so both counts must agree.
        EXPECT_EQ(buffer[0], 0x10000000u | 4) << c.what << ": CNT over the header";
        EXPECT_EQ(buffer[3], 0x50000000u | 4) << c.what << ": DIRECT";
        EXPECT_EQ(Low64(buffer + 4), 0x1000000000008003ull) << c.what << ": PACKED, A+D, EOP, NLOOP 3";
        // The register descriptor 14 is A+D, meaning that each quadword names its own target
        // register in word 2.
        EXPECT_EQ(buffer[6], 14u);
        EXPECT_EQ(Low64(buffer + 8), 0u) << c.what << ": TRXPOS";
        EXPECT_EQ(buffer[10], (unsigned int)GS_TRXPOS);
        // Width is in the low half and height in the high half, both in pixels.
        EXPECT_EQ(Low64(buffer + 12), 8u | 8ull << 32) << c.what << ": TRXREG";
        EXPECT_EQ(buffer[14], (unsigned int)GS_TRXREG);
        EXPECT_EQ(Low64(buffer + 16), 0u) << c.what << ": TRXDIR";
        EXPECT_EQ(buffer[18], (unsigned int)GS_TRXDIR);
        // A 32-bit 8 x 8 image is 256 bytes or 16 quadwords, a 24-bit one 12 and a 16-bit one 8.
        unsigned int image_qwords = 8 * 8 * c.bytes / 16;
        // The extra quadword is the IMAGE GIF tag in front of the pixels. RET sends the DMA back
        // to the chain that called this buffer.
        EXPECT_EQ(buffer[20], 0x60000000u | (image_qwords + 1)) << c.what << ": RET over the image";
        EXPECT_EQ(buffer[23], 0x50000000u | (image_qwords + 1));
        EXPECT_EQ(Low64(buffer + 24), 0x0800000000008000ull | image_qwords) << c.what << ": IMAGE, EOP";
        // Pixels start at byte 112, after seven quadwords: the CNT tag, four of header, the RET
        // tag and the IMAGE tag.
        EXPECT_EQ(0, memcmp((const unsigned char *)buffer + 112, c.gs, c.bytes)) << c.what;
        // The size is an allocation with slack. The 32-bit case fills 112 + 256 = 368 bytes of
        // 432.
        EXPECT_EQ(tex.level_packet_size[0], (unsigned int)(8 * 8 * c.bytes + 144 + 32)) << c.what;
        KhPs2TxDestroy(&tex);
    }
}

// Packets stay under 512,000 bytes plus a row, so that NLOOP fits its 15 bits.
CONSOLE_TEST(GenTextureLoad, SplitsLargeImagesIntoPacketsAtRowBoundaries)
{
    Source source(3, 512, 512, 0);
    KHPS2TEX tex;
    KhPs2TxCreate(&source.desc, &tex);
    // Skips the five quadwords of the CNT tag and its header to reach the first image packet's
    // tag.
    const unsigned int *tag = tex.level_packet[0] + 20;
    std::vector<unsigned int> image_qwords;
    for (;;) {
        unsigned int qwc = tag[0] & 0xFFFF;
        // The full packets here carry 250 rows, 32,000 quadwords, which stays below the field's
        // limit of 32,767.
        unsigned int nloop = tag[4] & 0x7FFF;
        EXPECT_EQ(qwc, nloop + 1);
        image_qwords.push_back(nloop);
        // Tested after the count is stored, so the last packet is included. The packets before it
        // must be CNT, which continues with the tag that follows its data.
        if (tag[0] >> 28 == DMATAG_RET)
            break;
        EXPECT_EQ(tag[0] >> 28, (unsigned int)DMATAG_CNT);
        // Steps over the tag itself and its qwc quadwords, in units of four words.
        tag += 4 * (qwc + 1);
    }
    // Rows of 2,048 bytes: a packet passes 512,000 bytes with its 250th row.
    EXPECT_EQ(image_qwords, (std::vector<unsigned int>{250 * 128, 250 * 128, 12 * 128}));
    EXPECT_LE(QuadwordsBetween(tex.level_packet[0], tag) * 16 + 16 + 12 * 2048, (int)tex.level_packet_size[0]);
    KhPs2TxDestroy(&tex);
}

CONSOLE_TEST(GenPaletteLoad, Stores256EntriesInTheCsm1ArrangementAnd16AsTheyAre)
{
    Source eight(5, 8, 8, 0), four(4, 8, 8, 0);
    KHPS2TEX tex;
    KhPs2TxCreate(&eight.desc, &tex);
    const unsigned int *buffer = tex.pal_packet;
    // Unlike a level buffer, one tag covers everything: a GIF tag, three registers, the IMAGE tag
    // and 64 quadwords of colours make 69.
    EXPECT_EQ(buffer[0], 0x60000000u | 69) << "RET over both GIF packets and the CLUT";
    EXPECT_EQ(buffer[3], 0x50000000u | 69);
    EXPECT_EQ(Low64(buffer + 12), 16u | 16ull << 32) << "TRXREG";
    EXPECT_EQ(Low64(buffer + 20), 0x0800000000008000ull | 64) << "IMAGE of 64 quadwords";
    // The colours begin at word 24, after six quadwords of tags and registers. Other palette
    // checks in these tests use the same offset.
    const unsigned int *clut = buffer + 24;
    // Within each group of 32 slots the second and third eights trade places, so slot 8 holds
    // entry 16 and slot 16 holds entry 8. The first and fourth eights stay where they are.
    const struct {
        int slot, entry;
    } slots[] = {{0, 0}, {7, 7}, {8, 16}, {15, 23}, {16, 8}, {23, 15}, {24, 24}, {40, 48}, {48, 40}, {255, 255}};
    for (const auto &s : slots)
        EXPECT_EQ(clut[s.slot], eight.pal[s.entry]) << "slot " << s.slot;
    KhPs2TxDestroy(&tex);

    KhPs2TxCreate(&four.desc, &tex);
    // Sixteen entries go up as an 8 x 2 rectangle, which leaves them in index order.
    EXPECT_EQ(Low64(tex.pal_packet + 12), 8u | 2ull << 32) << "TRXREG";
    EXPECT_EQ(0, memcmp(tex.pal_packet + 24, four.pal.data(), 64));
    KhPs2TxDestroy(&tex);
}

CONSOLE_TEST(KhPs2TxCreate, ReportsSidesThatAreNoPowerOfTwoAndRoundsThemUp)
{
    // Called ahead of the capture, so that whatever it prints stays out of the messages compared
    // below.
    MakeTheFirstReport();
    Source source(3, 100, 64, 0);
    KHPS2TEX tex;
    ConsoleCapture console;
    KhPs2TxCreate(&source.desc, &tex);
    const std::string stars(45, '*');
    // The height of 64 is a power of two, so only the width is reported. Creation still goes on,
    // with the exponent for 128.
    EXPECT_EQ(console.Messages(),
              (std::vector<std::string>{"", stars, "Texture width MUST be a power of two, not 100", stars}));
    EXPECT_EQ(tex.tw, 7);
    KhPs2TxDestroy(&tex);
}

CONSOLE_TEST(KhPs2TxCreate, RefusesKindsPastTheRenderTargets)
{
    // Kind 18 is one past the last render target kind. The pixel pointers can be null because the
    // kind is refused before pixels are needed.
    KHTEX desc = {18, 8, 8, 0, nullptr, nullptr};
    KHPS2TEX tex;
    MakeTheFirstReport();
    ConsoleCapture console;
    EXPECT_THROW(KhPs2TxCreate(&desc, &tex), HostHalted);
    EXPECT_NE(console.Text().find("unsupported texture format"), std::string::npos);
    // Kind 5 is a valid texture but not a render target, so the other creation function must halt
    // on it.
    desc.type = 5;
    EXPECT_THROW(KhPs2CreateRenderTarget(&desc, &tex), HostHalted);
    EXPECT_NE(console.Text().find("unsupported rendertarget type"), std::string::npos);
    EXPECT_THROW(GetTexturePreLoad(), HostHalted);
    EXPECT_NE(console.Text().find("dont call this"), std::string::npos);
}

CONSOLE_TEST(KhPs2TxDestroy, FreesEveryBuffer)
{
    int before = totalloc;
    Source source(5, 64, 64, 4);
    KHPS2TEX tex;
    KhPs2TxCreate(&source.desc, &tex);
    // Makes the last comparison meaningful: a counter that never moved would also be equal to its
    // earlier value.
    EXPECT_GT(totalloc, before);
    EXPECT_EQ(KhPs2TxDestroy(&tex), 0);
    EXPECT_EQ(totalloc, before);
}

// Render targets: format, buffer width, size in blocks and the reservation.
CONSOLE_TEST(KhPs2CreateRenderTarget, GivesEachKindItsFormatWidthAndBlocks)
{
    InFreshProcess([] {
        KhTexInit();
        // A 32-bit page is 64 x 32 pixels, so 640 x 448 takes 10 x 14 pages of 32 blocks, 4480 in
        // total. At 16 bits a page is 64 x 64, which halves this to 2240.
        const struct {
            int kind;
            short psm;
            unsigned int tbw, blocks;
            bool reserved, palette;
        } cases[] = {
            {6, PSMT8, 10, 2240, false, true},    {8, PSMT8H, 10, 2240, false, true},
            {9, PSMCT32, 10, 4480, true, false},  {10, PSMCT24, 10, 4480, true, false},
            {11, PSMCT16, 10, 2240, true, false}, {12, PSMCT32, 10, 4480, false, false},
            {15, PSMZ32, 10, 4480, false, false}, {17, PSMZ16, 10, 2240, false, false},
        };
        for (const auto &c : cases) {
            // Read anew for each kind, because a reserved target moves gs_botfree upward for the
            // next one.
            int botfree = gs_botfree;
            KHTEX desc = {c.kind, 640, 448, 0, nullptr, nullptr};
            KHPS2TEX tex;
            EXPECT_EQ(KhPs2CreateRenderTarget(&desc, &tex), 1);
            EXPECT_EQ(tex.psm, c.psm) << c.kind;
            EXPECT_EQ(tex.tw, 10) << c.kind;
            EXPECT_EQ(tex.th, 9) << c.kind;
            EXPECT_EQ(tex.level_tbw[0], c.tbw) << c.kind;
            // For render targets this field counts blocks, whereas ordinary textures keep bytes or
            // a block offset in it.
            EXPECT_EQ(tex.level_vram_size[0], c.blocks) << c.kind;
            EXPECT_EQ(tex.level_count, 0) << c.kind;
            // Rounds up to a page of 32 blocks, since a frame buffer's address is given in pages.
            // A free bottom of 4001 would give 4032.
            int page = (botfree + 31) / 32 * 32;
            // Kinds that reserve nothing keep address 0, which the state packets later take as a
            // sign to look for another address.
            EXPECT_EQ(tex.level_tbp[0], c.reserved ? (unsigned int)page : 0u) << c.kind;
            EXPECT_EQ(gs_botfree, c.reserved ? page + (int)c.blocks : botfree) << c.kind;
            EXPECT_EQ(tex.pal_packet != nullptr, c.palette) << c.kind;
            // The 8-bit views carry a palette whose entry n has green n and nothing else. Their
            // total is the palette's page alone, because the pixels belong to another target.
            if (c.palette) {
                const unsigned int *clut = tex.pal_packet + 24;
                EXPECT_EQ(clut[1], 1u << 8) << "green ramp";
                EXPECT_EQ(clut[8], 16u << 8) << "in the CSM1 arrangement";
                EXPECT_EQ(tex.total_blocks, 32);
            }
            KhPs2TxDestroy(&tex);
        }
    });
}

// Where an upload puts the palette and the levels below the top it is given.
CONSOLE_TEST(KhPs2TxGenUpload, PlacesThePaletteAndLevelsDownwardFromTheTop)
{
    const struct {
        const char *what;
        int kind, width, height, mmcount;
        // Offsets are relative to the top, and a cbp of 0 means there is no palette. Areas stack
        // downward with the palette first: 32 blocks, then 256 for the 8-bit image, gives -32 and
        // -288. A small level is its host area plus an offset, as in -96 + 16 = -80.
        int cbp;
        std::vector<int> tbp;
    } cases[] = {
        {"8-bit 256 x 256", 5, 256, 256, 0, -32, {-288}},
        {"32-bit mips", 3, 64, 64, 4, 0, {-64, -96, -80, -76}},
        {"8-bit mips", 5, 64, 64, 4, -32, {-64, -48, -44, -43}},
        {"16-bit mips", 0, 64, 64, 4, 0, {-32, -64, -96, -128}},
        {"width not a power of two", 3, 100, 64, 4, 0, {-128, -160, -192, -224}},
    };
    // 9000 is not a multiple of 32, and the same offsets are expected from it, so the given top is
    // used without rounding.
    for (int top : {(int)TOP, 9000}) {
        for (const auto &c : cases) {
            Source source(c.kind, c.width, c.height, c.mmcount);
            KHPS2TEX tex;
            KhPs2TxCreate(&source.desc, &tex);
            // Aligned to 16 bytes because DMA tags are quadwords. The largest case, a palette and
            // four levels, takes 25 of the 48.
            alignas(16) unsigned int chain[4 * 48];
            unsigned int *end = KhPs2TxGenUpload(chain, &tex, top);
            // Small levels count too: they share video memory with a larger level but still need
            // an upload packet of their own.
            EXPECT_EQ(QuadwordsBetween(chain, end), 5 * ((c.cbp ? 1 : 0) + (int)c.tbp.size())) << c.what;
            EXPECT_EQ(tex.top_block, top) << c.what;
            if (c.cbp) {
                EXPECT_EQ(tex.cbp, top + c.cbp) << c.what;
            }
            for (size_t level = 0; level < c.tbp.size(); level++)
                EXPECT_EQ((int)tex.level_tbp[level], top + c.tbp[level]) << c.what << " level " << level;
            // The base is the lowest block in use, so a caller can pass it as the top for the next
            // texture.
            EXPECT_EQ(tex.base_block, top - tex.total_blocks) << c.what;
            KhPs2TxDestroy(&tex);
        }
    }
}

// Each area gets TEXFLUSH and a BITBLTBUF naming it, then a call of its buffer.
CONSOLE_TEST(KhPs2TxGenUpload, NamesEachAreaInBitbltbufAndCallsItsBuffer)
{
    Source source(5, 256, 256, 0);
    KHPS2TEX tex;
    KhPs2TxCreate(&source.desc, &tex);
    alignas(16) unsigned int chain[4 * 10];
    KhPs2TxGenUpload(chain, &tex, TOP);
    const struct {
        // The quadword at which the area's packet starts. The palette comes first and the level
        // follows five quadwords later.
        int at;
        // Bits 16 and up of the DMA tag's first word, 3 for the palette and 0 for the level.
        // KhPs2TxUploadPal writes no mark at all.
        unsigned int mark;
        uint64_t bitbltbuf;
        const unsigned int *called;
    } packets[] = {
        // CLUT: DBP 16352, DBW 1, DPSM PSMCT32, no source fields.
        {0, 3, 16352ull << 32 | 1ull << 48, tex.pal_packet},
        // Level: SBW = DBW = 4, SPSM = DPSM = PSMT8, DBP 16096.
        {5, 0, 4ull << 16 | 0x13ull << 24 | 16096ull << 32 | 4ull << 48 | 0x13ull << 56, tex.level_packet[0]},
    };
    for (const auto &packet : packets) {
        const unsigned int *q = chain + 4 * packet.at;
        // The three quadwords are a GIF tag, TEXFLUSH and BITBLTBUF. The rest of the transfer
        // setup is in the called buffer, so that buffer does not depend on where the texture is
        // placed.
        EXPECT_EQ(q[0], 0x10000000u | packet.mark << 16 | 3) << packet.at << ": CNT with its mark";
        EXPECT_EQ(q[2], 0u);
        EXPECT_EQ(q[3], 0x50000000u | 3) << packet.at;
        EXPECT_EQ(Low64(q + 4), 0x1000000000008002ull) << packet.at;
        EXPECT_EQ(Low64(q + 8), 1u) << packet.at << ": TEXFLUSH";
        EXPECT_EQ(q[10], (unsigned int)GS_TEXFLUSH);
        EXPECT_EQ(Low64(q + 12), packet.bitbltbuf) << packet.at;
        EXPECT_EQ(q[14], (unsigned int)GS_BITBLTBUF);
        // CALL has a count of 0 and only an address. The RET at the end of the buffer continues
        // with the quadword after this one, the next area's packet.
        EXPECT_EQ(q[16], 0x50000000u) << packet.at << ": CALL";
        EXPECT_EQ(q[17], Address(packet.called));
    }
    KhPs2TxDestroy(&tex);
}

CONSOLE_TEST(KhPs2TxGenUpload, StopsWhenTheAreasDoNotAddUpToTheTotal)
{
    Source source(3, 64, 64, 2);
    KHPS2TEX tex;
    KhPs2TxCreate(&source.desc, &tex);
    // The areas still take the same number of blocks, so the lowest address no longer matches top
    // minus total, and the upload must halt.
    tex.total_blocks++;
    alignas(16) unsigned int chain[4 * 16];
    MakeTheFirstReport();
    ConsoleCapture console;
    EXPECT_THROW(KhPs2TxGenUpload(chain, &tex, TOP), HostHalted);
    EXPECT_NE(console.Text().find("assert"), std::string::npos);
    KhPs2TxDestroy(&tex);
}

CONSOLE_TEST(KhPs2TxUploadPal, UploadsThePaletteAloneOrNothing)
{
    InFreshProcess([] {
        // Needed before the one-frame palette below, which takes its memory from the render
        // stream.
        KhRndrStreamInit(0x10000);
        alignas(16) unsigned int chain[4 * 8];

        Source plain(3, 8, 8, 0);
        KHPS2TEX tex;
        KhPs2TxCreate(&plain.desc, &tex);
        // The returned pointer is the one passed in, but the top and base are still set, both to
        // 5000, so stacking textures works the same without a palette.
        EXPECT_EQ(KhPs2TxUploadPal(chain, &tex, 5000), chain) << "no palette: nothing";
        EXPECT_EQ(tex.top_block, 5000);
        EXPECT_EQ(tex.base_block, 5000);
        KhPs2TxDestroy(&tex);

        Source indexed(5, 8, 8, 0);
        KhPs2TxCreate(&indexed.desc, &tex);
        unsigned int *end = KhPs2TxUploadPal(chain, &tex, 5000);
        EXPECT_EQ(QuadwordsBetween(chain, end), 5);
        EXPECT_EQ(chain[0] >> 16 & 0xFF, 0u) << "no mark";
        // The palette's page is the 32 blocks below the top: 5000 - 32 = 4968.
        EXPECT_EQ(Low64(chain + 12), 4968ull << 32 | 1ull << 48);
        EXPECT_EQ(chain[17], Address(tex.pal_packet));
        EXPECT_EQ(tex.cbp, 4968);
        EXPECT_EQ(tex.base_block, 4968);
        // A one-frame palette takes the packet's place from then on.
        KhPs2ChangeTexPalStreamTemp(&tex, indexed.pal.data());
        // The upload is generated again because the choice of palette buffer is made when the
        // chain is written.
        KhPs2TxUploadPal(chain, &tex, 5000);
        EXPECT_EQ(chain[17], Address(tex.pal_frame_packet));
        KhPs2TxDestroy(&tex);
    });
}

CONSOLE_TEST(Ps2TxSetStateData, WritesTheRegistersTheTextureNeeds)
{
    InFreshProcess([] {
        KhTexInit();
        Source indexed(5, 256, 256, 0), mipped(2, 128, 128, 5), plain(3, 64, 32, 0);
        KHPS2TEX pal, tex, small;
        KhPs2TxCreate(&indexed.desc, &pal);
        KhPs2TxCreate(&mipped.desc, &tex);
        KhPs2TxCreate(&plain.desc, &small);
        alignas(16) unsigned int chain[4 * 24];
        // These calls are made for the addresses they leave in the textures. The chain itself is
        // never sent, so each may overwrite the one before.
        KhPs2TxGenUpload(chain, &pal, TOP);
        KhPs2TxGenUpload(chain, &tex, 12000);
        KhPs2TxGenUpload(chain, &small, 8000);

        // The 256 x 256 8-bit texture at the top: TBP 16096, TBW 4, PSMT8,
        // TW = TH = 8, TCC 1, CBP 16352, CLD 2.
        uint64_t tex0 = 16096 | 4ull << 14 | 0x13ull << 20 | 8ull << 26 | 8ull << 30 | 1ull << 34 | 16352ull << 37 | 2ull << 61;
        EXPECT_EQ(Ps2TxGetTex0(&pal), tex0);

        const struct {
            const char *what;
            // A palette texture other than null lends its CLUT to the first texture. With null, a
            // texture uses its own palette if it has one.
            const KHPS2TEX *tex, *pal;
            // Context 0 selects the registers ending in _1 and context 1 those ending in _2.
            // TEXCLUT, TEXFLUSH and TEXA are shared by both contexts.
            int context;
            std::vector<unsigned int> regs;
        } cases[] = {
            {"one level, no palette, no TEXA", &small, nullptr, 0, {GS_TEXFLUSH, GS_TEX0_1}},
            {"own palette", &pal, nullptr, 1, {GS_TEXCLUT, GS_TEXFLUSH, GS_TEX0_2}},
            {"borrowed palette, TEXA, five levels", &tex, &pal, 0,
             {GS_TEXCLUT, GS_TEXFLUSH, GS_TEX0_1, GS_TEXA, GS_MIPTBP1_1, GS_MIPTBP2_1}},
            {"second context", &tex, nullptr, 1, {GS_TEXFLUSH, GS_TEX0_2, GS_TEXA, GS_MIPTBP1_2, GS_MIPTBP2_2}},
        };
        for (const auto &c : cases) {
            unsigned int *end = Ps2TxSetStateData(chain, c.tex, c.pal, c.context);
            std::vector<unsigned int> regs;
            // Each register takes one quadword with its address in word 2, so this loop lists them
            // in the order sent. TEXFLUSH precedes TEX0, so that stale texels are dropped before
            // the new texture is selected.
            for (const unsigned int *q = chain; q < end; q += 4)
                regs.push_back(q[2]);
            EXPECT_EQ(regs, c.regs) << c.what;
        }

        unsigned int *q = chain;
        // Written again because the last case in the loop left a different packet in the chain.
        Ps2TxSetStateData(chain, &tex, &pal, 0);
        EXPECT_EQ(Low64(q), 1u) << "TEXCLUT = CBW";
        uint64_t tex0_mipped = (uint64_t)tex.level_tbp[0] | 2ull << 14 | 1ull << 20 | 7ull << 26 | 7ull << 30 |
                               16352ull << 37 | 2ull << 61;
        EXPECT_EQ(Low64(q + 8), tex0_mipped) << "TCC 0, the palette's CBP";
        EXPECT_EQ(Low64(q + 12), 0x80u) << "TEXA mode 1";
        const unsigned int *t = tex.level_tbp, *w = tex.level_tbw;
        // Each level takes 20 bits, 14 of address and 6 of width. Levels 1 to 3 fill the first
        // register, and level 4 starts the second one.
        EXPECT_EQ(Low64(q + 16), t[1] | (uint64_t)w[1] << 14 | (uint64_t)t[2] << 20 | (uint64_t)w[2] << 34 |
                                     (uint64_t)t[3] << 40 | (uint64_t)w[3] << 54);
        EXPECT_EQ(Low64(q + 20), t[4] | (uint64_t)w[4] << 14);
        EXPECT_EQ(tex.level_tbp[4], 12000u - 256 - 64 - 32 + 20) << "level 4, 8 wide, in level 2's area";
        KhPs2TxDestroy(&pal);
        KhPs2TxDestroy(&tex);
        KhPs2TxDestroy(&small);
    });
}

// Textures without blocks of their own take the assigned address, then the
// bottom of free video memory.
CONSOLE_TEST(Ps2TxSetStateData, FallsBackToTheAssignedAddressThenTheFreeBottom)
{
    InFreshProcess([] {
        KhTexInit();
        // Kind 12 is a render target kind that reserves no blocks, so its own address stays 0.
        KHTEX desc = {12, 64, 64, 0, nullptr, nullptr};
        KHPS2TEX tex;
        KhPs2TxCreate(&desc, &tex);
        alignas(16) unsigned int q[4 * 4];
        Ps2TxSetStateData(q, &tex, nullptr, 0);
        // Word 4 begins the second quadword, TEX0, after TEXFLUSH. Its low 14 bits are the block
        // address.
        EXPECT_EQ(q[4] & 0x3FFF, (unsigned int)gs_botfree);
        tex.assigned_tbp = 3200;
        Ps2TxSetStateData(q, &tex, nullptr, 0);
        EXPECT_EQ(q[4] & 0x3FFF, 3200u);
        // Ps2TxGetTex0 packs the stored address as it is. Code that needs the fallback has to go
        // through Ps2TxSetStateData.
        EXPECT_EQ(Ps2TxGetTex0(&tex) & 0x3FFF, 0u) << "no fallback";
    });
}

CONSOLE_TEST(Ps2TxSetSurfaceStateData, SelectsTheFrameOrZBufferOfTheFrame)
{
    InFreshProcess([] {
        StartEngineBase();
        // The surface packet takes its sizes from these globals: 640 / 64 gives a buffer width of
        // 10, and the exponents stand for 1024 x 256.
        khrndr_pixel_width = 640;
        khrndr_pixel_p2w = 10;
        khrndr_pixel_p2h = 8;
        uint64_t back, front, z;
        KhPs2GetCurrentBackBuffer(&back);
        KhPs2GetCurrentFrontBuffer(&front);
        KhPs2GetCurrentZBuffer(&z);
        const struct {
            int surface;
            uint64_t value;
            unsigned int psm;
        } cases[] = {
            {-1, back, (unsigned int)(back >> 24 & 0x3F)},
            {-3, front, (unsigned int)(front >> 24 & 0x3F)},
            {-2, z, (unsigned int)(z >> 24 & 0xF) | 0x30},
        };
        for (const auto &c : cases) {
            alignas(16) unsigned int q[4 * 4];
            EXPECT_EQ(Ps2TxSetSurfaceStateData(q, c.surface), q + 12) << c.surface;
            EXPECT_EQ(q[2], (unsigned int)GS_TEXFLUSH);
            EXPECT_EQ(q[6], (unsigned int)GS_TEX0_1);
            // Frame and Z addresses count pages while TEX0 counts blocks, hence the factor 32. The
            // alpha flag is set only for format 0, which is PSMCT32.
            uint64_t tex0 = (c.value & 0x1FF) * 32 | 10ull << 14 | (uint64_t)c.psm << 20 | 10ull << 26 | 8ull << 30 |
                            (uint64_t)(c.psm == 0) << 34;
            EXPECT_EQ(Low64(q + 4), tex0) << c.surface;
            EXPECT_EQ(Low64(q + 8), 0x80u);
            EXPECT_EQ(q[10], (unsigned int)GS_TEXA);
        }
        // If both buffers had the same address, mixing up surfaces -1 and -3 would go unnoticed.
        EXPECT_NE(back & 0x1FF, front & 0x1FF);
        alignas(16) unsigned int q[4];
        // Surface numbers outside -1 to -3 write nothing and return the pointer unchanged, so a
        // single quadword is enough here.
        EXPECT_EQ(Ps2TxSetSurfaceStateData(q, -4), q);
        EXPECT_EQ(Ps2TxSetSurfaceStateData(q, 0), q);
    });
}

CONSOLE_TEST(KhPs2ChangeTexPal, RewritesTheClutInPlaceOrForOneFrame)
{
    InFreshProcess([] {
        KhRndrStreamInit(0x10000);
        Source indexed(5, 8, 8, 0), four(4, 8, 8, 0), plain(3, 8, 8, 0);
        // Each value carries its index in the low bits, so a misplaced entry can be recognised.
        std::vector<unsigned int> other(256);
        for (unsigned int i = 0; i < 256; i++)
            other[i] = 0xABCD0000 | i;
        KHPS2TEX tex;

        KhPs2TxCreate(&indexed.desc, &tex);
        KhPs2ChangeTexPal(&tex, other.data());
        // Slot 8 holds entry 16, so a replacement palette goes through the same rearrangement as
        // the one given at creation.
        EXPECT_EQ(tex.pal_packet[24 + 8], other[16]) << "CSM1";
        EXPECT_EQ(tex.pal_frame_packet, nullptr);
        // Noted before the call, because the one-frame copy is expected to begin exactly at the
        // stream's free pointer.
        unsigned char *free_before = rndrstream_free;
        KhPs2ChangeTexPalStreamTemp(&tex, indexed.pal.data());
        EXPECT_EQ((unsigned char *)tex.pal_frame_packet, free_before);
        EXPECT_EQ(rndrstream_free, free_before + tex.pal_packet_size);
        // The first 96 bytes are the six quadwords ahead of the colours. The copy needs them
        // because the upload calls it in place of the original buffer.
        EXPECT_EQ(0, memcmp(tex.pal_frame_packet, tex.pal_packet, 96)) << "the tags and registers";
        EXPECT_EQ(tex.pal_frame_packet[24 + 8], indexed.pal[16]);
        EXPECT_EQ(tex.pal_packet[24 + 8], other[16]) << "the buffer keeps its own";
        KhPs2TxDestroy(&tex);

        KhPs2TxCreate(&four.desc, &tex);
        KhPs2ChangeTexPal(&tex, other.data());
        // The table has 256 entries, but a 16-entry texture takes just the first 16 and keeps
        // their order.
        EXPECT_EQ(0, memcmp(tex.pal_packet + 24, other.data(), 64)) << "16 entries as they are";
        KhPs2TxDestroy(&tex);

        KhPs2TxCreate(&plain.desc, &tex);
        // Remembered to show that calls on a texture without a palette take no stream memory
        // either.
        free_before = rndrstream_free;
        KhPs2ChangeTexPal(&tex, other.data());
        KhPs2ChangeTexPalStreamTemp(&tex, other.data());
        KhPs2TintTexPalStreamTemp(&tex, 0xFFFFFFFF);
        EXPECT_EQ(rndrstream_free, free_before) << "no palette: nothing";
        EXPECT_EQ(tex.pal_frame_packet, nullptr);
        KhPs2TxDestroy(&tex);
    });
}

CONSOLE_TEST(KhPs2TintTexPalStreamTemp, ScalesEachChannelByItsTintByte)
{
    InFreshProcess([] {
        KhRndrStreamInit(0x10000);
        Source indexed(5, 8, 8, 0);
        KHPS2TEX tex;
        KhPs2TxCreate(&indexed.desc, &tex);
        const unsigned char *own = (const unsigned char *)(tex.pal_packet + 24);

        // A tint byte of 0x80 stands for one: the channel times 128, shifted right by 7, is the
        // channel itself.
        KhPs2TintTexPalStreamTemp(&tex, 0x80808080);
        EXPECT_EQ(0, memcmp(tex.pal_frame_packet + 24, own, 1024)) << "a neutral tint changes nothing";

        KhPs2TintTexPalStreamTemp(&tex, 0x804020FF); // red doubled, green a quarter, blue half
        // Fetched after the second tint, because the pointer is set by the call.
        const unsigned char *tinted = (const unsigned char *)(tex.pal_frame_packet + 24);
        for (int i = 0; i < 256; i++) {
            const unsigned char *in = own + 4 * i, *out = tinted + 4 * i;
            // Clamping matters here: 100 becomes 199, but 200 would become 398 and wrap around in
            // a byte.
            EXPECT_EQ(out[0], std::min(255, in[0] * 255 >> 7)) << i;
            EXPECT_EQ(out[1], in[1] * 0x20 >> 7) << i;
            EXPECT_EQ(out[2], in[2] * 0x40 >> 7) << i;
            // The tint's top byte is 0x80, so alpha comes through unchanged.
            EXPECT_EQ(out[3], in[3]) << i;
        }
        KhPs2TxDestroy(&tex);
    });
}

// A tinted palette of the frame reaches the CLUT's page as the GS reads it.
CONSOLE_TEST(KhPs2TxUploadPal, LandsTheFramesTintedPaletteInVideoMemory)
{
    InFreshProcess([] {
        StartPlatform();
        KhRndrStreamInit(0x10000);
        Source indexed(5, 8, 8, 0);
        KHPS2TEX tex;
        KhPs2TxCreate(&indexed.desc, &tex);
        KhPs2TintTexPalStreamTemp(&tex, 0x80808040); // red halved
        MainMemory chain(8);
        // The returned pointer is where the end tag belongs, directly after the five quadwords of
        // the palette upload.
        vpDmaTag_End(KhPs2TxUploadPal(chain.Quadword(0), &tex, 2000));
        VU1_DmaWrite(chain.Quadword(0));
        while (VU1_DmaGetStatus())
            ;
        for (int i = 0; i < 256; i++) {
            unsigned int entry = indexed.pal[i];
            // A red tint of 0x40 means times 64 and shifted by 7, the same as halving and dropping
            // the remainder. The other three bytes have a neutral tint.
            EXPECT_EQ(ClutEntry(tex, 256, i), (entry & 0xFFFFFF00) | (entry & 0xFF) / 2) << i;
        }
        KhPs2TxDestroy(&tex);
    });
}

CONSOLE_TEST(QuantizeTexture, ReducesToAtMost256ColoursOrGivesUp)
{
    InFreshProcess([] {
        MakeTheFirstReport();
        // 32-bit: R and B keep 4 bits, G 5; alpha 0xF0 scales to 255, kept at 128.
        std::vector<unsigned char> bits(4 * 16 * 17);
        // Seventeen rows of 16 pixels, with blue rising along x and green along y. Each pixel has
        // a colour of its own even after the low bits are dropped, so 16 rows use exactly 256
        // colours.
        for (int i = 0; i < 16 * 17; i++) {
            unsigned char *b = &bits[4 * i];
            b[0] = 0xFF;
            b[1] = (unsigned char)(i % 16 << 4 | 0xF); // B
            b[2] = (unsigned char)(i / 16 << 3 | 0x7); // G
            b[3] = 0x5F;                               // R
        }
        KHTEX desc = {3, 16, 16, 0, bits.data(), nullptr};
        QuantizeTexture(&desc);
        EXPECT_EQ(palcnt, 256);
        EXPECT_EQ(palette[0], 0x50u | 0x00u << 8 | 0x00u << 16 | 128u << 24);
        // Pixel 17 is (1, 1), giving green 1 << 3 and blue 1 << 4. The low bits set in the source
        // are gone.
        EXPECT_EQ(palette[17], 0x50u | 0x08u << 8 | 0x10u << 16 | 128u << 24);
        // Colours are numbered in the order they first appear, so here pixel 17 has index 17.
        EXPECT_EQ(txbuff[17], 17);

        ConsoleCapture console;
        desc.height = 17; // the 257th colour is pixel (0, 16)
        QuantizeTexture(&desc);
        // A count of 0 is how the quantiser says that it gave up.
        EXPECT_EQ(palcnt, 0);
        const std::string stars(47, '*');
        EXPECT_EQ(console.Messages(),
                  (std::vector<std::string>{stars, "*********too many colours at (0, 16)**********", stars}));

        // 24-bit: R and G keep 5 bits, B 4, alpha 128.
        unsigned char bgr[3 * 8] = {0x1F, 0x27, 0x3F};
        KHTEX rgb = {2, 8, 1, 0, bgr, nullptr};
        QuantizeTexture(&rgb);
        // The first pixel is one colour and the seven zero pixels after it are the other. Blue
        // 0x1F becomes 0x10, green 0x27 becomes 0x20 and red 0x3F becomes 0x38.
        EXPECT_EQ(palcnt, 2);
        EXPECT_EQ(palette[0], 0x38u | 0x20u << 8 | 0x10u << 16 | 128u << 24);
    });
}

CONSOLE_TEST(QuantizeTexture, RefusesWhatItCannotHold)
{
    InFreshProcess([] {
        MakeTheFirstReport();
        ConsoleCapture console;
        KHTEX alpha = {1, 8, 8, 0, nullptr, nullptr};
        QuantizeTexture(&alpha);
        // One pixel more than the index buffer holds is not written past its end.
        std::vector<unsigned char> bits(4 * (TXBUFF_PIXELS + 512));
        // 512 x 513 is 262,656 pixels against a limit of 262,144, so it is one row too large. The
        // source is big enough for it, which leaves the index buffer as the limit being tried.
        KHTEX big = {3, 512, 513, 0, bits.data(), nullptr};
        QuantizeTexture(&big);
        EXPECT_EQ(palcnt, 0);
        EXPECT_EQ(console.Messages(), (std::vector<std::string>{"Cannot quantise alpha textures",
                                                                "Cannot quantise 512 x 513, more than 262144 pixels"}));
    });
}

CONSOLE_TEST(KhPs2TxCreate, QuantisesWhenForcedAndMakesTheDescriptorIndexed)
{
    InFreshProcess([] {
        MakeTheFirstReport();
        khtex_force_quantisation = 1;
        std::vector<unsigned char> bits(3 * 8 * 8);
        for (int i = 0; i < 64; i++)
            bits[3 * i + 2] = (unsigned char)(i % 3 * 0x40); // red in three steps
        KHTEX desc = {2, 8, 8, 0, bits.data(), nullptr};
        KHPS2TEX tex;
        ConsoleCapture console;
        KhPs2TxCreate(&desc, &tex);
        EXPECT_EQ(console.Messages(), std::vector<std::string>{"Quantized - 3 colours"});
        // Creation changes the caller's own descriptor, here from kind 2 to kind 5, so it no
        // longer describes the original 24-bit image.
        EXPECT_EQ(desc.type, 5);
        EXPECT_EQ(tex.psm, PSMT8);
        ASSERT_NE(tex.pal_packet, nullptr);
        EXPECT_EQ(tex.pal_packet[24 + 2], 0x80u | 128u << 24);
        // Skips the 112 bytes of tags and registers ahead of the pixels. Red repeats every three
        // pixels, so pixels 4 and 5 have indices 1 and 2.
        const unsigned char *image = (const unsigned char *)tex.level_packet[0] + 112;
        EXPECT_EQ(image[0], 0);
        EXPECT_EQ(image[4], 1);
        EXPECT_EQ(image[5], 2);
        KhPs2TxDestroy(&tex);
    });
}

// The index image holds the top level only, so the levels the descriptor
// brings are sampled from it rather than read past its end.
CONSOLE_TEST(KhPs2TxCreate, SamplesTheLevelsOfAQuantisedTextureFromItsTopImage)
{
    InFreshProcess([] {
        khtex_force_quantisation = 1;
        Source source(3, 512, 512, 2);
        // Clears the Source pattern, which would otherwise bring in more than 256 colours and make
        // the quantiser give up.
        std::fill(source.bits.begin(), source.bits.end(), 0);
        // The second level is given a different pattern from what sampling would produce. At (1,
        // 0) it holds colour 1, while sampling takes column 2 of the top image, colour 2.
        for (int i = 0; i < 512 * 512 + 256 * 256; i++)
            source.bits[4 * i + 3] = (unsigned char)(i % 512 % 3 * 0x40); // red in three steps along each row
        KHPS2TEX tex;
        KhPs2TxCreate(&source.desc, &tex);
        ASSERT_EQ(palcnt, 3);
        ASSERT_EQ(tex.level_count, 2);
        EXPECT_EQ(tex.level_tbw[1], 4u);
        const unsigned char *level1 = (const unsigned char *)tex.level_packet[1] + 112;
        int mismatches = 0;
        // Level 1 takes every second pixel of every second row: (5, 3) comes from index 6 * 512 +
        // 10 = 3082.
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++)
                mismatches += level1[y * 256 + x] != txbuff[2 * y * 512 + 2 * x];
        EXPECT_EQ(mismatches, 0);
        KhPs2TxDestroy(&tex);
    });
}

// The upload chain through DMA channel 1, VIF1's DIRECT and the GIF's IMAGE
// transfers: every level reads back from the GS's swizzled memory in its
// format, and the CLUT as the GS's CSM1 read finds it.
CONSOLE_TEST(KhPs2TxGenUpload, LandsEveryPixelInVideoMemory)
{
    InFreshProcess([] {
        StartPlatform();
        const struct {
            const char *what;
            int kind, width, height, mmcount;
            bool force_mipmap;
        } cases[] = {
            {"16-bit with levels", 0, 64, 64, 4, false},
            {"16-bit with alpha", 1, 32, 16, 0, false},
            {"24-bit with levels", 2, 64, 64, 4, false},
            {"32-bit with levels", 3, 64, 64, 4, false},
            {"32-bit, width not a power of two", 3, 100, 64, 4, false},
            {"32-bit in three image packets", 3, 512, 512, 0, false},
            {"4-bit with levels", 4, 128, 128, 5, false},
            {"4-bit sampled", 4, 64, 32, 0, false},
            {"4-bit with a tall 8-wide level", 4, 16, 512, 2, false},
            {"8-bit", 5, 256, 256, 0, false},
            {"8-bit with levels", 5, 64, 64, 4, false},
            {"8-bit with levels made here", 5, 64, 64, 0, true},
            {"8-bit halved to 512", 5, 1024, 1024, 0, false},
        };
        for (const auto &c : cases) {
            // Set before creation, which is where levels are made for a texture that brings none.
            khmtl_force_mipmap = c.force_mipmap;
            Source source(c.kind, c.width, c.height, c.mmcount);
            KHPS2TEX tex;
            KhPs2TxCreate(&source.desc, &tex);
            // With no levels the pixel loop below would not run, and the case would pass without
            // comparing anything.
            ASSERT_GT(tex.level_count, 0) << c.what;
            // Clears what the previous case uploaded to the same top, so that old pixels cannot
            // pass for new ones.
            memset(HostVram(), 0, HOST_VRAM_SIZE);
            RunUpload(&tex, TOP);
            int width = c.width, height = c.height;
            // The same reduction as in GsPixel, so that coordinates stay within the level the GS
            // received.
            while (width > 512 || height > 512) {
                width /= 2;
                height /= 2;
            }
            for (int level = 0; level < tex.level_count; level++) {
                int mismatches = 0;
                // The read uses the address, width and format kept in the texture, so an error in
                // one of them shows up as wrong pixels. Counting mismatches gives one message per
                // level.
                for (int y = 0; y < height >> level; y++)
                    for (int x = 0; x < width >> level; x++)
                        mismatches += HostVramRead(tex.level_tbp[level], tex.level_tbw[level], tex.psm, x, y) !=
                                      GsPixel(source, level, x, y);
                EXPECT_EQ(mismatches, 0) << c.what << " level " << level;
            }
            // Zero for the kinds without a palette, in which case the loop does nothing.
            int entries = (int)source.pal.size();
            for (int i = 0; i < entries; i++)
                EXPECT_EQ(ClutEntry(tex, entries, i), source.pal[i]) << c.what << " entry " << i;
            KhPs2TxDestroy(&tex);
        }
        khmtl_force_mipmap = 0;
    });
}

// A 32-bit render target read through 8-bit views: PSMT8 finds the bytes
// of the 32-bit block at the same place in the page (the GS gives both
// formats one block arrangement), PSMT8H the top byte of each pixel.
static unsigned int Field(uint64_t tex0, int shift, int bits) { return (unsigned int)(tex0 >> shift) & ((1u << bits) - 1); }

// TEX0 as the selecting packet writes it, and the pixel it selects.
static uint64_t SelectedTex0(const KHPS2TEX *tex)
{
    // Room for eight quadwords. The longest state packet seen above has six registers.
    alignas(16) unsigned int q[4 * 8];
    unsigned int *end = Ps2TxSetStateData(q, tex, nullptr, 0);
    for (unsigned int *at = q; at < end; at += 4)
        if (at[2] == GS_TEX0_1)
            return Low64(at);
    // Returned when the packet has no TEX0 for the first context.
    return 0;
}

static unsigned int TexturePixel(uint64_t tex0, int x, int y)
{
    // TEX0 holds the block address in bits 0 to 13, the buffer width in 14 to 19 and the format in
    // 20 to 25.
    return HostVramRead(Field(tex0, 0, 14), Field(tex0, 14, 6), Field(tex0, 20, 6), x, y);
}

CONSOLE_TEST(KhPs2CreateRenderTarget, ViewsReadTheTargetsMemoryAsTheGsDoes)
{
    InFreshProcess([] {
        KhTexInit();
        gs_botfree = 4000; // above the display buffers
        // The GS's block numbers in a page of 8 x 4 blocks (32-bit and 8-bit).
        static const int page_blocks[4][8] = {
            {0, 1, 4, 5, 16, 17, 20, 21},
            {2, 3, 6, 7, 18, 19, 22, 23},
            {8, 9, 12, 13, 24, 25, 28, 29},
            {10, 11, 14, 15, 26, 27, 30, 31},
        };
        KHTEX target_desc = {9, 128, 128, 0, nullptr, nullptr};
        KHTEX view_desc = {6, 128, 128, 0, nullptr, nullptr};
        KHTEX top_desc = {8, 128, 128, 0, nullptr, nullptr};
        KHPS2TEX target, view, top;
        KhPs2TxCreate(&target_desc, &target);
        KhPs2TxCreate(&view_desc, &view);
        KhPs2TxCreate(&top_desc, &top);
        EXPECT_EQ(target.level_tbp[0], 4000u) << "reserved from the free bottom, a page boundary";
        // The views have no memory of their own. With this address they select the target's blocks
        // instead of the free bottom.
        view.assigned_tbp = top.assigned_tbp = (int)target.level_tbp[0];
        uint64_t t = SelectedTex0(&target), v = SelectedTex0(&view), h = SelectedTex0(&top);
        EXPECT_EQ(Field(t, 0, 14), target.level_tbp[0]);
        EXPECT_EQ(Field(v, 0, 14), target.level_tbp[0]);
        EXPECT_EQ(Field(v, 20, 6), (unsigned int)PSMT8);
        EXPECT_EQ(Field(h, 20, 6), (unsigned int)PSMT8H);

        // Every byte of a 32-bit pixel holds its page (of eight) and block.
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                // The 128 x 128 target is two pages wide and four high. Pixel (70, 40) is in page
                // 1 + 2 = 3, block row 1 and column 0, so its mark is 3 * 32 + 2 = 98. The largest
                // mark is 255, which fits a byte.
                unsigned int mark = (x / 64 + y / 32 * 2) * 32 + page_blocks[y / 8 % 4][x / 8 % 8];
                // The multiplication copies the mark into all four bytes, so this pass checks the
                // order of pages and blocks but not the order of bytes within a block.
                HostVramWrite(Field(t, 0, 14), Field(t, 14, 6), Field(t, 20, 6), x, y, mark * 0x01010101);
            }
        int mismatches = 0;
        // An 8-bit page is 128 x 64 pixels with blocks of 16 x 16, so the view has one page per
        // row of pages. Pixel (20, 70) is in page 1 and block 1, and must read 33.
        for (int y = 0; y < 512; y++) // the target's 64 KB as 8-bit pixels: 128 x 512
            for (int x = 0; x < 128; x++)
                mismatches += TexturePixel(v, x, y) != (unsigned int)(y / 64 * 32 + page_blocks[y / 16 % 4][x / 16 % 8]);
        EXPECT_EQ(mismatches, 0);

        // The second pattern puts a value that depends on the position in the top byte and a
        // constant below it. PSMT8H must return the former and ignore the other 24 bits.
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++)
                HostVramWrite(Field(t, 0, 14), Field(t, 14, 6), Field(t, 20, 6), x, y,
                              (unsigned int)(x ^ y) << 24 | 0x00ABCDEF);
        mismatches = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++)
                mismatches += TexturePixel(h, x, y) != (unsigned int)(x ^ y);
        EXPECT_EQ(mismatches, 0);
        KhPs2TxDestroy(&view);
        KhPs2TxDestroy(&top);
    });
}
