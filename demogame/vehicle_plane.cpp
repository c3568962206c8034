// The fire-fly start and the zeppelin.
#include "demogame/vehicle_plane.h"

Plane PlayerPlane;
int LevelResetTimer;
int GliderCamHighTimer;
