// The game's main: the engine base's start-up in the game's order, then
// frames that only swap the screen. Levels, the renderer, pads and the
// game's own frame come with their parts of the game.
#include "host/hostmain.h"
#include "khcore/khfile.h"
#include "khmath/khtrig.h"
#include "khps2/ps2video.h"
#include "khps2/vu1man.h"

int GameMain(int, char **)
{
    KhPs2Init();
    KhFileInit(KHFILE_CDROM);
    KhPs2InitIOP();
    KhPs2InitVideo(640, 224, 0, 0x31, 2);
    KhPs2InitVU();
    KhTrigInit();
    for (;;) // the host ends the program on request
        KhPs2ScreenSwap(1);
}
