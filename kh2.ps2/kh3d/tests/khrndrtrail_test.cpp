// Trails and footprints: the quads they hand the clipped quad writer, read
// back from the fx stream, the footprint ring's fading, the draw sequence
// as words, and a frame of both drawn through VU1 and the GS.
#include "kh3d/khrndrtrail.h"

#include "host/hostgs.h"
#include "host/hostpng.h"
#include "host/testsupport/pictures.h"
#include "kh3d/khlight.h"
#include "kh3d/tests/gobjtest.h"
#include "khcore/tests/firstreport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// Copies the bits, because the stream holds floats as raw words and a numeric conversion would
// change them.
static float Float(unsigned int bits)
{
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

struct QUADVTX {
    float x, y, z;
    // The top byte is the alpha, which the fades below are measured in.
    unsigned int colour; // red in the low byte
    float u, v;
};

// UNPACK_BATCH_TAG is a V4-32 UNPACK of the batch's GIF tag to a buffer-relative slot. SentQuads
// takes this word as the sign that another batch follows.
enum { MARK_CLIPQUAD3D = 18, UNPACK_BATCH_TAG = 0x6C0180D2, VIF_FLUSH = 0x11000000, VIF_DIRECT_2 = 0x50000002 };

// The vertices of the last quad packet in the fx stream: behind the fan
// tag, batches of header, colour bytes and position and texture pairs.
static std::vector<QUADVTX> SentQuads(void)
{
    // Keeps the last match, so after several draws the result describes the most recent one. With
    // no quad packet in the stream the result is empty.
    const unsigned int *tag = nullptr;
    for (const unsigned int *t : StreamTags(rndrstream_fx))
        if (Mark(t) == MARK_CLIPQUAD3D)
            tag = t;
    std::vector<QUADVTX> quads;
    if (!tag)
        return quads;
    // Skips the DMA tag's 4 words, then the fan tag: one UNPACK code and its 4 data words.
    const unsigned int *p = tag + 4 + 5;
    while (*p == UNPACK_BATCH_TAG) {
        // NLOOP of the GIF tag is the batch's vertex count; the mask removes the EOP bit above it.
        unsigned int b = p[1] & 0x7FFF;
        // 5 words are the UNPACK code and the GIF tag, 4 are the header's code, its two data words
        // and STCYCL. The whole batch takes 14 + 9 * b words, so one quad of 4 vertices takes 50.
        p += 5 + 4; // batch tag, header, STCYCL
        const unsigned int *colours = p + 1;
        p += 1 + b + 1; // colours, STCYCL
        const unsigned int *vertices = p + 1;
        for (unsigned int i = 0; i < b; i++) {
            // Each vertex is 8 words, position in the first four and texture coordinates in the
            // second four. The latter are integers with 12 fraction bits, so 4096 reads as 1.0;
            // the cast to int keeps negative values negative.
            const unsigned int *v = vertices + 8 * i;
            quads.push_back({Float(v[0]), Float(v[1]), Float(v[2]), colours[i], (float)(int)v[4] / 4096.0f,
                             (float)(int)v[5] / 4096.0f});
        }
        p += 1 + 8 * b + 2; // vertices, STCYCL, MSCAL
    }
    return quads;
}

static void StartGround(void)
{
    StartDrawing();
    // Trails draw with this global material, so it must exist before KhRndrTrail is called. Its
    // attributes are set before KhMtlUpdate, which makes the packets from them.
    KhLightAddMat = KhMtlCreate(1);
    KhLightAddMat->attrib.alpha = 2;
    KhLightAddMat->attrib.zmode = 1;
    KhLightAddMat->attrib.lighting = 2;
    KhMtlUpdate(KhLightAddMat);
}

// The edges lie 4 apart along z, at 10 and 14, so a quarter of the width is exactly 1. Both glow
// values are the same.
static KHTRAILPOINT Point(float x, int glow)
{
    return {{x, 0, 10}, {x, 0, 14}, glow, glow};
}

// The x of the first edge alone marks a slot as empty; the remaining values do not matter.
static const KHTRAILPOINT empty = {{KHTRAIL_EMPTY, 0, 0}, {}, 0, 0};

CONSOLE_TEST(KhRndrTrail, AppendsNothingWithoutTwoNeighbouringPoints)
{
    InFreshProcess([] {
        StartGround();
        MakeTheFirstReport();
        // Large enough for the biggest count in the table, 512.
        KHTRAILPOINT ring[512];
        // Head 7 is masked by the count, so a ring of one looks at slot 0. The refused counts come
        // with neighbouring points in the ring where there is room, so that the count and not a
        // lack of points is what stops the drawing. A ring of 128 is accepted, while 512 is
        // refused with a message.
        const struct {
            const char *name;
            int count;
            std::vector<int> valid; // ring slots that hold a point
            bool message;
        } cases[] = {
            {"an empty ring", 128, {}, false},
            {"a ring of one", 1, {0}, false},
            {"one point between empty ones", 8, {5}, false},
            {"points that are not neighbours", 8, {7, 5, 3}, false},
            {"a count of 3", 3, {0, 1, 2}, true},
            {"a count of 0", 0, {}, true},
            {"a count of 512", 512, {0, 1, 2}, true},
        };
        for (const auto &c : cases) {
            for (KHTRAILPOINT &p : ring)
                p = empty;
            for (int slot : c.valid)
                ring[slot] = Point((float)slot, 31 << 24);
            // A copy of the stream's whole state: comparing it catches a moved pointer as well as
            // a chain that was opened and left empty.
            KHRNDRSTREAM before = *rndrstream_fx;
            unsigned char *free = rndrstream_free;
            ConsoleCapture console;
            KhRndrTrail(7, ring, c.count);
            EXPECT_EQ(memcmp(&before, rndrstream_fx, sizeof before), 0) << c.name;
            EXPECT_EQ(rndrstream_free, free) << c.name;
            EXPECT_EQ(console.Text().find("not drawn") != std::string::npos, c.message) << c.name;
        }
    });
}

CONSOLE_TEST(KhRndrTrail, TwoPointsDrawTwoQuadsFadingInFromTheNewerEnd)
{
    InFreshProcess([] {
        StartGround();
        const struct {
            const char *name;
            int glow;
            unsigned int edge1, inner1, edge2, inner2; // the older point's colours
        } cases[] = {
            {"positive glow lightens edge 1", 5 << 24, 0x05FFFFFF, 0xFFFFFF, 0x05000000, 0},
            {"negative glow lightens edge 2", -(5 << 24), 0x05000000, 0, 0x05FFFFFF, 0xFFFFFF},
            {"no glow", 0, 0xFFFFFF, 0xFFFFFF, 0, 0},
        };
        for (const auto &c : cases) {
            // Slot 2 is the newer point, at x 0, and slot 1 the older, at x 4. The newer one has a
            // glow of 99 that must not show up, because the newest end of a run is drawn with
            // alpha 0.
            KHTRAILPOINT ring[4] = {empty, Point(4, c.glow), Point(0, 99 << 24), empty};
            KhRndrTrail(6, ring, 4); // head slot 2, then slot 1
            std::vector<QUADVTX> q = SentQuads();
            ASSERT_EQ(q.size(), 8u) << c.name;
            // Each quad is ordered newer outer, older outer, newer inner, older inner. The inner
            // line is a quarter of the way across: 10 + 4 / 4 = 11 from edge 1, and 14 - 4 / 4 =
            // 13 from edge 2.
            const float expected[8][3] = {
                {0, 0, 10}, {4, 0, 10}, {0, 0, 11}, {4, 0, 11}, // edge 1 inwards a quarter
                {0, 0, 14}, {4, 0, 14}, {0, 0, 13}, {4, 0, 13}, // edge 2
            };
            for (int i = 0; i < 8; i++) {
                EXPECT_EQ(q[i].x, expected[i][0]) << c.name << " vertex " << i;
                EXPECT_EQ(q[i].z, expected[i][2]) << c.name << " vertex " << i;
            }
            // Only the older point's outer vertex carries the glow's strength in its alpha. The
            // sign picks which edge is white and which is black: a glow of -5 << 24 gives
            // 0x05000000 on edge 1 and 0x05FFFFFF on edge 2.
            const unsigned int colours[8] = {0xFFFFFF, c.edge1, 0xFFFFFF, c.inner1, 0, c.edge2, 0, c.inner2};
            for (int i = 0; i < 8; i++)
                EXPECT_EQ(q[i].colour, colours[i]) << c.name << " vertex " << i << ": the newer end is clear";
        }
    });
}

CONSOLE_TEST(KhRndrTrail, WalksFromTheHeadDownAndBreaksAtEmptyPoints)
{
    InFreshProcess([] {
        StartGround();
        // Slots 0..7 with slot 3 empty; head 13 masks to 5: 5, 4 | 3 | 2, 1, 0.
        KHTRAILPOINT ring[8];
        for (int i = 0; i < 8; i++)
            ring[i] = Point((float)i, (i + 1) << 24);
        // The hole removes two steps, 4-3 and 3-2, since a step needs both of its points.
        ring[3] = empty;
        KhRndrTrail(13, ring, 8);
        std::vector<QUADVTX> q = SentQuads();
        // The walk covers count - 1 points, here 5, 4, 3, 2, 1, 0 and 7, wrapping from 0 to 7. Of
        // its six steps four remain, with two quads or 8 vertices each.
        ASSERT_EQ(q.size(), 8u * 4) << "steps 5-4, 2-1, 1-0 and 0-7; slot 6 is beyond the walk";
        const float steps[4][2] = {{5, 4}, {2, 1}, {1, 0}, {0, 7}};
        for (int s = 0; s < 4; s++) {
            EXPECT_EQ(q[8 * s].x, steps[s][0]) << "step " << s;
            EXPECT_EQ(q[8 * s + 1].x, steps[s][1]) << "step " << s;
        }
        // Vertex 0 of a step is the newer point on edge 1. At step 2-1 it is clear because slot 3
        // ended the run before it; at step 1-0 it carries slot 1's glow, 2 << 24, added to white.
        EXPECT_EQ(q[8 * 1].colour, 0xFFFFFFu) << "the run after the break fades in again";
        EXPECT_EQ(q[8 * 2].colour, (unsigned int)(2 << 24) + 0xFFFFFF) << "then carries the newer glow";
    });
}

CONSOLE_TEST(KhRndrTrail, DrawsThroughTheFx2ProgramWithSourceAlphaBlending)
{
    InFreshProcess([] {
        StartGround();
        KHTRAILPOINT ring[4] = {Point(0, 1 << 24), Point(1, 1 << 24), empty, empty};
        KhRndrTrail(1, ring, 4);
        std::vector<const unsigned int *> tags = StreamTags(rndrstream_fx);
        // The blend setting is recognised by its VIF codes, a FLUSH and then a DIRECT of two
        // quadwords.
        const unsigned int *alpha = nullptr;
        for (const unsigned int *t : tags)
            if (TagId(t) == DMATAG_CNT && t[2] == VIF_FLUSH && t[3] == VIF_DIRECT_2)
                alpha = t;
        ASSERT_TRUE(alpha);
        // One A+D write: GIF tag with NLOOP 1, NREG 1 and register 0xE, then the value and the
        // address of ALPHA_1. The value 0x44 selects (source - destination) * source alpha +
        // destination, so a vertex of alpha 0 leaves the picture as it is.
        EXPECT_EQ(std::vector<unsigned int>(alpha + 4, alpha + 12),
                  (std::vector<unsigned int>{0x8001, 0x10000000, 0xE, 0, 0x44, 0, GS_ALPHA_1, 0}));
        std::vector<const void *> called = Called(rndrstream_fx);
        EXPECT_NE(std::find(called.begin(), called.end(), (const void *)KhMtlGetStateBlockDma(KhLightAddMat)),
                  called.end())
            << "the material";
        EXPECT_EQ(called.back(), (const void *)vu_load_fx2_mpg) << "the fx2 program last before the quads";
        EXPECT_EQ(rndrstream_free, (unsigned char *)(rndrstream_fx->ptr + 4)) << "closed behind a NEXT";
        EXPECT_EQ(SentQuads().size(), 8u);
    });
}

static const KHVEC flat = {0, 1, 0};

// All the prints share one spot, because the life test looks at slots and not at positions.
static void AddPrints(int n, int opacity = 48)
{
    const KHVEC at = {0, 0, 10};
    for (int i = 0; i < n; i++)
        KhRndrAddFootPrint(0, opacity, &at, &flat, 0, 1, 1);
}

CONSOLE_TEST(KhRndrAddFootPrint, StartsTheFadeOfTheEightSlotsThatFollowTheNewest)
{
    // Life 16 is full, 15 has started to fade, and 0 is an unused slot. Adding at index n also
    // sets slot n + 8, modulo 64, to 15 if it is live: the 57th print has index 56 and reaches
    // slot 0, the 64th reaches slot 7. Slot 56 stays 0 after 56 prints, so an unused slot is not
    // brought to life.
    const struct {
        const char *name;
        int adds;
        std::vector<std::pair<int, int>> lives; // slot, life
    } cases[] = {
        {"56 added", 56, {{0, 16}, {55, 16}, {56, 0}}},
        {"the 57th fades slot 0", 57, {{0, 15}, {1, 16}, {56, 16}, {57, 0}}},
        {"64 added", 64, {{0, 15}, {7, 15}, {8, 16}, {63, 16}}},
        {"the 65th overwrites slot 0 at full life", 65, {{0, 16}, {1, 15}, {8, 15}, {9, 16}}},
    };
    InFreshProcess([&cases] {
        StartGround();
        for (const auto &c : cases) {
            memset(KhRndrFootData, 0, sizeof KhRndrFootData);
            // Counts on without wrapping and is masked only when it picks a slot, so after 65
            // prints it reads 65 while the newest lies in slot 0.
            KhRndrFootFree = 0;
            AddPrints(c.adds);
            EXPECT_EQ(KhRndrFootFree, c.adds);
            for (auto [slot, life] : c.lives)
                EXPECT_EQ(KhRndrFootData[slot].life, life) << c.name << ", slot " << slot;
        }
    });
}

CONSOLE_TEST(KhRndrAddFootPrint, LaysTheCornersInTheGroundPlane)
{
    InFreshProcess([] {
        StartGround();
        const KHVEC at = {10, 2, 5};
        // The normals have unit length, such as 0.36, 0.8, 0.48, so the dot product below is a
        // distance from the plane. Angles count 0x10000 to the full turn.
        const struct {
            const char *name;
            int angle;
            KHVEC normal;
        } cases[] = {
            {"flat, heading 0", 0, {0, 1, 0}},
            {"flat, a quarter turn", 0x4000, {0, 1, 0}},
            {"a slope rising along z", 0x1000, {0, 0.8f, -0.6f}},
            {"a slope rising along x", 0x2345, {0.6f, 0.8f, 0}},
            {"a skewed slope", 0x7000, {0.36f, 0.8f, 0.48f}},
        };
        for (const auto &c : cases) {
            // Set back for each case, so that every print lands in slot 5.
            KhRndrFootFree = 5;
            KhRndrAddFootPrint(c.angle, 48, &at, &c.normal, 3, 1, 2);
            const KHFOOTPRINT &print = KhRndrFootData[5];
            // The set number is stored as the index of its first coordinate, 3 * 4 = 12.
            EXPECT_EQ(print.uvset, 12) << c.name;
            EXPECT_EQ(print.opacity, 48) << c.name;
            for (int i = 0; i < 4; i++) {
                KHVEC d = {print.corners[i][0] - at.x, print.corners[i][1] - at.y, print.corners[i][2] - at.z};
                // A corner lies in the ground plane when its offset is at right angles to the
                // normal.
                EXPECT_NEAR(d.x * c.normal.x + d.y * c.normal.y + d.z * c.normal.z, 0, 5e-3)
                    << c.name << " corner " << i;
                // Sizes 1 and 2 are measured from the centre, so each corner is sqrt(1 + 4) away,
                // whatever the heading or slope.
                EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), std::sqrt(5.0f), 1e-3) << c.name;
            }
        }
        KhRndrFootFree = 0;
        KhRndrAddFootPrint(0, 48, &at, &flat, 0, 1, 2);
        // Fixes the corner order too, which the checks above leave open: the far pair in z first,
        // and within a pair the larger x.
        const float expected[4][3] = {{11, 2, 7}, {9, 2, 7}, {11, 2, 3}, {9, 2, 3}};
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(KhRndrFootData[0].corners[i][k], expected[i][k], 1e-5) << "corner " << i;
    });
}

CONSOLE_TEST(KhRndrFootPrints, FadesEachPrintOverFifteenFramesInItsEightBitAlpha)
{
    InFreshProcess([] {
        StartGround();
        float us[32], vs[32];
        // Eight sets of four, all values different, so that a wrong index shows in the
        // coordinates.
        for (int i = 0; i < 32; i++)
            us[i] = (float)i / 32.0f, vs[i] = 1.0f - (float)i / 32.0f;
        KHMTL *mtl = KhMtlCreate(1);
        KhMtlUpdate(mtl);

        // With every life at 0 nothing may be written, not even the material's call.
        memset(KhRndrFootData, 0, sizeof KhRndrFootData);
        KHRNDRSTREAM before = *rndrstream_fx;
        unsigned char *free = rndrstream_free;
        KhRndrFootPrints(mtl, us, vs);
        EXPECT_EQ(memcmp(&before, rndrstream_fx, sizeof before), 0) << "no live footprint";
        EXPECT_EQ(rndrstream_free, free);

        const KHVEC at = {0, 0, 10};
        KhRndrFootFree = 0;
        KhRndrAddFootPrint(0, 48, &at, &flat, 2, 1, 1);  // slot 0, fading below
        KhRndrAddFootPrint(0, 300, &at, &flat, 1, 1, 1); // slot 1, full: 300 wraps to 44
        // Starts the fade directly, instead of adding the prints that would reach this slot in the
        // ring.
        KhRndrFootData[0].life = 15;
        // The life goes down before the print is drawn: from 15, frame 1 draws with 14, giving 48
        // * 14 / 16 = 42, and frame 2 gives 39. In frame 15 the life reaches 0 during the draw, so
        // the print is missing only from frame 16 on. The full print keeps life 16 and stays at
        // 44.
        const struct {
            int frame;
            std::vector<unsigned int> alphas; // per drawn print, in slot order
        } frames[] = {
            {1, {48 * 14 / 16, 44}},
            {2, {48 * 13 / 16, 44}},
            {15, {0, 44}}, // drawn once more at alpha 0
            {16, {44}},
        };
        int drawn = 0;
        for (const auto &f : frames) {
            // Frames are cumulative, so this draws on to the wanted one. SentQuads then sees just
            // the last draw.
            while (drawn < f.frame) {
                KhRndrFootPrints(mtl, us, vs);
                drawn++;
            }
            std::vector<QUADVTX> q = SentQuads();
            ASSERT_EQ(q.size(), 4 * f.alphas.size()) << "frame " << f.frame;
            for (size_t p = 0; p < f.alphas.size(); p++)
                for (int i = 0; i < 4; i++)
                    EXPECT_EQ(q[4 * p + i].colour, f.alphas[p] << 24 | 0x808080)
                        << "frame " << f.frame << " print " << p;
        }
        EXPECT_EQ(KhRndrFootData[0].life, 0);
        // Slot 0 is gone by now, so the first quad is slot 1, whose set 1 begins at index 4.
        std::vector<QUADVTX> q = SentQuads();
        for (int i = 0; i < 4; i++) {
            EXPECT_FLOAT_EQ(q[i].u, us[4 + i]) << "uv set 1";
            EXPECT_FLOAT_EQ(q[i].v, vs[4 + i]);
        }
    });
}

enum { W = 640, H = 224 };

// The GS counts in sixteenths of a pixel, with the picture centred on 2048. A screen.x of 32768
// becomes 2048, and less 1728 that is column 320, the middle of the 640.
static void ScreenPixel(const KHVEC *point, int *x, int *y)
{
    KHVEC screen;
    KhVecMtxTransformH(&screen, point, KhCameraGetVPCSMtx());
    *x = (int)(screen.x / 16.0f) - (2048 - W / 2);
    *y = (int)(screen.y / 16.0f) - (2048 - H / 2);
}

CONSOLE_TEST(KhRndrGround, DrawsATrailAndFootprintsIntoTheFrame)
{
    InFreshProcess([] {
        StartGround();
        KhRndrEndScene();
        KhRndrBeginScene(-1);
        uint64_t frame;
        // Taken before the swap, so it names the buffer that this frame is drawn into.
        KhPs2GetCurrentBackBuffer(&frame);
        KhRndrClear(0, 0x80404040, 1.0f);

        // A track below the eye from 13 ahead, its newest end, down to 7; edge 1
        // on the left.
        KHTRAILPOINT ring[8];
        // Slot 7 is the head at z 13, and the walk's seven points end with slot 1 at z 7. The
        // track is 1 wide, so its quads cover x -2 to -1.75 and -1.25 to -1 and leave the middle
        // free.
        for (int i = 0; i < 8; i++)
            ring[i] = {{-2, -2, 6 + (float)i}, {-1, -2, 6 + (float)i}, 127 << 24, 127 << 24};
        KhRndrTrail(7, ring, 8);

        // Two prints on the ground to the right.
        float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
        KHMTL *print = KhMtlCreate(1);
        print->attrib.lighting = 2;
        KhMtlUpdate(print);
        memset(KhRndrFootData, 0, sizeof KhRndrFootData);
        const KHVEC at[2] = {{2, -2, 8}, {3, -2, 11}};
        // The half sizes of 0.3 and 0.5 leave the spot at x 2.5, z 9.5 outside both prints.
        for (const KHVEC &p : at)
            KhRndrAddFootPrint(0, 128, &p, &flat, 0, 0.3f, 0.5f);
        KhRndrFootPrints(print, us, vs);

        KhRndrEndScene();
        KhRndrSwapScreen(-1);
        // The order matters: the DMA must have finished and the GS must have taken in the path's
        // data before its memory is read, or the pixels could be from an unfinished frame.
        while (VU1_DmaGetStatus())
            ;
        HostGsSyncPath(0, 0);
        // Drops the alpha byte, so that a pixel compares directly with the grey of the clear.
        auto pixel = [&](int x, int y) {
            return HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, (unsigned int)x, (unsigned int)y) &
                   0xFFFFFF;
        };
        std::vector<unsigned char> rgb(W * H * 3);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                for (int c = 0; c < 3; c++)
                    rgb[(y * W + x) * 3 + c] = (unsigned char)(pixel(x, y) >> (8 * c));
        // The picture is written before the spots are checked, so it is there to look at when one
        // of them fails.
        std::string path = PicturePath("kh3d-trail-footprints.png");
        EXPECT_EQ(HostPngWrite(path.c_str(), rgb.data(), W, H), 1) << path;

        const unsigned int grey = 0x404040;
        // Each spot is a point in the world, placed inside a strip, inside a print or in a gap,
        // and projected to its pixel below. Spots on the bare floor must match the clear colour
        // exactly, while the others only have to be lighter or darker in red.
        const struct {
            const char *name;
            KHVEC point;
            int expect; // 1 lighter than the floor, -1 darker, 0 the floor
        } spots[] = {
            {"edge 1 lit white", {-1.95f, -2, 9}, 1},
            {"edge 2 darkened", {-1.05f, -2, 9}, -1},
            {"the track's middle untouched", {-1.5f, -2, 9}, 0},
            {"a footprint", {2, -2, 8}, 1},
            {"the other footprint", {3, -2, 11}, 1},
            {"between them", {2.5f, -2, 9.5f}, 0},
        };
        for (const auto &s : spots) {
            int x, y;
            ScreenPixel(&s.point, &x, &y);
            unsigned int red = pixel(x, y) & 0xFF;
            if (s.expect > 0)
                EXPECT_GT(red, 0x40u) << s.name << " at " << x << ", " << y;
            else if (s.expect < 0)
                EXPECT_LT(red, 0x40u) << s.name << " at " << x << ", " << y;
            else
                EXPECT_EQ(pixel(x, y), grey) << s.name << " at " << x << ", " << y;
        }
    });
}
