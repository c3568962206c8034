// A HUD drawn through the GS model: text in the built-in font, rectangles,
// lines and face-on sprites, written as a PNG for a person to look at and
// spot-checked pixel by pixel.
#include "kh3d/tests/scenetest.h"

#include "host/hostgs.h"
#include "host/hostpng.h"
#include "host/testsupport/pictures.h"
#include "kh3d/khcamera.h"
#include "kh3d/khfont.h"

#include <string>
#include <vector>

// Draws one frame of rectangles, an outline, a gradient, two sprites and text through the
// renderer, then reads the finished back buffer out of the GS's memory. FRAMEPIXELS does the
// reading for both the PNG and the pixel checks, with red in the low byte of a pixel. The buffer's
// address has to be taken before the swap, and its memory read only after the DMA has ended and
// the GS is synced.
enum { W = 640, H = 224 };

static unsigned int Red(unsigned int pixel) { return pixel & 0xFF; }

struct FRAMEPIXELS {
    uint64_t frame;
    unsigned int operator()(int x, int y) const
    {
        return HostVramRead(BaseBlock(frame), FrameWidth(frame), PSMCT32, x, y);
    }
};

static void WritePng(const std::string &path, const FRAMEPIXELS &pixel)
{
    std::vector<unsigned char> rgb(W * H * 3);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            for (int c = 0; c < 3; c++)
                rgb[(y * W + x) * 3 + c] = (unsigned char)(pixel(x, y) >> 8 * c);
    ASSERT_EQ(HostPngWrite(path.c_str(), rgb.data(), W, H), 1) << path;
}

// Runs of lit columns across a strip of rows.
static int LitRuns(const FRAMEPIXELS &pixel, int x0, int x1, int y0, int y1)
{
    // Counts the steps from an unlit to a lit column, where one bright pixel is enough to light a
    // column. Columns off, on, on, off, on give 2; a run already lit at x0 counts too.
    int runs = 0;
    bool was_lit = false;
    for (int x = x0; x < x1; x++) {
        bool lit = false;
        for (int y = y0; y < y1; y++)
            lit = lit || Red(pixel(x, y)) > 200;
        runs += lit && !was_lit;
        was_lit = lit;
    }
    return runs;
}

CONSOLE_TEST(KhRndrHud, DrawsTextRectanglesAndSpritesThroughTheGs)
{
    InFreshProcess([] {
        StartRenderer();
        KhFntInit();
        KHCAMERA *camera = KhCameraCreate();
        KhCameraSet(camera);
        uint64_t back;
        KhPs2GetCurrentBackBuffer(&back);
        KhRndrBeginScene(-1);
        KhRndrClear(0, 0x80301810, 1.0f);

        // 2D coordinates are in sixteenths of a pixel, so this one covers x 400 to 600 and y 20 to
        // 60, around the pixel (500, 40) checked below.
        KhRndrRect2di(16 * 400, 16 * 20, 16 * 200, 16 * 40, 0x800000C0, nullptr);
        KhRndrLineRect2di(16 * 396, 16 * 16, 16 * 208, 16 * 48, 0x8000FFFF, nullptr);
        const unsigned char corners[16] = {255, 0, 0, 128, 0, 255, 0, 128, 0, 0, 255, 128, 255, 255, 255, 128};
        KhRndrGradRect2di(16 * 400, 16 * 80, 16 * 200, 16 * 40, corners, nullptr);
        KHFACEON sprite = {{-2.0f, -0.5f, 10.0f}, 0, {0, 0, 1, 1}, 0.5f, 0.5f, 0.0f, 1.0f, {0, 200, 0, 128}};
        KhRndrFaceOn(&sprite, nullptr);
        sprite.position[0] = -1.0f;
        sprite.sin = 0.7071f;
        sprite.cos = 0.7071f;
        KhRndrFaceOn(&sprite, nullptr);

        KhFntSetPen(0x80808080);
        KhFntScale(32, 32);
        KhFntPrintEx(16 * 20, 16 * 40, 0, "SCORE 012345");
        KhFntPrintEx(16 * 20, 16 * 80, 0, "HH");
        KhFntScale(16, 16);
        // The string is split after \xA3 because a hex escape takes in the hex digits that follow
        // it, and would swallow the 12.
        KhFntPrintEx(16 * 20, 16 * 110, 0, "The quick brown fox jumps over the lazy dog. \xA3" "12.50");
        KhFntPrintEx(16 * 620, 16 * 130, 1, "right, 3 lines\ncentre {[(|)]}\nleft @#$%%&*?!");
        KhRndrEndScene();
        KhRndrSwapScreen(-1);
        while (VU1_DmaGetStatus())
            ;
        HostGsSyncPath(0, 0);

        const FRAMEPIXELS pixel = {back};
        WritePng(PicturePath("kh3d-hud.png"), pixel);
        EXPECT_EQ(pixel(500, 40) & 0xFFFFFF, 0x0000C0u) << "the filled rectangle";
        EXPECT_EQ(pixel(396, 30) & 0xFFFFFF, 0x00FFFFu) << "the outline's left edge";
        EXPECT_EQ(pixel(380, 30) & 0xFFFFFF, 0x301810u) << "the background";
        EXPECT_GT(Red(pixel(401, 81)), 200u) << "the gradient's red corner";
        EXPECT_LT(Red(pixel(401, 118)), 60u) << "its blue corner";

        // "HH" at twice the size: the letters' pixels lit, a clear gap between.
        int top = 80 - 208 / 16;
        // The strip is rows 67 to 81, as 208 / 16 = 13. An H's crossbar joins its two stems, so
        // each letter makes one run.
        EXPECT_EQ(LitRuns(pixel, 20, 80, top, top + 15), 2);
        EXPECT_EQ(LitRuns(pixel, 0, 19, top, top + 15), 0) << "nothing left of the text";

        // The unrotated sprite's centre is green.
        KHVEC centre = {-2.0f, -0.5f, 10.0f}, screen;
        KhCameraTransformScreen(&screen, &centre, 1, nullptr);
        const KHVIEWPORT *vp = KhVpGetCurrentViewport();
        // The projected point is in sixteenths of a pixel and includes the viewport's origin,
        // which has to come off before the division.
        int sx = ((int)screen.x - vp->x) / 16, sy = ((int)screen.y - vp->y) / 16;
        EXPECT_GT(pixel(sx, sy) >> 8 & 0xFF, 150u) << sx << ", " << sy;
        KhCameraDestroy(camera);
    });
}
