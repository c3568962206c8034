// The game's main: the engine base's start-up in the game's order, the pads
// given time to settle, then frames that only read the pads and swap the
// screen. Levels, the renderer and the game's own frame come with their
// parts of the game.
#include "host/hostgraph.h"
#include "host/hostmain.h"
#include "khcore/khfile.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"
#include "khps2/ps2video.h"
#include "khps2/vu1man.h"

enum { PAD_SETTLE_BLANKS = 60 };

KHPAD *Pad[2]; // ports 0 and 1; null when a port did not open

int GameMain(int, char **)
{
    KhPs2Init();
    KhFileInit(KHFILE_CDROM);
    KhPs2InitIOP();
    KhPs2InitVideo(640, 224, 0, 0x31, 2);
    KhPs2InitVU();
    KhTrigInit();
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
        KhPs2ScreenSwap(1);
    }
}
