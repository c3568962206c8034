// Texture images: BMP pictures from host files and memory, with their
// palettes, upright rows and sampled levels, the headers refused, and
// native images written back out and read in again.
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khtex.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"
#include "khps2/asmdma.h"
#include "khps2/tests/platform.h"
#include "writers/bmpwrite.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Builds BMP pictures and native texture images in memory, reads them through the texture code and
// compares pixels, palettes and header fields byte by byte. Pictures pass through PutHostFile and
// a reader into a descriptor; textures are created from descriptors, uploaded by MakeResident and
// read back from the emulated video memory. Native images are recovered from a texture, turned
// into a second one and compared with the first. Each test runs in a fresh process because the
// file system, the texture table and video memory are global, and StartHostFiles must run before a
// host file is read.
static std::string Bytes(const void *p, size_t n) { return std::string((const char *)p, n); }

// A descriptor and its pixels are two allocations. The palette lies behind the pixels in the same
// block, so it must not be freed by itself. The pixels go first, as their address is read from the
// descriptor.
static void FreeDesc(KHTEX *desc)
{
    KhMemFreeFn(desc->bits, "test", 0);
    KhMemFreeFn(desc, "test", 0);
}

static void StartHostFiles(void)
{
    KhFileInit(KHFILE_HOST);
    KhTexInit();
}

TEST(KhTexReadBitmap, GivesEachBitCountItsTypeWithUprightRowsAndThePaletteBehind)
{
    InFreshProcess([] {
        StartHostFiles();
        const struct {
            // The sizes are chosen so that a row fills whole bytes: four pixels of 4 bits make 2
            // bytes. Palettes are four bytes an entry, 16 entries for 4-bit pictures and 256 for
            // 8-bit ones.
            int bit_count, type, width, height, pal_bytes;
        } cases[] = {{4, 4, 4, 2, 64}, {8, 5, 2, 3, 1024}, {24, 2, 2, 2, 0}, {32, 3, 1, 3, 0}};
        for (const auto &c : cases) {
            int row_bytes = c.width * c.bit_count / 8;
            // Pixel bytes count up from 1 and palette bytes from 0, so a byte that ends up in the
            // wrong place shows.
            std::string rows, palette(c.pal_bytes, '\0');
            for (int i = 0; i < row_bytes * c.height; i++)
                rows += (char)(i + 1);
            for (int i = 0; i < c.pal_bytes; i++)
                palette[i] = (char)i;
            PutHostFile("PIC.BMP", BmpFile(c.bit_count, c.width, c.height, palette, rows));
            KHTEX *desc = KhTexReadBitmap("pic.bmp");
            ASSERT_NE(desc, nullptr) << c.bit_count;
            EXPECT_EQ(desc->type, c.type);
            EXPECT_EQ(desc->width, c.width);
            EXPECT_EQ(desc->height, c.height);
            EXPECT_EQ(desc->mmcount, 0);
            std::string upright;
            // A BMP stores its bottom row first, so the expected image takes the rows in reverse:
            // 1 2 | 3 4 in the file must be read as 3 4 | 1 2.
            for (int y = c.height - 1; y >= 0; y--)
                upright += rows.substr((size_t)y * row_bytes, row_bytes);
            EXPECT_EQ(Bytes(desc->bits, rows.size()), upright) << c.bit_count;
            if (c.pal_bytes) {
                EXPECT_EQ(desc->pal, (unsigned char *)desc->bits + rows.size());
                // Entry 3 is stored as the bytes 12, 13, 14, 15 in the order blue, green, red,
                // reserved, and must come out as 14, 13, 12, 15.
                const unsigned char *pal = (const unsigned char *)desc->pal;
                EXPECT_EQ(pal[4 * 3], 4 * 3 + 2) << "R from the third byte";
                EXPECT_EQ(pal[4 * 3 + 2], 4 * 3) << "B from the first";
                EXPECT_EQ(pal[4 * 3 + 3], 4 * 3 + 3) << "the reserved byte as alpha";
            } else {
                EXPECT_EQ(desc->pal, nullptr);
            }
            FreeDesc(desc);
        }
    });
}

TEST(KhTexReadBitmapMem, KeepsThePaletteAsStored)
{
    InFreshProcess([] {
        std::string palette(1024, '\0');
        // The length is given because the literal contains a zero byte, at which a plain string
        // would end.
        palette.replace(0, 4, std::string("\x0A\x14\x1E\x00", 4));
        std::string bmp = BmpFile(8, 2, 2, palette, "abcd");
        // Reading from memory needs no file system, so this runs before StartHostFiles.
        KHTEX *desc = KhTexReadBitmapMem(bmp.data());
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(Bytes(desc->pal, 4), std::string("\x0A\x14\x1E\x00", 4));
        // "ab" is the bottom row in the file and so comes second in the upright image.
        EXPECT_EQ(Bytes(desc->bits, 4), "cdab");
        FreeDesc(desc);
        StartHostFiles();
        PutHostFile("PAL.BMP", bmp);
        desc = KhTexReadBitmap("pal.bmp");
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(Bytes(desc->pal, 4), std::string("\x1E\x14\x0A\x00", 4)) << "from a file: R, G, B, A";
        FreeDesc(desc);
    });
}

// Pixel (x, y) of a 24-bit picture, counted from the top.
static std::string Rgb(int x, int y) { return std::string{(char)x, (char)y, (char)(x * 16 + y)}; }

static std::string RowsOf24(int width, int height)
{
    std::string rows;
    // Rows go out from the bottom up, as a BMP stores them, so that after reading the image begins
    // with pixel (0, 0).
    for (int y = height - 1; y >= 0; y--)
        for (int x = 0; x < width; x++)
            rows += Rgb(x, y);
    return rows;
}

TEST(KhTexReadBitmapMM, SamplesEachLevelFromTheTopImage)
{
    InFreshProcess([] {
        StartHostFiles();
        const struct {
            int width, height, levels;
        } cases[] = {{4, 2, 1}, {8, 8, 3}, {5, 3, 2}, {4, 4, 4}};
        for (const auto &c : cases) {
            PutHostFile("MIP.BMP", BmpFile(24, c.width, c.height, "", RowsOf24(c.width, c.height)));
            KHTEX *desc = KhTexReadBitmapMM("mip.bmp", c.levels);
            ASSERT_NE(desc, nullptr);
            EXPECT_EQ(desc->mmcount, c.levels);
            std::string expected;
            for (int level = 0; level <= c.levels; level++)
                for (int y = 0; y < c.height >> level; y++)
                    for (int x = 0; x < c.width >> level; x++)
                        expected += Rgb(x << level, y << level);
            EXPECT_EQ(KhTexImgSizeMM(2, c.width, c.height, c.levels), (int)expected.size());
            EXPECT_EQ(Bytes(desc->bits, expected.size()), expected) << c.width << " x " << c.height;
            FreeDesc(desc);
        }
    });
}

TEST(KhTexReadBitmap, RefusesWhatItCannotReadAsAFileThatDoesNotOpen)
{
    InFreshProcess([] {
        StartHostFiles();
        std::string good = BmpFile(24, 2, 2, "", RowsOf24(2, 2));
        std::string past_the_end = good, long_rows = good.substr(0, good.size() - 1);
        // Offsets into the BMP headers: 10 is where the pixels start, 18 the width and 22 the
        // height.
        BmpPut32(past_the_end, 10, 4096);
        std::string no_width = good, negative_height = good, overflowing = good;
        BmpPut32(no_width, 18, 0);
        BmpPut32(negative_height, 22, (unsigned int)-2);
        // 65536 * 65536 is 2 to the 32nd, which becomes 0 in 32 bits, so a size worked out in that
        // width would seem to fit the file.
        BmpPut32(overflowing, 18, 65536);
        BmpPut32(overflowing, 22, 65536);
        std::string overflowing_bytes = good; // their product in bytes passes 64 bits
        // The pixel count itself fits in 64 bits, but multiplied by the 24 bits of a pixel it
        // comes to about 2.3e19, above the limit of about 1.8e19.
        BmpPut32(overflowing_bytes, 18, 0x3d000004);
        BmpPut32(overflowing_bytes, 22, 0x39000000);
        const struct {
            const char *what;
            std::string bytes;
        } cases[] = {
            {"a width of 0", no_width},
            {"a height below 0", negative_height},
            {"sizes whose product overflows", overflowing},
            {"sizes whose product in bytes overflows", overflowing_bytes},
            {"pixels past the file", past_the_end},
            {"rows longer than the file", long_rows},
            {"a header cut short", good.substr(0, 30)},
        };
        for (const auto &c : cases) {
            PutHostFile("BAD.BMP", c.bytes);
            EXPECT_EQ(KhTexReadBitmap("bad.bmp"), nullptr) << c.what;
        }
        EXPECT_EQ(KhTexReadBitmap("missing.bmp"), nullptr);
        // The two headers take 54 bytes, so no pixels are left. The reader gets no length for a
        // picture in memory, and the width of 0 must be refused before any pixel is touched.
        no_width.resize(54);
        EXPECT_EQ(KhTexReadBitmapMem(no_width.data()), nullptr);
    });
}

// Unlike a damaged header, which gives a null descriptor, a bit count without a texture type and
// levels asked of an indexed picture halt with a message.
TEST(KhTexReadBitmap, ReportsBitCountsItCannotTakeAndLevelsOfOtherTypes)
{
    InFreshProcess([] {
        StartHostFiles();
        std::string sixteen = BmpFile(16, 2, 2, "", std::string(8, 'x'));
        PutHostFile("DEEP.BMP", sixteen);
        PutHostFile("INDEX.BMP", BmpFile(8, 2, 2, std::string(1024, '\0'), "abcd"));
        const struct {
            // A function delays the read until EXPECT_THROW calls it, with the console already
            // being captured.
            std::function<KHTEX *()> read;
            const char *message;
        } cases[] = {
            {[] { return KhTexReadBitmap("deep.bmp"); }, "KhTexLoadBitmap:Bad BitCount <16> on loading bitmap <deep.bmp>"},
            {[&] { return KhTexReadBitmapMem(sixteen.data()); },
             "KhTexLoadBitmap:Bad BitCount <16> on loading memory bitmap"},
            {[] { return KhTexReadBitmapMM("index.bmp", 1); }, "Doh"},
        };
        for (const auto &c : cases) {
            MakeTheFirstReport();
            ConsoleCapture console;
            EXPECT_THROW(c.read(), HostHalted) << c.message;
            // Looks for the message inside the captured text, so other output around it does not
            // matter.
            EXPECT_NE(console.Text().find(c.message), std::string::npos) << console.Text();
        }
    });
}

// Runs a texture's upload to the top of video memory through DMA channel 1.
static void MakeResident(int id)
{
    MainMemory chain(64);
    // Starting from the top puts each upload at the same place, which lets two textures be
    // compared after uploading them in turn.
    gs_ptr = GS_TOP;
    // KhTexAccomodate writes the upload into the chain and returns the place behind it, where the
    // end tag must go to stop the transfer.
    vpDmaTag_End(KhTexAccomodate(chain.Quadword(0), id));
    VU1_DmaWrite(chain.Quadword(0));
    // Waits for the transfer to finish: the chain is freed when this function returns, and callers
    // read the pixels straight afterwards.
    while (VU1_DmaGetStatus())
        ;
}

CONSOLE_TEST(KhTexReadBitmap, MakesATextureWhosePixelsLandInVideoMemory)
{
    InFreshProcess([] {
        StartPlatform();
        StartHostFiles();
        PutHostFile("WALL.BMP", BmpFile(24, 16, 8, "", RowsOf24(16, 8)));
        KHTEX *desc = KhTexReadBitmap("wall.bmp");
        ASSERT_NE(desc, nullptr);
        int id = KhTexCreate(desc);
        // The descriptor goes before the upload, so the pixels that arrive must come from what
        // KhTexCreate kept.
        FreeDesc(desc);
        MakeResident(id);
        KHPS2TEX *gs;
        KhTexGetPointers(id, nullptr, &gs);
        int mismatches = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 16; x++) {
                std::string bgr = Rgb(x, y); // file order: blue, green, red
                // Video memory has red in the low byte, the reverse of the file. Pixel (1, 2) is
                // stored as 1, 2, 18 and must read back as 0x010212.
                unsigned int rgb = (unsigned char)bgr[2] | (unsigned char)bgr[1] << 8 | (unsigned char)bgr[0] << 16;
                // The mask drops the top byte, which a 24-bit picture does not supply.
                mismatches += (HostVramRead(gs->level_tbp[0], gs->level_tbw[0], gs->psm, x, y) & 0xFFFFFF) != rgb;
            }
        EXPECT_EQ(mismatches, 0);
    });
}

// A texture of every kind of content: levels that share an area and a
// palette among them.
static int Source(int type, int width, int height, int mmcount, std::vector<unsigned char> &bits,
                  std::vector<unsigned int> &pal)
{
    // Here mmcount includes the top level, while KhTexImgSizeMM takes the number of levels below
    // it: 3 becomes 2, and both 0 and 1 mean the top image alone.
    int bytes = KhTexImgSizeMM(type, width, height, mmcount ? mmcount - 1 : 0);
    bits.resize(bytes);
    for (int i = 0; i < bytes; i++)
        bits[i] = (unsigned char)(i * 37 + (i >> 8));
    pal.resize(256);
    // The four bytes grow at different rates, so swapped channels or entries show up.
    for (unsigned int i = 0; i < 256; i++)
        pal[i] = i * 0x01030507u;
    KHTEX desc = {type, width, height, mmcount, bits.data(), pal.data()};
    return KhTexCreate(&desc);
}

static std::vector<unsigned int> Resident(int id)
{
    // Clears what an earlier texture left behind; otherwise a failed upload to the same place
    // could still show the expected pixels.
    memset(HostVram(), 0, HOST_VRAM_SIZE);
    MakeResident(id);
    KHPS2TEX *gs;
    KhTexGetPointers(id, nullptr, &gs);
    std::vector<unsigned int> seen;
    for (int level = 0; level < gs->level_count; level++)
        for (int y = 0; y < KhTexHeight(id) >> level; y++)
            for (int x = 0; x < KhTexWidth(id) >> level; x++)
                seen.push_back(HostVramRead(gs->level_tbp[level], gs->level_tbw[level], gs->psm, x, y));
    if (gs->pal_packet)
        for (int x = 0; x < 16; x++)
            seen.push_back(HostVramRead(gs->cbp, 1, PSMCT32, x % 8, x / 8));
    return seen;
}

CONSOLE_TEST(KhTexRecoverNativeData, WritesAnImageThatCreatesTheSameTexture)
{
    InFreshProcess([] {
        StartPlatform();
        KhTexInit();
        const struct {
            const char *what;
            int type, width, height, mmcount;
        } cases[] = {
            {"24-bit", 2, 32, 16, 0},
            {"32-bit with levels", 3, 32, 32, 3},
            {"4-bit with shared levels", 4, 64, 64, 4},
            {"8-bit with shared levels", 5, 64, 64, 4},
        };
        for (const auto &c : cases) {
            std::vector<unsigned char> bits;
            std::vector<unsigned int> pal;
            int id = Source(c.type, c.width, c.height, c.mmcount, bits, pal);
            // The texture made from this image borrows it instead of copying, so the memory must
            // stay in place until that texture is destroyed.
            MainMemory image(64 * 1024 / 16); // where DMA reaches the packets
            unsigned char *aligned = (unsigned char *)image.Quadword(0);
            int written = KhTexRecoverNativeData(id, aligned, 64 * 1024);
            // The image header alone is 16 bytes, so more than that means at least some block was
            // written.
            ASSERT_GT(written, 16) << c.what;
            int native = KhTexCreateNative(aligned);
            ASSERT_NE(native, 0) << c.what;
            KHTEXINFO *a, *b;
            KhTexGetPointers(id, &a, nullptr);
            KhTexGetPointers(native, &b, nullptr);
            EXPECT_EQ(b->tex.type, a->tex.type) << c.what;
            EXPECT_EQ(b->tex.width, a->tex.width);
            EXPECT_EQ(b->tex.height, a->tex.height);
            // The native texture counts the levels below the top one, so this is compared with
            // level_count - 1 and not with the mmcount the first texture was given.
            EXPECT_EQ(b->tex.mmcount, a->gs.level_count - 1);
            EXPECT_EQ(b->borrowed, 1u);
            EXPECT_EQ(b->gs.level_count, a->gs.level_count);
            EXPECT_EQ(b->gs.psm, a->gs.psm);
            EXPECT_EQ(b->gs.tcc, a->gs.tcc);
            EXPECT_EQ(b->gs.total_blocks, a->gs.total_blocks);
            EXPECT_EQ(b->gs.shared_levels, a->gs.shared_levels);
            EXPECT_EQ(b->gs.tw, a->gs.tw);
            EXPECT_EQ(b->gs.th, a->gs.th);
            // Each call clears video memory and uploads from the top, so the two lists compare
            // pixel by pixel, level by level, with the palette at the end.
            EXPECT_EQ(Resident(native), Resident(id)) << c.what << ": the same pixels and palette";
            std::vector<unsigned char> again(written);
            // The limit is inclusive: a buffer with no byte to spare is enough. Recovering from
            // the borrowed image must also give the same bytes again.
            EXPECT_EQ(KhTexRecoverNativeData(native, again.data(), written), written)
                << c.what << ": a buffer of exactly the size";
            EXPECT_EQ(memcmp(again.data(), aligned, written), 0) << c.what;
            KhTexDestroy(native);
            KhTexDestroy(id);
            unsigned char spare[16];
            EXPECT_EQ(KhTexRecoverNativeData(id, spare, 16), 0) << "a released slot";
        }
    });
}

// The native image of a texture of one level.
static std::vector<unsigned char> NativeOf(int type, int width, int height)
{
    std::vector<unsigned char> bits;
    std::vector<unsigned int> pal;
    int id = Source(type, width, height, 0, bits, pal);
    std::vector<unsigned char> image(64 * 1024);
    // Cuts the buffer down to the bytes written. They are a copy, so the texture can be destroyed
    // before the image is used.
    image.resize(KhTexRecoverNativeData(id, image.data(), (int)image.size()));
    KhTexDestroy(id);
    return image;
}

CONSOLE_TEST(KhTexCreateNative, RefusesCountsTypesAndBlocksItCannotHold)
{
    InFreshProcess([] {
        KhTexInit();
        std::vector<unsigned char> good = NativeOf(3, 8, 8);
        const struct {
            const char *what;
            // Byte offsets into the native image: 12 holds the type, 14 the level count and 16 the
            // size of the first block, which is four bytes long.
            size_t at;
            unsigned int value, bytes;
        } cases[] = {
            {"no levels", 14, 0, 1},
            {"more levels than the record holds", 14, 8, 1},
            {"an unknown type", 12, 18, 1},
            {"a block shorter than its header", 16, 8, 4},
            {"a block of part of a quadword", 16, 24, 4},
        };
        for (const auto &c : cases) {
            // A new copy is made for each case, so one damaged field is tested at a time, at the
            // 16-byte alignment the data has in use.
            alignas(16) unsigned char image[1024] = {};
            memcpy(image, good.data(), good.size());
            for (unsigned int i = 0; i < c.bytes; i++)
                image[c.at + i] = (unsigned char)(c.value >> 8 * i);
            MakeTheFirstReport();
            ConsoleCapture console;
            EXPECT_EQ(KhTexCreateNative(image), 0) << c.what;
            // A refused image gives one message and a return of 0 without halting.
            EXPECT_EQ(console.Messages().size(), 1u) << c.what;
            // NativeOf has destroyed its own texture, so a count of 0 shows that the refused image
            // took no slot.
            EXPECT_EQ(ntex, 0) << c.what;
        }
    });
}

CONSOLE_TEST(KhTexRecoverNativeData, ReportsABufferTooSmall)
{
    InFreshProcess([] {
        KhTexInit();
        std::vector<unsigned char> bits;
        std::vector<unsigned int> pal;
        int id = Source(5, 16, 16, 0, bits, pal);
        std::vector<unsigned char> image(64 * 1024);
        // A first run with ample room finds the size needed, from which the short sizes are
        // derived.
        int written = KhTexRecoverNativeData(id, image.data(), (int)image.size());
        // The sizes stop the writing at different points: one quadword before the end, 4 bytes
        // into the first block, and inside the image header.
        for (int size : {written - 16, 20, 8}) {
            MakeTheFirstReport();
            ConsoleCapture console;
            EXPECT_THROW(KhTexRecoverNativeData(id, image.data(), size), HostHalted) << size;
            EXPECT_NE(console.Text().find("Recovery buffer overflow"), std::string::npos) << size;
        }
    });
}

TEST(KhTexReadNative, LoadsAtTheFirst16ByteBoundaryAndCountsTheSkippedBytes)
{
    InFreshProcess([] {
        StartHostFiles();
        std::vector<unsigned char> native = NativeOf(3, 8, 8);
        std::string file((const char *)native.data(), native.size());
        PutHostFile("WALL.TEX", file);
        // Without its last 16 bytes the file still has a whole header, but its data ends before
        // the block does.
        PutHostFile("CUT.TEX", file.substr(0, file.size() - 16));
        alignas(16) static unsigned char buffer[4096];
        int loaded = 0;
        int id = KhTexReadNative("wall.tex", buffer + 4, 4096 - 4, &loaded);
        EXPECT_EQ(id, 1);
        // The load address is 4 past a boundary, so 12 bytes are skipped to reach the next one,
        // and they count as used space.
        EXPECT_EQ(loaded, (int)file.size() + 12);
        EXPECT_EQ(memcmp(buffer + 16, native.data(), native.size()), 0);
        KHPS2TEX *gs;
        KhTexGetPointers(id, nullptr, &gs);
        // The first packet comes after the 16-byte image header and the 16-byte header of its
        // block.
        EXPECT_EQ((void *)gs->level_packet[0], (void *)(buffer + 16 + 32)) << "packets stay in the buffer";
        EXPECT_EQ(KhTexWidth(id), 8);

        const struct {
            const char *what, *path;
            int size;
        } nothing[] = {
            {"a missing file", "none.tex", 4096 - 4},
            {"a file larger than the space", "wall.tex", (int)file.size() + 11},
            {"a file cut inside a block", "cut.tex", 4096 - 4},
        };
        for (const auto &n : nothing) {
            loaded = -1;
            EXPECT_EQ(KhTexReadNative(n.path, buffer + 4, n.size, &loaded), 0) << n.what;
        }
        // Id 2 follows directly on the texture loaded first, so none of the failed reads kept a
        // slot.
        EXPECT_EQ(KhTexReadNative("wall.tex", buffer, 4096, nullptr), 2) << "no count asked for";
    });
}
