// The game's main: the start-up, then the level loop for ever.
#include "demogame/mainloop.h"
#include "demogame/startup.h"
#include "host/hostmain.h"

int GameMain(int, char **)
{
    StartUp();
    LevelLoop();
}
