#include "demogame/vehicle_jeep.h"
