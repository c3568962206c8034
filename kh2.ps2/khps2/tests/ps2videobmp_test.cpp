// Screen grabs and BMP dumps of the frame buffers, written on the
// development host's device.
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"
#include "khcore/tests/filetest.h"
#include "khps2/tests/platform.h"

#include <cstring>

// Puts pixels of known value into both frame buffers, has the module dump or grab them, and
// compares the resulting bytes with the same formula. StartOnTheHost prepares this in a fixed
// order, and Marked and ShownBuffer then predict each pixel. ShownBuffer reads frame and odev at
// the time of the call, so no swap may come between taking a picture and checking it. The gamma
// table is tested on its own, without a picture.
static unsigned int Le32(const std::string &bytes, size_t at)
{
    // Each byte goes through unsigned char so that values above 127 are not sign-extended, and the
    // top one is made unsigned before its shift to keep it out of the sign bit. Bytes 80 02 00 00
    // in hex give 640.
    return (unsigned char)bytes[at] | (unsigned char)bytes[at + 1] << 8 | (unsigned char)bytes[at + 2] << 16 |
           (unsigned int)(unsigned char)bytes[at + 3] << 24;
}

static unsigned int Le16(const std::string &bytes, size_t at)
{
    return (unsigned char)bytes[at] | (unsigned char)bytes[at + 1] << 8;
}

// A pixel that tells the buffer (1 or 2), x and y apart: red, green, blue.
static unsigned int Marked(int buffer, int x, int y)
{
    // Coordinates wrap at 256 while blue keeps the buffers apart as 100 or 200. Buffer 1 at (600,
    // 200) gives red 88, green 200 and blue 100, or 0x64C858.
    return (unsigned int)(x & 0xFF) | (unsigned int)(y & 0xFF) << 8 | (unsigned int)(buffer * 100) << 16;
}

// Fills both frame buffers of the render size with marked pixels.
static void MarkBuffers(void)
{
    for (int buffer = 1; buffer <= 2; buffer++) {
        // Addresses count blocks of 64 pixels, so at 640 by 224 the second buffer starts at 2240,
        // right after the first.
        unsigned int base = buffer == 1 ? 0 : PS2_REZ_W * PS2_REZ_H / 64;
        for (int y = 0; y < PS2_REZ_H; y++)
            for (int x = 0; x < PS2_REZ_W; x++)
                HostVramWrite(base, PS2_REZ_W / 64, PSMCT32, x, y, Marked(buffer, x, y));
    }
}

// The buffer the last field showed: the first when frame xor odev is even.
static int ShownBuffer(void) { return ((frame ^ odev) & 1) ? 2 : 1; }

static void StartOnTheHost(int width, int height)
{
    // Marking has to come last: starting the engine clears video memory, and the swap settles
    // frame and odev, on which ShownBuffer depends.
    StartEngineBase(width, height);
    KhFileInit(KHFILE_HOST);
    KhPs2ScreenSwap(1);
    MarkBuffers();
}

CONSOLE_TEST(KhPs2VideoScreenDump, WritesA24BitBmpOfThePictureShown)
{
    InFreshProcess([] {
        StartOnTheHost(640, 224);
        KhPs2VideoScreenDump("shot", 0, 1.0f);
        std::string bmp = HostFileBytes("SHOT.BMP");
        const unsigned int image = 640 * 224 * 3;
        // 14 bytes of file header and 40 of picture header come before 430080 bytes of pixels.
        ASSERT_EQ(bmp.size(), 54 + image);
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        const struct {
            size_t at;
            int bytes;
            unsigned int value;
        } fields[] = {
            {2, 4, 54 + image}, {6, 2, 0},  {8, 2, 0},  {10, 4, 54}, {14, 4, 40},   {18, 4, 640}, {22, 4, 224},
            {26, 2, 1},         {28, 2, 24}, {30, 4, 0}, {34, 4, image}, {38, 4, 1}, {42, 4, 1},   {46, 4, 0},
            {50, 4, 0},
        };
        for (const auto &f : fields)
            EXPECT_EQ(f.bytes == 4 ? Le32(bmp, f.at) : Le16(bmp, f.at), f.value) << "offset " << f.at;
        // Bottom-up rows of blue, green, red.
        const struct {
            int x, y;
        } pixels[] = {{0, 223}, {5, 223}, {639, 0}, {17, 100}};
        for (const auto &p : pixels) {
            // Row 223 is stored first, so (0, 223) is at offset 54, and (639, 0) takes the last
            // three bytes, from 430131.
            size_t at = 54 + (size_t)(223 - p.y) * 640 * 3 + (size_t)p.x * 3;
            unsigned int expected = Marked(ShownBuffer(), p.x, p.y);
            EXPECT_EQ((unsigned char)bmp[at], expected >> 16 & 0xFF) << p.x << "," << p.y;
            EXPECT_EQ((unsigned char)bmp[at + 1], expected >> 8 & 0xFF);
            EXPECT_EQ((unsigned char)bmp[at + 2], expected & 0xFF);
        }
    });
}

CONSOLE_TEST(KhPs2VideoScreenDump, NeverOverwritesAnEarlierDump)
{
    InFreshProcess([] {
        StartOnTheHost(64, 2);
        PutHostFile("EMPTY.BMP", ""); // an empty file does not count
        // The names stand in the order the files must appear: the empty file is filled in place,
        // then repeated dumps go to the plain name, 000 and 001.
        for (const char *name : {"EMPTY.BMP", "SHOT.BMP", "SHOT000.BMP", "SHOT001.BMP"}) {
            KhPs2VideoScreenDump(strcmp(name, "EMPTY.BMP") == 0 ? "empty" : "shot", 0, 1.0f);
            EXPECT_EQ(HostFileBytes(name).size(), 54u + 64 * 2 * 3) << name;
        }
    });
}

CONSOLE_TEST(KhPs2VideoScreenDump, BothFieldsAlternateRowsWithTheShownBufferOnTop)
{
    InFreshProcess([] {
        StartOnTheHost(64, 3);
        KhPs2VideoScreenDump("fields", 1, 1.0f);
        std::string bmp = HostFileBytes("FIELDS.BMP");
        ASSERT_EQ(bmp.size(), 54u + 64 * 6 * 3);
        EXPECT_EQ(Le32(bmp, 22), 6u);
        int shown = ShownBuffer(), other = 3 - shown;
        for (int row = 0; row < 6; row++) { // from the bottom
            int buffer = row % 2 == 0 ? other : shown, y = 2 - row / 2;
            size_t at = 54 + (size_t)row * 64 * 3;
            EXPECT_EQ((unsigned char)bmp[at], Marked(buffer, 0, y) >> 16) << row;
            EXPECT_EQ((unsigned char)bmp[at + 1], y) << row;
        }
    });
}

// Rows of a width that is not a multiple of 4 are padded to 4 bytes.
CONSOLE_TEST(KhPs2VideoScreenDump, PadsRowsToFourBytes)
{
    InFreshProcess([] {
        StartOnTheHost(10, 2);
        KhPs2VideoScreenDump("narrow", 0, 1.0f);
        std::string bmp = HostFileBytes("NARROW.BMP");
        // Ten pixels take 30 bytes, so two zero bytes bring each row to 32. Both size fields in
        // the header count them.
        ASSERT_EQ(bmp.size(), 54u + 32 * 2);
        EXPECT_EQ(Le32(bmp, 2), 54u + 32 * 2);
        EXPECT_EQ(Le32(bmp, 34), 32u * 2);
        for (int row = 0; row < 2; row++)
            EXPECT_EQ(bmp.substr(54 + row * 32 + 30, 2), std::string(2, '\0')) << row;
    });
}

TEST(GenerateGammaTable, MapsZeroToZeroAndFullToFull)
{
    GenerateGammaTable(1.0f);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(gamma_table[i], (float)i);
    for (float gamma : {0.45f, 1.8f, 2.2f}) {
        GenerateGammaTable(gamma);
        EXPECT_EQ(gamma_table[0], 0.0f) << gamma;
        // The cast allows a small rounding error above 255 but none below it.
        EXPECT_EQ((int)gamma_table[255], 255) << gamma;
        EXPECT_LT(gamma_table[128], gamma < 1 ? 255.0f : 128.0f) << gamma;
        EXPECT_GT(gamma_table[128], gamma < 1 ? 128.0f : 0.0f) << gamma;
    }
}

CONSOLE_TEST(KhPs2GrabScreen, CopiesARectangleOfEitherBuffer)
{
    InFreshProcess([] {
        StartOnTheHost(640, 224);
        for (int which : {0, 1}) {
            // A null destination makes the function allocate the pixels, which the caller then
            // frees. The rectangle ends exactly at 640 and 224, so its last pixel is the corner of
            // the buffer.
            unsigned int *pixels = (unsigned int *)KhPs2GrabScreen(nullptr, which, 600, 200, 40, 24);
            ASSERT_NE(pixels, nullptr);
            int buffer = which ? 3 - ShownBuffer() : ShownBuffer();
            for (int y : {0, 23})
                for (int x : {0, 39})
                    EXPECT_EQ(pixels[y * 40 + x], Marked(buffer, 600 + x, 200 + y)) << which << " " << x << "," << y;
            KhMemFreeFn(pixels, "test", 0);
        }
        unsigned int mine[4] = {};
        // With the caller's own memory the same pointer comes back and there is nothing to free.
        // Element 3 of this 2 by 2 grab from (1, 2) is pixel (2, 3).
        EXPECT_EQ(KhPs2GrabScreen(mine, 0, 1, 2, 2, 2), mine);
        EXPECT_EQ(mine[3], Marked(ShownBuffer(), 2, 3));
    });
}
