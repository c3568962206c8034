// Spot lights: the table, the working values each spot's passes are built
// from, the packets of the light mask and clears, and a spot drawn over a
// depth-tested scene through the host GS.
#include "kh3d/khlight.h"
#include "kh3d/tests/scenetest.h"
