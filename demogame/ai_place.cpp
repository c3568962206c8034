// The level's AI placements and their file.
#include "demogame/ai_place.h"

AIPlacement AITab[AI_PLACEMENTS];
int LEVELAICOUNT;
