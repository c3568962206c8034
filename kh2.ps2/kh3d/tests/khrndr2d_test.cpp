// Screen-space primitives: the packets of the float and integer families
// and the depth rectangles, word by word.
#include "kh3d/tests/scenetest.h"

#include "host/hostgs.h"

#include <cstring>
#include <functional>

// Draws 2D primitives and depth rectangles into the render streams, then reads the DMA, VIF and
// GIF words back out of memory and compares them one by one. Packet draws twice and returns where
// the second draw began, Gif splits the tag found there, and Bits turns expected floats into the
// raw words a packet holds, so the comparison is exact. The tests share the global streams and the
// free pointer, so each body runs through InFreshProcess and calls StartDrawing before it draws.
static unsigned int Bits(float f)
{
    unsigned int b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// The GIF tag's fields.
struct GIFTAG {
    // Raw field values, so nreg and nloop can be multiplied to give the quadwords of data that
    // follow the tag.
    unsigned int nloop, eop, pre, prim, flg, nreg;
    // One register per four bits, the lowest sent first: 0x512 is ST (2), RGBAQ (1), then XYZ2
    // (5).
    uint64_t regs;
};

// Shifts bind tighter than the masks, so each field is moved down and then cut to its width. A
// second word of 0x3000C000 gives pre 1, prim 1, flg 0 (PACKED) and nreg 3. The register list is
// the upper 64 bits, low word first.
static GIFTAG Gif(const unsigned int *p)
{
    return {p[0] & 0x7FFF, p[0] >> 15 & 1, p[1] >> 14 & 1, p[1] >> 15 & 0x7FF, p[1] >> 26 & 3, p[1] >> 28, p[2] | (uint64_t)p[3] << 32};
}

// The packet a second draw writes: the first has switched the material and
// sent the stream's state, so the second is the packet alone.
static unsigned int *Packet(KHRNDRSTREAM *stream, const std::function<void()> &draw)
{
    // The write point has to be read between the two draws: any earlier and the state sent by the
    // first draw would shift every offset the tests use. As draw runs twice, it must write the
    // same packet each time.
    draw();
    unsigned int *at = WritePoint(stream);
    draw();
    return at;
}

// The screen is 640 x 224 around (2048, 2048); an off-screen target of
// 256 x 128 moves the target origin.
enum { DISPLAY_X0 = (2048 - 320) * 16, DISPLAY_Y0 = (2048 - 112) * 16 };
// Origins are in sixteenths of a pixel: the target starts at (30720, 31744), the display at
// (27648, 30976). The 128 and 64 are half the size set in StartDrawing, so both places must change
// together.
enum { TARGET_X0 = (2048 - 128) * 16, TARGET_Y0 = (2048 - 64) * 16 };

// Begins the scene and gives the target a size different from the screen's, so a primitive that
// uses the wrong origin lands on a different number.
static void StartDrawing(void)
{
    StartRenderer();
    KhRndrBeginScene(-1);
    khrndr_pixel_width = 256;
    khrndr_pixel_height = 128;
}

// The four colour bytes differ from each other, so a channel written to the wrong word shows up.
static KHVTXTL Vertex(float x, float y, float z, float q, float u, float v)
{
    return {x, y, z, q, {10, 20, 30, 40}, u, v};
}

// Checks the float packet from the DMA tag to the last vertex. The layout is one quadword of DMA
// tag, one of VIF codes, one of GIF tag, then three quadwords per vertex.
CONSOLE_TEST(KhRndrFloat2d, EachMemberWritesItsPrimitiveFlushAndVertices)
{
    InFreshProcess([] {
        StartDrawing();
        // The q values other than 1 show whether u and v were scaled: the quad must send vertex 0
        // as 0.125 and 0.375, the others as 0.25 and 0.75. The z of 6.9 must arrive as 6, which
        // rounding would make 7.
        const KHVTXTL v[4] = {Vertex(0.0f, 0.0f, 5.0f, 0.5f, 0.25f, 0.75f), Vertex(1.0f, 0.0f, 6.9f, 2.0f, 1.0f, 0.0f),
                              Vertex(0.0f, 1.0f, 7.0f, 1.0f, 0.0f, 1.0f), Vertex(0.5f, 0.5f, 8.0f, 1.0f, 1.0f, 1.0f)};
        const struct {
            const char *name;
            std::function<void()> draw;
            // The single line waits with FLUSH (0x11), the other members with FLUSHE (0x10).
            unsigned int flush, prim, vertices;
            bool q_scales_uv;
        } cases[] = {
            {"line", [&] { KhRndrLine2d(v, nullptr); }, 0x11000000, 1, 2, false},
            {"line strip", [&] { KhRndrLineStrip2d(v, nullptr, 3); }, 0x10000000, 2, 3, false},
            {"triangle", [&] { KhRndrTri2d(v, nullptr); }, 0x10000000, 3, 3, false},
            {"strip", [&] { KhRndrTriStrip2d(v, nullptr, 4); }, 0x10000000, 4, 4, false},
            {"quad", [&] { KhRndrQuad2d(v, nullptr); }, 0x10000000, 4, 4, true},
        };
        const KHVIEWPORT *vp = KhVpGetCurrentViewport();
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const unsigned int *p = Packet(rndrstream_2d, c.draw);
            EXPECT_EQ(rndrstream_2d->mtl, khmtl_defaultmtl2d) << "a null material is the default 2D one";
            EXPECT_EQ(p[0], 0x10000000u | (2 + 3 * c.vertices)) << "CNT over the VIF quadword and the GIF data";
            EXPECT_EQ(p[4], 0u);
            EXPECT_EQ(p[5], 0u);
            EXPECT_EQ(p[6], c.flush);
            // DIRECT counts the GIF tag and the vertices but not its own quadword, so it is one
            // less than the DMA count: 7 against 8 for a line.
            EXPECT_EQ(p[7], 0x50000000u | (3 * c.vertices + 1));
            GIFTAG tag = Gif(p + 8);
            EXPECT_EQ(tag.nloop, c.vertices);
            EXPECT_EQ(tag.eop, 1u);
            EXPECT_EQ(tag.pre, 1u);
            EXPECT_EQ(tag.prim, c.prim) << "the type alone: the rest comes from PRMODE";
            EXPECT_EQ(tag.nreg, 3u);
            EXPECT_EQ(tag.regs, 0x512u);
            for (unsigned int i = 0; i < c.vertices; i++) {
                // Twelve words of tags come first, then twelve per vertex: ST at q[0], RGBAQ at
                // q[4], XYZ2 at q[8].
                const unsigned int *q = p + 12 + 12 * i;
                float scale = c.q_scales_uv ? v[i].q : 1.0f;
                EXPECT_EQ(q[0], Bits(v[i].u * scale)) << i;
                EXPECT_EQ(q[1], Bits(v[i].v * scale)) << i;
                EXPECT_EQ(q[2], Bits(v[i].q)) << i;
                EXPECT_EQ(q[4], 10u);
                EXPECT_EQ(q[7], 40u);
                // Positions are fractions of the viewport, and the product is truncated before the
                // origin is added. An x of 0.5 lands half the viewport's width from its left edge.
                EXPECT_EQ((int)q[8], vp->x + (int)(v[i].x * (float)vp->width)) << i;
                EXPECT_EQ((int)q[9], vp->y + (int)(v[i].y * (float)vp->height)) << i;
                EXPECT_EQ(q[10], (unsigned int)(int)v[i].z) << "depth truncated";
            }
            EXPECT_EQ(rndrstream_2d->ptr, p + 12 + 12 * c.vertices) << "the link tag follows";
            // The free pointer stands one quadword past the stream's pointer, which leaves room
            // for the link tag.
            EXPECT_EQ((unsigned char *)rndrstream_2d->ptr + 16, rndrstream_free);
        }
    });
}

// A negative count must act as zero, not wrap into a huge length. What remains is the VIF quadword
// and the GIF tag, hence a DMA count of 2 and a DIRECT count of 1.
CONSOLE_TEST(KhRndrFloat2d, StripsOfNoVerticesWriteAnEmptyPacket)
{
    InFreshProcess([] {
        StartDrawing();
        KHVTXTL v[1] = {};
        for (int n : {0, -3}) {
            const unsigned int *p = Packet(rndrstream_2d, [&] { KhRndrTriStrip2d(v, nullptr, n); });
            EXPECT_EQ(p[0] & 0xFFFF, 2u) << n;
            EXPECT_EQ(p[7], 0x50000001u) << n;
            EXPECT_EQ(Gif(p + 8).nloop, 0u) << n;
            p = Packet(rndrstream_2d, [&] { KhRndrLineStrip2d(v, nullptr, n); });
            EXPECT_EQ(Gif(p + 8).nloop, 0u) << n;
            // The register data may be null here because a count of zero or less copies nothing.
            p = Packet(rndrstream_2d, [&] { KhRndrTriStripGif(nullptr, n, nullptr); });
            EXPECT_EQ(Gif(p + 8).nloop, 0u) << n;
        }
    });
}

CONSOLE_TEST(KhRndrTriStripGif, CopiesTheRegisterDataBehindTheTag)
{
    InFreshProcess([] {
        StartDrawing();
        // Two vertices of three quadwords make 24 words; with the GIF tag that is the DIRECT count
        // of 7. Each word is different, so a gap or a swap breaks the comparison.
        unsigned int data[24];
        for (int i = 0; i < 24; i++)
            data[i] = 0x1000u + i;
        const unsigned int *p = Packet(rndrstream_2d, [&] { KhRndrTriStripGif(data, 2, nullptr); });
        EXPECT_EQ(p[7], 0x50000007u);
        EXPECT_EQ(Gif(p + 8).prim, 4u);
        EXPECT_EQ(memcmp(p + 12, data, sizeof data), 0);
    });
}

// KhRndrRect: z 1, white, q from the depth, u and v scaled by q.
CONSOLE_TEST(KhRndrRect, SendsQAsTheReciprocalOfADepthAboveOne)
{
    InFreshProcess([] {
        StartDrawing();
        // Depth 4 gives q 0.25, so a u of 0.2 is sent as 0.05. Depths of 1 and below all give q 1,
        // so 0.5 must not give 2.
        const struct {
            float depth, q;
        } cases[] = {{4.0f, 0.25f}, {1.0f, 1.0f}, {0.5f, 1.0f}};
        for (const auto &c : cases) {
            KHRECTUV rect = {0.25f, 0.25f, 0.5f, 0.5f, c.depth, 0.2f, 0.4f, 0.6f, 0.8f, nullptr};
            const unsigned int *p = Packet(rndrstream_2d, [&] { KhRndrRect(&rect); });
            // Corners in strip order: top left, top right, bottom left, bottom right.
            const float uv[4][2] = {{0.2f, 0.4f}, {0.6f, 0.4f}, {0.2f, 0.8f}, {0.6f, 0.8f}};
            for (int i = 0; i < 4; i++) {
                const unsigned int *q = p + 12 + 12 * i;
                EXPECT_EQ(q[0], Bits(uv[i][0] * c.q)) << c.depth << " " << i;
                EXPECT_EQ(q[1], Bits(uv[i][1] * c.q)) << c.depth << " " << i;
                EXPECT_EQ(q[2], Bits(c.q)) << c.depth;
                EXPECT_EQ(q[4] & q[5] & q[6] & q[7], 0xFFu);
                EXPECT_EQ(q[10], 1u);
            }
        }
    });
}

// Integer members: the first vertex of each, from its origin.
CONSOLE_TEST(KhRndrInteger2d, EachMemberWritesItsRegistersFromItsOrigin)
{
    InFreshProcess([] {
        StartDrawing();
        // Three x, y pairs in sixteenths of a pixel, so 160 is ten pixels. The first pair equals
        // the corner given to the rectangles and lines, which lets one check serve all the cases.
        const int points[6] = {160, 320, 480, 320, 160, 640};
        const unsigned char colours[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        const struct {
            const char *name;
            std::function<void()> draw;
            unsigned int prim, nreg;
            uint64_t regs;
            unsigned int nloop;
            int rgbaq_qword, xyz_qword; // of the first vertex, counted from the GIF tag
            int x0, y0;
        } cases[] = {
            // An ST goes before the RGBAQ that takes its Q.
            {"rect", [] { KhRndrRect2di(160, 320, 800, 480, 0x04030201, nullptr); }, 6, 5, 0x52512, 1, 2, 3,
             DISPLAY_X0, DISPLAY_Y0},
            {"gradient", [&] { KhRndrGradRect2di(160, 320, 800, 480, colours, nullptr); }, 4, 9, 0x515151512, 1, 2,
             3, DISPLAY_X0, DISPLAY_Y0},
            {"uv rect", [] { KhRndrRectUV2di(160, 320, 800, 480, 0x04030201, nullptr, 0, 0, 1, 1); }, 6, 5, 0x52512,
             1, 2, 3, TARGET_X0, TARGET_Y0},
            {"line", [] { KhRndrLine2di(160, 320, 960, 800, 0x04030201, nullptr); }, 1, 3, 0x551, 1, 1, 2,
             DISPLAY_X0, DISPLAY_Y0},
            {"line rect", [] { KhRndrLineRect2di(160, 320, 800, 480, 0x04030201, nullptr); }, 2, 6, 0x555551, 1, 1,
             2, DISPLAY_X0, DISPLAY_Y0},
            {"triangles", [&] { KhRndrTri2di(points, nullptr, 1, 0x04030201, nullptr); }, 3, 3, 0x512, 3, 2, 3,
             TARGET_X0, TARGET_Y0},
            {"strip", [&] { KhRndrTriStrip2di(points, nullptr, 3, 0x04030201, nullptr); }, 4, 3, 0x512, 3, 2, 3,
             DISPLAY_X0, DISPLAY_Y0},
            {"line strip", [&] { KhRndrLineStrip2di(points, nullptr, 3, 0x04030201, nullptr); }, 2, 3, 0x512, 3, 2,
             3, DISPLAY_X0, DISPLAY_Y0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const unsigned int *p = Packet(rndrstream_2d, c.draw);
            EXPECT_EQ(rndrstream_2d->mtl, khmtl_defaultmtl2d);
            EXPECT_EQ(p[2], 0x10000000u) << "FLUSHE in the tag";
            // Here the VIF codes sit in the upper half of the DMA tag itself, so the DMA and
            // DIRECT counts are equal and the GIF tag is at p + 4, not p + 8.
            unsigned int qwc = p[0] & 0xFFFF;
            EXPECT_EQ(p[3], 0x50000000u | qwc) << "DIRECT over the rest of the packet";
            GIFTAG tag = Gif(p + 4);
            EXPECT_EQ(tag.prim, c.prim);
            EXPECT_EQ(tag.nreg, c.nreg);
            EXPECT_EQ(tag.regs, c.regs);
            EXPECT_EQ(tag.nloop, c.nloop);
            // One quadword for the GIF tag plus one per register and loop: 6 for the rect, 10 for
            // one triangle (3 registers, 3 loops).
            EXPECT_EQ(qwc, 1 + c.nreg * c.nloop);
            const unsigned int *xyz = p + 4 + 4 * c.xyz_qword;
            EXPECT_EQ((int)xyz[0], 160 + c.x0);
            EXPECT_EQ((int)xyz[1], 320 + c.y0);
            const unsigned int *rgbaq = p + 4 + 4 * c.rgbaq_qword;
            // The colour word holds red in its low byte and alpha in its high byte, so 0x04030201
            // spreads out as 1, 2, 3, 4. The gradient's first four bytes give the same values.
            EXPECT_EQ(rgbaq[0], 1u);
            EXPECT_EQ(rgbaq[3], 4u);
        }
    });
}

CONSOLE_TEST(KhRndrInteger2d, RectanglesMapTheWholeTextureAndGradientsTakeFourColours)
{
    InFreshProcess([] {
        StartDrawing();
        const unsigned int *p = Packet(rndrstream_2d, [] { KhRndrRect2di(0, 0, 160, 32, 0x80FF0000, nullptr); });
        // Quadwords in sending order: ST, RGBAQ and XYZ2 of the first corner, then ST and XYZ2 of
        // the opposite one. Three words of each are compared, so the alpha of 0x80 is not checked
        // here.
        const unsigned int expected[5][3] = {
            {Bits(0.0f), Bits(0.0f), Bits(1.0f)}, {0, 0, 0xFF}, {(unsigned)DISPLAY_X0, (unsigned)DISPLAY_Y0, 0},
            {Bits(1.0f), Bits(1.0f), Bits(1.0f)}, {(unsigned)DISPLAY_X0 + 160, (unsigned)DISPLAY_Y0 + 32, 0}};
        for (int i = 0; i < 5; i++)
            for (int w = 0; w < 3; w++)
                EXPECT_EQ(p[8 + 4 * i + w], expected[i][w]) << i << " " << w;
        const unsigned char colours[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        p = Packet(rndrstream_2d, [&] { KhRndrGradRect2di(0, 0, 160, 32, colours, nullptr); });
        const int corners[4][2] = {{0, 0}, {160, 0}, {0, 32}, {160, 32}};
        const unsigned int *q = p + 12; // behind the first corner's ST
        for (int i = 0; i < 4; i++) {
            // Corner i takes bytes 4i to 4i + 3 of the array: corner 2, the bottom left, gets 9 to
            // 12.
            EXPECT_EQ(q[0], 4u * i + 1) << i;
            EXPECT_EQ(q[3], 4u * i + 4) << i;
            q += 4;
            EXPECT_EQ((int)q[0], DISPLAY_X0 + corners[i][0]) << i;
            EXPECT_EQ((int)q[1], DISPLAY_Y0 + corners[i][1]) << i;
            q += 4;
        }
    });
}

CONSOLE_TEST(KhRndrLineRect2di, PutsTheRightEdgeAPixelAndTheBottomHalfAPixelInside)
{
    InFreshProcess([] {
        StartDrawing();
        const unsigned int *p = Packet(rndrstream_2d, [] { KhRndrLineRect2di(100, 200, 320, 160, 0, nullptr); });
        // The rectangle is 20 by 10 pixels. Taking 16 off the right edge is one whole pixel and 8
        // off the bottom is half of one, so x1 is x0 + 304 and y1 is y0 + 152.
        const int x0 = DISPLAY_X0 + 100, y0 = DISPLAY_Y0 + 200, x1 = x0 + 320 - 16, y1 = y0 + 160 - 8;
        // The fifth point repeats the first, as a line strip does not close itself.
        const int corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
        for (int i = 0; i < 5; i++) {
            // A single RGBAQ precedes the five positions, so they start at word 12 and follow each
            // other every four words.
            EXPECT_EQ((int)p[12 + 4 * i], corners[i][0]) << i;
            EXPECT_EQ((int)p[13 + 4 * i], corners[i][1]) << i;
        }
    });
}

CONSOLE_TEST(KhRndrTri2di, SendsItsZAndZerosForANullUvArray)
{
    InFreshProcess([] {
        StartDrawing();
        const int points[6] = {0, 0, 16, 0, 0, 16};
        const float uvs[6] = {0.5f, 0.25f, 1, 0, 0, 1};
        const unsigned int *p = Packet(rndrstream_2d, [&] { KhRndrTri2di(points, nullptr, 1, 0, nullptr); });
        for (int i = 0; i < 3; i++) {
            const unsigned int *st = p + 8 + 12 * i;
            EXPECT_EQ(st[0], Bits(0.0f)) << i;
            EXPECT_EQ(st[1], Bits(0.0f)) << i;
            EXPECT_EQ(st[2], Bits(1.0f)) << i;
            // Word 10 from the vertex's ST is the z of its XYZ2, two quadwords further on.
            EXPECT_EQ(st[10], 1u) << "tri2dz";
        }
        p = Packet(rndrstream_2d, [&] { KhRndrTri2di(points, uvs, 1, 0, nullptr); });
        EXPECT_EQ(p[8], Bits(0.5f));
        EXPECT_EQ(p[9], Bits(0.25f));
        // No triangles still writes a packet, and its loop count of zero tells the GIF to expect
        // no data.
        p = Packet(rndrstream_2d, [&] { KhRndrTri2di(points, uvs, 0, 0, nullptr); });
        EXPECT_EQ(p[0] & 0xFFFF, 1u) << "the GIF tag alone";
        EXPECT_EQ(Gif(p + 4).nloop, 0u);
    });
}

// The depth rectangles write inside the caller's segment: nothing linked,
// no material, the free pointer left alone.
CONSOLE_TEST(KhRndrRectUV3di, WritesAtTheStreamsPointerAndLeavesItBehind)
{
    InFreshProcess([] {
        StartDrawing();
        rndrstream_3d = rndrstream_3d_u;
        // The segment has to be linked before the pointers are saved, as the rectangle writes
        // straight at the stream's pointer and is expected to move only that.
        KhRndrStreamLink(rndrstream_3d);
        unsigned char *free = rndrstream_free;
        unsigned int *at = rndrstream_3d->ptr;
        // The corner is half a pixel up and left of the origin, and the size is 640 by 224 pixels
        // in sixteenths.
        KhRndrRectUV3di(-8, -8, 10240, 3584, 0x80808080, 0x1FFFFFF, 0.0f, 0.25f, 0.5f, 0.75f);
        EXPECT_EQ(rndrstream_3d->ptr, at + 4 * 7) << "tag, GIF tag and five registers";
        EXPECT_EQ(rndrstream_free, free);
        EXPECT_EQ(rndrstream_3d->mtl, nullptr);
        EXPECT_EQ(at[2], 0x10000000u);
        EXPECT_EQ(at[3], 0x50000006u);
        GIFTAG tag = Gif(at + 4);
        EXPECT_EQ(tag.prim, 6u);
        EXPECT_EQ(tag.regs, 0x52512u);
        EXPECT_EQ(tag.nloop, 1u);
        // Past both tags: ST at d[0], RGBAQ at d[4], XYZ2 at d[8], then the second ST at d[12] and
        // XYZ2 at d[16]. Both corners carry the same z.
        const unsigned int *d = at + 8;
        EXPECT_EQ(d[0], Bits(0.0f));
        EXPECT_EQ(d[1], Bits(0.25f));
        EXPECT_EQ((int)d[8], TARGET_X0 - 8) << "the render target's origin";
        EXPECT_EQ((int)d[9], TARGET_Y0 - 8);
        EXPECT_EQ(d[10], 0x1FFFFFFu);
        EXPECT_EQ((int)d[16], TARGET_X0 - 8 + 10240);
        EXPECT_EQ(d[18], 0x1FFFFFFu);

        unsigned int *ns = rndrstream_3d->ptr;
        // This member writes no tags, so its data needs a GIF tag already in the stream that
        // accounts for these registers. Without the eight tag words, red is at ns[4] and the first
        // x at ns[8].
        KhRndrRectUV3diNS(0, 0, 16, 16, 0x01020304, 7, 0, 0, 1, 1);
        EXPECT_EQ(rndrstream_3d->ptr, ns + 20) << "the five register quadwords alone";
        EXPECT_EQ(ns[4], 4u);
        EXPECT_EQ((int)ns[8], TARGET_X0);

        unsigned int *other = rndrstream_3d->ptr;
        // The stream is passed in and the tags are back, making 28 words. Word 18 is the first
        // corner's z: eight words of tags, eight of ST and RGBAQ, then x, y, z.
        KhRndrRectUVStream(rndrstream_3d, 0, 0, 16, 16, 0, 3, 0, 0, 1, 1);
        EXPECT_EQ(rndrstream_3d->ptr, other + 28);
        EXPECT_EQ(other[18], 3u);
    });
}
