// The level's special items; see items.h.
#include "demogame/items.h"

void CollectItems(Creature *) {}
void DrawItems(void) {}
void Draw3DCrateCount(void) {}
