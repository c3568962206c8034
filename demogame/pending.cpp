// Stand-ins, see pending.h.
#include "demogame/pending.h"

// Glider, blimps and tornadoes
void MoveGlider(Creature *, KHPAD *) {}
void DrawGlider(Creature *) {}
int GetGliderHealthPercentage(void) { return 0; }
void AddGliderHitPoints(void) {}

// Vehicles and the flying levels
void GliderCam(GameCamera *) {}
