// The game's main: the engine base's start-up in the game's order, the
// renderer started and an empty world set up as a level would set it up,
// the pads given time to settle, then frames that read the pads and draw
// the empty world with a line of text. Levels and the game's own frame come
// with their parts of the game.
#include "host/hostgraph.h"
#include "host/hostmain.h"
#include "kh3d/khcamera.h"
#include "kh3d/khfont.h"
#include "kh3d/khlight.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khshadow.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "kh3d/khvport.h"
#include "kh3d/khwater.h"
#include "khcore/khfile.h"
#include "khmath/khrand.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"
#include "khps2/ps2video.h"
#include "khps2/vu1man.h"

enum { PAD_SETTLE_BLANKS = 60, SHADOW_SEED_BYTES = 2048 };

// The empty world's sky, 0xAABBGGRR.
static const unsigned int SKY_TOP = 0x00C07030, SKY_BOTTOM = 0x00302010;

KHPAD *Pad[2]; // ports 0 and 1; null when a port did not open

static void StartRenderer(void)
{
    KhVpInit();
    KhTexInit();
    KhMtlInit();
    KhRndrInitEx(0x200000);
    KhLightInit();
    KHLIGHT *light = KhLightCreate();
    light->colour[0] = light->colour[1] = light->colour[2] = 1.0f;
    light->mtx = khmtx_identity;
    KhLightUpdate(light);
    KhCameraSet(KhCameraCreate());
}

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
    KhPs2Init();
    KhFileInit(KHFILE_CDROM);
    KhPs2InitIOP();
    KhPs2InitVideo(640, 224, 0, 0x31, 2);
    KhPs2InitVU();
    KhTrigInit();
    StartRenderer();
    SetUpEmptyWorld();
    Pad[0] = KhPs2OpenPad(0, 0);
    Pad[1] = KhPs2OpenPad(1, 0);
    // A pad's set-up takes a step per read; pad 0 gets one read a blank.
    for (int blank = 0; blank < PAD_SETTLE_BLANKS; blank++) {
        HostGsSyncV(0);
        if (Pad[0])
            KhPs2ReadPad(Pad[0]);
    }
    for (;;) { // the host ends the program on request
        for (KHPAD *pad : Pad)
            if (pad)
                KhPs2ReadPad(pad);
        DrawFrame();
    }
}
