// Stand-ins, see pending.h.
#include "demogame/pending.h"

KHSCENE *KhSceneLoad(const char *) { return nullptr; }
void KhSceneDestroy(KHSCENE *) {}
KHGSPLINE *KhSplineFind(const KHGSCENE *, const char *) { return nullptr; }

KHGSCENE *world_scene;

void ResetGame(void) {}

void NewRumble(Rumble *, int) {}
void NewBuzz(Rumble *, int) {}
