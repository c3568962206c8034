// Raw picture loaders: the pixels they hand the texture (read back from its
// upload packet, in GS order R, G, B, A / 2) and the material settings.
#include "gamelib/glutils/glutils.h"

#include "kh3d/tests/scenetest.h"
#include "khcore/tests/filetest.h"

#include <string>

// The upload packet's image starts behind its transfer set-up.
static const unsigned char *GsPixels(const KHMTL *mtl)
{
    enum { IMAGE_AT = 112 };
    // Texture ids count from 1, with 0 for an untextured material, so the id must be checked to be
    // above 0 before this is called.
    return (const unsigned char *)tinfo[mtl->tid - 1].gs.level_packet[0] + IMAGE_AT;
}

static void StartLoaders(void)
{
    StartRenderer();
    KhFileInit(KHFILE_HOST);
}

static std::string Bytes(std::initializer_list<int> values)
{
    // Built byte by byte because the pictures contain zero bytes, at which a string made from a
    // plain literal would end.
    std::string bytes;
    for (int v : values)
        bytes += (char)v;
    return bytes;
}

// The file bytes 11 22 33 44 are turned round to 44 33 22 11 for the texture. The upload takes red
// from the last byte and halves the first as alpha, so the GS gets 11 22 33 22, all in hex.
CONSOLE_TEST(RawPictures, ThirtyTwoBitPixelsAreByteReversedAndMissingBytesAreZero)
{
    InFreshProcess([] {
        StartLoaders();
        // The full files hold exactly one picture: 8 + 262136 bytes is 256 x 256 x 4, and 4 +
        // 16380 is 64 x 64 x 4. The short file ends in the middle of its second pixel, so that
        // pixel keeps 55 66 and the rest is 0.
        const struct {
            const char *what;
            bool large;
            std::string file; // absent: no file
            unsigned char gs[3][4];
        } cases[] = {
            {"256 x 256", true, Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}) + std::string(262136, 0x7F),
             {{0x11, 0x22, 0x33, 0x22}, {0x55, 0x66, 0x77, 0x44}, {0x7F, 0x7F, 0x7F, 0x3F}}},
            {"64 x 64", false, Bytes({0x11, 0x22, 0x33, 0x44}) + std::string(16380, 0x7F),
             {{0x11, 0x22, 0x33, 0x22}, {0x7F, 0x7F, 0x7F, 0x3F}, {0x7F, 0x7F, 0x7F, 0x3F}}},
            {"a short file", true, Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66}),
             {{0x11, 0x22, 0x33, 0x22}, {0x55, 0x66, 0, 0}, {0, 0, 0, 0}}},
            {"no file", false, "", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        };
        int n = 0;
        for (const auto &c : cases) {
            // Each case gets a file name of its own. The last case depends on it: a shared name
            // would let it load the picture an earlier case had written.
            std::string name = "PICTURE" + std::to_string(n++) + ".RAW";
            if (!c.file.empty())
                PutHostFile(name, c.file);
            KHMTL *mtl = c.large ? CreateAlphaBlendTexture256_32(name.c_str(), 0, 1, 256, 0)
                                 : CreateAlphaBlendTexture64(name.c_str(), 0, 1, 256);
            // Stops the test here when no texture was made, as GsPixels would otherwise index the
            // table with -1.
            ASSERT_GT(mtl->tid, 0) << c.what;
            for (int p = 0; p < 3; p++)
                for (int b = 0; b < 4; b++)
                    EXPECT_EQ(GsPixels(mtl)[4 * p + b], c.gs[p][b]) << c.what << ", pixel " << p << " byte " << b;
        }
    });
}

CONSOLE_TEST(RawPictures, FifteenBitPixelsExpandInPlaceWithTheSeeThroughColourBlack)
{
    InFreshProcess([] {
        StartLoaders();
        // Big-endian 0x03E0, 0x7FFF, 0x001F, 0x7C00.
        PutHostFile("PICTURE.RAW", Bytes({0x03, 0xE0, 0x7F, 0xFF, 0x00, 0x1F, 0x7C, 0x00}));
        KHMTL *mtl = CreateAlphaBlendTexture256("PICTURE.RAW", 1, 1);
        // Texture bytes 128, c2, c1, c0 reach the GS as c0, c1, c2, 64.
        const unsigned char gs[4][4] = {{0, 0, 0, 64}, {255, 255, 255, 64}, {255, 0, 0, 64}, {0, 0, 255, 64}};
        for (int p = 0; p < 4; p++)
            for (int b = 0; b < 4; b++)
                EXPECT_EQ(GsPixels(mtl)[4 * p + b], gs[p][b]) << "pixel " << p << " byte " << b;
    });
}

CONSOLE_TEST(RawPictures, MaterialsCarryTheirBlendDepthAndTexelSettings)
{
    InFreshProcess([] {
        StartLoaders();
        // None of these files exist. The raw loaders then make an all-zero texture, so the
        // settings can be checked without any pictures.
        KHMTL *large = CreateAlphaBlendTexture256_32("NONE.RAW", 1, 2, 300, 2);
        KHMTL *small = CreateAlphaBlendTexture64("NONE.RAW", 0, 1, 256);
        KHMTL *fifteen = CreateAlphaBlendTexture256("NONE.RAW", 1, 3);
        // Blend, depth and filter differ from those of the source, which shows that they come from
        // the arguments; the sort key of 300 and the texture are taken from the source.
        KHMTL *copy = CreateCopyMat(large, 1, 4, 3, 2);
        KHMTL *subtractive = CreateSubtractiveTexture("NONE.BMP");
        // Where a loader sets nothing, the row holds what KhMtlCreate and KhMtlUpdate leave:
        // filter 1, afail 3, gouraud 1, and sort key 32767 for the subtractive material. The
        // clamped rows have utc and vtc 1 because CLAMP_BOTH, 5, is split into 5 & 3 and 5 >> 2.
        const struct {
            const char *what;
            KHMTL *mtl;
            unsigned int alpha, zmode, filter, utc, vtc, reserved_a, afail, uvcoords, gouraud;
            int sortkey;
        } cases[] = {
            {"256 x 256, flag 1", large, 2, 2, 1, 0, 0, 2, 3, 1, 1, 300},
            {"64 x 64, z mode 1 always", small, 1, 1, 1, 0, 0, 2, 3, 0, 1, 256},
            {"15-bit", fifteen, 3, 1, 1, 1, 1, 2, 1, 1, 0, 256},
            {"copy", copy, 4, 3, 2, 1, 1, 2, 1, 1, 0, 300},
            {"subtractive", subtractive, 3, 1, 1, 0, 0, 0, 3, 0, 1, 32767},
        };
        for (const auto &c : cases) {
            const KHMTL *m = c.mtl;
            EXPECT_EQ(m->attrib.alpha, c.alpha) << c.what;
            EXPECT_EQ(m->attrib.zmode, c.zmode) << c.what;
            EXPECT_EQ(m->attrib.filter, c.filter) << c.what;
            EXPECT_EQ(m->attrib.utc, c.utc) << c.what;
            EXPECT_EQ(m->attrib.vtc, c.vtc) << c.what;
            EXPECT_EQ(m->attrib.reserved_a, c.reserved_a) << c.what;
            EXPECT_EQ(m->attrib2.afail, c.afail) << c.what;
            EXPECT_EQ(m->attrib2.uvcoords, c.uvcoords) << c.what;
            EXPECT_EQ(m->attrib2.gouraud, c.gouraud) << c.what;
            EXPECT_EQ(m->sortkey, c.sortkey) << c.what;
            EXPECT_FLOAT_EQ(m->alpha, 0.999f) << c.what;
            EXPECT_EQ(m->diffuse[0] + m->diffuse[1] + m->diffuse[2], 3.0f) << c.what;
        }
        // The copy uses the source's texture id, so both materials draw one texture.
        EXPECT_EQ(copy->tid, large->tid);
        EXPECT_EQ(subtractive->tid, 0) << "no bitmap: untextured";
    });
}
