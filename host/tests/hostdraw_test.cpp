// The GS's drawing: which pixels a primitive covers, with which colour and
// depth, in which buffer.
#include "host/hostdraw.h"
#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hostvram.h"
#include "host/hostgsframe.h"
#include "host/hostpng.h"
#include "host/testsupport/consoletest.h"
#include "host/tests/bustest.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

// Checks the GS model's drawing by writing GS registers or whole GIF packets, letting the vertex
// writes draw, and comparing the pixels and depths left in video memory with values worked out by
// hand. A case usually calls Target to lay out and clear the buffers, changes the registers under
// test, writes PRIM, then sends vertices through helpers that write colour and texture coordinates
// ahead of the position. The fixtures zero the GS registers before a case, but loops inside a case
// carry registers over from row to row, so state that Target does not rewrite must be set again.
// Later cases cover textures, blending, pixel tests, trace entries for modes not drawn, malformed
// input, and recording a frame and replaying it.
enum { PRIM_POINT, PRIM_LINE, PRIM_LINE_STRIP, PRIM_TRIANGLE, PRIM_STRIP, PRIM_FAN, PRIM_SPRITE };
enum { IIP = 1 << 3, CTXT = 1 << 9 };

static void Reg(unsigned int reg, uint64_t value) { HostGsWrite(HOST_GIF_PATH2, reg, value); }

// A vertex at (x, y) in pixels, fractions in sixteenths, from the offset.
static void Vertex(double x, double y, uint32_t rgba = 0xFFFFFFFF, uint32_t z = 0, unsigned int reg = GS_XYZ2)
{
    // The position write is what adds the vertex, and it takes the colour current at that moment,
    // so RGBAQ goes first. The upper half of this RGBAQ value is zero, which leaves Q at 0;
    // vertices that use ST go through StqVertex instead.
    Reg(GS_RGBAQ, rgba);
    // Coordinates are 12.4 fixed point, and the 1024 matches XYOFFSET in Target. An x of 2.5
    // becomes 40 + 16384 = 16424. The bias keeps coordinates down to -1024 from going negative
    // before the cast, so -10 gives 16224 and a sprite can start left of the buffer.
    Reg(reg, (uint64_t)(int)(x * 16 + 1024 * 16) | (uint64_t)(int)(y * 16 + 1024 * 16) << 16 | (uint64_t)z << 32);
}

// 64 x 64 buffers in the format given, context 1's at block 0, context
// 2's at block 64, and a Z buffer at block 128; the drawing offset puts
// (0, 0) at GS coordinate 1024.
static void Target(unsigned int psm = PSMCT32, bool z = false)
{
    for (unsigned int context : {0u, 1u}) {
        // FRAME counts its base in pages of 32 blocks, so page 2 for context 2 is the block 64
        // that the cases read. A 64 x 64 buffer of 32 bits takes two pages, which keeps the two
        // frames and the Z buffer at page 4 from overlapping.
        Reg(GS_FRAME_1 + context, (uint64_t)(context * 2) | 1 << 16 | (uint64_t)psm << 24);
        // ZBUF holds the low four bits of the Z format, hence the mask. Both contexts share this
        // one depth buffer.
        Reg(GS_ZBUF_1 + context, 4 | (uint64_t)(PSMZ32 & 0xF) << 24);
        Reg(GS_SCISSOR_1 + context, (uint64_t)63 << 16 | (uint64_t)63 << 48);
        Reg(GS_XYOFFSET_1 + context, (uint64_t)1024 * 16 | (uint64_t)1024 * 16 << 32);
        // With z set, the depth test is on and passes everything, so a primitive's depth is stored
        // whatever was there. Otherwise TEST is cleared altogether, so a case must write its own
        // TEST value after calling Target, not before.
        Reg(GS_TEST_1 + context, z ? 1 << 16 | 1 << 17 : 0);
    }
    // The fixture leaves this register at 0, which would take the texture, blend and context bits
    // from PRMODE. With 1 they come from the PRIM value a case writes.
    Reg(GS_PRMODECONT, 1);
    // The clear goes straight to video memory, so it depends on no scissor, mask or test. The
    // frames are cleared as 32-bit pixels whatever format was asked for, which works because zero
    // bits are zero in the other formats too.
    for (unsigned int y = 0; y < 64; y++)
        for (unsigned int x = 0; x < 64; x++)
            for (unsigned int bp : {0u, 64u, 128u})
                HostVramWrite(bp, 1, bp == 128 ? PSMZ32 : PSMCT32, x, y, 0);
}

// Each case starts from the GS registers as at boot: the texture, blend,
// test and mode registers a case sets outlast it.
class BootGsRegisters : public testing::Test {
protected:
    void SetUp() override
    {
        // All 256 registers become 0, PRMODECONT among them, so a case that draws without Target
        // has to set up its own context. The array is static and const because it is input and the
        // same for every case.
        static const uint64_t boot[256] = {};
        HostGsSetRegisters(boot);
    }
};
// The empty subclasses share this set-up and exist so that the cases are grouped, and can be
// filtered, by subject.
class HostDraw : public BootGsRegisters {};
class HostDrawTexture : public BootGsRegisters {};
class HostDrawBlend : public BootGsRegisters {};
class HostDrawTests : public BootGsRegisters {};
class HostDrawTrace : public BootGsRegisters {};
class HostDrawMalformed : public BootGsRegisters {};
class HostDrawDemo : public BootGsRegisters {};
class HostDrawRecording : public BootGsRegisters {};

// A set makes the comparison independent of scan order, and a failed comparison can print the
// pixels themselves.
typedef std::set<std::pair<int, int>> Pixels;

// The pixels of the buffer at bp holding the value.
static Pixels Holding(unsigned int value, unsigned int bp = 0, unsigned int psm = PSMCT32)
{
    // The whole pixel has to match, alpha included: a sprite drawn with 0xFF is found as
    // 0x000000FF, not as 0xFF0000FF. The scan assumes a buffer 64 pixels wide and covers 64 rows.
    Pixels pixels;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            if (HostVramRead(bp, 1, psm, x, y) == value)
                pixels.insert({x, y});
    return pixels;
}

static Pixels Rect(int x0, int y0, int x1, int y1) // inclusive
{
    Pixels pixels;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            pixels.insert({x, y});
    return pixels;
}

// A pixel's centre sits at its whole coordinate, and the low edge is in while the high edge is
// out. From 2.5 to 5.5 the columns are therefore 3, 4 and 5, and from 3.0625 to 6 the rows are 4
// and 5. From -10 to 3 the scissor leaves columns 0 to 2.
TEST_F(HostDraw, ASpriteCoversThePixelsWhoseCentresLieInside)
{
    const struct {
        double x0, y0, x1, y1;
        Pixels covered;
    } cases[] = {
        {2, 3, 5, 6, Rect(2, 3, 4, 5)},
        {2.5, 3.0625, 5.5, 6, Rect(3, 4, 5, 5)},
        {5, 6, 2, 3, Rect(2, 3, 4, 5)},          // corners in either order
        {-10, 60, 3, 80, Rect(0, 60, 2, 63)},     // cut by the scissor
        {4, 4, 4, 9, {}},                         // no width
    };
    for (const auto &c : cases) {
        Target();
        Reg(GS_PRIM, PRIM_SPRITE);
        Vertex(c.x0, c.y0, 0x11111111);
        Vertex(c.x1, c.y1, 0x80402010);
        EXPECT_EQ(Holding(0x80402010), c.covered) << c.x0 << "," << c.y0;
        EXPECT_TRUE(Holding(0x11111111).empty()) << "a sprite takes its last vertex's colour";
    }
}

// Two triangles that share an edge, as a strip or as a fan, cover every
// pixel of their quad once.
TEST_F(HostDraw, TrianglesSharingAnEdgeCoverEachPixelOnce)
{
    const double quad[4][2] = {{1.5, 2}, {9, 1.25}, {2, 12.5}, {10.25, 11}};
    Pixels halves[2];
    // The first half uses corners 0, 1, 2 and the second 1, 2, 3, so the edge from corner 1 to
    // corner 2 is shared. Drawing them apart is what can show a pixel covered twice: in one
    // picture the second triangle would write the same colour over the first.
    for (int half = 0; half < 2; half++) {
        Target();
        Reg(GS_PRIM, PRIM_TRIANGLE);
        for (int i = half; i < half + 3; i++)
            Vertex(quad[i][0], quad[i][1], 0x000000FF);
        halves[half] = Holding(0x000000FF);
    }
    Pixels both;
    for (const auto &p : halves[0]) {
        EXPECT_EQ(halves[1].count(p), 0u) << p.first << "," << p.second;
        both.insert(p);
    }
    both.insert(halves[1].begin(), halves[1].end());
    Target();
    // A strip takes the corners in order and forms triangles 0 1 2 and 1 2 3, the same pair as the
    // halves, so it must give their union.
    Reg(GS_PRIM, PRIM_STRIP);
    for (const auto &v : quad)
        Vertex(v[0], v[1], 0x000000FF);
    EXPECT_EQ(Holding(0x000000FF), both);
    Target();
    Reg(GS_PRIM, PRIM_FAN); // 1, 0, 2, 3 fans out from vertex 1
    // Each fan triangle keeps the first vertex: 1 0 2, then 1 2 3. These are again the two halves,
    // with the first one's corners in another order, so the winding must not change the coverage.
    for (int i : {1, 0, 2, 3})
        Vertex(quad[i][0], quad[i][1], 0x000000FF);
    EXPECT_EQ(Holding(0x000000FF), both);
    // Without fixed points the comparisons above would also hold for a model that draws nothing at
    // all.
    EXPECT_TRUE(both.count({5, 6}) && !both.count({0, 0}) && !both.count({11, 11}));
}

TEST_F(HostDraw, FlatShadingTakesTheLastVertexAndGouraudBlends)
{
    // Pixel (1, 1) lies 2/40 of the way from the first vertex, so Gouraud red is 0.95 x 255 = 242,
    // above 0xF0. At (13, 13) the weights are 0.35, 0.325 and 0.325, giving about 89, 83 and 83,
    // each within 8 of a third of 255. Flat shading gives the last vertex's colour at both places.
    for (unsigned int shading : {0u, (unsigned int)IIP}) {
        Target();
        Reg(GS_PRIM, PRIM_TRIANGLE | shading);
        Vertex(0, 0, 0xFF0000FF);
        Vertex(40, 0, 0xFF00FF00);
        Vertex(0, 40, 0xFFFF0000);
        unsigned int near_first = HostVramRead(0, 1, PSMCT32, 1, 1);
        unsigned int middle = HostVramRead(0, 1, PSMCT32, 13, 13);
        if (shading) {
            EXPECT_GT(near_first & 0xFF, 0xF0u);
            EXPECT_NEAR((double)(middle & 0xFF), 255.0 / 3, 8);
            EXPECT_NEAR((double)(middle >> 8 & 0xFF), 255.0 / 3, 8);
            EXPECT_NEAR((double)(middle >> 16 & 0xFF), 255.0 / 3, 8);
        } else {
            EXPECT_EQ(near_first, 0xFFFF0000u);
            EXPECT_EQ(middle, 0xFFFF0000u);
        }
    }
}

TEST_F(HostDraw, XyzWithoutKickAddsAVertexThatDrawsNothing)
{
    Target();
    Reg(GS_PRIM, PRIM_STRIP);
    Vertex(0, 0, 0xFF, 0, GS_XYZ3);
    Vertex(8, 0, 0xFF, 0, GS_XYZ3);
    Vertex(0, 8, 0xFF, 0, GS_XYZ3);
    EXPECT_TRUE(Holding(0xFF).empty());
    // The three vertices before this filled the strip's queue without drawing, so this one
    // completes the triangle (8, 0), (0, 8), (8, 8). Pixel (7, 7) lies in it, while (0, 0) belongs
    // to the triangle that was not kicked.
    Vertex(8, 8, 0xFF);
    Pixels drawn = Holding(0xFF);
    EXPECT_TRUE(drawn.count({7, 7}) && !drawn.count({0, 0})) << "only the second triangle";
}

// What tests of the game alone ask for: each kind of primitive is counted
// and leaves video memory alone, and drawing comes back after.
TEST_F(HostDraw, SkippedPixelsLeaveVideoMemoryButCountThePrimitives)
{
    Target();
    HostDrawSkipPixels(true);
    unsigned long long before = HostDrawCount();
    // Every kind gets three vertices, which make three points, one line, one triangle and one
    // sprite. The third vertex of the line and of the sprite is left unpaired, and the next PRIM
    // write must drop it or the counts that follow would shift.
    for (unsigned int prim : {PRIM_POINT, PRIM_LINE, PRIM_TRIANGLE, PRIM_SPRITE}) {
        Reg(GS_PRIM, prim);
        Vertex(1, 1, 0xFF);
        Vertex(9, 1, 0xFF);
        Vertex(1, 9, 0xFF);
    }
    EXPECT_EQ(HostDrawCount() - before, 3u + 1 + 1 + 1);
    EXPECT_TRUE(Holding(0xFF).empty());
    // Later cases in the same run read pixels, so skipping must not stay on past this one. The
    // sprite after it also shows that the unpaired vertex from the loop is gone.
    HostDrawSkipPixels(false);
    Reg(GS_PRIM, PRIM_SPRITE);
    Vertex(1, 1, 0xFF);
    Vertex(9, 9, 0xFF);
    EXPECT_EQ(Holding(0xFF), Rect(1, 1, 8, 8));
}

// The line from x 2 to 6 covers 2 to 5. In the strip the corner (10, 13) is left out by the first
// segment and drawn as the start of the second, and (12, 13) is left out as the strip's end. The
// point at 20.4, 30.6 is stored as 20.375, 30.5625 and rounds to pixel (20, 31).
TEST_F(HostDraw, LinesLeaveOutTheirLastPixelAndPointsRound)
{
    Target();
    Reg(GS_PRIM, PRIM_LINE);
    Vertex(2, 5, 0xAA);
    Vertex(6, 5, 0xAA);
    EXPECT_EQ(Holding(0xAA), Rect(2, 5, 5, 5));
    Reg(GS_PRIM, PRIM_LINE_STRIP);
    Vertex(10, 10, 0xBB);
    Vertex(10, 13, 0xBB);
    Vertex(12, 13, 0xBB);
    Pixels strip = Rect(10, 10, 10, 12);
    strip.insert({10, 13});
    strip.insert({11, 13});
    EXPECT_EQ(Holding(0xBB), strip);
    Reg(GS_PRIM, PRIM_POINT);
    Vertex(20.4, 30.6, 0xCC);
    EXPECT_EQ(Holding(0xCC), Rect(20, 31, 20, 31));
}

TEST_F(HostDraw, DepthIsWrittenOnlyWithTheTestOnAndNoMask)
{
    const struct {
        bool test;
        uint64_t zmsk;
        unsigned int z;
    } cases[] = {{true, 0, 1234}, {true, 1ull << 32, 0}, {false, 0, 0}};
    // Target has just set ZBUF_1 without a mask, so the register is written again with ZMSK at bit
    // 32. The sprite's depth comes from its last vertex: 1234 is expected although the first
    // vertex has 0. With the mask set or the test off, the cleared 0 stays.
    for (const auto &c : cases) {
        Target(PSMCT32, c.test);
        Reg(GS_ZBUF_1, 4 | (uint64_t)(PSMZ32 & 0xF) << 24 | c.zmsk);
        Reg(GS_PRIM, PRIM_SPRITE);
        Vertex(0, 0, 0xFF, 0);
        Vertex(4, 4, 0xFF, 1234);
        EXPECT_EQ(HostVramRead(128, 1, PSMZ32, 2, 2), c.z) << c.test << " " << c.zmsk;
    }
}

// Context 2 draws into FRAME_2; with PRMODECONT off the context comes
// from PRMODE.
TEST_F(HostDraw, TheContextComesFromPrimOrPrmode)
{
    const struct {
        unsigned int prmodecont, prim, prmode;
        unsigned int bp; // the buffer drawn into
    } cases[] = {{1, CTXT, 0, 64}, {1, 0, CTXT, 0}, {0, CTXT, 0, 0}, {0, 0, CTXT, 64}};
    // The kind of primitive comes from PRIM in all four rows; PRMODE supplies the context bit and
    // no kind. With PRMODECONT 0 and the context bit set in PRIM alone, the sprite still lands in
    // the buffer at block 0.
    for (const auto &c : cases) {
        Target();
        Reg(GS_PRMODECONT, c.prmodecont);
        Reg(GS_PRMODE, c.prmode);
        Reg(GS_PRIM, PRIM_SPRITE | c.prim);
        Vertex(0, 0, 0x77);
        Vertex(2, 2, 0x77);
        EXPECT_EQ(Holding(0x77, c.bp).size(), 4u) << c.prmodecont << " " << c.prim;
    }
}

// A run of sprites under one PRIM: a register written between two of them,
// or all of them set afresh as a recorded frame restores them, decides how
// the second is drawn.
TEST_F(HostDraw, ARegisterWrittenBetweenPrimitivesTakesEffectAtTheNext)
{
    const struct {
        const char *change;
        std::vector<std::pair<unsigned int, uint64_t>> writes;
        bool all_set_afresh;
        unsigned int bp; // the buffer the second sprite is seen in
        Pixels drawn;
    } cases[] = {
        {"scissor", {{GS_SCISSOR_1, (uint64_t)9 << 16 | (uint64_t)9 << 48}}, false, 0, Rect(8, 8, 9, 9)},
        {"frame", {{GS_FRAME_1, 2 | 1 << 16}}, false, 64, Rect(8, 8, 11, 11)},
        {"frame mask", {{GS_FRAME_1, 1 << 16 | 0xFFFFFFFFull << 32}}, false, 0, {}},
        {"alpha test", {{GS_TEST_1, 1}}, false, 0, {}},
        {"context", {{GS_PRMODECONT, 0}, {GS_PRMODE, CTXT}}, false, 64, Rect(8, 8, 11, 11)},
        {"scissor, set afresh", {{GS_SCISSOR_1, (uint64_t)9 << 16 | (uint64_t)9 << 48}}, true, 0, Rect(8, 8, 9, 9)},
        {"frame, set afresh", {{GS_FRAME_1, 2 | 1 << 16}}, true, 64, Rect(8, 8, 11, 11)},
    };
    for (const auto &c : cases) {
        Target();
        // PRIM is written once, ahead of the first sprite. In the rows that write single registers
        // the second sprite follows with no new PRIM write, so state worked out at PRIM and kept
        // for the run would show up here as a stale scissor, frame, mask, test or context.
        Reg(GS_PRIM, PRIM_SPRITE);
        Vertex(0, 0, 0x33);
        Vertex(2, 2, 0x33);
        if (c.all_set_afresh) {
            // All current values are read back first and the row's change is laid over them, so
            // the restore alters nothing else. An array of zeros would lose the offset and the
            // scissor along with it.
            uint64_t registers[256];
            for (unsigned int reg = 0; reg < 256; reg++)
                registers[reg] = HostGsRegisterValue(reg);
            for (const auto &[reg, value] : c.writes)
                registers[reg] = value;
            HostGsSetRegisters(registers);
        } else {
            for (const auto &[reg, value] : c.writes)
                Reg(reg, value);
        }
        Vertex(8, 8, 0x55);
        Vertex(12, 12, 0x55);
        // Drawing may still be under way on other threads when the last vertex has been sent, so
        // the case waits for it before reading the picture.
        HostDrawWait();
        EXPECT_EQ(Holding(0x55, c.bp), c.drawn) << c.change;
        // The first sprite was sent under the old registers, so its four pixels must survive in
        // the buffer at block 0 even in the rows where the second sprite goes elsewhere or draws
        // nothing.
        EXPECT_EQ(Holding(0x33).size(), 4u) << c.change << ": the first is drawn as it was";
    }
}

TEST_F(HostDraw, SixteenBitBuffersTakeFiveBitsPerChannel)
{
    Target(PSMCT16);
    Reg(GS_PRIM, PRIM_SPRITE);
    Vertex(0, 0, 0x80F8843F);
    Vertex(1, 1, 0x80F8843F);
    // Channels lose their low three bits and are not rounded: red 0x3F gives 7, green 0x84 gives
    // 16, blue 0xF8 gives 31, and alpha 0x80 sets the single top bit.
    EXPECT_EQ(HostVramRead(0, 1, PSMCT16, 0, 0), 1u << 15 | 31u << 10 | 16u << 5 | 7u);
}

// Textures live at block 256 and palettes at block 512, past the buffers.
enum { TBP = 256, CBP = 512 };
// These PRIM bits turn on texturing and blending and choose UV over ST. TCC, at bit 34 of TEX0,
// takes alpha from the texture instead of from the vertex.
constexpr unsigned int PRIM_TME = 1 << 4, PRIM_ABE = 1 << 6, PRIM_FST = 1 << 8;
constexpr uint64_t TCC = 1ull << 34;

// Width and height are powers of two, so 4 means 16 texels, and the buffer width counts units of
// 64 texels. The last field crosses bit 32, hence the 64-bit casts. Passing extra bits replaces
// the default TCC, so a caller that adds a palette has to add TCC again.
static uint64_t Tex0(unsigned int psm, unsigned int tw, unsigned int th, uint64_t more = TCC,
                     unsigned int tbp = TBP, unsigned int tbw = 1)
{
    return tbp | (uint64_t)tbw << 14 | (uint64_t)psm << 20 | (uint64_t)tw << 26 | (uint64_t)th << 30 | more;
}

// The palette half of TEX0, to be joined to Tex0's other bits. A load control of 0 leaves the
// palette already loaded in place, so the value can also be used to change the format or entry
// offset alone.
static uint64_t Clut(unsigned int cbp, unsigned int cpsm, unsigned int cld, unsigned int csa = 0)
{
    return (uint64_t)cbp << 37 | (uint64_t)cpsm << 51 | (uint64_t)csa << 56 | (uint64_t)cld << 61;
}

// Texture coordinates in texels, as UV.
static void Uv(double u, double v) { Reg(GS_UV, (uint64_t)(u * 16) | (uint64_t)(v * 16) << 16); }

static uint32_t FloatBits(float f)
{
    // Copying the bytes keeps the exact float pattern without reading the object through a pointer
    // of another type.
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A vertex with ST and the Q of RGBAQ.
static void StqVertex(double x, double y, float s, float t, float q, uint32_t rgba = 0x80808080, uint32_t z = 0)
{
    // ST and Q must both be in their registers before XYZ2 adds the vertex. S and T are expected
    // already multiplied by Q, since the GS divides them by the interpolated Q at each pixel.
    Reg(GS_ST, FloatBits(s) | (uint64_t)FloatBits(t) << 32);
    Reg(GS_RGBAQ, rgba | (uint64_t)FloatBits(q) << 32);
    Reg(GS_XYZ2, (uint64_t)(int)(x * 16 + 1024 * 16) | (uint64_t)(int)(y * 16 + 1024 * 16) << 16 | (uint64_t)z << 32);
}

// A w x h sprite at the origin mapping texel (u0 + x, v0 + y) onto pixel
// (x, y), in MODULATE with 128, which leaves the texel as it is.
static void TexturedSprite(double u0, double v0, int w = 16, int h = 16, unsigned int more = 0)
{
    // The far corner's coordinate is u0 + w at pixel edge w, so u grows by exactly one texel per
    // pixel and pixel 0 samples u0 itself. The texture coordinate is written ahead of each vertex
    // because the vertex takes the one in force.
    Reg(GS_PRIM, PRIM_SPRITE | PRIM_TME | PRIM_FST | more);
    Uv(u0, v0);
    Vertex(0, 0, 0x80808080);
    Uv(u0 + w, v0 + h);
    Vertex(w, h, 0x80808080);
}

static void FillTexture(unsigned int psm, unsigned int value, unsigned int bp = TBP, unsigned int size = 16)
{
    for (unsigned int y = 0; y < size; y++)
        for (unsigned int x = 0; x < size; x++)
            HostVramWrite(bp, 1, psm, x, y, value);
}

static unsigned int Frame(int x, int y) { return HostVramRead(0, 1, PSMCT32, x, y); }

TEST_F(HostDrawTexture, EachTexelFormatExpandsToColourAndAlpha)
{
    enum { TA0 = 0x55, TA1 = 0x66, AEM = 1 << 15 };
    const struct {
        unsigned int psm;
        unsigned int texel;
        uint64_t tcc, aem;
        unsigned int pixel;
    } cases[] = {
        {PSMCT32, 0x40302010, TCC, 0, 0x40302010},
        {PSMCT32, 0x40302010, 0, 0, 0x80302010}, // without TCC the vertex's alpha
        {PSMZ32, 0x40302010, TCC, 0, 0x40302010},
        {PSMCT24, 0x302010, TCC, 0, 0x55302010},
        {PSMZ24, 0x302010, TCC, 0, 0x55302010},
        {PSMCT24, 0, TCC, 0, 0x55000000},
        {PSMCT24, 0, TCC, AEM, 0},
        {PSMCT24, 0x000001, TCC, AEM, 0x55000001},
        {PSMCT16, 0x8000 | 16 << 10 | 31, TCC, 0, 0x668000F8},
        {PSMZ16, 0x8000 | 16 << 10 | 31, TCC, 0, 0x668000F8},
        {PSMCT16, 16 << 10 | 31, TCC, 0, 0x558000F8},
        {PSMCT16, 0, TCC, AEM, 0},
        {PSMCT16, 0x8000, TCC, AEM, 0x66000000},
    };
    // The filled texture makes the sampled position irrelevant, so the result shows the expansion
    // alone. For the 16-bit texel with red 31, blue 16 and the alpha bit set, the channels shift
    // up by three to 0xF8 and 0x80 and alpha becomes TA1, giving 0x668000F8. AEM makes alpha 0 for
    // a black texel, except a 16-bit one whose alpha bit is set.
    for (const auto &c : cases) {
        Target();
        FillTexture(c.psm, c.texel);
        Reg(GS_TEXA, TA0 | c.aem | (uint64_t)TA1 << 32);
        Reg(GS_TEX0_1, Tex0(c.psm, 4, 4, c.tcc));
        TexturedSprite(0, 0, 4, 4);
        EXPECT_EQ(Frame(2, 2), c.pixel) << std::hex << "psm " << c.psm << " texel " << c.texel;
    }
}

TEST_F(HostDrawTexture, ModulateScalesColourAndAlphaByTheTexel)
{
    Target();
    FillTexture(PSMCT32, 0xFF804020);
    Reg(GS_TEX0_1, Tex0(PSMCT32, 4, 4));
    Reg(GS_PRIM, PRIM_SPRITE | PRIM_TME | PRIM_FST);
    Uv(0, 0);
    Vertex(0, 0);
    Uv(4, 4);
    Vertex(4, 4, 0x40FF8080);
    EXPECT_EQ(Frame(1, 1), 0x7FFF4020u) << "255 x 255 / 128 clamps; 0x40 x 0xFF / 128 = 0x7F";
}

// Palette entry i in the 16 x 16 picture the texture module uploads (entries
// 8-15 and 16-23 of every 32 trade places), or the 8 x 2 one of 16 entries.
static void WritePalette(unsigned int cbp, unsigned int cpsm, unsigned int entries, unsigned int (*entry)(unsigned int))
{
    for (unsigned int i = 0; i < entries; i++) {
        // Bits 3 and 4 of the index change places for 256 entries. Entry 9 goes to position 17,
        // which is column 1 of row 1, and entry 17 goes to position 9, column 9 of row 0. Palettes
        // of 16 entries keep their order.
        unsigned int at = entries == 256 ? (i & ~0x18u) | (i & 8) << 1 | (i & 16) >> 1 : i;
        unsigned int width = entries == 256 ? 16 : 8;
        HostVramWrite(cbp, 1, cpsm, at % width, at / width, entry(i));
    }
}

// A 16 x 16 indexed texture whose texel (x, y) holds index y * 16 + x (of
// 16 for PSMT4).
static void IndexTexture(unsigned int psm)
{
    // The buffer width is 2, that is 128 texels, because a page of an 8-bit or 4-bit texture is
    // 128 texels wide. The TEX0 values that read this texture must use the same width or the
    // texels would be found elsewhere.
    for (unsigned int y = 0; y < 16; y++)
        for (unsigned int x = 0; x < 16; x++)
            HostVramWrite(TBP, 2, psm, x, y, psm == PSMT4 ? (y * 16 + x) % 16 : y * 16 + x);
}

TEST_F(HostDrawTexture, IndexedTexelsLookUpTheirPalette)
{
    const struct {
        unsigned int psm, cpsm;
        unsigned int (*entry)(unsigned int);
        unsigned int index;
        unsigned int pixel;
    } cases[] = {
        {PSMT8, PSMCT32, [](unsigned int i) { return i | 0x80000000u; }, 9, 0x80000009},
        {PSMT8, PSMCT32, [](unsigned int i) { return i | 0x80000000u; }, 17, 0x80000011},
        {PSMT8, PSMCT32, [](unsigned int i) { return i << 8 | 0x40000000u; }, 200, 0x4000C800},
        {PSMT8, PSMCT16, [](unsigned int i) { return (i & 31) << 10 | 0x8000u; }, 21, 0x7FA80000},
        {PSMT4, PSMCT32, [](unsigned int i) { return i * 16 | 0x80000000u; }, 11, 0x800000B0},
        {PSMT4, PSMCT16, [](unsigned int i) { return i; }, 3, 0x20000018},
    };
    // Indices 9 and 17 are among those that trade places in the palette, so a missing swap shows
    // up as the wrong red. For a 16-bit palette, entry 21 has blue 21, which expands to 0xA8, and
    // its alpha bit selects TA1, giving 0x7FA80000. Entry 3 without that bit takes TA0 and gives
    // 0x20000018.
    for (const auto &c : cases) {
        Target();
        IndexTexture(c.psm);
        WritePalette(CBP, c.cpsm, c.psm == PSMT8 ? 256 : 16, c.entry);
        Reg(GS_TEXA, 0x20 | (uint64_t)0x7F << 32);
        Reg(GS_TEX0_1, Tex0(c.psm, 4, 4, TCC | Clut(CBP, c.cpsm, 1), TBP, 2));
        TexturedSprite(0, 0);
        EXPECT_EQ(Frame(c.index % 16, c.index / 16), c.pixel) << std::hex << "psm " << c.psm << " cpsm " << c.cpsm
                                                               << " index " << c.index;
    }
}

TEST_F(HostDrawTexture, CsaPicksWhichSixteenEntriesAFourBitTextureUses)
{
    for (unsigned int cpsm : {PSMCT32, PSMCT16}) {
        Target();
        IndexTexture(PSMT4);
        WritePalette(CBP, cpsm, 16, [](unsigned int) { return 0x0001u; });
        WritePalette(CBP + 32, cpsm, 16, [](unsigned int) { return 0x001Fu; });
        // Two palettes are loaded side by side into the CLUT, one in entries 0 to 15 and the other
        // in 16 to 31. The second load must leave the first in place, or the check with offset 0
        // would fail.
        Reg(GS_TEX0_1, Tex0(PSMT4, 4, 4, TCC | Clut(CBP, cpsm, 1, 0), TBP, 2));
        Reg(GS_TEX0_1, Tex0(PSMT4, 4, 4, TCC | Clut(CBP + 32, cpsm, 1, 1), TBP, 2));
        for (unsigned int csa : {0u, 1u}) {
            // With a load control of 0 and another palette base, this write changes just the
            // offset into what is already loaded. Red 1 or 31 comes back unchanged from a 32-bit
            // palette and as 8 or 0xF8 from a 16-bit one.
            Reg(GS_TEX0_1, Tex0(PSMT4, 4, 4, TCC | Clut(0, cpsm, 0, csa), TBP, 2));
            TexturedSprite(0, 0);
            unsigned int red = Frame(5, 0) & 0xFF;
            EXPECT_EQ(red, csa ? (cpsm == PSMCT32 ? 0x1Fu : 0xF8u) : (cpsm == PSMCT32 ? 1u : 8u)) << cpsm << " " << csa;
        }
    }
}

// The CLUT loads at a TEX0 write as CLD says; a palette rewritten in video
// memory is seen only after the next load.
TEST_F(HostDrawTexture, TheClutLoadsAsCldSays)
{
    enum { BLACK = 0x80000000, RED = 0x800000FF, GREEN = 0x8000FF00, OTHER = CBP + 64 };
    const struct {
        unsigned int cld;
        unsigned int first, second;
    } cases[] = {
        {0, BLACK, BLACK}, {1, RED, GREEN}, {2, RED, GREEN}, {3, RED, GREEN}, {4, RED, RED}, {5, RED, RED},
    };
    // Controls 4 and 5 load when the palette base differs from the remembered CBP0 or CBP1, and
    // then remember it. Both start as OTHER, so the first write loads red. At the second write the
    // base matches and the green palette is not loaded. Control 0 leaves the black palette from
    // the set-up in both places.
    for (const auto &c : cases) {
        Target();
        IndexTexture(PSMT8);
        WritePalette(OTHER, PSMCT32, 256, [](unsigned int) { return (unsigned int)BLACK; });
        Reg(GS_TEX0_1, Tex0(PSMT8, 4, 4, TCC | Clut(OTHER, PSMCT32, 2), TBP, 2)); // CBP0 = OTHER
        Reg(GS_TEX0_1, Tex0(PSMT8, 4, 4, TCC | Clut(OTHER, PSMCT32, 3), TBP, 2)); // CBP1 = OTHER
        WritePalette(CBP, PSMCT32, 256, [](unsigned int) { return (unsigned int)RED; });
        Reg(GS_TEX0_1, Tex0(PSMT8, 4, 4, TCC | Clut(CBP, PSMCT32, c.cld), TBP, 2));
        TexturedSprite(0, 0);
        EXPECT_EQ(Frame(3, 3), c.first) << "cld " << c.cld;
        // The new palette goes to the same address without a TEX0 write, so the next sprite must
        // still use the red or black copy held in the CLUT.
        WritePalette(CBP, PSMCT32, 256, [](unsigned int) { return (unsigned int)GREEN; });
        TexturedSprite(0, 0);
        EXPECT_EQ(Frame(3, 3), c.first) << "cld " << c.cld << ": no load, the old palette";
        Reg(GS_TEX0_1, Tex0(PSMT8, 4, 4, TCC | Clut(CBP, PSMCT32, c.cld), TBP, 2));
        TexturedSprite(0, 0);
        EXPECT_EQ(Frame(3, 3), c.second) << "cld " << c.cld << " again";
    }
}

// A texture one texel high whose texels 0 to 3 hold red 0, 64, 128, 192.
static void RampTexture(void)
{
    // Neighbours differ by 64, so a blend weight can be read straight from the result: a quarter
    // of the way between two texels adds 16.
    for (unsigned int x = 0; x < 4; x++)
        HostVramWrite(TBP, 1, PSMCT32, x, 0, x * 64 | 0x80000000u);
}

// The red of the pixel at the origin, which samples the texture at u.
static unsigned int SampledRed(double u)
{
    // The sprite is one pixel in size, so its sample lies exactly at u. A v of 0.5 is the middle
    // of the single row, where bilinear filtering gives the neighbouring row no weight.
    Reg(GS_PRIM, PRIM_SPRITE | PRIM_TME | PRIM_FST);
    Uv(u, 0.5);
    Vertex(0, 0, 0x80808080);
    Uv(u + 1, 1.5);
    Vertex(1, 1, 0x80808080);
    return Frame(0, 0) & 0xFF;
}

TEST_F(HostDrawTexture, NearestTakesTheTexelAtFloorUAndBilinearWeighsTheFourAround)
{
    enum { LINEAR = 1 << 5 | 1 << 6 }; // MMAG and MMIN
    const struct {
        uint64_t tex1;
        unsigned int clamp;
        double u;
        unsigned int red;
    } cases[] = {
        {0, 0, 1.0, 64},   {0, 0, 1.9375, 64}, {0, 0, 2.0, 128},
        {LINEAR, 0, 1.5, 64}, {LINEAR, 0, 2.0, 96}, {LINEAR, 0, 1.75, 80}, {LINEAR, 0, 2.5, 128},
        // the edges: repeat wraps to texel 0, clamp stays on texel 3
        {0, 0, 4.5, 0},    {0, 1, 4.5, 192},    {LINEAR, 0, 4.0, 96}, {LINEAR, 1, 4.0, 192},
        {LINEAR, 0, 0.25, 48}, {LINEAR, 1, 0.25, 0},
    };
    // Bilinear sampling is taken half a texel back: u 1.75 becomes 1.25, a quarter of the way from
    // 64 to 128, which is 80. At u 0.25 the position is -0.25, so with repeat texel 3 weighs a
    // quarter and gives 192 / 4 = 48, while clamp replaces it by texel 0 and gives 0.
    for (const auto &c : cases) {
        Target();
        RampTexture();
        Reg(GS_TEX0_1, Tex0(PSMCT32, 2, 0));
        Reg(GS_TEX1_1, c.tex1);
        // The same wrap mode goes into both the horizontal and the vertical field.
        Reg(GS_CLAMP_1, c.clamp | c.clamp << 2);
        EXPECT_EQ(SampledRed(c.u), c.red) << "tex1 " << c.tex1 << " clamp " << c.clamp << " u " << c.u;
    }
}

// A quad 32 pixels wide whose right edge is three times as far: ST ÷ Q
// follows the perspective, UV runs linearly on the screen.
TEST_F(HostDrawTexture, StDividedByQFollowsThePerspectiveWhereUvDoesNot)
{
    // With Q going from 1 to 3, the value at a fraction f across is 3f / (1 + 2f). At x 8, f is
    // 0.25 and the result 0.75 / 1.5 = 0.5, or texel 32 of 64. The linear path gives 16 there, far
    // outside the tolerance of one texel.
    const struct {
        int x;
        double perspective_u, linear_u; // in texels of 64
    } cases[] = {{8, 32, 16}, {16, 48, 32}, {24, 57.6, 48}};
    for (bool st : {true, false}) {
        Target();
        for (unsigned int x = 0; x < 64; x++)
            HostVramWrite(TBP, 1, PSMCT32, x, 0, x * 4 | 0x80000000u);
        Reg(GS_TEX0_1, Tex0(PSMCT32, 6, 0));
        Reg(GS_PRIM, PRIM_STRIP | PRIM_TME | (st ? 0 : PRIM_FST));
        // Corner / 2 picks the left or right edge and corner % 2 the top or bottom, which is the
        // order a strip needs. UV and ST are both written every time, and the FST bit decides
        // which of them counts.
        for (int corner = 0; corner < 4; corner++) {
            double x = corner / 2 * 32, y = corner % 2 * 4;
            float q = corner / 2 ? 3.0f : 1.0f;
            Uv(corner / 2 * 64, 0.5);
            StqVertex(x, y, (float)(corner / 2) * q, 0.5f * q, q);
        }
        for (const auto &c : cases)
            EXPECT_NEAR((Frame(c.x, 1) & 0xFF) / 4.0, st ? c.perspective_u : c.linear_u, 1) << "x " << c.x << " st " << st;
    }
}

// Levels 0, 1 and 2 of an 8 x 8 texture, each of one colour.
static void MipTexture(void)
{
    // The levels are 8, 4 and 2 texels across with red 0, 100 and 200, and lie 32 blocks apart, a
    // page each, so they cannot overlap. The red read from a pixel therefore tells which level, or
    // which mix of two, was used.
    for (unsigned int level = 0; level < 3; level++)
        FillTexture(PSMCT32, level * 100 | 0x80000000u, TBP + 32 * level, 8 >> level);
    Reg(GS_TEX0_1, Tex0(PSMCT32, 3, 3));
    Reg(GS_MIPTBP1_1, (TBP + 32) | 1ull << 14 | (uint64_t)(TBP + 64) << 20 | 1ull << 34);
}

TEST_F(HostDrawTexture, TheMipLevelComesFromQWithLAndK)
{
    enum { MMAG_LINEAR = 1 << 5, MXL2 = 2 << 2 };
    const struct {
        float q;
        unsigned int l;
        int k; // sixteenths
        unsigned int mmin;
        unsigned int red;
    } cases[] = {
        {1, 0, 0, 2, 0},       {0.5f, 0, 0, 2, 100},  {0.25f, 0, 0, 2, 200}, {0.125f, 0, 0, 2, 200}, // MXL
        {1, 0, 16, 2, 100},    {0.5f, 1, 0, 2, 200},  {1, 0, -16, 2, 0},
        {1, 0, 22, 2, 100},    {1, 0, 26, 2, 200},    // the nearest level
        {1, 0, 24, 5, 150},    {1, 0, 20, 3, 125},    // two levels blended by LOD's fraction
        {0.5f, 0, 0, 1, 0},    // no mipmapping: level 0
    };
    // The level is log2(1 / Q) shifted left by L, plus K. Q 0.5 with L 1 gives 2, and Q 0.125
    // gives 3, which MXL cuts to 2. A K of 22 sixteenths is 1.375, nearest to level 1, and 26 is
    // 1.625, nearest to level 2. With blending between levels, 24 is 1.5 and gives 150.
    for (const auto &c : cases) {
        Target();
        MipTexture();
        // K is a signed field of 12 bits, so -16 has to be masked to 0xFF0. Unmasked, its sign
        // bits would spill over the rest of the upper word.
        Reg(GS_TEX1_1, MXL2 | MMAG_LINEAR | c.mmin << 6 | c.l << 19 | (uint64_t)(c.k & 0xFFF) << 32);
        Reg(GS_PRIM, PRIM_SPRITE | PRIM_TME);
        // S and T are scaled by Q, so the sampled position is the same in every row and Q affects
        // nothing but the level.
        StqVertex(0, 0, 0.5f * c.q, 0.5f * c.q, c.q);
        StqVertex(4, 4, 0.6f * c.q, 0.6f * c.q, c.q);
        EXPECT_EQ(Frame(1, 1) & 0xFF, c.red) << "q " << c.q << " l " << c.l << " k " << c.k << " mmin " << c.mmin;
    }
}

// Buffers in the format, the pixels (0, 0) to (3, 3) of the colour.
static void Destination(unsigned int psm, uint32_t rgba)
{
    // The colour is drawn, not written to memory, so it is stored the way the frame format stores
    // it. Target has cleared TEST and the frame mask, and PRIM has no blend bit, so the colour
    // arrives unmodified; a case sets its own tests and masks after this call.
    Target(psm);
    Reg(GS_PRIM, PRIM_SPRITE);
    Vertex(0, 0, rgba);
    Vertex(4, 4, rgba);
}

static void Sprite4(uint32_t rgba, unsigned int prim = 0, uint32_t z = 0)
{
    // Covers the same 4 x 4 pixels as Destination, so that one checked pixel shows the effect of
    // the second drawing on the first.
    Reg(GS_PRIM, PRIM_SPRITE | prim);
    Vertex(0, 0, rgba, z);
    Vertex(4, 4, rgba, z);
}

TEST_F(HostDrawBlend, EachChoiceOfAlphaBlendsTheColourAndWritesTheSourceAlpha)
{
    // Cs red 200, As 0x60; Cd red 40, Ad 0x40 (0x80 in a CT24 frame); FIX 0x20.
    const struct {
        unsigned int psm, alpha, colclamp;
        unsigned int red;
    } cases[] = {
        {PSMCT32, 0x44, 1, 160}, // (Cs - Cd) x As + Cd
        {PSMCT32, 0x48, 1, 190}, // Cs x As + Cd
        {PSMCT32, 0x42, 1, 0},   // Cd - Cs x As, clamped
        {PSMCT32, 0x42, 0, 146}, // ... or wrapped
        {PSMCT32, 0x49, 1, 70},  // Cd x As + Cd
        {PSMCT32, 0x89, 1, 30},  // Cd x As
        {PSMCT32, 0x54, 1, 120}, // (Cs - Cd) x Ad + Cd
        {PSMCT24, 0x54, 1, 200}, // Ad of a CT24 frame is 0x80
        {PSMCT32, 0x64, 1, 80},  // (Cs - Cd) x FIX + Cd
        {PSMCT32, 0x21, 1, 160}, // (Cd - Cs) x FIX + Cs
        {PSMCT32, 0xAA, 1, 0},   // 0 x As + 0
    };
    // ALPHA holds four choices of two bits, and a factor of 0x80 counts as one. For 0x44 red is
    // (200 - 40) x 96 / 128 + 40 = 160. For 0x42 it is 40 - 150 = -110, which clamps to 0 or wraps
    // to 146. A 24-bit frame has no alpha and counts as 0x80, so 0x54 gives 160 + 40 = 200.
    for (const auto &c : cases) {
        Destination(c.psm, 0x40785028);
        Reg(GS_ALPHA_1, c.alpha | (uint64_t)0x20 << 32);
        Reg(GS_COLCLAMP, c.colclamp);
        Sprite4(0x603264C8, PRIM_ABE);
        unsigned int pixel = HostVramRead(0, 1, c.psm, 1, 1);
        EXPECT_EQ(pixel & 0xFF, c.red) << std::hex << "alpha 0x" << c.alpha << " psm " << c.psm;
        if (c.psm == PSMCT32) {
            EXPECT_EQ(pixel >> 24, 0x60u) << "the source alpha is written";
        }
    }
}

// Shadow counting: overlapping faces add or take one, and without
// COLCLAMP the count wraps in eight bits.
TEST_F(HostDrawBlend, ColclampClampsOrWrapsTheCount)
{
    enum { ADD = 0x68, SUBTRACT = 0x62 }; // Cd + Cs x FIX, Cd - Cs x FIX; FIX 0x80
    const struct {
        unsigned int start;
        std::vector<unsigned int> faces;
        unsigned int wrapped, clamped;
    } cases[] = {
        {0, {SUBTRACT, ADD, ADD}, 1, 2},
        {255, {ADD}, 0, 255},
        {3, {ADD, SUBTRACT, SUBTRACT}, 2, 2},
    };
    // The constant 0x80 is a factor of one, so a face changes the count by exactly 1. Starting
    // from 0, subtract, add, add goes 255, 0, 1 when it wraps and 0, 1, 2 when it clamps. The
    // order matters: clamping loses the first subtraction for good.
    for (const auto &c : cases)
        for (unsigned int colclamp : {0u, 1u}) {
            Target();
            Reg(GS_COLCLAMP, colclamp);
            // The starting count is drawn without the blend bit, so it replaces the cleared buffer
            // whatever ALPHA value the previous round left behind.
            Reg(GS_PRIM, PRIM_SPRITE);
            Vertex(0, 0, c.start);
            Vertex(8, 8, c.start);
            for (unsigned int face : c.faces) {
                Reg(GS_ALPHA_1, face | (uint64_t)0x80 << 32);
                Reg(GS_PRIM, PRIM_TRIANGLE | PRIM_ABE);
                Vertex(0, 0, 0x01);
                Vertex(8, 0, 0x01);
                Vertex(0, 8, 0x01);
            }
            EXPECT_EQ(Frame(1, 1) & 0xFF, colclamp ? c.clamped : c.wrapped) << c.start << " colclamp " << colclamp;
        }
}

TEST_F(HostDrawBlend, FbmskKeepsTheFrameBuffersBits)
{
    const struct {
        uint32_t fbmsk;
        unsigned int destination, colour, pixel;
    } cases[] = {
        {0x80, 0x00000080, 0x00000001, 0x00000081},
        {0x80, 0x00000000, 0x000000FF, 0x0000007F},
        {0xFF000000, 0x12345678, 0xFFFFFFFF, 0x12FFFFFF},
        {0, 0x12345678, 0x87654321, 0x87654321},
    };
    for (const auto &c : cases) {
        Destination(PSMCT32, c.destination);
        // The mask is applied after the destination has been drawn, since it would have masked
        // that drawing too. A set bit keeps what is in the buffer: with mask 0x80, colour 0x01
        // over 0x80 gives 0x81, and 0xFF over 0 gives 0x7F.
        Reg(GS_FRAME_1, 1 << 16 | (uint64_t)c.fbmsk << 32);
        Sprite4(c.colour);
        EXPECT_EQ(Frame(1, 1), c.pixel) << std::hex << c.fbmsk;
    }
}

// Positions in the TEST register. The comparison of the alpha test starts at bit 1 and its
// reference value at bit 4; the cases shift those in directly.
constexpr unsigned int ATE = 1, AFAIL_SHIFT = 12, DATE = 1 << 14, DATM = 1 << 15, ZTE = 1 << 16, ZTST_SHIFT = 17;
constexpr unsigned int ZTST_NEVER = 0, ZTST_ALWAYS = 1, ZTST_GEQUAL = 2, ZTST_GREATER = 3;

TEST_F(HostDrawTests, TheAlphaTestComparesWithAref)
{
    const unsigned int alphas[3] = {0x3F, 0x40, 0x41};
    const struct {
        unsigned int atst;
        bool passes[3]; // below, at and above AREF 0x40
    } cases[] = {
        {0, {false, false, false}}, {1, {true, true, true}},  {2, {true, false, false}},
        {3, {true, true, false}},   {4, {false, true, false}}, {5, {false, true, true}},
        {6, {false, false, true}},  {7, {true, false, true}},
    };
    for (const auto &c : cases)
        for (int i = 0; i < 3; i++) {
            Destination(PSMCT32, 0x11223344);
            // AFAIL is left at 0, which writes nothing for a failing pixel, so the old colour
            // staying in place is the sign of a failed comparison. Depth testing is off and cannot
            // interfere.
            Reg(GS_TEST_1, ATE | c.atst << 1 | 0x40 << 4);
            Sprite4(alphas[i] << 24 | 0x556677);
            EXPECT_EQ(Frame(1, 1), c.passes[i] ? alphas[i] << 24 | 0x556677 : 0x11223344u)
                << "atst " << c.atst << " alpha " << alphas[i];
        }
}

TEST_F(HostDrawTests, AfailSaysWhatAFailingPixelStillWrites)
{
    const struct {
        unsigned int afail;
        unsigned int pixel, z;
    } cases[] = {
        {0, 0x11223344, 100},  // KEEP
        {1, 0x55667788, 100},  // FB_ONLY
        {2, 0x11223344, 500},  // ZB_ONLY
        {3, 0x11667788, 100},  // RGB_ONLY keeps the destination alpha
    };
    for (const auto &c : cases) {
        Destination(PSMCT32, 0x11223344);
        Reg(GS_TEST_1, ZTE | ZTST_ALWAYS << ZTST_SHIFT);
        // The first sprite puts depth 100 under the pixel, so a kept depth can be told apart from
        // the cleared 0 and from the 500 of the second sprite.
        Sprite4(0x11223344, 0, 100);
        // A comparison of 0 fails every pixel, which leaves the outcome to AFAIL alone. The depth
        // test passes everything, so a depth left at 100 can come from AFAIL and from nothing
        // else.
        Reg(GS_TEST_1, ATE | 0 << 1 | c.afail << AFAIL_SHIFT | ZTE | ZTST_ALWAYS << ZTST_SHIFT); // NEVER
        Sprite4(0x55667788, 0, 500);
        EXPECT_EQ(Frame(1, 1), c.pixel) << "afail " << c.afail;
        EXPECT_EQ(HostVramRead(128, 1, PSMZ32, 1, 1), c.z) << "afail " << c.afail;
    }
}

TEST_F(HostDrawTests, TheDestinationAlphaTestReadsTheTopBitOfAlpha)
{
    const struct {
        unsigned int psm, destination;
        unsigned int datm;
        bool drawn;
    } cases[] = {
        {PSMCT32, 0x80000000, 0, false}, {PSMCT32, 0x7F000000, 0, true},
        {PSMCT32, 0x80000000, DATM, true}, {PSMCT32, 0x7F000000, DATM, false},
        {PSMCT16, 0x80000000, 0, false}, {PSMCT16, 0x00000000, DATM, false},
        {PSMCT16, 0x00000000, 0, true},
        {PSMCT24, 0x00000000, DATM, true}, // no alpha: no test
    };
    for (const auto &c : cases) {
        Destination(c.psm, c.destination);
        Reg(GS_TEST_1, DATE | c.datm);
        Sprite4(0x800000F8);
        // The destinations have no red, and the sprite's red 0xF8 leaves some of the low five bits
        // set in all three formats: 0x18 with 8 bits a channel and 31 with 5 bits. One mask
        // therefore tells drawn from not drawn without a value for each format.
        EXPECT_EQ((HostVramRead(0, 1, c.psm, 1, 1) & 0x1F) != 0, c.drawn) << c.psm << " " << c.destination << " " << c.datm;
    }
}

TEST_F(HostDrawTests, TheDepthTestComparesWithTheBufferInItsFormat)
{
    const struct {
        unsigned int zpsm, ztst;
        uint32_t stored, z;
        bool zmsk, drawn;
        uint32_t after;
    } cases[] = {
        {PSMZ32, ZTST_NEVER, 100, 200, false, false, 100},
        {PSMZ32, ZTST_ALWAYS, 100, 50, false, true, 50},
        {PSMZ32, ZTST_GEQUAL, 100, 100, false, true, 100},
        {PSMZ32, ZTST_GEQUAL, 100, 99, false, false, 100},
        {PSMZ32, ZTST_GREATER, 100, 100, false, false, 100},
        {PSMZ32, ZTST_GREATER, 100, 101, false, true, 101},
        {PSMZ32, ZTST_GREATER, 100, 101, true, true, 100}, // ZMSK: tested, not written
        {PSMZ24, ZTST_GEQUAL, 0xFFFFFF, 0x1000000, false, true, 0xFFFFFF}, // clamped
        {PSMZ24, ZTST_GREATER, 0x123456, 0x123457, false, true, 0x123457},
        {PSMZ24, ZTST_GREATER, 0x123456, 0x123456, false, false, 0x123456},
        {PSMZ16, ZTST_GEQUAL, 0xFFFF, 0x12345, false, true, 0xFFFF},
        {PSMZ16, ZTST_GREATER, 0x1234, 0x1233, false, false, 0x1234},
        {PSMZ16, ZTST_GEQUAL, 0x1234, 0x1234, true, true, 0x1234},
    };
    // A depth too large for the buffer is clamped, not cut: 0x1000000 against a stored 0xFFFFFF
    // passes GEQUAL because it becomes 0xFFFFFF, where its low 24 bits alone would be 0 and fail.
    // The same goes for 0x12345 in 16 bits, which becomes 0xFFFF instead of 0x2345.
    for (const auto &c : cases) {
        Target();
        Reg(GS_ZBUF_1, 4 | (uint64_t)(c.zpsm & 0xF) << 24 | (uint64_t)c.zmsk << 32);
        // The stored depth is written in the format under test, after Target, which clears the
        // buffer as 32-bit depth. The formats place pixels differently, so the write and the later
        // read must agree on the format.
        HostVramWrite(128, 1, c.zpsm, 1, 1, c.stored);
        Reg(GS_TEST_1, ZTE | c.ztst << ZTST_SHIFT);
        Sprite4(0xFF, 0, c.z);
        EXPECT_EQ(Frame(1, 1) == 0xFF, c.drawn) << std::hex << c.zpsm << " ztst " << c.ztst << " z " << c.z;
        EXPECT_EQ(HostVramRead(128, 1, c.zpsm, 1, 1), c.after) << std::hex << c.zpsm << " ztst " << c.ztst << " z " << c.z;
    }
}

TEST_F(HostDrawTests, WithoutZteNothingIsTestedOrWritten)
{
    Target();
    HostVramWrite(128, 1, PSMZ32, 1, 1, 1000);
    // NEVER would reject every pixel if the comparison ran with ZTE off. The pixel being drawn
    // shows that it is ignored, and the depth staying at 1000 shows that nothing is written
    // either.
    Reg(GS_TEST_1, ZTST_NEVER << ZTST_SHIFT);
    Sprite4(0xFF, 0, 5);
    EXPECT_EQ(Frame(1, 1), 0xFFu);
    EXPECT_EQ(HostVramRead(128, 1, PSMZ32, 1, 1), 1000u);
}

TEST_F(HostDrawTests, AZFormatFrameStoresColourAsTheColourFormatOfItsWidth)
{
    const struct {
        unsigned int psm, pixel;
    } cases[] = {
        {PSMZ32, 0x80F8843F}, {PSMZ24, 0x00F8843F}, {PSMZ16, 1u << 15 | 31u << 10 | 16u << 5 | 7u},
    };
    // The bits are those the colour format of the same width would store: 24-bit depth drops
    // alpha, and 16-bit depth packs five bits a channel and one of alpha.
    for (const auto &c : cases) {
        Target(c.psm);
        HostVramWrite(0, 1, c.psm, 1, 1, 0);
        Sprite4(0x80F8843F);
        EXPECT_EQ(HostVramRead(0, 1, c.psm, 1, 1), c.pixel) << std::hex << c.psm;
    }
}

// A palette whose entry i has red i, so a drawn pixel shows the index.
static void IdentityPalette(void)
{
    WritePalette(CBP, PSMCT32, 256, [](unsigned int i) { return i | 0x80000000u; });
}

// What one format writes, another reads: the texture unit goes through the
// same layout as the buffers.
TEST_F(HostDrawTexture, AreasDrawnInOneFormatReadInAnother)
{
    for (unsigned int psm : {PSMT8, PSMT8H}) {
        Target();
        IdentityPalette();
        // x * 16 + y is different for all 256 pixels and is repeated in the four bytes. The XOR
        // then makes the top byte differ from the low one, so a sampler that takes the index from
        // the wrong end of the pixel gives another red.
        for (unsigned int y = 0; y < 16; y++)
            for (unsigned int x = 0; x < 16; x++)
                HostVramWrite(TBP, 2, PSMCT32, x, y, (x * 16 + y) * 0x01010101u ^ 0x5A00A500u);
        Reg(GS_TEX0_1, Tex0(psm, 4, 4, TCC | Clut(CBP, PSMCT32, 1), TBP, 2));
        TexturedSprite(0, 0);
        for (unsigned int y : {0u, 5u, 15u})
            for (unsigned int x : {0u, 3u, 9u, 14u}) {
                // PSMT8H keeps its index in the top byte of a 32-bit pixel at the same position,
                // so a shift finds it. PSMT8 has its own arrangement, so the expected index is
                // read back through the video memory layout.
                unsigned int index = psm == PSMT8H ? HostVramRead(TBP, 2, PSMCT32, x, y) >> 24
                                                   : HostVramRead(TBP, 2, PSMT8, x, y);
                EXPECT_EQ(Frame(x, y) & 0xFF, index) << psm << " at " << x << "," << y;
            }
    }
    // Depth drawn into a Z24 buffer, read back as PSMT8.
    Target(PSMCT32, true);
    IdentityPalette();
    Reg(GS_ZBUF_1, 4 | (uint64_t)(PSMZ24 & 0xF) << 24);
    Reg(GS_PRIM, PRIM_TRIANGLE);
    Vertex(0, 0, 0xFF, 0x000000);
    Vertex(64, 0, 0xFF, 0xFFFFFF);
    Vertex(0, 64, 0xFF, 0x804020);
    // The sprite below reads the depth buffer as its texture. With the test still on it would
    // write its own depth over the very data being sampled.
    Reg(GS_TEST_1, 0);
    Reg(GS_TEX0_1, Tex0(PSMT8, 4, 4, TCC | Clut(CBP, PSMCT32, 1), 128, 2));
    TexturedSprite(0, 0);
    for (unsigned int y : {1u, 6u, 12u})
        for (unsigned int x : {1u, 7u, 10u})
            EXPECT_EQ(Frame(x, y) & 0xFF, HostVramRead(128, 2, PSMT8, x, y)) << x << "," << y;
}

// The texture buffer is not refreshed by the primitive's own writes, but
// the next primitive reads what the last one drew.
TEST_F(HostDrawTexture, APrimitiveDrawingOverItsOwnTextureReadsItAsItFoundIt)
{
    Target();
    for (unsigned int x = 0; x < 64; x++)
        HostVramWrite(0, 1, PSMCT32, x, 0, 0x80000000u | x * 0x010101u);
    // The texture base is 0, the same as the frame buffer's, so source and target are one area.
    Reg(GS_TEX0_1, Tex0(PSMCT32, 6, 5, TCC, 0, 1));
    // Pixel x reads texel x / 2, drawn over by the time it is read.
    auto halve = [] {
        Reg(GS_PRIM, PRIM_SPRITE | PRIM_TME | PRIM_FST);
        Uv(0, 0);
        Vertex(0, 0, 0x80808080);
        Uv(32, 1);
        Vertex(64, 1, 0x80808080);
    };
    halve();
    for (unsigned int x : {2u, 9u, 40u, 63u})
        EXPECT_EQ(Frame(x, 0) & 0xFFFFFF, x / 2 * 0x010101u) << "first, pixel " << x;
    // No register flushes the texture in between, yet this pass must see the first one's result.
    // Pixel 40 reads texel 20, which held 20 at first and holds 10 after the first pass, so the
    // expected value goes from x / 2 to x / 4.
    halve();
    for (unsigned int x : {2u, 9u, 40u, 63u})
        EXPECT_EQ(Frame(x, 0) & 0xFFFFFF, x / 4 * 0x010101u) << "second, pixel " << x;
}

static std::vector<unsigned int> UndrawnRegisters(void)
{
    // Keeps the order and any repeats of the trace entries, so a write that is reported twice does
    // not pass as reported once.
    std::vector<unsigned int> registers;
    for (const HOSTTRACEENTRY &e : Traced(HOST_TRACE_GS_UNDRAWN))
        registers.push_back(e.address);
    return registers;
}

TEST_F(HostDrawTrace, AWriteSelectingAModeNotDrawnLeavesATraceEntry)
{
    const struct {
        unsigned int reg;
        uint64_t value;
        bool undrawn;
    } cases[] = {
        {GS_PRIM, PRIM_TRIANGLE | 1 << 5, true},    // fog
        {GS_PRMODE, 1 << 7, true},                   // antialiasing
        {GS_PRIM, PRIM_TRIANGLE | PRIM_TME | PRIM_ABE | PRIM_FST, false},
        {GS_TEX0_1, Tex0(PSMT8, 8, 8, 1ull << 35), true}, // DECAL
        {GS_TEX0_2, Tex0(PSMT8, 8, 8, 1ull << 55), true}, // CSM2
        {GS_TEX0_1, Tex0(0x05, 8, 8), true},              // a reserved format
        {GS_TEX0_1, Tex0(PSMT4, 8, 8, TCC | Clut(CBP, PSMCT16, 2)), false},
        {GS_TEX1_1, 1, true},                             // LCM 1
        {GS_TEX1_2, 5 << 6 | 1 << 5 | 2 << 2, false},
        {GS_TEX2_1, 0, true},
        {GS_CLAMP_1, 2, true},                            // region clamp
        {GS_CLAMP_2, 3 << 2, true},                       // region repeat
        {GS_CLAMP_1, 1 | 1 << 2, false},
        {GS_DTHE, 1, true},
        {GS_FBA_1, 1, true},
        {GS_PABE, 1, true},
        {GS_SCANMSK, 2, true},
        {GS_SCANMSK, 0, false},
        {GS_FRAME_1, (uint64_t)0x03 << 24, true},          // a reserved format
        {GS_FRAME_2, (uint64_t)PSMZ24 << 24, false},
        {GS_TRXDIR, 2, true},                              // local to local
        {GS_TRXDIR, 0, false},
        {GS_ALPHA_1, 0x44, false},
    };
    // The trace is started and stopped around the one write, so entries belong to it alone.
    // Registers are not reset between rows: a mode selected earlier stays selected, and the rows
    // that expect no entry also show that an unrelated write does not report it again.
    for (const auto &c : cases) {
        HostTraceStart();
        Reg(c.reg, c.value);
        HostTraceStop();
        std::vector<unsigned int> expected;
        if (c.undrawn)
            expected.push_back(c.reg);
        EXPECT_EQ(UndrawnRegisters(), expected) << std::hex << "reg 0x" << c.reg << " = 0x" << c.value;
    }
}

TEST_F(HostDrawTrace, UndrawnModesDrawAsIfOffAndReservedFormatsDrawNothing)
{
    Target();
    FillTexture(PSMCT32, 0x80102030);
    Reg(GS_TEX0_1, Tex0(PSMCT32, 4, 4, TCC | 1ull << 35)); // DECAL draws as MODULATE
    Reg(GS_PRIM, PRIM_SPRITE | PRIM_TME | PRIM_FST);
    Uv(0, 0);
    Vertex(0, 0);
    Uv(4, 4);
    Vertex(4, 4, 0x80404040);
    // MODULATE gives red 0x30 x 0x40 / 128 = 0x18, and likewise 0x10 and 0x08 for green and blue.
    // Taking the texel as it is, as DECAL would, gives 0x80102030 instead.
    EXPECT_EQ(Frame(1, 1), 0x80081018u);
    Target();
    Reg(GS_TEX0_1, Tex0(0x05, 4, 4));
    TexturedSprite(0, 0, 4, 4);
    EXPECT_EQ(Frame(1, 1), 0u) << "a reserved texture format";
    Reg(GS_FRAME_1, (uint64_t)1 << 16 | (uint64_t)0x03 << 24);
    Sprite4(0xFFFFFFFF);
    EXPECT_EQ(Frame(1, 1), 0u) << "a reserved frame format";
}

// TW and TH above 10 count as 10: S of 0.3 samples texel 307 of 1,024.
TEST_F(HostDrawMalformed, TextureSizesAboveTenCountAsTen)
{
    // Sizes are given as powers of two, so 10 means 1,024 texels. Taken literally, 15 would mean
    // 32,768 and send S 0.3 to texel 9,830, far from the written range. Texel 307 holds 307 - 300
    // = 7.
    for (unsigned int tw : {10u, 15u}) {
        Target();
        for (unsigned int x = 300; x < 320; x++)
            HostVramWrite(TBP, 16, PSMCT32, x, 0, (x - 300) | 0x80000000u);
        Reg(GS_TEX0_1, Tex0(PSMCT32, tw, 0, TCC, TBP, 16));
        Reg(GS_PRIM, PRIM_SPRITE | PRIM_TME);
        // Both corners carry the same S, so the sampled texel does not depend on where in the
        // sprite the pixel lies.
        StqVertex(0, 0, 0.3f, 0.5f, 1.0f);
        StqVertex(1, 1, 0.3f, 0.5f, 1.0f);
        EXPECT_EQ(Frame(0, 0) & 0xFF, 7u) << "tw " << tw;
    }
}

TEST_F(HostDrawMalformed, FarCoordinatesAreCutAndDegeneratePrimitivesDrawNothing)
{
    Target();
    // With the offset at 0 the raw 16-bit positions are screen positions, and 0xFFFF is 4095.9375
    // pixels, the farthest a vertex can be. Products of such coordinates are much larger than any
    // ordinary case produces.
    Reg(GS_XYOFFSET_1, 0);
    Reg(GS_PRIM, PRIM_TRIANGLE);
    for (uint64_t xy : {0x00000000ull, 0x0000FFFFull, 0xFFFF0000ull}) {
        Reg(GS_RGBAQ, 0x11);
        Reg(GS_XYZ2, xy);
    }
    EXPECT_EQ(Holding(0x11), Rect(0, 0, 63, 63)) << "a huge triangle fills the scissor";
    // Clears the picture and puts the drawing offset back, which Vertex counts on. The shapes that
    // follow have no area, no width or no length, or lie outside the scissor, and share one colour
    // so that a single check covers them.
    Target();
    Reg(GS_PRIM, PRIM_TRIANGLE);
    Vertex(1, 1, 0x22);
    Vertex(5, 5, 0x22);
    Vertex(9, 9, 0x22);
    Reg(GS_PRIM, PRIM_SPRITE);
    Vertex(3, 3, 0x22);
    Vertex(3, 9, 0x22);
    Reg(GS_PRIM, PRIM_LINE);
    Vertex(7, 7, 0x22);
    Vertex(7, 7, 0x22);
    Reg(GS_PRIM, PRIM_TRIANGLE); // wholly right of the scissor
    Vertex(100, 10, 0x22);
    Vertex(900, 10, 0x22);
    Vertex(100, 50, 0x22);
    EXPECT_TRUE(Holding(0x22).empty());
}

TEST_F(HostDrawMalformed, AQOfZeroStillSamplesTheTexture)
{
    Target();
    // S / Q has no finite value here, so the texel that gets picked is open. Filling the whole 16
    // x 16 texture with one colour makes the result the same for any of them, and a wrong pixel
    // means the texture was not sampled at all.
    FillTexture(PSMCT32, 0x80112233);
    Reg(GS_TEX0_1, Tex0(PSMCT32, 4, 4));
    Reg(GS_TEX1_1, 5 << 6); // MMIN apart from MMAG: the LOD of Q 0 is infinite
    Reg(GS_PRIM, PRIM_TRIANGLE | PRIM_TME);
    StqVertex(0, 0, 1.0f, 1.0f, 0.0f);
    StqVertex(8, 0, 1.0f, 1.0f, 0.0f);
    StqVertex(0, 8, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(Frame(1, 1), 0x80112233u);
}

// GIF packets as the renderer writes them: A+D register lists, and
// primitives in PACKED ST, RGBAQ and XYZ2.
class GifPacket {
public:
    void Registers(const std::vector<std::pair<unsigned int, uint64_t>> &writes)
    {
        // In an A+D quadword the low half is the value and the high half the register number, so
        // one descriptor, 0xE, serves for any register.
        Tag(writes.size(), 0, 1, 0xE);
        for (const auto &w : writes)
            Put(w.second, w.first);
    }
    // Writes the tag alone. PRE makes the tag set PRIM, and the loop count promises this many
    // vertices of three quadwords each, so exactly that many StVertex calls must follow before the
    // packet is sent or another tag is added.
    void Primitive(unsigned int prim, unsigned int vertices)
    {
        Tag(vertices, PRE | (uint64_t)prim << 47, 3, GS_ST | GS_RGBAQ << 4 | GS_XYZ2 << 8);
    }
    // (x, y) in pixels from the drawing offset's origin.
    void StVertex(float x, float y, float s, float t, float q, uint32_t rgba, uint32_t z)
    {
        // In PACKED mode Q travels in the third word of ST and is held until the RGBAQ quadword,
        // which has room for the four colour bytes only. ST must therefore come before RGBAQ in
        // the descriptor list.
        Put(FloatBits(s) | (uint64_t)FloatBits(t) << 32, FloatBits(q));
        Put((rgba & 0xFF) | (uint64_t)(rgba >> 8 & 0xFF) << 32, (rgba >> 16 & 0xFF) | (uint64_t)(rgba >> 24) << 32);
        // X and Y have a word each here, unlike in the register itself, where they share one. The
        // top word stays 0, so the vertex is kicked and draws.
        Put((uint64_t)(int)((x + 1024) * 16) | (uint64_t)(int)((y + 1024) * 16) << 32, z);
    }
    // The size is passed in quadwords, hence the division by four words. Sending does not alter
    // the packet.
    void Send(void) const { HostGifSend(HOST_GIF_PATH1, words.data(), (unsigned int)words.size() / 4); }

private:
    enum { PRE = 1ull << 46 };
    std::vector<uint32_t> words;
    void Put(uint64_t low, uint64_t high)
    {
        words.insert(words.end(), {(uint32_t)low, (uint32_t)(low >> 32), (uint32_t)high, (uint32_t)(high >> 32)});
    }
    void Tag(size_t nloop, uint64_t prim, unsigned int nreg, uint64_t regs)
    {
        // The mode bits at 58 and 59 stay zero, which means PACKED. Every tag sets end of packet
        // at bit 15, so the loop count must stay below 32,768 to keep clear of it.
        Put(nloop | 1ull << 15 | prim | (uint64_t)nreg << 60, regs);
    }
};

// The demo's buffers, texture and palette.
static void DemoSetUp(void)
{
    // Squares of 4 x 4 texels switch between two ramps. Their values run from 40 to 226 and from
    // 45 to 200, so they all fit an 8-bit index.
    Target();
    for (unsigned int y = 0; y < 32; y++)
        for (unsigned int x = 0; x < 32; x++)
            HostVramWrite(TBP, 2, PSMT8, x, y, (x / 4 + y / 4) % 2 ? 40 + x * 6 : 200 - y * 5);
    WritePalette(CBP, PSMCT32, 256, [](unsigned int i) { return i | (255 - i) << 8 | 0x80u << 16 | 0x60u << 24; });
}

// A vertical gradient behind a textured, blended, depth-tested strip, as
// a material's state block selects them.
static void DemoFrame(void)
{
    GifPacket gradient, strip;
    // Passing everything at depth 0 resets the depth buffer under the whole picture, so the
    // strip's GEQUAL test at 1000 and above succeeds whatever an earlier frame left there.
    gradient.Registers({{GS_TEST_1, ZTE | ZTST_ALWAYS << ZTST_SHIFT}});
    gradient.Primitive(PRIM_STRIP | (unsigned int)IIP, 4);
    gradient.StVertex(0, 0, 0, 0, 1, 0x80200000, 0);
    gradient.StVertex(64, 0, 0, 0, 1, 0x80200000, 0);
    gradient.StVertex(0, 64, 0, 0, 1, 0x80FF8040, 0);
    gradient.StVertex(64, 64, 0, 0, 1, 0x80FF8040, 0);
    gradient.Send();
    // PRMODECONT 0 moves shading, texture and blending to PRMODE, so the strip's tag carries just
    // the kind of primitive. These registers stay set after the frame: drawing it a second time
    // from that state would shade the gradient by PRMODE, so a replay has to start from the
    // registers as they were before.
    strip.Registers({
        {GS_PRMODECONT, 0},
        {GS_PRMODE, 1 << 3 | PRIM_TME | PRIM_ABE},
        {GS_ALPHA_1, 0x44},
        {GS_TEST_1, ZTE | ZTST_GEQUAL << ZTST_SHIFT},
        {GS_TEXFLUSH, 1},
        {GS_TEX1_1, 1 << 5 | 1 << 6},
        {GS_CLAMP_1, 0},
        {GS_TEX0_1, Tex0(PSMT8, 5, 5, TCC | Clut(CBP, PSMCT32, 2), TBP, 2)},
    });
    strip.Primitive(PRIM_STRIP, 8);
    for (int i = 0; i < 4; i++) {
        // The strip's columns start at x 4, 22, 40 and 58. S reaches 1.5 after the division by Q,
        // so the texture repeats across it, and the top edge loses 0x30 of red at each step, from
        // 0xFF down to 0x6F.
        float x = 4 + i * 18.0f, q = 1.0f + i * 0.5f;
        strip.StVertex(x, 8 + i * 4, 0.5f * i * q, 0, q, 0x80FFFFFF - i * 0x30, 1000 + i * 100);
        strip.StVertex(x + 6, 40 + i * 4, 0.5f * i * q, q, q, 0x8080C0FF, 1000 + i * 100);
    }
    strip.Send();
}

TEST_F(HostDrawDemo, ATexturedBlendedStripOverAGradientIsWrittenForAPersonToSee)
{
    DemoSetUp();
    DemoFrame();
    std::vector<unsigned char> rgb;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            for (int i = 0; i < 3; i++)
                rgb.push_back((unsigned char)(Frame(x, y) >> (8 * i)));
    EXPECT_TRUE(HostPngWrite(HOSTDRAW_DEMO_PNG, rgb.data(), 64, 64));
    // The gradient changes only from top to bottom, so two pixels of row 30 would be equal without
    // the strip. The strip's right edge crosses that row at 58 + 6 x 10 / 32 = 59.875, which
    // leaves pixel 60 to the gradient while pixel 20 is covered.
    EXPECT_NE(Frame(20, 30) & 0xFFFFFF, Frame(60, 30) & 0xFFFFFF) << "the strip covers the gradient";
}

// A recorded frame replays into the same picture from its registers and
// video memory at the start.
TEST_F(HostDrawRecording, ARecordedFrameReplaysToTheSamePicture)
{
    // The process number in the name keeps test runs going on at the same time from using one
    // another's file.
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("hostdraw-frame-" + std::to_string(getpid()) + ".gs");
    // The texture and palette are put in place before the recording starts, so the frame can
    // replay only if the recording keeps video memory as it was at that point.
    DemoSetUp();
    ASSERT_TRUE(HostGsFrameRecordStart(file.c_str()));
    DemoFrame();
    ASSERT_TRUE(HostGsFrameRecordStop());
    // This has to be a copy, because the same memory is overwritten and drawn into again below.
    std::vector<unsigned char> drawn(HostVram(), HostVram() + HOST_VRAM_SIZE);
    HOSTGSFRAME frame;
    ASSERT_EQ(HostGsFrameRead(file.c_str(), &frame), "");
    std::filesystem::remove(file);
    // Filling all of video memory and moving the frame register spoil the state on purpose.
    // Without this, a restore that did nothing could still leave the right picture in place.
    memset(HostVram(), 0x33, HOST_VRAM_SIZE);
    Reg(GS_FRAME_1, 0);
    HostGsFrameRestore(&frame);
    HostGsFramePlay(&frame);
    // All of video memory is compared, so the depth buffer, texture and palette have to come back
    // too, not just the visible pixels.
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), HostVram()));
}

TEST_F(HostDrawRecording, ADamagedRecordingIsRefused)
{
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("hostdraw-damaged-" + std::to_string(getpid()) + ".gs");
    ASSERT_TRUE(HostGsFrameRecordStart(file.c_str()));
    uint32_t q[4] = {0, 0, 0, 0};
    HostGsFrameRecordQuadword(HOST_GIF_PATH2, q);
    ASSERT_TRUE(HostGsFrameRecordStop());
    HOSTGSFRAME frame;
    // An empty string means the file was accepted; otherwise the string holds the reason. The
    // intact file is read first, so that the refusals below are due to the cuts and not to the way
    // it was recorded.
    EXPECT_EQ(HostGsFrameRead(file.c_str(), &frame), "");
    // The one recorded quadword comes back as five entries, one more than its four words.
    EXPECT_EQ(frame.quadwords.size(), 5u);
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 1);
    EXPECT_NE(HostGsFrameRead(file.c_str(), &frame), "") << "cut inside a quadword";
    // A hundred bytes is less than the video memory a recording holds, so the file ends long
    // before its first quadword. The earlier cut removed one byte and left everything ahead of the
    // last quadword whole.
    std::filesystem::resize_file(file, 100);
    EXPECT_NE(HostGsFrameRead(file.c_str(), &frame), "") << "no video memory";
    std::filesystem::remove(file);
}
