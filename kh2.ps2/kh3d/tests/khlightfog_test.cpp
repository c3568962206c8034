// Depth fog: the depth window, the palettes built from it, the passes and
// composites a frame gets, and fog drawn over a depth-tested scene by the
// host GS.
#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "kh3d/khlightfog.h"
#include "kh3d/khlightspot.h"
#include "kh3d/tests/lighttest.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// A camera whose screen depth is 2^24 / view distance.
static const float ZA = 0, ZB = 16777216.0f;

// Depths grow towards the camera here. In steps of 2^shift, base is the far depth rounded down to
// a step, and far_index is that step's number modulo 256: 139810 / 512 gives step 273, hence base
// 139776 and index 17. zc lies one step below the near depth's own: 167772 / 512 gives step 327,
// and 326 * 512 is 166912.
CONSOLE_TEST(KhLightFogWindow, FitsTheDepthsFromFarToNearIntoOneByteOfSteps)
{
    // In these rows ramp is the near step minus the far step plus 9, capped at 256: 327 - 273 + 9
    // = 63 in the first, while 256 - 5 + 9 = 260 is cut to 256 in the fourth. The shift has to let
    // 256 steps span the bands between the two depths: 256 steps of 2^13 cover 32 bands of 65,536,
    // enough for 24.
    const struct {
        const char *name;
        float near, far;
        int shift, base, far_index, ramp, zc;
    } cases[] = {
        // Depths 167772 to 139810, both in the band from 2^17.
        {"within one 65,536 step: 2^9", 100, 120, 9, 139776, 17, 63, 166912},
        // 55924 and 41943: the window starts in the lowest band.
        {"far depth below 65,536", 300, 400, 9, 41472, 81, 37, 55296},
        {"24 bands: 2^13", 10, 100, 13, 163840, 20, 193, 1662976},
        {"the ramp stops at 256 entries", 2, 100, 15, 163840, 5, 256, 8355840},
        // The near depth saturates to the largest float, whose top byte
        // wraps below the far one's: the narrowest window.
        {"near distance 0", 0, 100, 9, 167424, 71, 256, 2147482624},
    };
    for (const auto &c : cases) {
        KHFOGWINDOW w;
        KhLightFogWindow(&w, ZA, ZB, c.near, c.far);
        // With near 0 the division has no finite result, so the depth must be saturated before it
        // is turned into whole steps.
        EXPECT_TRUE(std::isfinite(w.znear) && std::isfinite(w.zfar)) << c.name;
        EXPECT_EQ(w.shift, c.shift) << c.name;
        EXPECT_EQ(w.base, c.base) << c.name;
        EXPECT_EQ(w.far_index, c.far_index) << c.name;
        EXPECT_EQ(w.ramp, c.ramp) << c.name;
        EXPECT_EQ(w.zc, c.zc) << c.name;
    }
}

// An entry's number is a depth's band, the depth divided by 65,536. P0 holds the band's first step
// modulo 256 in its low byte, the far index in bits 16 to 23 and 0x80 on top for bands inside the
// window. At 2^13 a band is 8 steps, so band 33 starts at step 264, which is stored as 8. Bands
// below the window take the far index itself as their low byte.
CONSOLE_TEST(KhLightFogConversionPalettes, MarkTheWindowsBandsAndCarryTheLowByte)
{
    // P1's bits 16 to 23 hold P0's low byte minus the far index, modulo 256: band 2 at 2^13 gives
    // 16 - 20 = -4, which is 0xFC. Its top byte is 0x80 inside the window, 0x7F above it and 0
    // below it. The entries listed sit at the window's borders, where an error of one band would
    // show.
    const struct {
        const char *name;
        float near, far;
        std::vector<std::pair<int, unsigned int>> p0, p1; // entry, word
    } cases[] = {
        // h0 0, two bands a step of 128 apart, far index 81.
        {"far depth below 65,536: every byte below the window maps into it", 300, 400,
         {{0, 0x80510000}, {1, 0x80510080}, {2, 0x00510000}, {255, 0x00510000}},
         {{0, 0x80AF0000}, {1, 0x802F0000}, {2, 0x7FAF0000}, {255, 0x7FAF0000}}},
        // h0 2, 32 bands a step of 8 apart, far index 20.
        {"2^13", 10, 100,
         {{0, 0x00140014}, {1, 0x00140014}, {2, 0x80140010}, {33, 0x80140008}, {34, 0x00140000}},
         {{0, 0}, {1, 0}, {2, 0x80FC0000}, {33, 0x80F40000}, {34, 0x7FEC0000}}},
    };
    for (const auto &c : cases) {
        KHFOGWINDOW w;
        KhLightFogWindow(&w, ZA, ZB, c.near, c.far);
        unsigned int p0[256], p1[256];
        KhLightFogConversionPalettes(&w, p0, p1);
        for (const auto &e : c.p0)
            EXPECT_EQ(p0[e.first], e.second) << c.name << ": P0 " << e.first;
        for (const auto &e : c.p1)
            EXPECT_EQ(p1[e.first], e.second) << c.name << ": P1 " << e.first;
    }
}

CONSOLE_TEST(KhLightFogRamp, EasesFromClearAtTheNearDepthToFullAtTheFarOneThenClearsAndWraps)
{
    InFreshProcess([] {
        KhTrigInit();
        // The colour's own top byte, 0x40, must not reach the palette: the alphas expected below
        // come from the ramp and the low 24 bits from the colour.
        const unsigned int colour = 0x40A0B0C0, rgb = 0xA0B0C0;
        const struct {
            const char *name;
            float near, far;
        } cases[] = {{"2^13", 10, 100}, {"within one step", 100, 120}, {"a ramp of 256", 2, 100}};
        for (const auto &c : cases) {
            KHFOGWINDOW w;
            KhLightFogWindow(&w, ZA, ZB, c.near, c.far);
            unsigned int p2[256];
            KhLightFogRamp(&w, c.near, c.far, colour, p2);
            // Entries are counted from the far index and wrap at 256: with far index 20, i = 240
            // is entry 4.
            auto at = [&](int i) { return p2[(w.far_index + i) & 255]; };
            EXPECT_EQ(at(0), rgb | 0x7F000000u) << c.name << ": the far index lies beyond the far distance";
            unsigned int last = 0x7F;
            int clear_from = -1;
            for (int i = 0; i < w.ramp; i++) {
                EXPECT_EQ(at(i) & 0xFFFFFF, rgb) << c.name << " " << i;
                EXPECT_LE(at(i) >> 24, last) << c.name << ": thinning towards the near depth, " << i;
                last = at(i) >> 24;
                // The depth at which entry i begins. For 10 to 100 the near depth is 1677721.6;
                // entry 184 begins at 1671168 and entry 185 at 1679360, so 185 is the first that
                // has to be clear.
                float depth = (float)(w.base + i * (1 << w.shift));
                if (clear_from < 0 && depth >= w.znear)
                    clear_from = i;
            }
            // Stops here if no entry reached the near depth; otherwise at(-1) would wrap round and
            // test the entry before the far index.
            ASSERT_GE(clear_from, 0) << c.name;
            // As the alphas were shown never to rise, an alpha of 0 here means 0 for the rest of
            // the ramp too.
            EXPECT_EQ(at(clear_from), rgb) << c.name << ": no fog from the near depth on";
            // Six entries past the ramp are zero in colour as well as alpha, and the rest, up to
            // the one before the far index, are full fog. A ramp of 193 leaves 193 to 198 clear
            // and 199 to 255 full; a ramp of 256 leaves neither group.
            for (int i = w.ramp; i < 256 && i < w.ramp + 6; i++)
                EXPECT_EQ(at(i), 0u) << c.name << ": past the ramp, " << i;
            for (int i = w.ramp + 6; i < 256; i++)
                EXPECT_EQ(at(i), rgb | 0x80000000u) << c.name << ": full fog up to the far index, " << i;
        }
    });
}

// What the frame's chain does for the fog, in order: each fx run with the
// register writes CALLed before it, each blend packet inside a stream (the
// scenes' and materials' own packets left out), and each run of depth
// rectangles with their depth and colour.
static std::vector<std::string> events;
// Text of the latest CALLed register writes. It stays set after a run, so a second run without a
// new CALL would report the same writes again.
static std::string called;

// The format must take exactly one unsigned int; text beyond 63 characters is cut.
static std::string Hex(const char *format, unsigned int value)
{
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

// Tells a blend packet from a scene's or material's setup: a single write to another register
// rules the packet out. The loop count is the low 15 bits of the GIF tag.
static bool BlendOnly(const unsigned int *gif)
{
    for (unsigned int i = 0; i < (gif[0] & 0x7FFF); i++) {
        // An A+D item is one quadword, with the value in words 0 and 1 and the register's address
        // in word 2.
        unsigned int reg = gif[4 + 4 * i + 2];
        if (reg != GS_ALPHA_1 && reg != GS_COLCLAMP && reg != GS_TEST_1)
            return false;
    }
    return true;
}

// Lists the writes as register=value in hex, in packet order, so "42=44 46=1" means ALPHA_1 set to
// 0x44 and then COLCLAMP to 1.
static std::string Writes(const unsigned int *gif)
{
    std::string text;
    for (unsigned int i = 0; i < (gif[0] & 0x7FFF); i++) {
        const unsigned int *ad = gif + 4 + 4 * i;
        char one[48];
        snprintf(one, sizeof one, "%s%x=%llx", text.empty() ? "" : " ", ad[2],
                 ad[0] | (unsigned long long)ad[1] << 32);
        text += one;
    }
    return text;
}

// Called for the tags of the chain by TagWalk. It sorts packets by DMA tag id, VIF code and GIF
// tag, adds to events or called, and hands back the tag it was given.
static const unsigned int *Collect(const unsigned int *tag, const char *)
{
    enum { DMA_CNT = 1, DMA_RET = 6, VIF_UNPACK = 0x6C, VIF_DIRECT = 0x50, PRIM_SPRITE = 6 };
    unsigned int id = tag[0] >> 28 & 7, qwc = tag[0] & 0xFFFF;
    char text[96];
    // The tag takes quadword 0, so 4 * qwc is the first word of the last data quadword. Its low 16
    // bits name the run, as in "run 308".
    if (id == DMA_RET && tag[3] >> 24 == VIF_UNPACK && qwc) {
        snprintf(text, sizeof text, "run %x: %s", tag[4 * qwc] & 0xFFFF, called.c_str());
        events.push_back(text);
    }
    // Fewer than two quadwords cannot hold a GIF tag and any data after it.
    if ((id != DMA_RET && id != DMA_CNT) || tag[3] >> 24 != VIF_DIRECT || qwc < 2)
        return tag;
    const unsigned int *gif = tag + 4;
    unsigned int prim = gif[1] >> 15 & 0x7FF, nreg = gif[1] >> 28;
    // One register per loop with descriptor 14 is A+D: plain register writes. Those ending in RET
    // were CALLed and wait for the run that uses them; the others take effect in place and become
    // an event at once, with the VIF command ahead of them.
    if (nreg == 1 && gif[2] == 14) {
        if (id == DMA_RET)
            called = Writes(gif);
        else if (BlendOnly(gif))
            events.push_back(Hex("write %x: ", tag[2] >> 24) + Writes(gif));
    }
    if (nreg == 5 && prim == PRIM_SPRITE) {
        // PACKED data gives each colour channel a word of its own. The rectangle's quadwords are
        // ST, RGBAQ, XYZ2, ST, XYZ2, which puts the colour at word 8 and the first corner's depth
        // at word 14.
        unsigned int colour = gif[8] | gif[9] << 8 | gif[10] << 16 | gif[11] << 24;
        snprintf(text, sizeof text, "rects at %x colour %08x", gif[14], colour);
        std::string rect = text;
        // A run of rectangles counts as one event.
        if (!events.empty() && events.back().rfind(rect, 0) == 0) {
            // The count is kept in the event's text: no " x" means one rectangle so far, so the
            // second makes it " x2" and the third " x3".
            size_t times = events.back().find(" x");
            int n = times == std::string::npos ? 1 : atoi(events.back().c_str() + times + 2);
            rect += " x" + std::to_string(n + 1);
            events.back() = rect;
        } else {
            events.push_back(rect);
        }
    }
    return tag;
}

// Both statics are cleared first, so the result does not depend on an earlier walk in the same
// process.
static std::vector<std::string> WalkFrame(void)
{
    events.clear();
    called.clear();
    TagWalk(rndrstream_start, Collect);
    return events;
}


CONSOLE_TEST(KhLightFogDraw, BuildsTheFogImageThenTheCompositeAndBlurTheSettingsAskFor)
{
    const std::vector<std::string> image = {
        "run 308: 42=a",
        "run 308: 42=58",
        "run 308: 42=48 46=0",
        "run 308: 42=58 46=1 47=4c000",
        "run 306: 46=1",
        "rects at ffffff colour 80808080",
    };
    // The composite is expected when either colour or blur is non-zero, the blur pass when blur
    // is. The fog image depends on neither, just on its surface.
    const struct {
        const char *name;
        float near, far;
        unsigned int colour;
        int blur;
        bool surface_gone; // area 3's texture destroyed
        bool fog_image, composite, blurred;
    } cases[] = {
        {"fog and blur", 20, 60, 0x60C0C0C0, 0x40, false, true, true, true},
        {"blur off: two scenes", 20, 60, 0x60C0C0C0, 0, false, true, true, false},
        {"neither colour nor blur: the fog image alone", 20, 60, 0, 0, false, true, false, false},
        {"blur alone still composites", 20, 60, 0, 0x40, false, true, true, true},
        {"the fog image's surface gone: on to the composite", 20, 60, 0x60C0C0C0, 0x40, true, false, true, true},
        {"near distance 0: composited at the saturated depth", 0, 60, 0x60C0C0C0, 0, false, true, true, false},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartLightFrame();
            if (c.surface_gone)
                KhTexDestroy(KhLgtHSurf[4]);
            KhLightFog(c.near, c.far, c.colour, c.blur, 0);
            EXPECT_EQ(KhRndrFogBlur, (unsigned int)c.blur << 24) << c.name;
            // The scratch memory's free mark has to return to this value, or repeated frames would
            // run out of it.
            unsigned int scratch = ps2_scratch_free;
            KhLightFogDraw(0);
            EXPECT_EQ(txupload_on, 1) << c.name;
            EXPECT_EQ(ps2_scratch_free, scratch) << c.name << ": the three blocks released";
            // The depth of view distance d is za + zb / d, with both factors taken from the
            // current camera. Passing them to KhLightFogWindow gives the depth the composite must
            // use without fixing the camera's numbers in the test.
            const KHMTX *p = KhCameraGetProjectionMtx(), *s = KhCameraGetScalingMtx();
            KHFOGWINDOW w;
            KhLightFogWindow(&w, p->m[2][2] * s->m[2][2] + s->m[3][2], p->m[3][2] * s->m[2][2], c.near, c.far);
            std::vector<std::string> want;
            if (c.fog_image)
                want = image;
            // Ten rectangles of 64 pixels cover the 640 across. Their alpha is the fog colour's
            // and their RGB a neutral 0x808080: 0x60C0C0C0 gives 60808080.
            if (c.composite) {
                want.push_back("write 11: 42=44 46=1"); // behind a VIF FLUSH
                want.push_back(Hex("rects at %x", (unsigned int)w.zc) +
                               Hex(" colour %08x", (c.colour & 0xFF000000u) | 0x808080u) + " x10");
            }
            // Two rectangles for each of the ten columns, less the last column's second one, which
            // would read past the right edge: 19.
            if (c.blurred) {
                want.push_back("write 11: 42=54");
                want.push_back(Hex("rects at %x", (unsigned int)w.zc) +
                               Hex(" colour %08x", ((unsigned int)c.blur << 24) + 0x808080u) + " x19");
            }
            EXPECT_EQ(WalkFrame(), want) << c.name;
        });
}

CONSOLE_TEST(KhLightFogDraw, WithNearAtOrBeyondFarDrawsNothing)
{
    const struct {
        const char *name;
        float near, far;
    } cases[] = {{"near = far", 50, 50}, {"near > far", 60, 20}};
    for (const auto &c : cases)
        InFreshProcess([&] {
            StartLightFrame();
            KhLightFog(c.near, c.far, 0x80FFFFFF, 0x40, 0x80FFFFFF);
            // Cleared because a drawn fog leaves it at 1; an unwanted start would show even if
            // nothing were appended.
            txupload_on = 0;
            unsigned char *free = rndrstream_free;
            unsigned int scratch = ps2_scratch_free;
            KhLightFogDraw(0);
            EXPECT_EQ(rndrstream_free, free) << c.name << ": nothing appended";
            EXPECT_EQ(ps2_scratch_free, scratch) << c.name;
            EXPECT_EQ(txupload_on, 0) << c.name << ": left as it was";
        });
}

// The blur reads the pixel two to the right: 62 pixels of each 64-pixel
// column from its own column, 2 from the next; the last two are left.
static std::vector<const unsigned int *> sprites;

// Keeps pointers into the frame's chain, not copies, so they have to be read before that memory is
// reused.
static const unsigned int *CollectSprite(const unsigned int *tag, const char *)
{
    enum { DMA_CNT = 1, VIF_DIRECT = 0x50, PRIM_SPRITE = 6 };
    const unsigned int *gif = tag + 4;
    if ((tag[0] >> 28 & 7) == DMA_CNT && tag[3] >> 24 == VIF_DIRECT && gif[1] >> 28 == 5 &&
        (gif[1] >> 15 & 0x7FF) == PRIM_SPRITE)
        sprites.push_back(gif);
    return tag;
}

CONSOLE_TEST(KhLightFogDraw, TheBlurShiftsEachColumnTwoPixelsLeft)
{
    InFreshProcess([] {
        StartLightFrame();
        KhLightFog(20, 60, 0, 0x40, 0);
        KhLightFogDraw(0);
        sprites.clear();
        TagWalk(rndrstream_start, CollectSprite);
        // The blur's rectangles follow one for the last row and ten for the composite, so they
        // start at index 11.
        ASSERT_EQ(sprites.size(), 1 + 10 + 19u) << "the last row, the composite, the blur";
        const int x0 = (2048 - 320) * 16; // the back buffer's corner
        // Each target pixel x reads texel x + 2. Rectangle 0 covers pixels 0 to 61 (992
        // sixteenths) from texels 2 to 64, and rectangle 1 covers pixels 62 and 63 from 64 to 66.
        // Rectangle 18 ends at 638 * 16 - 8 = 10200. The 8 is the half pixel by which the edges
        // are moved left.
        const struct {
            size_t rect;
            int left, right; // 1/16 pixel
            float u0, u1;    // texels
        } cases[] = {
            {0, -8, 984, 2, 64},       {1, 984, 1016, 64, 66},     {2, 1016, 2008, 66, 128},
            {3, 2008, 2040, 128, 130}, {16, 8184, 9176, 514, 576}, {17, 9176, 9208, 576, 578},
            {18, 9208, 10200, 578, 640},
        };
        for (const auto &c : cases) {
            const unsigned int *gif = sprites[11 + c.rect];
            float u0, u1;
            memcpy(&u0, &gif[4], 4);
            memcpy(&u1, &gif[16], 4);
            EXPECT_EQ((int)gif[12] - x0, c.left) << "rect " << c.rect;
            EXPECT_EQ((int)gif[20] - x0, c.right) << "rect " << c.rect;
            // The texture is 1024 texels wide. Whole texels over a power of two are exact in a
            // float, so equality holds without a tolerance.
            EXPECT_EQ(u0 * 1024, c.u0) << "rect " << c.rect;
            EXPECT_EQ(u1 * 1024, c.u1) << "rect " << c.rect;
        }
    });
}

// Walls across the screen at view distances before, inside and beyond the
// fog's range, over a background at the far plane.
CONSOLE_TEST(KhLightFogDraw, FogsWhatLiesBeyondTheNearDistanceAndFillsPastTheFar)
{
    InFreshProcess([] {
        StartRenderer();
        KhLightInit();
        KhLightMatInit();
        KHMTL *wall = KhMtlCreate(1);
        wall->attrib.zmode = 0;
        wall->attrib.lighting = 2;
        wall->attrib.colour = 1;
        KhMtlUpdate(wall);
        const float near = 20, far = 60;
        const unsigned int fog = 0x80C09060, green = 0x206040;
        // 80 pixels each; 0: the far plane's background.
        const float distances[8] = {8, 24, 32, 40, 48, 56, 150, 0};
        KHCAMERA *camera = KhCameraCreate();
        FRAME pixels = DrawScene([&] {
            KhCameraSet(camera);
            const KHMTX *p = KhCameraGetProjectionMtx(), *s = KhCameraGetScalingMtx();
            // The same depth factors the fog is given, so a wall's distance and the fog's near and
            // far are on one scale.
            float za = p->m[2][2] * s->m[2][2] + s->m[3][2], zb = p->m[3][2] * s->m[2][2];
            KhLightOpenRectStream(wall);
            for (int i = 0; i < 8; i++)
                if (distances[i] > 0)
                    KhRndrRectUV3di(16 * 80 * i, 0, 16 * 80, 16 * H, 0x80000000u | green,
                                    (int)(za + zb / distances[i]), 0, 0, 0, 0);
            KhLightCloseRectStream();
            // The fog makes scenes of its own, so the walls' scene is ended first and another is
            // opened at the end, leaving the callback with a scene open as it began.
            KhRndrEndScene();
            KhLightFxSetup();
            KhLightFog(near, far, fog, 0x40, 0);
            KhLightFogDraw(0);
            KhRndrBeginSceneEx(-1, -2, 0);
        });
        KhCameraDestroy(camera);
        WritePng("kh3d-fog.png", pixels);

        auto rgb = [&](int x, int y) { return pixels[y * W + x] & 0xFFFFFF; };
        auto channel = [](unsigned int c, int k) { return (int)(c >> 8 * k & 0xFF); };
        for (int y : {4, 112, 223}) {
            EXPECT_EQ(rgb(40, y), green) << "before the near distance, row " << y;
            // Column 520 is the wall at 150 and column 600 the bare background; both must have
            // taken the fog's colour to within 2 a channel.
            for (int x : {520, 600})
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(channel(rgb(x, y), k), channel(fog, k), 2)
                        << "beyond the far distance, " << x << ", " << y;
            // From the wall's colour towards the fog's, wall by wall.
            for (int k = 0; k < 3; k++) {
                // The sign lets one comparison serve channels that rise and channels that fall.
                // With these colours all three rise, for instance 0x20 to 0xC0.
                int sign = channel(fog, k) > channel(green, k) ? 1 : -1, last = channel(green, k);
                for (int i = 1; i < 6; i++) {
                    int c = channel(rgb(80 * i + 40, y), k);
                    EXPECT_GE(sign * (c - last), 0) << "wall " << i << ", row " << y << ", channel " << k;
                    last = c;
                }
                // The steps above may be equal, so a picture without fog would pass them; this one
                // demands a real change by the last wall.
                EXPECT_GT(sign * (last - channel(green, k)), 0) << "row " << y << ": fogged by 56";
            }
        }
    });
}
