#include "demogame/vehicle_orvix.h"
