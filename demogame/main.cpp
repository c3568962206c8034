// The game's main: the start-up, then, until the level loop comes, an empty
// world set up as a level would set it up, drawn with a line of text.
#include "demogame/level.h"
#include "demogame/startup.h"
#include "host/hostmain.h"
#include "kh3d/khcamera.h"
#include "kh3d/khfont.h"
#include "kh3d/khlight.h"
#include "kh3d/khrndr.h"
#include "kh3d/khshadow.h"
#include "kh3d/khstream.h"
#include "kh3d/khwater.h"
#include "khmath/khrand.h"
#include "khps2/ps2ctl.h"

enum { SHADOW_SEED_BYTES = 2048 };

// The empty world's sky, 0xAABBGGRR.
static const unsigned int SKY_TOP = 0x00C07030, SKY_BOTTOM = 0x00302010;

// What a level's world set-up does, with no scene to read.
static void SetUpEmptyWorld(void)
{
    KhRndrInitWorld();
    KhWaterInit(nullptr);
    static unsigned char seed[SHADOW_SEED_BYTES];
    for (unsigned char &byte : seed)
        byte = (unsigned char)((unsigned int)KhRandInt() >> 24);
    KhRndrShadowInit(seed);
    // Without the surfaces every pass would name texture 0, the back buffer.
    KhLightMatInit();
}

static void DrawFrame(void)
{
    static const KHVEC player = {0, 0, 0};
    KhRndrBeginScene(-1);
    FaceYDirStream(0); // the camera never turns
    KhRndrGradClear(3, SKY_TOP, SKY_BOTTOM, 1.0f);
    KhRndrEndScene();
    KhRndrFx(0, &player);
    KhRndrBeginScene(-1);
    KhRndrClear(KHRNDR_CLEAR_Z, 0, 1.0f);
    KhFntSet(system_font);
    KhFntSetPen(0x80808080);
    KhFntPrintEx(16 * 40, 16 * 40, 0, "The renderer is running: an empty world");
    KhRndrEndScene();
    KhRndrSwapScreen(-1);
}

int GameMain(int, char **)
{
    StartUp();
    last_level = Level;
    KhFntInit();
    KhCameraSet(pNuCam);
    SetUpEmptyWorld();
    for (;;) { // the host ends the program on request
        for (KHPAD *pad : Pad)
            if (pad)
                KhPs2ReadPad(pad);
        DrawFrame();
    }
}
