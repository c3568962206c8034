// Scenes: the begin-scene packets for each target, the clears as the GS
// draws them, a scene on a texture that is gone, and whole frames swapped
// into the display buffer.
#include "kh3d/tests/scenetest.h"

#include "host/hostbus.h"
#include "host/hostgraph.h"
#include "host/hostgs.h"
#include "host/hostpng.h"
#include "host/testsupport/pictures.h"

#include <string>
#include <vector>

// Runs the scene calls in fresh processes and checks them at two levels: the words they leave in
// the system stream, and the pixels the emulated GS holds afterwards. The three helpers below
// fetch the current buffers' register values, which serve as the expected FRAME and ZBUF words
// and, through BaseBlock and FrameWidth, as the place to read pixels. A pixel test keeps one
// order: begin a scene, draw, end it, run DrawFrame or the screen swap, then read memory. W and H
// are the size that the scene start must report for the display's own buffers.
enum { W = 640, H = 224 };

static uint64_t BackFrame(void)
{
    uint64_t v;
    KhPs2GetCurrentBackBuffer(&v);
    return v;
}

static uint64_t FrontFrame(void)
{
    uint64_t v;
    KhPs2GetCurrentFrontBuffer(&v);
    return v;
}

static uint64_t DisplayZ(void)
{
    uint64_t v;
    KhPs2GetCurrentZBuffer(&v);
    return v;
}

// One register write behind a marked CNT tag, as the scene start writes it.
static void ExpectRegisterPacket(const unsigned int *p, int mark, unsigned int vif0, unsigned int reg,
                                 uint64_t value, const char *what)
{
    // The mark sits in the tag from bit 16 up, so mark 9 gives 0x10090002. With its tag the packet
    // is three quadwords, which is why the caller finds the next one at p + 12.
    EXPECT_EQ(p[0], 0x10000002u | (unsigned int)mark << 16) << what << ": CNT, 2 quadwords";
    // The caller gives this code because the two packets wait differently: 0x13000000 is FLUSHA,
    // 0x11000000 is FLUSH.
    EXPECT_EQ(p[2], vif0) << what;
    EXPECT_EQ(p[3], 0x50000002u) << what << ": DIRECT 2";
    EXPECT_EQ(p[4], 0x8001u) << what << ": NLOOP 1, EOP";
    EXPECT_EQ(p[5], 0x10000000u) << what << ": PACKED, one register";
    EXPECT_EQ(p[6], 0xEu) << what << ": A+D";
    // An A+D quadword carries the 64-bit value first and the register's number in its third word.
    EXPECT_EQ(Word64(p + 8), value) << what;
    EXPECT_EQ(p[10], reg) << what;
}

TEST(KhRndrBeginScene, WritesTheTargetsRegistersAndCentresTheOffset)
{
    InFreshProcess([] {
        // GS coordinates have four fraction bits, so 8 is half a pixel. Being nonzero, it shows in
        // the y offset whether a case took the field offset.
        StartRenderer();
        khrndr_half_offset = 8;
        const uint64_t back = BackFrame(), front = FrontFrame(), z = DisplayZ();
        // The z buffer seen as a colour target: the back buffer's value with the base page (bits
        // 0-8) and format (bits 24-29) taken out and the z buffer's put in. ZBUF stores only the
        // low four format bits, so 0x30 is added back: a stored 1 becomes 0x31, PSMZ24. The width
        // stays the back buffer's.
        const uint64_t z_as_colour =
            (back & ~(uint64_t)0x3F0001FF) | (z & 0x1FF) | (uint64_t)(0x30 | (z >> 24 & 0xF)) << 24;
        // With z at -2 the display's z buffer goes into ZBUF unarmed. The other z values here put
        // the colour buffer's own page and low format bits there and arm it instead. The -7 row
        // shows that an unlisted negative number acts as -1.
        const struct {
            int colour, z, halfoffset;
            uint64_t frame, zbuf;
            int zbstate; // armed afterwards
        } cases[] = {
            {-1, -2, 1, back, z, 0},
            {0, -2, 0, back, z, 0},
            {-2, -2, 0, z_as_colour, z, 0},
            {-3, -3, 0, front, (front & 0x1FF) | (front & 0x0F000000), 1},
            {-1, -1, 0, back, (back & 0x1FF) | (back & 0x0F000000), 1},
            {-7, -7, 1, back, (back & 0x1FF) | (back & 0x0F000000), 1},
        };
        for (const auto &c : cases) {
            std::string what = std::to_string(c.colour) + "/" + std::to_string(c.z);
            // Taken before the call, since this is where the call's first packet will land.
            unsigned int *p = WritePoint(rndrstream_system);
            EXPECT_EQ(KhRndrBeginSceneEx(c.colour, c.z, c.halfoffset), 1) << what;
            ExpectRegisterPacket(p, 9, 0x13000000, GS_FRAME_1, c.frame, what.c_str());
            ExpectRegisterPacket(p + 12, 11, 0x11000000, GS_ZBUF_1, c.zbuf, what.c_str());
            EXPECT_EQ(zbstate_set, c.zbstate) << what;
            EXPECT_EQ(khrndr_pixel_width, W);
            EXPECT_EQ(khrndr_pixel_height, H);
            // The exponents round up to the next power of two: 640 fits in 1024, or 2^10, and 224
            // in 256, or 2^8.
            EXPECT_EQ(khrndr_pixel_p2w, 10);
            EXPECT_EQ(khrndr_pixel_p2h, 8);
            // The picture is centred on 2048, the middle of the GS coordinate range: (2048 - 320)
            // * 16 = 27648 across and (2048 - 112) * 16 = 30976 down, or 30984 with the half
            // pixel.
            EXPECT_EQ(rndrstream_xyoffset[0], (2048 - W / 2) * 16) << what;
            EXPECT_EQ(rndrstream_xyoffset[1], (2048 - H / 2) * 16 + (c.halfoffset ? 8 : 0)) << what;
            // Scissor bounds are inclusive, hence 639 in bits 16 and up and 223 in bits 48 and up.
            // The left and top bounds are zero.
            EXPECT_EQ(rndrstream_scissor, (uint64_t)(W - 1) << 16 | (uint64_t)(H - 1) << 48) << what;
        }
        unsigned int *p = WritePoint(rndrstream_system);
        KhRndrBeginScene(-1);
        // Word 20 is the value of the second packet: 12 words of FRAME packet, then 8 words into
        // the ZBUF one.
        EXPECT_EQ(Word64(p + 20), z) << "the plain form draws on the display's z buffer";
        EXPECT_EQ(rndrstream_xyoffset[1], (2048 - H / 2) * 16 + 8) << "-1 takes the field offset";
        KhRndrBeginScene(-3);
        EXPECT_EQ(rndrstream_xyoffset[1], (2048 - H / 2) * 16) << "no other target does";
    });
}

// The texture's switches write the registers; the scene takes its size.
TEST(KhRndrBeginScene, OnARenderTargetTakesItsSizeAndZBuffer)
{
    InFreshProcess([] {
        StartRenderer();
        // The colour and depth textures share one size, 128 by 64, which differs from the screen's
        // in both directions, so a size left over from the display would show.
        KHTEX target = {9, 128, 64, 0, nullptr, nullptr}, depth = {15, 128, 64, 0, nullptr, nullptr};
        int colour = KhTexCreate(&target), z = KhTexCreate(&depth);
        ASSERT_GT(colour, 0);
        ASSERT_GT(z, 0);
        unsigned int *p = WritePoint(rndrstream_system);
        EXPECT_EQ(KhRndrBeginSceneEx(colour, z, 1), 1);
        // The mark is the tag's bits 16 to 23. The display's own buffers get mark 9 here, a
        // texture gets 10.
        EXPECT_EQ(p[0] >> 16 & 0xFF, 10u) << "the render-target switch";
        EXPECT_EQ(zbstate_set, 1) << "the texture's z buffer is armed";
        EXPECT_EQ(khrndr_pixel_width, 128);
        EXPECT_EQ(khrndr_pixel_height, 64);
        EXPECT_EQ(khrndr_pixel_p2w, 7);
        EXPECT_EQ(khrndr_pixel_p2h, 6);
        EXPECT_EQ(rndrstream_xyoffset[0], (2048 - 64) * 16);
        // Compared with the variable and not a number, because this test leaves the field offset
        // as the renderer's start set it.
        EXPECT_EQ(rndrstream_xyoffset[1], (2048 - 32) * 16 + khrndr_half_offset);
        EXPECT_EQ(rndrstream_scissor, (uint64_t)127 << 16 | (uint64_t)63 << 48);
    });
}

// A scene start that fails must return 0 before it touches anything: no stream memory taken, no
// packet written, no offset changed. A caller can then skip its drawing and carry on with the
// stream as it was.
TEST(KhRndrBeginScene, OnATextureThatIsGoneOpensNothing)
{
    InFreshProcess([] {
        StartRenderer();
        static unsigned int pixels[16];
        KHTEX desc = {3, 4, 4, 0, pixels, nullptr};
        int id = KhTexCreate(&desc);
        ASSERT_GT(id, 0);
        KhTexDestroy(id);
        // Opens a valid scene first, so that the stream and the offset id hold real state for the
        // failed calls to disturb.
        KhRndrBeginScene(-1);
        unsigned char *free = rndrstream_free;
        unsigned int *ptr = rndrstream_system->ptr;
        int offset_id = rndrstream_xyoffset_id;
        // One id that did name a texture until it was destroyed, and two that this test never
        // created.
        for (int target : {id, 1000, 5000}) {
            EXPECT_EQ(KhRndrBeginScene(target), 0) << target;
            EXPECT_EQ(rndrstream_free, free) << target;
            EXPECT_EQ(rndrstream_system->ptr, ptr) << target;
            EXPECT_EQ(rndrstream_xyoffset_id, offset_id) << target << ": the offset stays the last scene's";
        }
    });
}

// Pixels of the clears' tests: corners and the middle of the screen.
static const struct {
    // The corners matter most: a clear that stops one pixel short on the right or at the bottom
    // misses one of them.
    unsigned int x, y;
} probes[] = {{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}, {320, 100}};

// Puts known values where the clears will be read back, so an untouched pixel can be told from a
// cleared one. ZBUF has no width field, so z pixels are addressed with the colour frame's width.
static void FillProbes(uint64_t frame, uint64_t zbuf, unsigned int colour, unsigned int z)
{
    for (const auto &at : probes) {
        HostVramWrite(BaseBlock(frame), FrameWidth(frame), PSMCT32, at.x, at.y, colour);
        HostVramWrite(BaseBlock(zbuf), FrameWidth(frame), PSMZ24, at.x, at.y, z);
    }
}

TEST(KhRndrClear, WritesColourZOrBothOverTheScissorRectangle)
{
    const unsigned int old_colour = 0x11223344, old_z = 0x123456;
    const struct {
        int mode;
        float depth;
        bool colour, z;
        // Depth runs backwards, as (1 - depth) * 2^23: 1.0 clears to 0, 0.0 to 8388608, and 0.75
        // to 0.25 * 8388608 = 2097152.
        unsigned int cleared_z;
    } cases[] = {
        {1, 0.0f, true, false, 0},
        {2, 1.0f, false, true, 0},
        {2, 0.0f, false, true, 8388608},
        {0, 0.5f, true, true, 4194304},
        {3, 0.75f, true, true, 2097152},
    };
    InFreshProcess([&] {
        StartRenderer();
        for (const auto &c : cases) {
            KhRndrBeginScene(-1);
            const uint64_t frame = BackFrame(), zbuf = DisplayZ();
            // Must come before the clear, and again for each case, since the case before has
            // overwritten the probes.
            FillProbes(frame, zbuf, old_colour, old_z);
            KhRndrClear(c.mode, 0x80406080, c.depth);
            KhRndrEndScene();
            // The clear itself only appends packets, so the pixels can be read only after the
            // scene is ended and the frame drawn.
            DrawFrame();
            for (const auto &at : probes) {
                unsigned int colour = HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, at.x, at.y);
                unsigned int z = HostVramRead(BaseBlock(zbuf), FrameWidth(frame), PSMZ24, at.x, at.y);
                EXPECT_EQ(colour, c.colour ? 0x80406080u : old_colour) << c.mode << " " << at.x << "," << at.y;
                EXPECT_EQ(z, c.z ? c.cleared_z : old_z) << c.mode << " " << at.x << "," << at.y;
            }
            KhRndrSwapStreamBuffers();
        }
    });
}

TEST(KhRndrClear, CoversTheScissorRectangleWithItsRightAndBottomEdges)
{
    InFreshProcess([] {
        StartRenderer();
        KhRndrBeginScene(-1);
        // Set after the scene start, which resets the scissor to the whole target.
        KhRndrSetScissor(10, 20, 29, 39);
        const uint64_t frame = BackFrame();
        // Both bounds belong to the rectangle, so 29 and 39 are inside. The outside pixels each
        // lie one step beyond a different edge: left, right, top and bottom.
        const struct {
            unsigned int x, y;
            bool inside;
        } cases[] = {{10, 20, true}, {29, 39, true}, {29, 20, true}, {9, 20, false}, {30, 39, false},
                     {10, 19, false}, {10, 40, false}};
        for (const auto &c : cases)
            HostVramWrite(BaseBlock(frame), FrameWidth(frame), PSMCT32, c.x, c.y, 0);
        KhRndrClear(1, 0xFF0000FF, 1.0f);
        KhRndrEndScene();
        DrawFrame();
        for (const auto &c : cases)
            EXPECT_EQ(HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, c.x, c.y),
                      c.inside ? 0xFF0000FFu : 0u)
                << c.x << "," << c.y;
    });
}

TEST(KhRndrClear, WritesItsPacketsAsWords)
{
    InFreshProcess([] {
        StartRenderer();
        KhRndrBeginScene(-1);
        KhRndrSetScissor(1, 2, 3, 4);
        KhRndrClear(2, 0x44332211, 0.25f);
        // Four quadwords, 16 words, precede the packets checked here.
        unsigned int *p = rndrstream_system->base + 4 * 4; // the clear's flush left the scissor and offset first
        const int ox = rndrstream_xyoffset[0], oy = rndrstream_xyoffset[1];
        EXPECT_EQ(p[0], 0x10000002u) << "the display's z buffer, writes on";
        // Bit 32 of ZBUF masks z writes. It has to be clear here or the z clear would change
        // nothing.
        EXPECT_EQ(Word64(p + 8), DisplayZ() & ~((uint64_t)1 << 32));
        p += 12;
        // Mode 2 writes z alone through the alpha test: 1 turns it on with a test that never
        // passes, 2 << 12 makes a failed pixel write only z, and the last two bits let every depth
        // through. The register list is read from its lowest digit: E, E, 1, 5, 5. The far corner
        // is one pixel past the inclusive scissor, (3 + 1) * 16 = 64 and (4 + 1) * 16 = 80,
        // because a sprite leaves out its right and bottom edges. Depth 0.25 becomes 0.75 * 2^23 =
        // 6291456.
        const unsigned int clear[] = {
            0x100F0006, 0, 0, 0x50000006,                // CNT, mark 15, DIRECT 6
            0x8001, 0x50000000 | 6u << 15 | 1u << 14, 0x551EE, 0, // sprite, 5 registers: A+D A+D RGBAQ XYZ2 XYZ2
            0, 0, GS_PRMODE, 0,
            1 | 2u << 12 | 1u << 16 | 1u << 17, 0, GS_TEST_1, 0,
            0x11, 0x22, 0x33, 0x44,
            (unsigned int)(16 + ox), (unsigned int)(32 + oy), 6291456, 0,
            (unsigned int)(64 + ox), (unsigned int)(80 + oy), 6291456, 0,
        };
        for (size_t i = 0; i < std::size(clear); i++)
            EXPECT_EQ(p[i], clear[i]) << "word " << i;
    });
}

// Red is at shift 0, green at 8, blue at 16 and alpha at 24.
static unsigned int Channel(unsigned int pixel, int shift) { return pixel >> shift & 0xFF; }

// The rows between top and bottom blend from the top colour to the bottom.
TEST(KhRndrGradClear, ShadesFromTheTopColourToTheBottomOpaque)
{
    InFreshProcess([] {
        StartRenderer();
        KhRndrBeginScene(-1);
        const uint64_t frame = BackFrame();
        // Both colours have zero alpha, yet the pixels must come out with 0x80, so the clear
        // supplies its own.
        KhRndrGradClear(0, 0x000000FF, 0x00FF0000, 1.0f);
        KhRndrEndScene();
        DrawFrame();
        auto pixel = [&](unsigned int x, unsigned int y) {
            return HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, x, y);
        };
        for (unsigned int x : {0u, 320u, W - 1u}) {
            // The limits leave a few steps of room, as the shading is interpolated and need not
            // hit 255 or 0 exactly at the first and last rows.
            EXPECT_GE(Channel(pixel(x, 0), 0), 250u) << x << ": red at the top";
            EXPECT_LE(Channel(pixel(x, 0), 16), 5u) << x;
            EXPECT_GE(Channel(pixel(x, H - 1), 16), 250u) << x << ": blue at the bottom";
            EXPECT_LE(Channel(pixel(x, H - 1), 0), 5u) << x;
            EXPECT_NEAR((int)Channel(pixel(x, H / 2), 0), 128, 4) << x << ": half way";
            EXPECT_EQ(pixel(x, H / 2) >> 24, 0x80u) << x;
        }
    });
}

TEST(KhRndrBeginScene, OnTheZBufferWritesColourInTheZBuffersFormat)
{
    InFreshProcess([] {
        StartRenderer();
        const uint64_t frame = BackFrame(), zbuf = DisplayZ();
        HostVramWrite(BaseBlock(frame), FrameWidth(frame), PSMCT32, 5, 5, 0x01020304);
        KhRndrBeginScene(-2);
        // The z buffer's format holds 24 bits, so the top byte 0xAA is lost and 0x123456 is read
        // back.
        KhRndrClear(1, 0xAA123456, 1.0f);
        KhRndrEndScene();
        DrawFrame();
        EXPECT_EQ(HostVramRead(BaseBlock(zbuf), FrameWidth(frame), PSMZ24, 5, 5), 0x123456u);
        EXPECT_EQ(HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, 5, 5), 0x01020304u)
            << "the back buffer is not drawn";
    });
}

static unsigned int DisplayedBase(void)
{
    uint64_t dispfb = HostBusRead64(GS_DISPFB2);
    // DISPFB counts its base in pages of 8192 bytes and BaseBlock in blocks of 256, so one page is
    // 32 blocks.
    return (unsigned int)(dispfb & 0x1FF) * 32;
}

// The frame as the display shows it, as a picture for a person to look at.
static void WritePng(const std::string &path, uint64_t frame)
{
    std::vector<unsigned char> rgb(W * H * 3);
    for (unsigned int y = 0; y < H; y++)
        for (unsigned int x = 0; x < W; x++) {
            unsigned int pixel = HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, x, y);
            for (int c = 0; c < 3; c++)
                rgb[(y * W + x) * 3 + c] = (unsigned char)Channel(pixel, 8 * c);
        }
    // A failed assertion leaves only this helper; the test that called it runs on.
    ASSERT_EQ(HostPngWrite(path.c_str(), rgb.data(), W, H), 1) << path;
}

CONSOLE_TEST(KhRndrSwapScreen, ShowsTheFrameInTheDisplayBuffer)
{
    InFreshProcess([] {
        StartRenderer();
        KhRndrBeginScene(-1);
        const uint64_t frame = BackFrame();
        KhRndrGradClear(0, 0x00FF0000, 0x0000FF00, 1.0f);
        // Covers the probe at (320, 100) but neither (10, 0) nor (10, 223), so both clears can be
        // checked in one frame.
        KhRndrSetScissor(200, 50, 439, 173);
        KhRndrClear(1, 0x800000FF, 1.0f);
        KhRndrEndScene();
        EXPECT_EQ(KhRndrSwapScreen(-1), 1);
        // The transfer to VU1 must be over, and the GS caught up, before memory is read.
        while (VU1_DmaGetStatus())
            ;
        HostGsSyncPath(0, 0);
        EXPECT_EQ(DisplayedBase(), BaseBlock(frame)) << "the frame built is the one shown";
        auto pixel = [&](unsigned int x, unsigned int y) {
            return HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, x, y);
        };
        EXPECT_EQ(pixel(320, 100), 0x800000FFu) << "the second clear";
        EXPECT_GE(Channel(pixel(10, 0), 16), 250u) << "the gradient's top";
        EXPECT_GE(Channel(pixel(10, H - 1), 8), 250u) << "the gradient's bottom";
        WritePng(PicturePath("kh3d-scene-frame.png"), frame);

        KhRndrBeginScene(-3);
        KhRndrEndScene();
        KhRndrSwapScreen(-3);
        EXPECT_EQ(DisplayedBase(), BaseBlock(frame)) << "a frame drawn into the front buffer keeps the display";
    });
}

CONSOLE_TEST(KhRndrSwapScreen, ClearsVideoMemoryOnceWhenAsked)
{
    InFreshProcess([] {
        StartRenderer();
        // Width 16 means 1024 pixels a row, so this pixel lies near the end of the 4 MB of video
        // memory. Zero differs from the fill colour expected below.
        HostVramWrite(0, 16, PSMCT32, 1000, 1000, 0);
        debug_flush_vram = 1;
        KhRndrSwapScreen(-1);
        // The request is cleared by the swap that serves it, so later swaps leave memory alone.
        EXPECT_EQ(debug_flush_vram, 0);
        EXPECT_EQ(HostVramRead(0, 16, PSMCT32, 1000, 1000), 0x00FF00FFu);
    });
}
