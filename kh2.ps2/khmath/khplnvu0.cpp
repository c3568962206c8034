// Plane forms of the vector unit: the same arithmetic as the plain forms.
#include "khmath/khplnvu0.h"

void KhPlnEqnVU0(KHPLANE *plane, const KHVEC *p0, const KHVEC *p1, const KHVEC *p2) { KhPlnEqn(plane, p0, p1, p2); }

int KhPlnLineVU0(const KHPLANE *plane, const KHVEC *p0, const KHVEC *p1, KHVEC *out)
{
    return KhPlnLine(plane, p0, p1, out);
}
