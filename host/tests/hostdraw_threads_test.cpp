// The span rasteriser and its threads against the pixel-by-pixel
// rasteriser: scenes that share, reread and reload video memory between
// primitives leave every word of it as the reference leaves it, on one
// thread and on several.
#include "host/hostdraw.h"
#include "host/hostgs.h"
#include "host/hostvram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

constexpr unsigned int PRIM_TRIANGLE = 3, PRIM_STRIP = 4, PRIM_FAN = 5, PRIM_SPRITE = 6;
constexpr unsigned int IIP = 1 << 3, TME = 1 << 4, ABE = 1 << 6, FST = 1 << 8;
constexpr unsigned int LOCAL_TO_HOST = 1;
constexpr uint64_t TCC = 1ull << 34;
// A 256 x 256 frame at page 0, Z at page 40, textures from page 80 on.
constexpr int WIDTH = 256, HEIGHT = 256;
constexpr unsigned int ZBP = 40, TEXTURE = 80 * 32, SOURCE = 100 * 32, PALETTE = 120 * 32;

static void Reg(unsigned int reg, uint64_t value) { HostGsWrite(2, reg, value); }

static uint32_t FloatBits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

static void Frame(unsigned int fbp, unsigned int psm, unsigned int zpsm = PSMZ24, unsigned int zbp = ZBP)
{
    Reg(GS_FRAME_1, fbp | (uint64_t)(WIDTH / 64) << 16 | (uint64_t)psm << 24);
    Reg(GS_ZBUF_1, zbp | (uint64_t)(zpsm & 0xF) << 24);
}

static void StartScene(void)
{
    Frame(0, PSMCT32);
    Reg(GS_SCISSOR_1, (uint64_t)(WIDTH - 1) << 16 | (uint64_t)(HEIGHT - 1) << 48);
    Reg(GS_XYOFFSET_1, 0);
    Reg(GS_TEST_1, 1 << 16 | 2 << 17); // ZTE, GEQUAL
    Reg(GS_ALPHA_1, 0x44);             // (Cs - Cd) × As + Cd
    Reg(GS_COLCLAMP, 1);
    Reg(GS_PRMODECONT, 1);
    Reg(GS_TEX1_1, 1 << 5 | 1 << 6); // bilinear
    Reg(GS_CLAMP_1, 0);
}

static void Vertex(int x, int y, uint32_t rgba, uint32_t z = 0x100)
{
    Reg(GS_RGBAQ, rgba | (uint64_t)FloatBits(1.0f) << 32);
    Reg(GS_XYZ2, (uint64_t)(x * 16) | (uint64_t)(y * 16) << 16 | (uint64_t)z << 32);
}

static void StVertex(int x, int y, float s, float t, float q, uint32_t rgba, uint32_t z)
{
    Reg(GS_ST, FloatBits(s * q) | (uint64_t)FloatBits(t * q) << 32);
    Reg(GS_RGBAQ, rgba | (uint64_t)FloatBits(q) << 32);
    Reg(GS_XYZ2, (uint64_t)(x * 16 + 3) | (uint64_t)(y * 16 + 5) << 16 | (uint64_t)z << 32);
}

static void UvSprite(int x0, int y0, int x1, int y1, int u0, int v0, int u1, int v1, uint64_t more = 0)
{
    Reg(GS_PRIM, PRIM_SPRITE | TME | FST | more);
    Reg(GS_UV, (uint64_t)(u0 * 16) | (uint64_t)(v0 * 16) << 16);
    Vertex(x0, y0, 0x80808080);
    Reg(GS_UV, (uint64_t)(u1 * 16) | (uint64_t)(v1 * 16) << 16);
    Vertex(x1, y1, 0x80808080);
}

static void FlatSprite(int x0, int y0, int x1, int y1, uint32_t rgba)
{
    Reg(GS_PRIM, PRIM_SPRITE);
    Vertex(x0, y0, rgba, 0x200);
    Vertex(x1, y1, rgba, 0x200);
}

// A ramp texture of 64 x 64 texels in PSMCT32 at bp.
static void RampTexture(unsigned int bp)
{
    for (unsigned int y = 0; y < 64; y++)
        for (unsigned int x = 0; x < 64; x++)
            HostVramWrite(bp, 1, PSMCT32, x, y, x * 4 | y * 4 << 8 | (x ^ y) << 16 | 0x80u << 24);
}

static uint64_t Tex0(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int size_log2, uint64_t more = TCC)
{
    return bp | (uint64_t)bw << 14 | (uint64_t)psm << 20 | (uint64_t)size_log2 << 26 | (uint64_t)size_log2 << 30 |
           more;
}

// Strips of Gouraud, perspective-textured, depth-tested triangles over the
// whole frame, every other strip blended.
static void Strips(void)
{
    RampTexture(TEXTURE);
    Reg(GS_TEX0_1, Tex0(TEXTURE, 1, PSMCT32, 6));
    for (int row = 0; row < 16; row++) {
        Reg(GS_PRIM, PRIM_STRIP | IIP | TME | (row % 2 ? ABE : 0));
        for (int column = 0; column <= 16; column++)
            for (int edge = 0; edge < 2; edge++) {
                int x = column * 16, y = (row + edge) * 16;
                float q = 1.0f + (float)y / HEIGHT;
                StVertex(x, y, (float)x / WIDTH, (float)y / HEIGHT, q,
                         (uint32_t)(0x40 + column * 9) | (uint32_t)(0x30 + row * 7) << 8 | 0x60u << 16 | 0x80u << 24,
                         (uint32_t)(0x1000 + x * 64 + y * 32));
            }
    }
}

// Every case below, as written to video memory and read back through
// transfers.
static std::vector<unsigned char> read_back;

static void ReadBack(unsigned int bp, unsigned int x, unsigned int y, unsigned int w, unsigned int h)
{
    Reg(GS_BITBLTBUF, (uint64_t)bp | (uint64_t)(WIDTH / 64) << 16 | (uint64_t)PSMCT32 << 24);
    Reg(GS_TRXPOS, (uint64_t)x | (uint64_t)y << 16);
    Reg(GS_TRXREG, (uint64_t)w | (uint64_t)h << 32);
    Reg(GS_TRXDIR, LOCAL_TO_HOST);
    std::vector<unsigned char> bytes(w * h * 4);
    bytes.resize(HostGsReadImage(bytes.data(), (unsigned int)bytes.size()));
    read_back.insert(read_back.end(), bytes.begin(), bytes.end());
}

static void WriteImage(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int w, unsigned int h,
                       const std::vector<uint32_t> &pixels)
{
    Reg(GS_BITBLTBUF, (uint64_t)bp << 32 | (uint64_t)bw << 48 | (uint64_t)psm << 56);
    Reg(GS_TRXPOS, 0);
    Reg(GS_TRXREG, (uint64_t)w | (uint64_t)h << 32);
    Reg(GS_TRXDIR, 0);
    HostGsWriteImage((const unsigned char *)pixels.data(), (unsigned int)(pixels.size() * 4));
}

// The frame is also the texture: each pixel reads the frame a few rows
// and columns away, as the primitive found it.
static void OverItsOwnTexture(void)
{
    Strips();
    Reg(GS_TEST_1, 0);
    Reg(GS_TEX0_1, Tex0(0, WIDTH / 64, PSMCT32, 8));
    UvSprite(0, 0, 250, 250, 5, 3, 255, 253);
}

// ST sprites reading rows of their own frame: one from rows it does not
// draw, one from rows it draws.
static void SpritesReadingTheirOwnFrameThroughSt(void)
{
    Strips();
    Reg(GS_TEST_1, 0);
    Reg(GS_TEX0_1, Tex0(0, WIDTH / 64, PSMCT32, 8));
    for (int i = 0; i < 2; i++) {
        Reg(GS_PRIM, PRIM_SPRITE | TME);
        StVertex(0, i * 40, 0.0f, 0.6f - i * 0.5f, 1.0f, 0x80808080, 0);
        StVertex(256, i * 40 + 40, 1.0f, 0.75f - i * 0.5f, 1.0f, 0x80808080, 0);
    }
}

// Each row reads, 70 texels behind each pixel and wrapping round, the
// page its own first pixels drew before that page was ever read.
static void RowsReadingWhatTheirOwnPixelsDrew(void)
{
    Strips();
    Reg(GS_TEST_1, 0);
    Reg(GS_TEX0_1, Tex0(0, WIDTH / 64, PSMCT32, 8));
    UvSprite(0, 0, 256, 96, 186, 0, 442, 96, ABE);
}

// The same through the depth buffer: each row reads, as a texture, the
// depth page its own first pixels wrote before that page was ever read.
static void RowsReadingTheDepthTheirOwnPixelsWrote(void)
{
    Strips();
    Reg(GS_TEST_1, 1 << 16 | 1 << 17); // ZTE, ALWAYS
    Reg(GS_TEX0_1, Tex0(ZBP * 32, WIDTH / 64, PSMCT32, 8));
    UvSprite(0, 0, 256, 96, 186, 0, 442, 96);
}

// A depth buffer laid over the frame's own pages, read from another part
// of the frame: a depth test that always passes and writes nothing leaves
// it alone, so the rows may go to different threads; one that tests it
// reads, row by row, what other rows drew.
static void DepthOverTheFramesOwnPages(void)
{
    Strips();
    Reg(GS_TEX0_1, Tex0(0, WIDTH / 64, PSMCT32, 8));
    Frame(0, PSMCT32, PSMZ24, 0);
    Reg(GS_ZBUF_1, 0 | (uint64_t)(PSMZ24 & 0xF) << 24 | 1ull << 32); // ZMSK
    Reg(GS_TEST_1, 1 << 16 | 1 << 17);                              // ZTE, ALWAYS
    UvSprite(128, 0, 192, 224, 0, 0, 64, 224);
    Reg(GS_TEST_1, 1 << 16 | 2 << 17); // GEQUAL, written
    Reg(GS_ZBUF_1, 0 | (uint64_t)(PSMZ24 & 0xF) << 24);
    UvSprite(192, 0, 256, 224, 0, 8, 64, 232);
}

// Sprites reading what their own rows drew above them: 40 rows up, past
// the rows drawn with them, then 2 rows up; wrapping round, their first
// rows read rows they never draw.
static void SpritesReadingRowsTheyDrewAbove(void)
{
    Strips();
    Reg(GS_TEST_1, 0);
    Reg(GS_TEX0_1, Tex0(0, WIDTH / 64, PSMCT32, 8));
    UvSprite(0, 0, 256, 128, 0, 216, 256, 344);
    UvSprite(0, 0, 256, 128, 0, 254, 256, 382);
}

// Held primitives drawn in bands, each reading a little ahead of what it
// draws over its own frame, each after what the one before drew.
static void HeldPrimitivesOneAfterAnother(void)
{
    Strips();
    Reg(GS_TEST_1, 0);
    Reg(GS_TEX0_1, Tex0(0, WIDTH / 64, PSMCT32, 8));
    for (int i = 0; i < 4; i++)
        UvSprite(0, 0, 256, 250, 1 + i, 2 + i, 257 + i, 252 + i, ABE);
}

// Held sprites two rows high, each over the frame as the one before left
// it: a ripple read three rows below and to the left, inside one band or
// across two.
static void ThinHeldSpritesOneAfterAnother(void)
{
    Strips();
    Reg(GS_TEST_1, 0);
    Reg(GS_TEX0_1, Tex0(0, WIDTH / 64, PSMCT32, 8));
    for (int y = 60; y < 140; y += 2)
        UvSprite(100, y, 256, y + 2, 100 - y % 7, y + 3, 256 - y % 7, y + 5, ABE);
    // Inside one band, each row reading, 70 texels behind each pixel and
    // wrapping round, the page its own first pixels drew.
    UvSprite(0, 164, 256, 168, 186, 164, 442, 168, ABE);
}

// Held sprites two rows high, nearest, each copying the two rows above it:
// what the one before drew.
static void ThinHeldSpritesReadingWhatTheOneBeforeDrew(void)
{
    Strips();
    Reg(GS_TEST_1, 0);
    Reg(GS_TEX1_1, 0);
    Reg(GS_TEX0_1, Tex0(0, WIDTH / 64, PSMCT32, 8));
    for (int y = 40; y < 100; y += 2)
        UvSprite(0, y, 256, y + 2, 0, y - 2, 256, y);
}

// Held sprites two rows high, nearest, each reading the bytes of the two
// rows it draws as 8-bit texels through a palette, its second row those
// its first drew over: each reads what it draws, none what another draws.
static void ThinHeldSpritesReadingTheirOwnRowsAsBytes(void)
{
    Strips();
    std::vector<uint32_t> palette(256);
    for (unsigned int i = 0; i < 256; i++)
        palette[i] = (i * 0x00050309u ^ 0x00A05010u) | 0x80u << 24;
    WriteImage(PALETTE, 1, PSMCT32, 16, 16, palette);
    Reg(GS_TEST_1, 0);
    Reg(GS_TEX1_1, 0);
    // The frame's rows 2j and 2j + 1, pixels 0 to 127, are its 8-bit rows
    // 4j to 4j + 3; each page is read before it is drawn.
    Reg(GS_TEX0_1, Tex0(0, WIDTH / 64, PSMT8, 8) | (uint64_t)PALETTE << 37 | 1ull << 61);
    for (int j = 4; j < 16; j++)
        UvSprite(0, 2 * j, 256, 2 * j + 2, 0, 4 * j + 2, 102, 4 * j - 2);
}

// A triangle through ST over its own frame, reading a few texels ahead:
// along its first rows each page is read just before its first pixel is
// drawn.
static void HeldTriangleReadingAhead(void)
{
    Strips();
    Reg(GS_TEST_1, 0);
    Reg(GS_TEX0_1, Tex0(0, WIDTH / 64, PSMCT32, 8));
    Reg(GS_PRIM, PRIM_TRIANGLE | IIP | TME);
    StVertex(0, 0, 6 / 256.0f, 4 / 256.0f, 1.0f, 0x80808080, 0);
    StVertex(250, 0, 256 / 256.0f, 4 / 256.0f, 1.0f, 0x80F08080, 0);
    StVertex(0, 250, 6 / 256.0f, 254 / 256.0f, 1.0f, 0x808080F0, 0);
}

// A held sprite drawing rows 128 to 255 reads, a little ahead and wrapping
// round, rows 0 to 20 past its scissor as they are, in its last rows; the
// next primitive draws over them in the first.
static void HeldSpriteReadingWhatTheNextDraws(void)
{
    Strips();
    Reg(GS_TEST_1, 0);
    Reg(GS_TEX0_1, Tex0(0, WIDTH / 64, PSMCT32, 8));
    Reg(GS_SCISSOR_1, (uint64_t)(WIDTH - 1) << 16 | (uint64_t)128 << 32 | (uint64_t)(HEIGHT - 1) << 48);
    UvSprite(0, 128, 256, 256, 3, 148, 259, 276);
    Reg(GS_SCISSOR_1, (uint64_t)(WIDTH - 1) << 16 | (uint64_t)(HEIGHT - 1) << 48);
    FlatSprite(0, 0, 256, 64, 0x80304050);
}

// The second primitive reads what the first drew.
static void TextureDrawnByThePrimitiveBefore(void)
{
    Strips();
    Reg(GS_TEST_1, 0);
    Frame(SOURCE / 32, PSMCT32);
    for (int i = 0; i < 8; i++)
        FlatSprite(0, i * 8, 64, i * 8 + 8, 0x80000000u | (uint32_t)(i * 0x1F0F07));
    Frame(0, PSMCT32);
    Reg(GS_TEX0_1, Tex0(SOURCE, WIDTH / 64, PSMCT32, 6));
    UvSprite(0, 0, 256, 256, 0, 0, 64, 64);
}

// A primitive writes the texture a queued one reads.
static void WritingWhatAQueuedPrimitiveReads(void)
{
    Reg(GS_TEST_1, 0);
    RampTexture(TEXTURE);
    Reg(GS_TEX0_1, Tex0(TEXTURE, 1, PSMCT32, 6));
    UvSprite(0, 0, 256, 256, 0, 0, 64, 64);
    Reg(GS_FRAME_1, TEXTURE / 32 | 1 << 16 | (uint64_t)PSMCT32 << 24);
    FlatSprite(0, 0, 64, 64, 0x80203040);
    Frame(0, PSMCT32);
    UvSprite(0, 100, 128, 228, 0, 0, 64, 64, ABE);
}

// A 256-entry palette, rewritten by a transfer and reloaded between
// primitives that draw the same indexed texture.
static void PaletteRewrittenBetweenPrimitives(void)
{
    Reg(GS_TEST_1, 0);
    for (unsigned int y = 0; y < 64; y++)
        for (unsigned int x = 0; x < 64; x++)
            HostVramWrite(TEXTURE, 2, PSMT8, x, y, (x * 5 + y * 3) & 0xFF);
    for (int pass = 0; pass < 2; pass++) {
        std::vector<uint32_t> palette(256);
        for (unsigned int i = 0; i < 256; i++)
            palette[i] = (pass ? 255 - i : i) * 0x010101u | 0x80u << 24;
        WriteImage(PALETTE, 1, PSMCT32, 16, 16, palette);
        Reg(GS_TEX0_1, Tex0(TEXTURE, 2, PSMT8, 6) | (uint64_t)PALETTE << 37 | 1ull << 61);
        UvSprite(0, pass * 128, 256, pass * 128 + 128, 0, 0, 64, 64);
    }
}

// Small sprites of one 4-bit texture, each through a palette of its own
// loaded just before it, more of them than palettes are kept at once: the
// sprites still queued read theirs while later ones load others.
static void EverySpriteItsOwnPalette(void)
{
    Reg(GS_TEST_1, 0);
    for (unsigned int y = 0; y < 64; y++)
        for (unsigned int x = 0; x < 64; x++)
            HostVramWrite(TEXTURE, 2, PSMT4, x, y, (x * 3 + y * 5) & 0xF);
    // Palettes in 31 blocks, so a sprite's and the one 256 palettes later
    // differ.
    enum { PALETTE_BLOCKS = 31 };
    for (unsigned int block = 0; block < PALETTE_BLOCKS; block++) {
        std::vector<uint32_t> palette(16);
        for (unsigned int i = 0; i < 16; i++)
            palette[i] = ((i * 0x110F0Du + block * 0x2B1907u) & 0xFFFFFF) | 0x80u << 24;
        WriteImage(PALETTE + block, 1, PSMCT32, 8, 2, palette);
    }
    for (int i = 0; i < 900; i++) {
        Reg(GS_TEX0_1, Tex0(TEXTURE, 2, PSMT4, 6) | (uint64_t)(PALETTE + i % PALETTE_BLOCKS) << 37 | 1ull << 61);
        int x = i % 32 * 8, y = i / 32 % 32 * 8;
        UvSprite(x, y, x + 8, y + 8, i % 7, i % 5, i % 7 + 8, i % 5 + 8);
    }
}

// Overlapping blended sprites, each through a drawing context of its own
// (the blend's FIX), more of them than contexts are kept at once, with a
// sprite covering nothing between each two: the sprites still queued read
// theirs while later ones decode others.
static void EverySpriteItsOwnContext(void)
{
    Reg(GS_TEST_1, 0);
    FlatSprite(0, 0, WIDTH, HEIGHT, 0x80306090);
    for (int i = 0; i < 1100; i++) {
        Reg(GS_ALPHA_1, 0x64 | (uint64_t)(i * 37 % 256) << 32); // (Cs - Cd) × FIX + Cd
        int x = i * 7 % 240, y = i * 13 % 240;
        Reg(GS_PRIM, PRIM_SPRITE | ABE);
        Vertex(x, y, 0x80000000u | (uint32_t)i * 0x10307u % 0xFFFFFFu);
        Vertex(x + 16, y + 16, 0x80000000u | (uint32_t)i * 0x10307u % 0xFFFFFFu);
        Reg(GS_ALPHA_1, 0x64 | (uint64_t)(i * 53 % 256) << 32);
        FlatSprite(x, y, x, y + 16, 0x80FFFFFF);
    }
}

// A pattern of w x h 32-bit pixels for transfers.
static std::vector<uint32_t> Pattern(unsigned int w, unsigned int h, uint32_t seed)
{
    std::vector<uint32_t> pixels(w * h);
    for (unsigned int i = 0; i < w * h; i++)
        pixels[i] = (i * 0x9E3779B1u ^ seed) | 0x80u << 24;
    return pixels;
}

// A transfer into the texture a queued primitive reads, then a primitive
// reading what it wrote.
static void TransferIntoAQueuedTexture(void)
{
    Reg(GS_TEST_1, 0);
    RampTexture(TEXTURE);
    Reg(GS_TEX0_1, Tex0(TEXTURE, 1, PSMCT32, 6));
    UvSprite(0, 0, 256, 128, 0, 0, 64, 64);
    WriteImage(TEXTURE, 1, PSMCT32, 64, 64, Pattern(64, 64, 0x123456));
    UvSprite(0, 128, 256, 256, 0, 0, 64, 64);
}

// A transfer into the frame under a queued primitive, then a blended
// primitive over both; one into pages no queued primitive uses between.
static void TransferIntoAQueuedFrame(void)
{
    Reg(GS_TEST_1, 0);
    FlatSprite(0, 0, 256, 256, 0x80203040);
    WriteImage(SOURCE, 1, PSMCT32, 64, 64, Pattern(64, 64, 0x654321));
    WriteImage(0, WIDTH / 64, PSMCT32, 96, 80, Pattern(96, 80, 0xABCDEF));
    Reg(GS_PRIM, PRIM_SPRITE | ABE);
    Vertex(32, 32, 0x40C08020);
    Vertex(200, 200, 0x40C08020);
}

// A transfer into pages no queued primitive uses, moved halfway into the
// texture a queued primitive reads.
static void TransferMovedIntoAQueuedTexture(void)
{
    Reg(GS_TEST_1, 0);
    RampTexture(TEXTURE);
    Reg(GS_TEX0_1, Tex0(TEXTURE, 1, PSMCT32, 6));
    UvSprite(0, 0, 256, 128, 0, 0, 64, 64);
    std::vector<uint32_t> pixels = Pattern(64, 64, 0x2468AC);
    WriteImage(SOURCE, 1, PSMCT32, 64, 64, std::vector<uint32_t>(pixels.begin(), pixels.begin() + 64 * 32));
    Reg(GS_BITBLTBUF, (uint64_t)TEXTURE << 32 | 1ull << 48 | (uint64_t)PSMCT32 << 56);
    HostGsWriteImage((const unsigned char *)(pixels.data() + 64 * 32), 64 * 32 * 4);
    UvSprite(0, 128, 256, 256, 0, 0, 64, 64);
}

// A palette partly drawn by a queued primitive, then loaded after a
// transfer elsewhere: the load takes what the primitive drew.
static void PaletteDrawnByAQueuedPrimitive(void)
{
    Reg(GS_TEST_1, 0);
    for (unsigned int y = 0; y < 64; y++)
        for (unsigned int x = 0; x < 64; x++)
            HostVramWrite(TEXTURE, 2, PSMT8, x, y, (x * 5 + y * 3) & 0xFF);
    WriteImage(PALETTE, 1, PSMCT32, 16, 16, Pattern(16, 16, 0x0F0F0F));
    Reg(GS_FRAME_1, PALETTE / 32 | 1 << 16 | (uint64_t)PSMCT32 << 24);
    FlatSprite(0, 0, 16, 8, 0x80604020);
    Frame(0, PSMCT32);
    WriteImage(SOURCE, 1, PSMCT32, 8, 8, Pattern(8, 8, 0x777777));
    Reg(GS_TEX0_1, Tex0(TEXTURE, 2, PSMT8, 6) | (uint64_t)PALETTE << 37 | 1ull << 61);
    UvSprite(0, 0, 256, 256, 0, 0, 64, 64);
}

// What a transfer reads between two primitives is what the first drew.
static void ReadBackBetweenPrimitives(void)
{
    Strips();
    ReadBack(0, 10, 20, 200, 200);
    Reg(GS_TEST_1, 0);
    FlatSprite(0, 0, 256, 256, 0x80102030);
    ReadBack(0, 0, 0, 256, 256);
}

// The same pages drawn as a 32-bit and then a 16-bit frame, and with a
// depth buffer lying over the frame.
static void SamePagesThroughOtherLayouts(void)
{
    Strips();
    Frame(0, PSMCT16);
    Reg(GS_TEST_1, 0);
    Reg(GS_PRIM, PRIM_TRIANGLE | IIP);
    Vertex(0, 0, 0x800000FF);
    Vertex(250, 30, 0x8000FF00);
    Vertex(40, 255, 0x80FF0000);
    Frame(0, PSMCT32, PSMZ16, 2);
    Reg(GS_TEST_1, 1 << 16 | 1 << 17); // ZTE, ALWAYS
    FlatSprite(0, 0, 256, 256, 0x80405060);
}

// A 32-bit frame over rows 0 to 63, the same buffer as a 16-bit frame
// below them, then as a 16-bit frame over those rows, all queued at once.
static void LayoutsTakingTurns(void)
{
    Reg(GS_TEST_1, 0);
    for (int i = 0; i < 4; i++) {
        Frame(0, PSMCT32);
        FlatSprite(0, 0, 256, 64, 0x80102030u + (uint32_t)i);
        Frame(0, PSMCT16);
        FlatSprite(0, 192, 256, 256, 0x80405060u + (uint32_t)i);
        FlatSprite(0, 0, 256, 64, 0x80708090u + (uint32_t)i * 8);
    }
}

// Q near and at zero and S and T far past the texture: texture
// coordinates beyond the integer range, infinite and not a number, each
// nearest and bilinear, repeated and clamped.
static void CoordinatesPastTheIntegerRange(void)
{
    auto vertex = [](int x, int y, float s, float t, float q) {
        Reg(GS_ST, FloatBits(s) | (uint64_t)FloatBits(t) << 32);
        Reg(GS_RGBAQ, 0x80808080u | (uint64_t)FloatBits(q) << 32);
        Reg(GS_XYZ2, (uint64_t)(x * 16 + 3) | (uint64_t)(y * 16 + 5) << 16 | (uint64_t)0x100 << 32);
    };
    RampTexture(TEXTURE);
    Reg(GS_TEST_1, 0);
    for (int pass = 0; pass < 4; pass++) {
        Reg(GS_TEX1_1, pass & 1 ? 1 << 5 | 1 << 6 : 0);
        Reg(GS_CLAMP_1, pass & 2 ? 1 | 1 << 2 : 0);
        Reg(GS_TEX0_1, Tex0(TEXTURE, 1, PSMCT32, 6));
        int left = pass * 64;
        Reg(GS_PRIM, PRIM_FAN | TME);
        vertex(left + 32, 60, 0.5f, 0.5f, 1.0f);
        vertex(left, 0, 3.0f, -2.0f, 1e-6f);
        vertex(left + 63, 0, -1e5f, 1e5f, 1e-30f);
        vertex(left + 63, 120, 0.25f, 0.75f, -1e-7f);
        vertex(left, 120, 1e30f, -1e30f, 0.5f);
        Reg(GS_PRIM, PRIM_TRIANGLE | TME);
        vertex(left, 130, 0.0f, 0.0f, 0.0f); // 0 ÷ 0
        vertex(left + 63, 130, 0.0f, 0.0f, 0.0f);
        vertex(left, 190, 0.0f, 0.0f, 0.0f);
        vertex(left + 63, 135, 2.0f, -3.0f, 0.0f); // infinite
        vertex(left + 63, 250, 1.0f, 5.0f, 0.0f);
        vertex(left + 2, 250, -4.0f, 1.0f, 0.0f);
    }
}

// Blended sprites, small and large, near the top and the bottom in turn:
// more than the drawing queue holds at once, every pixel depending on the
// order its primitives were drawn in, batches leaving the bands between
// their primitives untouched.
static void ManyBlendedSprites(void)
{
    Reg(GS_TEST_1, 0);
    for (int i = 0; i < 1200; i++) {
        int size = i % 3 ? 6 + i % 11 : 48 + i % 17;
        int x = i * 37 % (WIDTH - size), y = i % 2 ? i * 13 % 64 : HEIGHT - size - i * 7 % 64;
        uint32_t rgba = 0x40000000u | ((uint32_t)i * 0x0B0703u & 0xFFFFFF);
        Reg(GS_PRIM, PRIM_SPRITE | ABE);
        Vertex(x, y, rgba);
        Vertex(x + size, y + size, rgba);
    }
}

typedef struct Scene {
    const char *name;
    void (*draw)(void);
} Scene;

// A drawing context's choices: frame and depth formats, TEST, ALPHA,
// COLCLAMP, FBMSK, ZMSK and TCC.
typedef struct PipelineCase {
    const char *name;
    unsigned int psm, zpsm;
    uint64_t test, alpha;
    bool colclamp;
    uint32_t fbmsk;
    bool zmsk, tcc;
} PipelineCase;

enum : uint64_t { ATE = 1, DATE = 1 << 14, DATM = 1 << 15, ZTE = 1 << 16 };
static constexpr uint64_t AlphaTest(unsigned int atst, unsigned int aref, unsigned int afail)
{
    return ATE | atst << 1 | aref << 4 | afail << 12;
}
static constexpr uint64_t DepthTest(unsigned int ztst) { return ZTE | (uint64_t)ztst << 17; }
static constexpr uint64_t Blending(unsigned int a, unsigned int b, unsigned int c, unsigned int d, unsigned int fix = 0)
{
    return a | b << 2 | c << 4 | d << 6 | (uint64_t)fix << 32;
}

static const PipelineCase pipeline_cases[] = {
    {"16-bit frame and depth, blended, DATE of clear alpha", PSMCT16, PSMZ16, DepthTest(2) | DATE, Blending(0, 1, 0, 1),
     true, 0, false, true},
    {"24-bit frame, 32-bit depth GREATER, Cd × Ad + Cs wrapping", PSMCT24, PSMZ32, DepthTest(3), Blending(1, 2, 1, 0),
     false, 0, false, true},
    {"alpha GEQUAL keeping RGB only, FBMSK", PSMCT32, PSMZ24, AlphaTest(5, 0x60, 3) | DepthTest(2),
     Blending(0, 1, 0, 1), true, 0x00FF00F0, false, true},
    {"alpha LESS writing the frame only, depth ALWAYS, no TCC", PSMCT32, PSMZ24, AlphaTest(2, 0x90, 1) | DepthTest(1),
     Blending(0, 1, 0, 1), true, 0, false, false},
    {"alpha NOTEQUAL writing depth only, (Cs - Cd) × Ad", PSMCT32, PSMZ24, AlphaTest(7, 0x80, 2) | DepthTest(2),
     Blending(0, 1, 1, 2), false, 0, false, true},
    {"alpha NEVER keeping nothing", PSMCT32, PSMZ24, AlphaTest(0, 0, 0) | DepthTest(2), Blending(0, 1, 0, 1), true, 0,
     false, true},
    {"alpha LEQUAL and EQUAL keeping RGB of a 16-bit frame, DATE of set alpha", PSMCT16S, PSMZ24,
     AlphaTest(3, 0x60, 3) | DATE | DATM, Blending(2, 1, 2, 0, 0x40), true, 0x7C00, false, true},
    {"depth masked, (0 - Cs) × As + Cd clamped", PSMCT32, PSMZ16S, DepthTest(2), Blending(2, 0, 0, 1), true,
     0xFF000000u, true, true},
};
static const PipelineCase *pipeline_case;

// The strips, then the case's context over them: a fan of Gouraud,
// textured triangles whose alpha lies either side of the tests'
// reference, a flat triangle and a textured sprite, all blended.
static void PipelineScene(void)
{
    const PipelineCase *c = pipeline_case;
    Strips();
    Reg(GS_FRAME_1, (uint64_t)(WIDTH / 64) << 16 | (uint64_t)c->psm << 24 | (uint64_t)c->fbmsk << 32);
    Reg(GS_ZBUF_1, ZBP | (uint64_t)(c->zpsm & 0xF) << 24 | (uint64_t)c->zmsk << 32);
    Reg(GS_TEST_1, c->test);
    Reg(GS_ALPHA_1, c->alpha);
    Reg(GS_COLCLAMP, c->colclamp);
    Reg(GS_TEX0_1, Tex0(TEXTURE, 1, PSMCT32, 6, c->tcc ? TCC : 0));
    static const int rim[][2] = {{128, 8}, {240, 60}, {250, 200}, {130, 250}, {10, 190}, {20, 40}, {128, 8}};
    Reg(GS_PRIM, PRIM_FAN | IIP | TME | ABE);
    StVertex(128, 128, 0.5f, 0.5f, 1.2f, 0x60C08040, 0x2000);
    for (int i = 0; i < 7; i++)
        StVertex(rim[i][0], rim[i][1], rim[i][0] / 256.0f, rim[i][1] / 256.0f, 1.0f + i * 0.1f,
                 (uint32_t)(0x10 + i * 40) << 24 | (uint32_t)(0xF0 - i * 30) << 16 | 0x30A0F0u, (uint32_t)(0x800 + i * 0x400));
    Reg(GS_PRIM, PRIM_TRIANGLE | ABE);
    Vertex(30, 20, 0x20FFFFFF, 0x1800);
    Vertex(200, 90, 0x20FFFFFF, 0x1800);
    Vertex(60, 230, 0x70F08010, 0x1800);
    UvSprite(100, 40, 180, 120, 0, 0, 64, 64, ABE);
}

static const Scene scenes[] = {
    {"strips", Strips},
    {"a primitive drawing over its own texture", OverItsOwnTexture},
    {"sprites reading their own frame through ST", SpritesReadingTheirOwnFrameThroughSt},
    {"rows reading what their own pixels drew", RowsReadingWhatTheirOwnPixelsDrew},
    {"rows reading the depth their own pixels wrote", RowsReadingTheDepthTheirOwnPixelsWrote},
    {"a depth buffer over the frame's own pages", DepthOverTheFramesOwnPages},
    {"sprites reading rows they drew above", SpritesReadingRowsTheyDrewAbove},
    {"held primitives one after another", HeldPrimitivesOneAfterAnother},
    {"thin held sprites one after another", ThinHeldSpritesOneAfterAnother},
    {"thin held sprites reading what the one before drew", ThinHeldSpritesReadingWhatTheOneBeforeDrew},
    {"thin held sprites reading their own rows as bytes", ThinHeldSpritesReadingTheirOwnRowsAsBytes},
    {"a held triangle reading ahead", HeldTriangleReadingAhead},
    {"a held sprite reading what the next draws", HeldSpriteReadingWhatTheNextDraws},
    {"a texture drawn by the primitive before", TextureDrawnByThePrimitiveBefore},
    {"a primitive writing what a queued one reads", WritingWhatAQueuedPrimitiveReads},
    {"a palette rewritten between primitives", PaletteRewrittenBetweenPrimitives},
    {"every sprite through its own palette", EverySpriteItsOwnPalette},
    {"every sprite through its own drawing context", EverySpriteItsOwnContext},
    {"a local-to-host transfer between two primitives", ReadBackBetweenPrimitives},
    {"a transfer into the texture a queued primitive reads", TransferIntoAQueuedTexture},
    {"a transfer into the frame a queued primitive draws", TransferIntoAQueuedFrame},
    {"a transfer moved into the texture a queued primitive reads", TransferMovedIntoAQueuedTexture},
    {"a palette drawn by a queued primitive, loaded after a transfer", PaletteDrawnByAQueuedPrimitive},
    {"the same pages through other layouts", SamePagesThroughOtherLayouts},
    {"layouts taking turns over the same pages", LayoutsTakingTurns},
    {"many blended sprites", ManyBlendedSprites},
    {"coordinates past the integer range", CoordinatesPastTheIntegerRange},
};

// Video memory and what was read back after the scene, drawn on so many
// threads, or by the reference with 0.
static std::vector<unsigned char> Drawn(const Scene &scene, int threads)
{
    HostDrawUseReference(threads == 0);
    HostDrawSetThreads(threads ? threads : 1);
    std::vector<uint64_t> registers(256);
    HostGsSetRegisters(registers.data());
    memset(HostVram(), 0, HOST_VRAM_SIZE);
    read_back.clear();
    StartScene();
    scene.draw();
    std::vector<unsigned char> drawn(HostVram(), HostVram() + HOST_VRAM_SIZE);
    drawn.insert(drawn.end(), read_back.begin(), read_back.end());
    HostDrawUseReference(false);
    return drawn;
}

TEST(HostDrawThreads, EverySceneLeavesVideoMemoryAsTheReferenceDoesOnAnyNumberOfThreads)
{
    for (const Scene &scene : scenes) {
        std::vector<unsigned char> reference = Drawn(scene, 0);
        for (int threads : {1, 2, 8})
            EXPECT_TRUE(Drawn(scene, threads) == reference) << scene.name << " on " << threads << " threads";
    }
}

// The scenes draw something, so matching means something.
TEST(HostDrawThreads, TheScenesDraw)
{
    for (const Scene &scene : scenes) {
        std::vector<unsigned char> drawn = Drawn(scene, 2);
        EXPECT_NE(std::count(drawn.begin(), drawn.begin() + WIDTH * HEIGHT * 4, 0), WIDTH * HEIGHT * 4) << scene.name;
    }
}

TEST(HostDrawThreads, EveryPipelineChoiceShadesAsTheReferenceDoes)
{
    for (const PipelineCase &c : pipeline_cases) {
        pipeline_case = &c;
        Scene scene = {c.name, PipelineScene};
        std::vector<unsigned char> reference = Drawn(scene, 0);
        for (int threads : {1, 2})
            EXPECT_TRUE(Drawn(scene, threads) == reference) << c.name << " on " << threads << " threads";
    }
}

// A texture of each format sampled by a perspective fan, UV triangles and
// a UV sprite, each bilinear and nearest, repeated and clamped, with
// coordinates past its edges: every fetch path of the sampler.
typedef struct TextureFormatCase {
    const char *name;
    unsigned int psm, bits;
} TextureFormatCase;

static const TextureFormatCase texture_format_cases[] = {
    {"PSMCT32", PSMCT32, 32}, {"PSMCT24", PSMCT24, 24}, {"PSMCT16", PSMCT16, 16}, {"PSMCT16S", PSMCT16S, 16},
    {"PSMT8", PSMT8, 8},      {"PSMT4", PSMT4, 4},      {"PSMT8H", PSMT8H, 8},    {"PSMT4HL", PSMT4HL, 4},
    {"PSMT4HH", PSMT4HH, 4},
};
static const TextureFormatCase *texture_format_case;

static void TextureFormatScene(void)
{
    const TextureFormatCase *c = texture_format_case;
    uint64_t mask = (1ull << c->bits) - 1;
    for (unsigned int y = 0; y < 64; y++)
        for (unsigned int x = 0; x < 64; x++)
            HostVramWrite(TEXTURE, 2, c->psm, x, y, (unsigned int)(((x * 0x9E3779B1u) ^ (y * 0x85EBCA77u)) & mask));
    std::vector<uint32_t> palette(256);
    for (unsigned int i = 0; i < 256; i++)
        palette[i] = i * 0x00030507u | (i * 3 & 0xFF) << 24;
    WriteImage(PALETTE, 1, PSMCT32, 16, 16, palette);
    Reg(GS_TEST_1, 0);
    for (int pass = 0; pass < 4; pass++) {
        bool linear = pass & 1, clamp = pass & 2;
        Reg(GS_TEX1_1, linear ? 1 << 5 | 1 << 6 : 0);
        Reg(GS_CLAMP_1, clamp ? 1 | 1 << 2 : 0);
        Reg(GS_TEX0_1, Tex0(TEXTURE, 2, c->psm, 6) | (uint64_t)PALETTE << 37 | 1ull << 61);
        int top = pass * 64;
        Reg(GS_PRIM, PRIM_FAN | IIP | TME);
        StVertex(40, top + 32, 0.5f, 0.5f, 1.3f, 0x80808080, 0x100);
        StVertex(0, top, -0.4f, -0.3f, 1.0f, 0x80FF8040, 0x100);
        StVertex(80, top + 2, 1.4f, -0.2f, 1.6f, 0x8040FF80, 0x100);
        StVertex(78, top + 63, 1.3f, 1.5f, 0.9f, 0x808040FF, 0x100);
        StVertex(2, top + 60, -0.2f, 1.2f, 1.1f, 0x80FFFFFF, 0x100);
        Reg(GS_PRIM, PRIM_TRIANGLE | TME | FST);
        Reg(GS_UV, (uint64_t)(-20 * 16 & 0x3FFF) | (uint64_t)(5 * 16 + 7) << 16);
        Vertex(90, top, 0x80808080);
        Reg(GS_UV, (uint64_t)(90 * 16 + 3) | (uint64_t)(0 * 16) << 16);
        Vertex(170, top + 10, 0x80808080);
        Reg(GS_UV, (uint64_t)(30 * 16 + 9) | (uint64_t)(80 * 16) << 16);
        Vertex(120, top + 63, 0x80808080);
        UvSprite(180, top, 250, top + 60, 0, 0, 77, 70);
    }
}

TEST(HostDrawThreads, EveryTextureFormatSamplesAsTheReferenceDoes)
{
    for (const TextureFormatCase &c : texture_format_cases) {
        texture_format_case = &c;
        Scene scene = {c.name, TextureFormatScene};
        std::vector<unsigned char> reference = Drawn(scene, 0);
        EXPECT_NE(std::count(reference.begin(), reference.begin() + WIDTH * HEIGHT * 4, 0), WIDTH * HEIGHT * 4)
            << c.name << " draws";
        for (int threads : {1, 2})
            EXPECT_TRUE(Drawn(scene, threads) == reference) << c.name << " on " << threads << " threads";
    }
}
