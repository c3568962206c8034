// Stand-ins for the hazes until their module joins the build.
#include "kh3d/khlight.h"

unsigned int HazeColour = 0;
void KhLightHaze(int, int) {}
void KhLightAddHazePoly(const KHVEC *, float, float) {}
void KhLigthSetPolyHazeMat(KHMTL *, const float *, const float *) {}
void KhLightPolyHaze(int) {}
