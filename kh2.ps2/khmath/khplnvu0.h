// The vector-unit forms of the plane operations.
#pragma once

#include "khmath/khplane.h"

// As KhPlnEqn; three points on a line give the plane (0, 0, 0, 0).
void KhPlnEqnVU0(KHPLANE *plane, const KHVEC *p0, const KHVEC *p1, const KHVEC *p2);
int KhPlnLineVU0(const KHPLANE *plane, const KHVEC *p0, const KHVEC *p1, KHVEC *out); // the plane a quadword
