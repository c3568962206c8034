// The farm level, see vehicle_farm.h.
#include "demogame/vehicle_farm.h"

KHVEC FarmCameraStart = {50.0f, 75.0f, -140.0f};
KHVEC FarmZepplinStart = {-50.0f, 50.0f, -44.0f};
float FarmZepplinSpeed = 22.0f;
float FarmZepplinTimer = 2.5f;
KHVEC ZepplinGliderOffset;
int FarmResetTimer;
int AlreadyInitFarm;
