// Stand-ins, see pending.h.
#include "demogame/pending.h"

KHGSCENE *world_scene;

void ResetGame(void) {}

void NewRumble(Rumble *, int) {}
void NewBuzz(Rumble *, int) {}
