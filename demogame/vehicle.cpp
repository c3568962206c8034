#include "demogame/vehicle.h"
