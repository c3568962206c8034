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
#include "kh3d/tests/scenetest.h"
#include "khps2/ps2dma.h"

#include <algorithm>
#include <string>
#include <vector>

enum { W = 640, H = 224 };

typedef std::vector<unsigned int> PIXELS;

// Draws one frame and reads back the buffer it was drawn into. The field's
// half-line offset alternates, so compared frames are drawn an even number
// of frames apart: an empty frame follows each.
static PIXELS DrawFrame(const FRAMEEFFECTS &effects)
{
    uint64_t back;
    KhPs2GetCurrentBackBuffer(&back);
    BuildFrame(effects);
    KhRndrSwapScreen(-1);
    while (VU1_DmaGetStatus())
        ;
    HostGsSyncPath(0, 0);
    PIXELS pixels(W * H);
    for (unsigned int y = 0; y < H; y++)
        for (unsigned int x = 0; x < W; x++)
            pixels[y * W + x] = HostVramRead(BaseBlock(back), FrameWidth(back), PSMCT32, x, y) & 0xFFFFFF;
    KhRndrBeginScene(-1);
    KhRndrEndScene();
    KhRndrSwapScreen(-1);
    while (VU1_DmaGetStatus())
        ;
    return pixels;
}

static void WritePng(const std::string &name, const PIXELS &pixels)
{
    std::vector<unsigned char> rgb(W * H * 3);
    for (int i = 0; i < W * H; i++)
        for (int c = 0; c < 3; c++)
            rgb[i * 3 + c] = (unsigned char)(pixels[i] >> 8 * c);
    std::string path = testing::TempDir() + name;
    EXPECT_EQ(HostPngWrite(path.c_str(), rgb.data(), W, H), 1) << path;
}

static int Channel(unsigned int pixel, int c) { return (int)(pixel >> 8 * c & 0xFF); }
static int Brightness(unsigned int pixel) { return Channel(pixel, 0) + Channel(pixel, 1) + Channel(pixel, 2); }

// Mean brightness of the 5 x 5 pixels about a world point's pixel.
static int Brightness(const PIXELS &pixels, const KHVEC &point)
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

CONSOLE_TEST(FrameScene, EveryAfterScenePassShowsInTheFrame)
{
    InFreshProcess([] {
        StartFrameScene();
        PIXELS plain = DrawFrame(frame_none);
        PIXELS all = DrawFrame(frame_all);
        FRAMEEFFECTS no_water = frame_all;
        no_water.water = false;
        PIXELS dry = DrawFrame(no_water);
        WritePng("kh3d-frame-plain.png", plain);
        WritePng("kh3d-frame.png", all);
        const KHVEC under_caster = {frame_caster.x, 0, frame_caster.z - 1.5f};
        EXPECT_LT(Brightness(all, under_caster), Brightness(plain, under_caster) - 40)
            << "the shadow darkens the floor in front of the caster";
        EXPECT_GT(Brightness(all, frame_spot), Brightness(plain, frame_spot) + 40) << "the spot glows";

        // The water pool ripples the picture inside its outline only.
        BOX pool = FloorBox(frame_water_min, frame_water_max);
        enum { MARGIN = 4 };
        int inside = 0, moved = 0, outside_changed = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                bool changed = all[y * W + x] != dry[y * W + x];
                if (x > pool.x0 + 3 * MARGIN && x < pool.x1 - 3 * MARGIN && y > pool.y0 + MARGIN &&
                    y < pool.y1 - MARGIN) {
                    inside++;
                    moved += changed;
                } else if (x < pool.x0 - MARGIN || x > pool.x1 + MARGIN || y < pool.y0 - MARGIN ||
                           y > pool.y1 + MARGIN) {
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
        PIXELS plain = DrawFrame(frame_none);
        FRAMEEFFECTS under = frame_none;
        under.underwater = true;
        PIXELS tinted = DrawFrame(under);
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
