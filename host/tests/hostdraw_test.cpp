// The GS's drawing: which pixels a primitive covers, with which colour and
// depth, in which buffer.
#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"

#include <set>
#include <utility>

enum { PRIM_POINT, PRIM_LINE, PRIM_LINE_STRIP, PRIM_TRIANGLE, PRIM_STRIP, PRIM_FAN, PRIM_SPRITE };
enum { IIP = 1 << 3, CTXT = 1 << 9 };

static void Reg(unsigned int reg, uint64_t value) { HostGsWrite(HOST_GIF_PATH2, reg, value); }

// A vertex at (x, y) in pixels, fractions in sixteenths, from the offset.
static void Vertex(double x, double y, uint32_t rgba = 0xFFFFFFFF, uint32_t z = 0, unsigned int reg = GS_XYZ2)
{
    Reg(GS_RGBAQ, rgba);
    Reg(reg, (uint64_t)(int)(x * 16 + 1024 * 16) | (uint64_t)(int)(y * 16 + 1024 * 16) << 16 | (uint64_t)z << 32);
}

// 64 x 64 buffers in the format given, context 1's at block 0, context
// 2's at block 64, and a Z buffer at block 128; the drawing offset puts
// (0, 0) at GS coordinate 1024.
static void Target(unsigned int psm = PSMCT32, bool z = false)
{
    for (unsigned int context : {0u, 1u}) {
        Reg(GS_FRAME_1 + context, (uint64_t)(context * 2) | 1 << 16 | (uint64_t)psm << 24);
        Reg(GS_ZBUF_1 + context, 4 | (uint64_t)(PSMZ32 & 0xF) << 24);
        Reg(GS_SCISSOR_1 + context, (uint64_t)63 << 16 | (uint64_t)63 << 48);
        Reg(GS_XYOFFSET_1 + context, (uint64_t)1024 * 16 | (uint64_t)1024 * 16 << 32);
        Reg(GS_TEST_1 + context, z ? 1 << 16 | 1 << 17 : 0);
    }
    Reg(GS_PRMODECONT, 1);
    for (unsigned int y = 0; y < 64; y++)
        for (unsigned int x = 0; x < 64; x++)
            for (unsigned int bp : {0u, 64u, 128u})
                HostVramWrite(bp, 1, bp == 128 ? PSMZ32 : PSMCT32, x, y, 0);
}

typedef std::set<std::pair<int, int>> Pixels;

// The pixels of the buffer at bp holding the value.
static Pixels Holding(unsigned int value, unsigned int bp = 0, unsigned int psm = PSMCT32)
{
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

TEST(HostDraw, ASpriteCoversThePixelsWhoseCentresLieInside)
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
TEST(HostDraw, TrianglesSharingAnEdgeCoverEachPixelOnce)
{
    const double quad[4][2] = {{1.5, 2}, {9, 1.25}, {2, 12.5}, {10.25, 11}};
    Pixels halves[2];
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
    Reg(GS_PRIM, PRIM_STRIP);
    for (const auto &v : quad)
        Vertex(v[0], v[1], 0x000000FF);
    EXPECT_EQ(Holding(0x000000FF), both);
    Target();
    Reg(GS_PRIM, PRIM_FAN); // 1, 0, 2, 3 fans out from vertex 1
    for (int i : {1, 0, 2, 3})
        Vertex(quad[i][0], quad[i][1], 0x000000FF);
    EXPECT_EQ(Holding(0x000000FF), both);
    EXPECT_TRUE(both.count({5, 6}) && !both.count({0, 0}) && !both.count({11, 11}));
}

TEST(HostDraw, FlatShadingTakesTheLastVertexAndGouraudBlends)
{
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

TEST(HostDraw, XyzWithoutKickAddsAVertexThatDrawsNothing)
{
    Target();
    Reg(GS_PRIM, PRIM_STRIP);
    Vertex(0, 0, 0xFF, 0, GS_XYZ3);
    Vertex(8, 0, 0xFF, 0, GS_XYZ3);
    Vertex(0, 8, 0xFF, 0, GS_XYZ3);
    EXPECT_TRUE(Holding(0xFF).empty());
    Vertex(8, 8, 0xFF);
    Pixels drawn = Holding(0xFF);
    EXPECT_TRUE(drawn.count({7, 7}) && !drawn.count({0, 0})) << "only the second triangle";
}

TEST(HostDraw, LinesLeaveOutTheirLastPixelAndPointsRound)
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

TEST(HostDraw, DepthIsWrittenOnlyWithTheTestOnAndNoMask)
{
    const struct {
        bool test;
        uint64_t zmsk;
        unsigned int z;
    } cases[] = {{true, 0, 1234}, {true, 1ull << 32, 0}, {false, 0, 0}};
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
TEST(HostDraw, TheContextComesFromPrimOrPrmode)
{
    const struct {
        unsigned int prmodecont, prim, prmode;
        unsigned int bp; // the buffer drawn into
    } cases[] = {{1, CTXT, 0, 64}, {1, 0, CTXT, 0}, {0, CTXT, 0, 0}, {0, 0, CTXT, 64}};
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

TEST(HostDraw, SixteenBitBuffersTakeFiveBitsPerChannel)
{
    Target(PSMCT16);
    Reg(GS_PRIM, PRIM_SPRITE);
    Vertex(0, 0, 0x80F8843F);
    Vertex(1, 1, 0x80F8843F);
    EXPECT_EQ(HostVramRead(0, 1, PSMCT16, 0, 0), 1u << 15 | 31u << 10 | 16u << 5 | 7u);
}
