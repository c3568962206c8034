// The whole frame with every after-scene pass, through the host VU1
// programs and GS, written as a PNG for a person to look at; each pass is
// spot-checked against the same frame drawn without it.
#include "kh3d/tests/framescene.h"

#include "host/hostgs.h"
#include "host/hostpng.h"
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khrndr.h"
#include "kh3d/khunderwater.h"
#include "kh3d/tests/drawframe.h"
#include "khps2/ps2dma.h"

#include <algorithm>
#include <string>
#include <vector>

// Draws one frame and reads back the buffer it was drawn into. The field's
// half-line offset alternates, so compared frames are drawn an even number
// of frames apart: an empty frame follows each.
static FRAME DrawFrame(const FRAMEEFFECTS &effects)
{
    uint64_t back;
    KhPs2GetCurrentBackBuffer(&back);
    BuildFrame(effects);
    FRAME pixels = SwapAndReadBack(back);
    for (unsigned int &pixel : pixels)
        pixel &= 0xFFFFFF;
    KhRndrBeginScene(-1);
    KhRndrEndScene();
    KhRndrSwapScreen(-1);
    while (VU1_DmaGetStatus())
        ;
    return pixels;
}

static int Channel(unsigned int pixel, int c) { return (int)(pixel >> 8 * c & 0xFF); }
static int Brightness(unsigned int pixel) { return Channel(pixel, 0) + Channel(pixel, 1) + Channel(pixel, 2); }

// Mean brightness of the 5 x 5 pixels about a world point's pixel.
static int Brightness(const FRAME &pixels, const KHVEC &point)
{
    int x, y, sum = 0;
    FramePixel(point, &x, &y);
    EXPECT_TRUE(x >= 2 && x < W - 2 && y >= 2 && y < H - 2) << x << ", " << y;
    for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++)
            sum += Brightness(pixels[(unsigned int)(y + dy) * W + (unsigned int)(x + dx)]);
    return sum / 25;
}

// The screen box of a floor rectangle.
struct BOX {
    int x0, y0, x1, y1;
};

static BOX FloorBox(const KHVEC &min, const KHVEC &max)
{
    BOX box = {W, H, 0, 0};
    for (float x : {min.x, max.x})
        for (float z : {min.z, max.z}) {
            int px, py;
            FramePixel({x, min.y, z}, &px, &py);
            box = {std::min(box.x0, px), std::min(box.y0, py), std::max(box.x1, px), std::max(box.y1, py)};
        }
    return box;
}

// Pixels where two frames differ, over the rows from y0 to y1, leaving out
// a box.
static int Differing(const FRAME &a, const FRAME &b, int y0, int y1, const BOX &left_out = {0, 0, -1, -1})
{
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, (int)H); y++)
        for (int x = 0; x < W; x++)
            n += a[y * W + x] != b[y * W + x] &&
                 !(x >= left_out.x0 && x <= left_out.x1 && y >= left_out.y0 && y <= left_out.y1);
    return n;
}

static int FloorRow(float z)
{
    int x, y;
    FramePixel({0, 0, z}, &x, &y);
    return y;
}

CONSOLE_TEST(FrameScene, EveryAfterScenePassShowsInTheFrame)
{
    InFreshProcess([] {
        StartFrameScene();
        FRAME plain = DrawFrame(frame_none);
        FRAME all = DrawFrame(frame_all);
        FRAMEEFFECTS dry_effects = frame_all;
        dry_effects.water = false;
        FRAME dry = DrawFrame(dry_effects);
        WritePng("kh3d-frame-plain.png", plain);
        WritePng("kh3d-frame.png", all);

        const KHVEC under_caster = {frame_caster.x, 0, frame_caster.z - 1.5f};
        EXPECT_LT(Brightness(all, under_caster), Brightness(plain, under_caster) - 40)
            << "the shadow darkens the floor in front of the caster";
        EXPECT_GT(Brightness(all, frame_spot), Brightness(plain, frame_spot) + 40) << "the spot glows";

        // Fog: its colour on the sky and the floor beyond the far distance,
        // nothing before the near one.
        const KHVEC far_floor = {6, 0, 50}, near_floor = {1.8f, 0, 4.2f};
        int x, y;
        FramePixel(far_floor, &x, &y);
        for (unsigned int pixel : {all[6 * W + 400], all[y * W + x]})
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(Channel(pixel, c), Channel(frame_fog_colour, c), 24) << std::hex << pixel << " channel " << c;
        EXPECT_NEAR(Brightness(all, near_floor), Brightness(plain, near_floor), 2) << "no fog near";

        // The water pool ripples the picture inside its outline only; the
        // hazes move on from frame to frame, so only the rows before the
        // fog are compared outside it.
        BOX pool = FloorBox(frame_water_min, frame_water_max);
        enum { MARGIN = 4 };
        int inside = 0, moved = 0, outside_changed = 0, first_row = FloorRow(frame_fog_near * 0.75f);
        for (int py = first_row; py < H; py++)
            for (int px = 0; px < W; px++) {
                bool changed = all[py * W + px] != dry[py * W + px];
                if (px > pool.x0 + 3 * MARGIN && px < pool.x1 - 3 * MARGIN && py > pool.y0 + MARGIN &&
                    py < pool.y1 - MARGIN) {
                    inside++;
                    moved += changed;
                } else if (px < pool.x0 - MARGIN || px > pool.x1 + MARGIN || py < pool.y0 - MARGIN ||
                           py > pool.y1 + MARGIN) {
                    outside_changed += changed;
                }
            }
        ASSERT_GT(inside, 500);
        EXPECT_GT(moved, inside / 4) << "the floor under the water is pushed about";
        EXPECT_EQ(outside_changed, 0) << "nothing changes outside the pool";

        // The HUD line: lit letters, nothing lit beside them.
        int lit = 0;
        for (int y = frame_text_y - 12; y < frame_text_y; y++)
            for (int x = frame_text_x; x < frame_text_x + 100; x++)
                lit += Channel(all[y * W + x], 0) > 200 && Channel(all[y * W + x], 2) > 200;
        EXPECT_GT(lit, 50) << "text pixels";
        EXPECT_LT(Channel(all[frame_text_y * W + frame_text_x - 10], 0), 200) << "left of the text";
    });
}

CONSOLE_TEST(FrameScene, TheUnderwaterViewTintsTheScreenUnderTheWaterLineForOneFrame)
{
    InFreshProcess([] {
        StartFrameScene();
        FRAME plain = DrawFrame(frame_none);
        FRAMEEFFECTS under = frame_none;
        under.underwater = true;
        FRAME tinted = DrawFrame(under);
        WritePng("kh3d-frame-underwater.png", tinted);
        EXPECT_LE(KhRndrWaterLevel, -10000.0f) << "the level lasts one frame";
        int changed = 0;
        for (int y = H / 2; y < H; y++)
            for (int x = 0; x < W; x++)
                changed += plain[y * W + x] != tinted[y * W + x];
        EXPECT_GT(changed, W * H / 2 * 9 / 10) << "the lower half lies under the water";
        EXPECT_EQ(DrawFrame(frame_none), plain) << "and the next frame is dry again";
    });
}

// The frame without hazes, with the heat haze alone and with the poly haze
// alone.
struct HAZEFRAMES {
    FRAME still, heat, flames;
};

static HAZEFRAMES DrawHazeFrames(void)
{
    StartFrameScene();
    FRAMEEFFECTS still = frame_all;
    still.haze = still.polyhaze = false;
    FRAMEEFFECTS heat = still, flames = still;
    heat.haze = true;
    flames.polyhaze = true;
    HAZEFRAMES frames;
    frames.still = DrawFrame(still);
    frames.heat = DrawFrame(heat);
    frames.flames = DrawFrame(flames);
    return frames;
}

CONSOLE_TEST(FrameScene, TheHeatHazeMovesThePictureBeyondTheFogOnly)
{
    InFreshProcess([] {
        HAZEFRAMES f = DrawHazeFrames();
        EXPECT_GT(Differing(f.heat, f.still, FloorRow(40), FloorRow(14)), 1000);
        BOX pool = FloorBox(frame_water_min, frame_water_max); // its ripples move on each frame
        EXPECT_EQ(Differing(f.heat, f.still, FloorRow(8), H, pool), 0) << "no haze near";
    });
}

CONSOLE_TEST(FrameScene, ThePolyHazeMovesThePictureAboutItsPointsOnly)
{
    InFreshProcess([] {
        HAZEFRAMES f = DrawHazeFrames();
        BOX pool = FloorBox(frame_water_min, frame_water_max);
        int flickering = 0, far_from_flames = 0;
        for (int py = 0; py < H; py++)
            for (int px = 0; px < W; px++) {
                bool in_pool = px >= pool.x0 && px <= pool.x1 && py >= pool.y0 && py <= pool.y1;
                if (in_pool || f.flames[py * W + px] == f.still[py * W + px])
                    continue;
                flickering++;
                bool near_a_flame = false;
                for (const KHVEC &flame : frame_flames) {
                    int x, y;
                    FramePixel(flame, &x, &y);
                    near_a_flame = near_a_flame || (std::abs(px - x) < 40 && py > y - 60 && py < y + 10);
                }
                far_from_flames += !near_a_flame;
            }
        EXPECT_GT(flickering, 100);
        EXPECT_EQ(far_from_flames, 0);
    });
}
