// What flies on the glider level colliding: the contacts of this frame
// between the glider, the enemy craft, the blimps, their rotors, the
// tornadoes and the ground, and the craft's swerves from collisions
// predicted up to two seconds ahead.
#pragma once

#include "khmath/khmtx.h"

enum { GLIDER_COLL_POINTS = 5, ELLIPSE_MAX_POINTS = 15 };

extern float BigRad; // the glider is tested against blimps this close
extern float PropRad, PropY, PropYOff; // the blimp's rotor disc
extern KHVEC GliderCollPoints[GLIDER_COLL_POINTS]; // the glider's outline, model space
extern int ZoffaCollisionCounter; // the craft whose ground test runs this frame

// 0: no collision expected; 1: A closes on B with opposing velocities;
// -1: A closes on B flying the same general way.
int PossIntersect(const KHVEC *pos_a, const KHVEC *vel_a, const KHVEC *pos_b, const KHVEC *vel_b);
// Bit i: the edge from point i to the next (the last back to point 0)
// touches the ellipsoid of horizontal radius r and half-height r * h.
unsigned int LinesIntersectEllipse(const KHVEC *points, int n, const KHVEC *centre, float r, float h);
void CheckFarmCollisions(void);
void CheckForPotentialMidAirCollisions(void);
