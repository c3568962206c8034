// Texture compression maps: the colour map's box average, the luminance
// map's level choice in both forms, and the refused widths.
#include "kh3d/khtexcmp.h"

#include "host/testsupport/consoletest.h"
#include "kh3d/khtex.h"
#include "khps2/tests/platform.h"

#include <gtest/gtest.h>

#include <vector>

// A 24-bit source whose pixel (x, y) is colour(x, y).
template <typename F> static KHTEX Source(int w, int h, std::vector<unsigned char> &bits, F colour)
{
    // The pixels belong to the caller's vector and the descriptor merely points at them, so the
    // vector must outlive the descriptor and stay unresized while it is in use.
    bits.resize((size_t)(w * h * 3));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The low byte is stored first: 0x405060 becomes the bytes 0x60, 0x50, 0x40.
            uint32_t c = colour(x, y);
            for (int k = 0; k < 3; k++)
                bits[(size_t)((y * w + x) * 3 + k)] = (unsigned char)(c >> 8 * k);
        }
    return {2, w, h, 0, bits.data(), nullptr};
}

static int Nibble(const KHTEX &map, int x, int y)
{
    // Two pixels share a byte with the even one in the high half, so x = 5 is the low half of byte
    // 2 in its row. The row length holds for even widths.
    unsigned char b = ((const unsigned char *)map.bits)[y * (map.width / 2) + x / 2];
    return x % 2 ? b & 0xF : b >> 4;
}

TEST(Blend16Pixels, AveragesEachChannelDroppingTheFraction)
{
    // Red runs from 0 to 15 and sums to 120, so its average of 7.5 must drop to 7. Green is 255
    // throughout, whose sum of 4080 would spill into blue if the channels were added in place.
    uint32_t block[16];
    for (int i = 0; i < 16; i++)
        block[i] = (uint32_t)i | 255u << 8 | (uint32_t)(i == 0 ? 15 : 0) << 16;
    EXPECT_EQ(Blend16Pixels(block), 7u | 255u << 8); // 120/16, 255, 15/16
}

TEST(BilinearExpand, WeighsTheCellOffsetsAroundThePixelCentres)
{
    // A cell is four pixels wide with its colour at the centre. Pixel 0 has its centre at 0.5,
    // which is 2.5 pixels past the centre of the cell to the left, so the right-hand colour weighs
    // 2.5 / 4 and gives 125. Pixel 2 lies 0.5 past its own cell's centre and gives 25.
    const uint32_t pixels[4] = {0, 200, 0, 200}; // red only, along x
    const uint32_t expected[4] = {125, 175, 25, 75};
    for (int fx = 0; fx < 4; fx++)
        EXPECT_EQ(BilinearExpand(pixels, (float)fx, 0.0f), expected[fx]) << fx;
}

TEST(KhTexCreateLuminanceMultiplyMap, PicksTheNearestLevel)
{
    InFreshProcess([] {
        StartPlatform();
        std::vector<unsigned char> bits;
        // A uniform picture equals its own average, so each pixel needs a multiplier of one, which
        // is level 8 with the value 0x80.
        KHTEX uniform = Source(256, 256, bits, [](int, int) { return 0x405060u; });
        KHTEX colour, luminance;
        KhTexCreateLowResColourMap(&uniform, &colour);
        ASSERT_EQ(colour.width, 64);
        ASSERT_EQ(colour.height, 64);
        for (int i = 0; i < 64 * 64 * 3; i += 3)
            ASSERT_EQ(((unsigned char *)colour.bits)[i + 2], 0x40) << i;
        KhTexCreateLuminanceMultiplyMap(&colour, &uniform, &luminance, 0);
        EXPECT_EQ(luminance.type, 4);
        EXPECT_EQ(((uint32_t *)luminance.pal)[8], 0x80808080u);
        EXPECT_EQ(((uint32_t *)luminance.pal)[15], 251u * 0x01010101u);
        // The step of 13 is odd, so x alternates between even and odd and both halves of the bytes
        // are checked.
        for (int y = 0; y < 256; y += 37)
            for (int x = 0; x < 256; x += 13)
                ASSERT_EQ(Nibble(luminance, x, y), 8) << x << ", " << y;

        // One black pixel, one twice as bright, one just between two levels.
        std::vector<unsigned char> spots;
        KHTEX spotted = Source(8, 8, spots, [](int x, int y) {
            return x == 2 && y == 2 ? 0u : x == 5 && y == 5 ? 255u : x == 6 && y == 1 ? 126u : 128u;
        });
        std::vector<unsigned char> flat;
        // The colour map comes from a flat picture instead of the spotted one, so the spots do not
        // shift the average they are measured against.
        KHTEX flat_source = Source(8, 8, flat, [](int, int) { return 128u; });
        KhTexCreateLowResColourMap(&flat_source, &colour);
        KhTexCreateLuminanceMultiplyMap(&colour, &spotted, &luminance, 0);
        EXPECT_EQ(Nibble(luminance, 2, 2), 0);
        EXPECT_EQ(Nibble(luminance, 5, 5), 15);
        EXPECT_EQ(Nibble(luminance, 6, 1), 8); // 126: as far from 124 as from 128
        EXPECT_EQ(Nibble(luminance, 1, 1), 8);
    });
}

TEST(KhTexCreateLuminanceMultiplyMap, TwoBitFormSharesATexelBetweenTheHalves)
{
    InFreshProcess([] {
        StartPlatform();
        std::vector<unsigned char> flat, bits;
        KHTEX flat_source = Source(8, 4, flat, [](int, int) { return 128u; });
        // Left half: target 100 takes 86 (index 0); right half: 170 (index 3).
        KHTEX source = Source(8, 4, bits, [](int x, int) { return x < 4 ? 100u : 170u; });
        KHTEX colour, luminance;
        KhTexCreateLowResColourMap(&flat_source, &colour);
        KhTexCreateLuminanceMultiplyMap(&colour, &source, &luminance, 1);
        // The palette is two sets of 16. The first looks at the low two bits of an index and the
        // second at the high two, so value 1 gives 120 both at entry 1 and at entry 16 + 4.
        const uint32_t *pal = (const uint32_t *)luminance.pal;
        EXPECT_EQ(pal[1], 120u * 0x01010101u);
        EXPECT_EQ(pal[16 + 4], 120u * 0x01010101u);
        EXPECT_EQ(pal[31], 170u * 0x01010101u);
        const unsigned char *b = (const unsigned char *)luminance.bits;
        // Each half is four pixels wide and the halves share texels, so a row is four texels in
        // two bytes. Every texel is 3 << 2 | 0 = 0xC.
        for (int y = 0; y < 4; y++)
            for (int i = 0; i < 2; i++)
                EXPECT_EQ(b[y * 2 + i], 0x0C | 0xC0) << y << ", " << i; // right half's bits 3, left half's 0
    });
}

TEST(KhTexCreateLuminanceMultiplyMap, RefusesAWidthThatWouldOverrunTheMap)
{
    InFreshProcess([] {
        StartPlatform();
        std::vector<unsigned char> bits;
        const struct {
            // A byte holds two texels, so 7 pixels do not fill whole bytes. In the two-bit form
            // the halves of 6 pixels are 3 wide, which leaves an odd texel as well.
            int width, two_bit;
        } cases[] = {{7, 0}, {6, 1}};
        for (const auto &c : cases) {
            KHTEX source = Source(c.width, 4, bits, [](int, int) { return 100u; });
            KHTEX colour = source, luminance = {};
            KhTexCreateLuminanceMultiplyMap(&colour, &source, &luminance, c.two_bit);
            EXPECT_EQ(luminance.bits, nullptr) << c.width;
        }
    });
}
